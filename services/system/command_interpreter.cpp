// Starting and waiting for the command interpreter.
#include "services/system/command_interpreter.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>

#include "services/console/code_page_437.h"
#include "services/process/program_end.h"

namespace {

constexpr std::string_view kComspec = "COMSPEC=";

// Signals the program may have taken over or ignored; the interpreter gets them back as
// they normally are.
constexpr int kSignalsToDefault[] = {SIGINT,  SIGQUIT, SIGTERM,  SIGHUP,  SIGPIPE, SIGXFSZ,
                                     SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGCHLD};

// While the interpreter runs on the terminal, a Ctrl-C typed there is for it, not for this
// program: the program ignores SIGINT and SIGQUIT until it has ended, as system(3) does.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInterrupt_);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~IgnoreInterrupts() {
    ::sigaction(SIGINT, &savedInterrupt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction savedInterrupt_ {};
  struct sigaction savedQuit_ {};
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : kSignalsToDefault) sigaddset(&defaults, signal);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

std::optional<std::string> comspecOf(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.starts_with(kComspec)) return entry.substr(kComspec.size());
  }
  return std::nullopt;
}

void runInterpreter(const std::string& program, const std::string& commandLine,
                    const std::vector<std::string>& environment) {
  std::string programArgument = program;
  std::string switchArgument = "/C";
  std::string tailArgument = toUtf8(commandLine);
  char* arguments[] = {programArgument.data(), switchArgument.data(), tailArgument.data(),
                       nullptr};
  std::vector<std::string> entries = environment;
  std::vector<char*> entryPointers;
  for (std::string& entry : entries) entryPointers.push_back(entry.data());
  entryPointers.push_back(nullptr);

  const SpawnAttributes attributes;
  const IgnoreInterrupts ignoreInterrupts;
  pid_t child = 0;
  // glibc's posix_spawn reports a program that cannot be executed (missing, no execute
  // right) as its own error, so no exit status has to be guessed at.
  const int error = ::posix_spawn(&child, program.c_str(), nullptr, attributes.get(), arguments,
                                  entryPointers.data());
  if (error != 0) {
    throw DosError{error == ENOMEM ? ErrorNumber::kOutOfMemory : ErrorNumber::kIllegalFunctionCall,
                   error, program};
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}
