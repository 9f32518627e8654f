// The error numbers by name, and the message the error report shows for each. Only the table:
// raising an error, writing the report and ending the run belong to the services that do so.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Every error number the program raises; each has its message in the table. A failure is
// always raised by one of these names, never by a bare number.
enum class ErrorNumber : int16_t {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The number itself, as the error report and the program's interfaces take it.
constexpr int16_t numberOf(ErrorNumber number) { return static_cast<int16_t>(number); }

// One entry of the table: a named number and its message.
struct ErrorMessage {
  ErrorNumber number;
  std::string_view text;
};

// Every error number the program can show, with its message, in rising order.
std::span<const ErrorMessage> errorTable();

// The message for `number`; "Unprintable error" for a number the table lacks.
std::string_view errorMessage(int number);
