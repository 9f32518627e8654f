/*
 * Turns an installed terminfo entry into a changed one in a temporary directory: infocmp prints
 * the base as source, the constructor filters and extends that text, and tic compiles the result.
 * Both tools run through one fork-and-exec helper, which gathers their output in files in that
 * directory. The constructor stops at the first step that fails and leaves the reason in trouble_,
 * which compiled() reports and load() checks before it touches the environment.
 */
#include "tests/support/made_description.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The defaults also stand for a failed fork: code -1 and both texts empty.
struct CommandResult {
  int code = -1;  // the exit code; -1 when a signal ended it
  std::string output;
  std::string errors;
};

// A file that cannot be opened gives an empty string, not an error.
std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `arguments` (the first found on PATH), its standard output and error gathered in files
// under `scratch`.
CommandResult run(const std::vector<std::string>& arguments, const std::filesystem::path& scratch) {
  CommandResult result;
  const std::filesystem::path output = scratch / "command.out";
  const std::filesystem::path errors = scratch / "command.err";
  // Made before the fork: the child only opens, duplicates and executes.
  std::vector<char*> argv;
  // execvp takes pointers to non-const char but does not write through them; they point into
  // `arguments`, which must outlive the call.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nothing = ::open("/dev/null", O_RDONLY);
    // 126 marks redirections that could not be set up, 127 below a command that could not be
    // executed; failureOf builds its hint on the 127.
    if (out < 0 || err < 0 || nothing < 0) ::_exit(126);
    if (::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read after the wait, when the command has ended and its output is complete.
  result.output = contentsOf(output);
  result.errors = contentsOf(errors);
  return result;
}

// The name of the capability that a line of terminfo source (one capability, as infocmp -1
// writes it) or a change gives: what comes before '=', '#', '@' or the closing ','.
std::string capabilityName(std::string_view entry) {
  while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
  // "\tcolors#8," gives "colors"; a bare "npc" has no delimiter, so find_first_of returns npos and
  // substr keeps all of it.
  return std::string(entry.substr(0, entry.find_first_of("=#@,")));
}

// What went wrong with a command, for a failure message.
std::string failureOf(const std::vector<std::string>& arguments, const CommandResult& result) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  text += " failed (exit code " + std::to_string(result.code) + ")";
  if (result.code == 127) text += ", not found? (Debian's ncurses-bin has it)";
  return text + ": " + result.errors;
}

}  // namespace

MadeDescription::MadeDescription(const DescriptionChanges& changes) : name_(changes.name) {
  // '/' would split the name into path components, while '|' and ',' separate names and end fields
  // in terminfo source.
  if (changes.name.empty() || changes.name.find_first_of("/|,") != std::string::npos) {
    trouble_ = "no name a description can have: \"" + changes.name + "\"";
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/quortaxe-terminfo-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` then holds the real path. directory_ is set
  // after success, so the destructor has nothing to remove otherwise.
  if (::mkdtemp(pattern.data()) == nullptr) {
    trouble_ = "cannot make a terminfo directory: " + std::string(std::strerror(errno));
    return;
  }
  directory_ = pattern;
  const std::filesystem::path scratch(directory_);

  // -x keeps user-defined capabilities; -1 puts one on each line, which the line-by-line filter
  // below depends on.
  const std::vector<std::string> reading{"infocmp", "-x", "-1", changes.base};
  const CommandResult base = run(reading, scratch);
  if (base.code != 0 || base.output.empty()) {
    trouble_ = failureOf(reading, base);
    return;
  }

  // Names to drop from the base: with "colors#8" in `set`, the base's own colors line goes, and
  // the new one is appended after the loop.
  std::vector<std::string> replaced = changes.removed;
  for (const std::string& entry : changes.set) replaced.push_back(capabilityName(entry));
  std::istringstream lines(base.output);
  bool named = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#') continue;
    if (!named) {  // the names and the description: the new type's own
      source_ += changes.name + "|" + changes.base + " changed for a test,\n";
      named = true;
      continue;
    }
    if (std::find(replaced.begin(), replaced.end(), capabilityName(line)) != replaced.end()) {
      continue;
    }
    source_ += line + "\n";
  }
  for (const std::string& entry : changes.set) source_ += "\t" + entry + ",\n";
  const std::filesystem::path sourceFile = scratch / (changes.name + ".src");
  // The temporary stream is closed at the end of this statement, so the source is on disk before
  // tic opens it.
  std::ofstream(sourceFile, std::ios::binary) << source_;

  const std::vector<std::string> compiling{"tic", "-x", "-o", directory_, sourceFile.string()};
  const CommandResult compiled = run(compiling, scratch);
  if (compiled.code != 0) {
    trouble_ = failureOf(compiling, compiled);
    return;
  }
  // The database keeps a description under its name's first character, or that character's
  // code in hexadecimal.
  char hex[3];
  // For a name starting with 'x' the two places are x/ and 78/; the unsigned cast keeps the code
  // to two digits, which fill `hex` with the terminating null.
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(changes.name.front()));
  if (!std::filesystem::exists(scratch / changes.name.substr(0, 1) / changes.name) &&
      !std::filesystem::exists(scratch / hex / changes.name)) {
    trouble_ = "tic wrote no description " + changes.name + ": " + compiled.errors;
  }
}

MadeDescription::~MadeDescription() {
  if (directory_.empty()) return;
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(directory_, ignored);
}

::testing::AssertionResult MadeDescription::compiled() const {
  if (trouble_.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the description " << name_
                                       << " could not be made: " << trouble_ << "\nsource:\n"
                                       << source_;
}

std::vector<std::string> MadeDescription::environment() const {
  return {"TERMINFO=" + directory_, "TERM=" + name_};
}

std::optional<TerminalDescription> MadeDescription::load(long lineRate) const {
  if (!trouble_.empty()) return std::nullopt;
  // The database is looked for where TERMINFO says, for the length of the load.
  const char* before = std::getenv("TERMINFO");
  // Copied because setenv may invalidate the pointer that getenv returned; afterwards `before`
  // serves just to tell an unset variable from an empty one.
  const std::string kept = before != nullptr ? before : "";
  ::setenv("TERMINFO", directory_.c_str(), 1);
  std::optional<TerminalDescription> loaded =
      TerminalDescription::load(name_.c_str(), -1, lineRate);
  if (before != nullptr) {
    ::setenv("TERMINFO", kept.c_str(), 1);
  } else {
    ::unsetenv("TERMINFO");
  }
  return loaded;
}
