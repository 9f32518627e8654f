// The messages of the error report, by error number.
#include "services/dos/error_table.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

constexpr ErrorMessage kMessages[] = {
#define QX_ERROR_ENTRY(name, number, message) {ErrorNumber::name, message},
    QX_ERROR_NUMBERS(QX_ERROR_ENTRY)
#undef QX_ERROR_ENTRY
};

// The list is written in rising order, which the report's look-up and the table's readers
// rely on.
constexpr bool risingOrder() {
  for (size_t i = 1; i < std::size(kMessages); ++i) {
    if (numberOf(kMessages[i - 1].number) >= numberOf(kMessages[i].number)) return false;
  }
  return true;
}
static_assert(risingOrder(), "QX_ERROR_NUMBERS is in rising order");

constexpr std::string_view kUnprintable = "Unprintable error";

}  // namespace

std::span<const ErrorMessage> errorTable() { return kMessages; }

std::string_view errorMessage(int number) {
  const auto* found =
      std::find_if(std::begin(kMessages), std::end(kMessages),
                   [number](const ErrorMessage& m) { return numberOf(m.number) == number; });
  return found == std::end(kMessages) ? kUnprintable : found->text;
}
