// The system operations the program's logic calls: the command interpreter, the listing
// file (file number 1), renaming a file, and the two ways a run ends: endProgram and the
// error report. None returns a status: an operation succeeds or the run ends in the report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/process/host_streams.h"
#include "services/system/run_record.h"

class Console;
class ListingFile;

class System {
 public:
  // `environment` holds the entries "NAME=value" the program was started with.
  System(Console& console, HostStreams streams, std::vector<std::string> environment);
  ~System();

  // Runs the command line through the command interpreter and waits for it. Over 124
  // characters: DosError kIllegalFunctionCall ("Illegal function call") and nothing runs. The
  // interpreter is the program named by the entry "COMSPEC=", started with "/C" and the command
  // line; without it, the built-in one, whose redirection target, when it cannot be written at
  // all, ends the run with the error that says why (after its own one-line message). Either way
  // the file that the command's redirection wrote is noted for openListing.
  void runCommand(const std::string& commandLine);
  // Opens an existing file as file number 1 for sequential input. When the last command's
  // redirection went to this name, the file opened is the one it wrote, whichever letter case
  // its name has; when that command wrote none, DosError kFileNotFound ("File not found"): a
  // file left from before is never taken for the one just written.
  void openListing(const std::string& name);
  // The next line of the open file into `line`, which it replaces: up to a CR (dropped with an
  // LF right after it), by the rules of ListingFile::readLine. The string's storage is kept,
  // so that reading a long listing allocates nothing per line.
  void readFileLine(int16_t fileNumber, std::string& line);
  // -1 when no further byte can be read, otherwise 0; consumes nothing.
  int16_t atEndOfFile(int16_t fileNumber);
  // Renames a file by DOS names; never replaces an existing file, nor makes a case twin of one.
  // Each name's directory is resolved once and held open, and the new name is checked and the
  // file renamed through it, so that a directory swapped for a link meanwhile cannot move the
  // rename elsewhere.
  void renameFile(const std::string& oldName, const std::string& newName);

  // Closes every file, restores the console and ends the run with exit code 0.
  [[noreturn]] void endProgram();
  // The error report for `number`, at the address of the caller of this function.
  [[noreturn]] void reportRunTimeError(int16_t number);
  // The error report for `number`, naming `site` (the failing call) as its address.
  [[noreturn]] void reportRunTimeErrorAt(int16_t number, const void* site);
  // Ctrl-C while a line was typed: "*Break*" is on the screen; close, wait, end.
  [[noreturn]] void stopByUser();

  // Runs the program's main sequence: a DosError that leaves it ends in the error report, a
  // UserStop in the user's stop. Either way, and at endProgram, ProgramEnd leaves here.
  void run(const std::function<void()>& mainSequence);

  // --- for the summary after the run ---

  // What the run did so far: the renames made, the built-in interpreter's lines, the ending.
  const RunRecord& record() const { return record_; }
  // The host path that the DOS name `dosName` stands for now (the file's own spelling when it
  // exists); `dosName` itself when it names no place on the host. Changes nothing, never fails.
  std::string hostPathOf(const std::string& dosName) const;

 private:
  Console& console_;
  HostStreams streams_;
  std::vector<std::string> environment_;
  std::unique_ptr<ListingFile> listing_;  // file number 1 while it is open
  RunRecord record_;
  struct CommandOutput;
  std::unique_ptr<CommandOutput> lastOutput_;  // what the last command's redirection wrote
};
