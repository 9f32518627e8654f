// The strings of the loaded terminal description, through curses' terminfo layer (without the
// macro its own header defines for every capability name).
#pragma once

#include <string>

// Loads the description of `type` ($TERM when null) for the terminal `fd`, read once; false
// when there is none. While it is loaded, the functions below read it.
bool loadTerminfoDescription(int fd, const char* type = nullptr);
// Frees the loaded description.
void unloadTerminfoDescription();

// The string capability `name` as the description holds it, its parameters not filled in;
// empty where the terminal has none.
std::string terminfoString(const char* name);

// The boolean capability `name`: true where the terminal has it.
bool terminfoFlag(const char* name);
// The numeric capability `name`; -1 where the terminal has none.
int terminfoNumber(const char* name);

// `capability` with its parameters filled in and its padding worked out: the bytes to send.
// Empty for an empty capability.
std::string terminfoBytes(const std::string& capability);
std::string terminfoBytes(const std::string& capability, int first);
std::string terminfoBytes(const std::string& capability, int first, int second);
