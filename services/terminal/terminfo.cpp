// A terminal's description, read and filled in by the terminfo library. The library works on
// its current description; each call here makes the held one current for its length only.
#include "services/terminal/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

// Last: the library's header defines a macro for every capability's long name.
#include <term.h>

struct TerminalDescription::Loaded {
  TERMINAL* description = nullptr;
  ~Loaded() {
    // Freed as the current description, which the library then forgets.
    TERMINAL* before = set_curterm(description);
    del_curterm(description);
    if (before != description) set_curterm(before);
  }
};

namespace {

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

std::string* gExpansion = nullptr;
int appendExpansion(int c) {
  gExpansion->push_back(static_cast<char>(c));
  return c;
}

}  // namespace

std::optional<TerminalDescription> TerminalDescription::load(const char* type, int fd) {
  // The library reads the line's speed from the descriptor; without one, from /dev/null.
  const int speedFd = fd >= 0 ? fd : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  TERMINAL* before = set_curterm(nullptr);
  int error = 0;
  const bool found = setupterm(type, speedFd, &error) == 0;  // OK
  TERMINAL* loaded = set_curterm(before);
  if (fd < 0 && speedFd >= 0) ::close(speedFd);
  if (!found || loaded == nullptr || loaded == before) return std::nullopt;
  auto held = std::make_shared<Loaded>();
  held->description = loaded;
  return TerminalDescription(std::move(held));
}

std::string TerminalDescription::string(const char* name) const {
  const CurrentDescription current(loaded_->description);
  const char* value = tigetstr(name);
  const bool present = value != nullptr && value != reinterpret_cast<const char*>(-1);
  return present ? std::string(value) : std::string();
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

std::string TerminalDescription::fill(const std::string& capability, int first,
                                      int second) const {
  if (capability.empty()) return {};
  // Filling in reads nothing of the description; a capability without parameters is itself.
  const bool takesParameters = capability.find('%') != std::string::npos;
  const char* filled = takesParameters ? tiparm(capability.c_str(), first, second)
                                       : capability.c_str();
  if (filled == nullptr) return {};
  // Padding ("$<...>") depends on the terminal's speed and flow control, which the library
  // reads from the description; without any, the text is the bytes.
  if (std::strstr(filled, "$<") == nullptr) return filled;
  const std::string text = filled;  // tiparm's buffer is the library's own
  std::string bytes;
  const CurrentDescription current(loaded_->description);
  gExpansion = &bytes;
  tputs(text.c_str(), 1, appendExpansion);
  gExpansion = nullptr;
  return bytes;
}
