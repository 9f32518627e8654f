// A terminal's description, read and filled in by the terminfo library. The library works on
// its current description; each call here makes the held one current for its length only.
// What the library does not check is checked here: that a string asks only for the numbers it
// is given (the library takes a parameter a string prints as text for a pointer), and the
// padding is worked out here, so that it is never waited for while the bytes are assembled.
#include "services/terminal/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

// Last: the library's header defines a macro for every capability's long name.
#include <term.h>

namespace {

// A byte on an asynchronous line: a start bit, eight data bits, a stop bit.
constexpr long kBitsPerByte = 10;
// The most parameters the library reads for a string.
constexpr size_t kLibraryParameters = 9;
// The longest padding honoured.
constexpr TerminalOutput::Wait kLongestPadding = std::chrono::seconds(1);

// Makes `description` the library's current one until the end of the scope.
class CurrentDescription {
 public:
  explicit CurrentDescription(TERMINAL* description) : before_(set_curterm(description)) {}
  ~CurrentDescription() { set_curterm(before_); }
  CurrentDescription(const CurrentDescription&) = delete;
  CurrentDescription& operator=(const CurrentDescription&) = delete;

 private:
  TERMINAL* before_;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

struct TerminalDescription::Loaded {
  TERMINAL* description = nullptr;
  // The padding: whether the terminal needs it where it is not mandatory (no flow control, and
  // a line at least as fast as its "pb"), and how: waits (npc, or a line of unknown speed) or
  // pad characters at the line's rate.
  bool padsAlways = false;
  bool padsByWaiting = true;
  char padByte = '\0';
  long bytesPerSecond = 0;
  ~Loaded() {
    // Freed as the current description, which the library then forgets.
    TERMINAL* before = set_curterm(description);
    del_curterm(description);
    if (before != description) set_curterm(before);
  }
};

std::optional<TerminalDescription> TerminalDescription::load(const char* type, int fd,
                                                             long lineRate) {
  // The library reads the line's speed from the descriptor; without one, from /dev/null.
  const int speedFd = fd >= 0 ? fd : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  TERMINAL* before = set_curterm(nullptr);
  int error = 0;
  const bool found = setupterm(type, speedFd, &error) == 0;  // OK
  TERMINAL* loaded = set_curterm(before);
  if (fd < 0 && speedFd >= 0) ::close(speedFd);
  if (loaded == nullptr || loaded == before) return std::nullopt;
  auto held = std::make_shared<Loaded>();
  held->description = loaded;
  // A description refused after it was read (a generic or hard-copy type) is freed with its
  // holder.
  if (!found) return std::nullopt;
  TerminalDescription description(held);
  const int slowestPadded = description.number("pb");
  held->padsAlways = !description.flag("xon") && (slowestPadded < 0 || lineRate >= slowestPadded);
  held->bytesPerSecond = lineRate / kBitsPerByte;
  held->padsByWaiting = description.flag("npc") || held->bytesPerSecond <= 0;
  const std::string padCharacter = description.string("pad");
  held->padByte = padCharacter.empty() ? '\0' : padCharacter[0];
  return description;
}

bool TerminalDescription::fillable(std::string_view capability, int parameters) {
  if (parameters == 0) return true;  // sent as it stands: nothing is filled in
  const size_t n = capability.size();
  bool numbered = false;  // parameters named (%p1 ...); otherwise taken in order by conversions
  int conversions = 0;
  for (size_t i = 0; i < n; ++i) {
    if (capability[i] != '%') continue;
    if (++i == n) break;  // a lone % at the end prints nothing
    // A printf-like format: %[[:]flags][width[.precision]] and then d, o, x, X or s. Without
    // the colon, '-' and '+' are the operators.
    size_t j = i;
    const bool colon = capability[j] == ':';
    if (colon) ++j;
    while (j < n && (capability[j] == '#' || capability[j] == ' ' ||
                     (colon && (capability[j] == '-' || capability[j] == '+')))) {
      ++j;
    }
    while (j < n && isDigit(capability[j])) ++j;
    if (j < n && capability[j] == '.') {
      ++j;
      while (j < n && isDigit(capability[j])) ++j;
    }
    if (j != i) {
      if (j == n || std::strchr("doxXs", capability[j]) == nullptr) return false;
      i = j;
    }
    switch (capability[i]) {
      case 's':
      case 'l':
        return false;  // a text where a number belongs
      case 'c':
      case 'd':
      case 'o':
      case 'x':
      case 'X':
        ++conversions;
        break;
      case 'p':
        if (i + 1 == n || capability[i + 1] < '1' || capability[i + 1] > '9') return false;
        if (capability[i + 1] - '0' > parameters) return false;
        numbered = true;
        ++i;
        break;
      case 'P':
      case 'g':
        if (i + 1 == n || std::isalpha(static_cast<unsigned char>(capability[i + 1])) == 0) {
          return false;
        }
        ++i;
        break;
      case '\'':
        if (i + 2 >= n || capability[i + 2] != '\'') return false;
        i += 2;
        break;
      case '{':
        ++i;
        while (i < n && isDigit(capability[i])) ++i;
        if (i == n || capability[i] != '}') return false;
        break;
      default:
        // %%, %i, arithmetic, comparisons, conditions: numbers only. Anything else is no part
        // of the language, and the library would drop it with whatever it stood for.
        if (std::strchr("%i+-*/m&|^=<>AO!~?te;", capability[i]) == nullptr) return false;
        break;
    }
  }
  return numbered || conversions <= parameters;
}

std::string TerminalDescription::string(const char* name) const {
  const CurrentDescription current(loaded_->description);
  const char* value = tigetstr(name);
  const bool present = value != nullptr && value != reinterpret_cast<const char*>(-1);
  return present ? std::string(value) : std::string();
}

std::string TerminalDescription::fillableString(const char* name, int parameters) const {
  std::string value = string(name);
  return fillable(value, parameters) ? value : std::string();
}

bool TerminalDescription::flag(const char* name) const {
  const CurrentDescription current(loaded_->description);
  return tigetflag(name) > 0;
}

int TerminalDescription::number(const char* name) const {
  const CurrentDescription current(loaded_->description);
  const int value = tigetnum(name);
  return value >= 0 ? value : -1;
}

TerminalOutput TerminalDescription::fill(const std::string& capability,
                                         std::span<const int> parameters) const {
  if (capability.empty() || parameters.size() > kLibraryParameters ||
      !fillable(capability, static_cast<int>(parameters.size()))) {
    return {};
  }
  TerminalOutput out;
  // Filling in reads nothing of the description. A string given no numbers is sent as it
  // stands, as the library's own sending does (a % there is text); one without a % is itself.
  // The library is given as many numbers as it ever reads, so that none it takes is a stray.
  if (parameters.empty() || capability.find('%') == std::string::npos) {
    pad(capability, out);
    return out;
  }
  std::array<int, kLibraryParameters> given{};
  std::copy(parameters.begin(), parameters.end(), given.begin());
  const char* filled = tiparm(capability.c_str(), given[0], given[1], given[2], given[3],
                              given[4], given[5], given[6], given[7], given[8]);
  if (filled != nullptr) pad(filled, out);
  return out;
}

// Appends `filled` to `out` with its padding ("$<ms>", a tenth allowed, then '*' for per line
// affected and '/' for mandatory, in any order; without a number, none) as pad characters or
// waits, or dropped where the terminal does not need it; a string's paddings together at most
// kLongestPadding. Anything else that starts with "$<" is text.
void TerminalDescription::pad(std::string_view filled, TerminalOutput& out) const {
  const Loaded& held = *loaded_;
  TerminalOutput::Wait left = kLongestPadding;
  for (size_t i = 0; i < filled.size();) {
    const size_t start = filled.find("$<", i);
    if (start == std::string_view::npos) {
      out += filled.substr(i);
      return;
    }
    out += filled.substr(i, start - i);
    size_t j = start + 2;
    long tenths = 0;
    bool digits = false;
    while (j < filled.size() && isDigit(filled[j])) {
      tenths = std::min(tenths * 10 + (filled[j++] - '0'), 100'000'000L);
      digits = true;
    }
    tenths *= 10;
    if (j < filled.size() && filled[j] == '.') {
      ++j;
      if (j < filled.size() && isDigit(filled[j])) tenths += filled[j++] - '0';
      while (j < filled.size() && isDigit(filled[j])) ++j;
    }
    bool mandatory = false;
    while (j < filled.size() && (filled[j] == '*' || filled[j] == '/')) {
      mandatory = mandatory || filled[j] == '/';
      ++j;
    }
    if (j == filled.size() || filled[j] != '>') {
      out += filled.substr(start, 2);  // not padding: the text as it stands
      i = start + 2;
      continue;
    }
    i = j + 1;
    if (!digits || (!mandatory && !held.padsAlways)) continue;
    // No terminal needs the line held longer for one string; a longer padding would only stall.
    const TerminalOutput::Wait wait = std::min(TerminalOutput::Wait{tenths * 100}, left);
    left -= wait;
    if (held.padsByWaiting) {
      out.waitHere(wait);
    } else {
      out += std::string(static_cast<size_t>(wait.count() * held.bytesPerSecond / 1'000'000),
                         held.padByte);
    }
  }
}
