// The error numbers by name, and the message the error report shows for each. Only the table:
// raising an error, writing the report and ending the run belong to the services that do so.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The one list of the error numbers: each name with its number and its message, in rising
// order. The enum and the message table are both made from it, so that no name can be without
// its message. QX_ERROR(name, number, message) is defined by each user of the list.
#define QX_ERROR_NUMBERS(QX_ERROR)                                  \
  QX_ERROR(kIllegalFunctionCall, 5, "Illegal function call")       \
  QX_ERROR(kOutOfMemory, 7, "Out of memory")                       \
  QX_ERROR(kOutOfStringSpace, 14, "Out of string space")           \
  QX_ERROR(kDeviceTimeout, 24, "Device timeout")                   \
  QX_ERROR(kDeviceFault, 25, "Device fault")                       \
  QX_ERROR(kOutOfPaper, 27, "Out of paper")                        \
  QX_ERROR(kBadFileNameOrNumber, 52, "Bad file name or number")    \
  QX_ERROR(kFileNotFound, 53, "File not found")                    \
  QX_ERROR(kFileAlreadyOpen, 55, "File already open")              \
  QX_ERROR(kDeviceIoError, 57, "Device I/O error")                 \
  QX_ERROR(kFileAlreadyExists, 58, "File already exists")          \
  QX_ERROR(kInputPastEndOfFile, 62, "Input past end of file")      \
  QX_ERROR(kBadFileName, 64, "Bad file name")                      \
  QX_ERROR(kDeviceUnavailable, 68, "Device unavailable")           \
  QX_ERROR(kPermissionDenied, 70, "Permission denied")             \
  QX_ERROR(kDiskNotReady, 71, "Disk not ready")                    \
  QX_ERROR(kDiskMediaError, 72, "Disk-media error")                \
  QX_ERROR(kRenameAcrossDisks, 74, "Rename across disks")          \
  QX_ERROR(kPathFileAccessError, 75, "Path/File access error")     \
  QX_ERROR(kPathNotFound, 76, "Path not found")

// Every error number the program raises, made from the list above. A failure is always raised
// by one of these names, never by a bare number.
enum class ErrorNumber : int16_t {
#define QX_ERROR_ENUMERATOR(name, number, message) name = number,
  QX_ERROR_NUMBERS(QX_ERROR_ENUMERATOR)
#undef QX_ERROR_ENUMERATOR
};

// The number itself, as the error report and the program's interfaces take it.
constexpr int16_t numberOf(ErrorNumber number) { return static_cast<int16_t>(number); }

// One entry of the table: a named number and its message.
struct ErrorMessage {
  ErrorNumber number;
  std::string_view text;
};

// Every error number the program can show, with its message, in rising order: one entry for
// each name of ErrorNumber, made from the same list.
std::span<const ErrorMessage> errorTable();

// The message for `number`; "Unprintable error" for a number the table lacks.
std::string_view errorMessage(int number);
