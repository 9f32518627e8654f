// The system services' front door: each operation checks what it is given, hands the work to
// the module that does it (interpreter, listing file, host files, error report), and stamps a
// failure with its caller's address on the way out.
#include "services/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "services/console.h"
#include "services/dos/control_codes.h"
#include "services/process/program_end.h"
#include "services/system/command_interpreter.h"
#include "services/system/dos_names.h"
#include "services/system/embedded_dir.h"
#include "services/system/error_report.h"
#include "services/dos/error_table.h"
#include "services/system/host_errors.h"
#include "services/system/host_files.h"
#include "services/system/listing_file.h"

namespace {

constexpr size_t kLongestCommandLine = 124;
constexpr int16_t kListingFileNumber = 1;

// Keeps each line that the built-in interpreter shows, for the summary after the run.
void keepInterpreterLines(RunRecord& record, std::string_view bytes) {
  while (!bytes.empty()) {
    // A line ends at either byte of the line end (CR LF); nothing between the two is a line.
    const size_t end = std::min(bytes.find_first_of(kNewLine), bytes.size());
    if (end > 0) record.interpreterLines.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
}

void checkDosName(std::string_view name) {
  if (const std::optional<ErrorNumber> error = dosNameError(name)) {
    throw withCause(DosError{*error}, dosNameErrorCause(name));
  }
}

// The open listing file, when `fileNumber` names it.
ListingFile& listingNumbered(const std::unique_ptr<ListingFile>& listing, int16_t fileNumber) {
  if (fileNumber != kListingFileNumber) {
    throw withCause(DosError{ErrorNumber::kBadFileNameOrNumber},
                    "there is no file number " + std::to_string(fileNumber));
  }
  if (!listing) {
    throw withCause(DosError{ErrorNumber::kBadFileNameOrNumber}, "file number 1 is not open");
  }
  return *listing;
}

// A command line past the longest DOS can hand over, in the words of what was typed: for the
// program's `dir DIRECTORY*.pln > planes.pck`, how long the directory's name is and how long it
// may be for the rest of the line to fit.
DosError commandTooLong(const std::string& commandLine) {
  const DosError error{ErrorNumber::kIllegalFunctionCall};
  const std::string longest = std::to_string(kLongestCommandLine);
  const ParsedCommand command = parseCommandLine(commandLine);
  const size_t separator = command.pattern.find_last_of("\\/");
  if (upperCased(command.word) == "DIR" && separator != std::string::npos) {
    const size_t directory = separator + 1;  // its last separator included
    const size_t rest = commandLine.size() - directory;
    if (rest < kLongestCommandLine) {
      const bool backslash = command.pattern[separator] == '\\';
      return withCause(error, "the directory's name is " + std::to_string(directory) +
                                  " characters" +
                                  (backslash ? " with the backslash at its end" : "") +
                                  "; at most " + std::to_string(kLongestCommandLine - rest) +
                                  " fit in the command (" + longest + " characters at most)");
    }
  }
  return withCause(error, "the command line is " + std::to_string(commandLine.size()) +
                              " characters; at most " + longest + " fit");
}

// The entries of the command line's redirection target, noted before a command that writes it;
// nothing when it has none, or one that names no file.
std::optional<EntriesBeforeCommand> noteRedirectionTarget(const std::string& commandLine) {
  const ParsedCommand command = parseCommandLine(commandLine);
  if (!command.redirected || command.target.empty() || dosNameError(command.target)) {
    return std::nullopt;
  }
  try {
    const HostName target = resolveDosName(command.target);
    if (target.dosEntry.empty()) return std::nullopt;
    return EntriesBeforeCommand(target.directory, target.dosEntry);
  } catch (const DosError& error) {
    // A directory that is not there the command will not find either; a device that fails,
    // or no memory left, ends the run here.
    if (error.number == ErrorNumber::kPathNotFound || error.number == ErrorNumber::kFileNotFound) {
      return std::nullopt;
    }
    throw;
  }
}

}  // namespace

// The file a command's redirection wrote: the directory and DOS name it went to, and the entry
// it wrote there, if any.
struct System::CommandOutput {
  std::string directory;
  std::string dosEntry;
  std::optional<std::string> entry;
  std::string interpreter;  // the COMSPEC program that ran; empty for the built-in one
};

System::System(Console& console, HostStreams streams, std::vector<std::string> environment)
    : console_(console), streams_(std::move(streams)), environment_(std::move(environment)) {}

System::~System() = default;

[[gnu::noinline]] void System::runCommand(const std::string& commandLine) {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    // The longest command tail DOS can hand over.
    if (commandLine.size() > kLongestCommandLine) throw commandTooLong(commandLine);
    lastOutput_.reset();
    record_.listed.reset();
    const std::optional<std::string> comspec = comspecOf(environment_);
    if (!comspec) {
      // This host has no "\COMMAND.COM": the built-in interpreter stands for it.
      EmbeddedOutcome outcome = runEmbeddedCommand(commandLine, [this](std::string_view bytes) {
        keepInterpreterLines(record_, bytes);
        console_.writeStandardOutput(bytes);
      });
      record_.listed = std::move(outcome.listed);
      if (outcome.leftBehind) {
        record_.temporaryLeft = outcome.leftBehind->path;
        record_.temporaryLeftErrno = outcome.leftBehind->error;
      }
      // The listing could not be written: the run ends here, rather than with a listing left
      // from before read as this one.
      if (outcome.failure) throw *outcome.failure;
      if (outcome.written) {
        lastOutput_ = std::make_unique<CommandOutput>(CommandOutput{
            outcome.written->directory, outcome.written->dosEntry, outcome.written->entry, {}});
      }
      return;
    }
    // Which file the interpreter writes is told from what the target's entries were before.
    const std::optional<EntriesBeforeCommand> before = noteRedirectionTarget(commandLine);
    console_.suspendForCommand();
    try {
      runInterpreter(*comspec, commandLine, environment_);
    } catch (const TerminalNotTakenBack& lost) {
      // The run ends as on a terminal closed under it: nothing more is read from it.
      console_.resumeAfterCommand();
      record_.terminalLost =
          std::string("the terminal could not be taken back from the command interpreter: ") +
          std::strerror(lost.error);
      throw ProgramEnd{};
    } catch (...) {
      console_.resumeAfterCommand();
      throw;
    }
    console_.resumeAfterCommand();
    // The interpreter's listing cannot say why it is empty: whether the directory is there
    // can, found as the built-in dir would find it.
    record_.listed = directoryNamedBy(commandLine);
    if (before) {
      lastOutput_ = std::make_unique<CommandOutput>(CommandOutput{
          before->directory(), before->dosName(), before->writtenSince(), *comspec});
    }
  });
}

[[gnu::noinline]] void System::openListing(const std::string& name) {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    if (listing_) {
      throw withCause(DosError{ErrorNumber::kFileAlreadyOpen}, "file number 1 is open already");
    }
    checkDosName(name);
    // The entry is looked up only when the command did not just write it.
    OpenHostName opened = openDosName(name, LeafLookup::kLater);
    const HostName& file = opened.name;
    if (lastOutput_ && lastOutput_->directory == file.directory && !file.dosEntry.empty() &&
        sameDosName(lastOutput_->dosEntry, file.dosEntry)) {
      // The file the command just wrote, whichever of the name's case variants it is; when it
      // wrote none, whatever stands under the name is left from before.
      if (!lastOutput_->entry) {
        lookUpLeaf(opened);
        const std::string who = lastOutput_->interpreter.empty()
                                    ? "the command interpreter"
                                    : "the command interpreter " + lastOutput_->interpreter;
        throw withCause(DosError{ErrorNumber::kFileNotFound, 0, file.path()},
                        who + " wrote nothing: " +
                            (file.found ? file.path() + " is the file from before it ran"
                                        : "there is no " + file.path()));
      }
      listing_ = std::make_unique<ListingFile>(joinHostPath(file.directory, *lastOutput_->entry));
      return;
    }
    lookUpLeaf(opened);
    // No entry: the refusal the host gives for opening a name that is not there.
    if (!file.found) throw hostRefusal(HostOperation::kOpen, ENOENT, file.path());
    listing_ = std::make_unique<ListingFile>(file.path());
  });
}

[[gnu::noinline]] void System::readFileLine(int16_t fileNumber, std::string& line) {
  const void* site = QX_CALLER();
  atCallSite(site, [&] { listingNumbered(listing_, fileNumber).readLine(line); });
}

[[gnu::noinline]] int16_t System::atEndOfFile(int16_t fileNumber) {
  const void* site = QX_CALLER();
  return atCallSite(
      site, [&]() -> int16_t { return listingNumbered(listing_, fileNumber).atEnd() ? -1 : 0; });
}

[[gnu::noinline]] void System::renameFile(const std::string& oldName, const std::string& newName) {
  const void* site = QX_CALLER();
  atCallSite(site, [&] {
    checkDosName(oldName);
    checkDosName(newName);
    // Each directory is held open as it was resolved: the old file was found in it, the new
    // name is checked in it, and the rename happens in it. The new name is checked in every
    // letter case at each call, as the directory stands then (nothing is kept from an earlier
    // rename); the rename itself refuses an entry spelled exactly as the new name whenever it
    // appears, so only a case twin that another process makes between the check and the
    // rename (microseconds) can end up beside the renamed file.
    const OpenHostName from = openDosName(oldName);
    // No entry in any letter case: the refusal the host gives for renaming a name not there.
    if (!from.name.found) {
      // Not found in a directory that could not be read: it may well be there, in another
      // letter case; what stopped the look-up is the refusal to read the directory.
      if (from.name.unread) {
        throw hostRefusal(HostOperation::kOpen, EACCES, from.name.directory);
      }
      throw hostRefusal(HostOperation::kRename, ENOENT, from.name.path());
    }
    if (listing_ && listing_->isFile(from.name.path())) {
      throw withCause(DosError{ErrorNumber::kFileAlreadyOpen},
                      from.name.path() + " is the listing, open as file number 1");
    }
    const OpenHostName to = openDosName(newName);
    // DOS refuses a new name that exists, in any letter case; the user's file is kept.
    if (to.name.found) throw hostRefusal(HostOperation::kRename, EEXIST, to.name.path());
    const std::string spelled = renamedSpelling(from.name.entry, to.name.entry);
    if (const std::optional<RenameFailure> failure =
            renameWithoutReplacing(from.directory, from.name.entry, to.directory, spelled)) {
      const bool directoriesExist = from.directory.stillExists() && to.directory.stillExists();
      const HostOperation operation = failure->step == RenameFailure::Step::kLink
                                          ? HostOperation::kLink
                                          : HostOperation::kRename;
      throw hostRefusal(operation, failure->error, from.name.path(), directoriesExist);
    }
    record_.renamed.push_back({from.name.path(), joinHostPath(to.name.directory, spelled)});
  });
}

[[gnu::noinline]] void System::endProgram() {
  if (record_.ending == RunRecord::Ending::kNone) record_.ending = RunRecord::Ending::kEnd;
  listing_.reset();
  console_.finish();
  throw ProgramEnd{};
}

[[gnu::noinline]] void System::reportRunTimeError(int16_t number) {
  reportRunTimeErrorAt(number, QX_CALLER());
}

[[gnu::noinline]] void System::reportRunTimeErrorAt(int16_t number, const void* site) {
  const std::string report = reportLine(number, site);
  record_.ending = RunRecord::Ending::kReport;
  record_.failure = std::string(errorMessage(number));
  writeReport(console_, report);
  listing_.reset();
  awaitKeyWhenWatched(console_, streams_);
  console_.finish();
  // Shown again once the terminal is the user's, so that the report outlives the full screen.
  throw ProgramEnd{streams_.outputIsConsole ? report : std::string()};
}

[[gnu::noinline]] void System::stopByUser() {
  record_.ending = RunRecord::Ending::kUserStop;
  listing_.reset();
  awaitKeyWhenWatched(console_, streams_);
  console_.finish();
  throw ProgramEnd{};
}

void System::run(const std::function<void()>& mainSequence) {
  try {
    mainSequence();
  } catch (const DosError& error) {
    record_.hostErrno = error.hostErrno;
    record_.hostPath = error.hostPath;
    record_.cause = error.cause;
    reportRunTimeErrorAt(numberOf(error.number), error.site);
  } catch (const UserStop&) {
    stopByUser();
  } catch (const std::bad_alloc&) {
    // No room left for texts: what DOS reported as "Out of string space".
    record_.cause = "memory ran out";  // short: it must not need memory itself
    reportRunTimeErrorAt(numberOf(ErrorNumber::kOutOfStringSpace), nullptr);
  }
  // A main sequence that comes back on its own ends as endProgram ends it.
  endProgram();
}

std::string System::hostPathOf(const std::string& dosName) const {
  if (dosNameError(dosName)) return dosName;
  try {
    return resolveDosName(dosName).path();
  } catch (const DosError&) {
    return dosName;
  }
}
