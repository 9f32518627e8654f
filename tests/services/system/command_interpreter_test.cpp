// Starting the interpreter named by COMSPEC: its arguments, directory and environment, and
// the failures to start it.
#include "services/system/command_interpreter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "services/process/program_end.h"
#include "tests/support/dos_error_of.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using enum ErrorNumber;

// A fixture interpreter: records its arguments, directory and one environment entry, after a
// short pause (so that a caller that did not wait would find nothing yet), and fails.
const char* const kRecordingScript =
    "#!/bin/sh\n"
    "sleep 0.2\n"
    "printf '%s|' \"$#\" \"$1\" \"$2\" > args.txt\n"
    "pwd > cwd.txt\n"
    "printf '%s' \"$QX_MARK\" > env.txt\n"
    "exit 3\n";


TEST(Comspec, IsTheEntryBeginningExactlyWithComspec) {
  EXPECT_EQ(comspecOf({"PATH=/bin", "COMSPEC=/opt/sh", "COMSPEC=/second"}), "/opt/sh");
  EXPECT_EQ(comspecOf({"COMSPEC="}), "");
  EXPECT_EQ(comspecOf({"comspec=/opt/sh"}), std::nullopt);
  EXPECT_EQ(comspecOf({"MYCOMSPEC=/opt/sh", "COMSPECX=/opt/sh"}), std::nullopt);
  EXPECT_EQ(comspecOf({}), std::nullopt);
}

TEST(RunInterpreter, PassesSlashCAndTheCommandLineAndWaits) {
  TemporaryDirectory dir;
  dir.write("record.sh", kRecordingScript);
  fs::permissions(dir.path() / "record.sh", fs::perms::owner_all);
  const std::string program = (dir.path() / "record.sh").string();
  const std::string commandLine = "dir C:\\PLANES\\*.pln > planes.pck";

  runInterpreter(program, commandLine, {"QX_MARK=inherited", "COMSPEC=" + program});

  EXPECT_EQ(dir.read("args.txt"), "2|/C|" + commandLine + "|");
  EXPECT_EQ(dir.read("cwd.txt"), fs::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(dir.read("env.txt"), "inherited");
}

// A process group of its own, which a signal ending the program ends as a whole, and no
// signal left blocked by the program's holding them back while it starts the interpreter.
TEST(RunInterpreter, RunsInAProcessGroupOfItsOwnWithNoSignalBlocked) {
  TemporaryDirectory dir;
  dir.write("group.sh",
            "#!/bin/sh\n"
            "grep -E '^(Pid|NSpgid|SigBlk):' /proc/self/status > status.txt\n");
  fs::permissions(dir.path() / "group.sh", fs::perms::owner_all);
  runInterpreter((dir.path() / "group.sh").string(), "dir", {});
  const std::string status = dir.read("status.txt");
  auto value = [&](const std::string& name) {
    const size_t at = status.find(name + ":\t");
    return at == std::string::npos ? std::string("?")
                                   : status.substr(at + name.size() + 2,
                                                   status.find('\n', at) - at - name.size() - 2);
  };
  EXPECT_NE(value("Pid"), "?") << status;
  EXPECT_NE(value("Pid"), value("NSpgid")) << "grep, in the interpreter's group";
  EXPECT_NE(value("NSpgid"), std::to_string(::getpgrp())) << "not the program's group";
  EXPECT_EQ(value("SigBlk"), "0000000000000000");
}

// The same of an interpreter that is no shell (a shell clears the mask it is handed as it
// starts): what the program hands on is what it runs with.
TEST(RunInterpreter, AnInterpreterThatIsNoShellIsHandedNoSignalBlocked) {
  TemporaryDirectory dir;
  runInterpreter(MASK_REPORTER, "dir", {});
  const std::string status = dir.read("status.txt");
  ASSERT_NE(status.find("SigBlk:\t"), std::string::npos) << status;
  EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
}

TEST(RunInterpreter, AProgramThatCannotStartIsIllegalFunctionCall) {
  TemporaryDirectory dir;
  dir.write("not-executable.sh", kRecordingScript);
  EXPECT_EQ(dosErrorOf([&] { runInterpreter((dir.path() / "missing").string(), "dir", {}); }),
            kIllegalFunctionCall);
  EXPECT_EQ(
      dosErrorOf([&] { runInterpreter((dir.path() / "not-executable.sh").string(), "dir", {}); }),
      kIllegalFunctionCall);
  EXPECT_EQ(dosErrorOf([&] { runInterpreter(dir.path().string(), "dir", {}); }),
            kIllegalFunctionCall)
      << "a directory";
  EXPECT_FALSE(dir.exists("args.txt"));

  // The host's cause stays with the error, for what is said after the run.
  const std::string missing = (dir.path() / "missing").string();
  const std::optional<DosError> error =
      dosErrorRaisedBy([&] { runInterpreter(missing, "dir", {}); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->hostErrno, ENOENT);
  EXPECT_EQ(error->hostPath, missing);
}

}  // namespace
