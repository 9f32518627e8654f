// The messages of the error report, by error number. Only the table: writing the report and
// ending the run belong to the system services.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct ErrorMessage {
  int16_t number;
  std::string_view text;
};

// Every error number the program can show, with its message, in rising order.
std::span<const ErrorMessage> errorTable();

// The message for `number`; "Unprintable error" for a number the table lacks.
std::string_view errorMessage(int number);
