// The loaded description's strings, filled in and padded by curses' terminfo layer.
#define NCURSES_NOMACROS
#include "services/console/terminfo.h"

#include <curses.h>

#include <cstring>

// From the terminfo layer, whose header would also define a macro for every capability name.
struct term;  // a loaded terminal description
extern "C" {
int tputs(const char* capability, int affectedLines, int (*putCharacter)(int));
int setupterm(const char* type, int fd, int* error);
term* set_curterm(term* description);
int del_curterm(term* description);
}

namespace {

std::string* gExpansion = nullptr;
int appendExpansion(int c) {
  gExpansion->push_back(static_cast<char>(c));
  return c;
}

// The bytes of a capability whose parameters are filled in.
std::string padded(const char* text) {
  if (text == nullptr) return {};
  // Padding ("$<...>") is worked out by curses; without any, the text is the bytes.
  if (std::strstr(text, "$<") == nullptr) return text;
  std::string bytes;
  gExpansion = &bytes;
  tputs(text, 1, appendExpansion);
  gExpansion = nullptr;
  return bytes;
}

}  // namespace

bool loadTerminfoDescription(int fd, const char* type) {
  int error = 0;
  return setupterm(type, fd, &error) == OK;
}

void unloadTerminfoDescription() {
  if (term* loaded = set_curterm(nullptr)) del_curterm(loaded);
}

std::string terminfoString(const char* name) {
  const char* value = tigetstr(name);
  const bool present = value != nullptr && value != reinterpret_cast<const char*>(-1);
  return present ? std::string(value) : std::string();
}

bool terminfoFlag(const char* name) { return tigetflag(name) > 0; }

int terminfoNumber(const char* name) {
  const int value = tigetnum(name);
  return value >= 0 ? value : -1;
}

std::string terminfoBytes(const std::string& capability) {
  return capability.empty() ? std::string() : padded(capability.c_str());
}

std::string terminfoBytes(const std::string& capability, int first) {
  return capability.empty() ? std::string() : padded(tiparm(capability.c_str(), first));
}

std::string terminfoBytes(const std::string& capability, int first, int second) {
  return capability.empty() ? std::string() : padded(tiparm(capability.c_str(), first, second));
}
