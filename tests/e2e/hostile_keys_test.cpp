// Noise typed at the real program: random bytes (controls, broken escape sequences, malformed
// UTF-8) at the prompt and in the key loop, and a paste far longer than a line. Whatever the
// bytes do, the program keeps answering, ends normally once asked, gives the terminal back and
// loses no plane file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "selection/list_window.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_session.h"
#include "tests/support/quortaxe_program.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPlanes = 30;

std::string planeName(int index) {
  std::string digits = std::to_string(index);
  return "P" + std::string(3 - digits.size(), '0') + digits;
}

struct Noise {
  const char* name;
  bool fromTheKeyLoop;  // the list is opened before the noise starts
  unsigned seed;
};
void PrintTo(const Noise& c, std::ostream* out) { *out << c.name; }

class TypedNoise : public ::testing::TestWithParam<Noise> {
 protected:
  void SetUp() override {
    ::unsetenv("COMSPEC");
    for (int i = 0; i < kPlanes; ++i) dir_.write("PLANES/" + planeName(i) + ".PLN", planeName(i));
    session_ = std::make_unique<PtySession>(quortaxeProgram(dir_.path().string()));
    ASSERT_TRUE(session_->waitForText(kPrompt)) << session_->screenText();
  }

  bool ended() { return session_->waitExit(0ms).has_value(); }

  TemporaryDirectory dir_;
  std::unique_ptr<PtySession> session_;
};

TEST_P(TypedNoise, KeepsAnsweringAndEndsCleanly) {
  if (GetParam().fromTheKeyLoop) {
    session_->send("PLANES\r");
    ASSERT_TRUE(session_->waitFor(
        [&] { return session_->columnOf(kFirstListRow, "->") == kMarkColumn; }))
        << session_->screenText();
  }
  // Up to 4 KiB of noise, in bursts, until it happens to end the run. Left out are the bytes
  // the terminal itself acts on once it is handed back (interrupt, quit, suspend, stop the
  // output): arriving after the end they are the user's, not the program's. In the raw mode
  // the program runs in they are keys like any other, and tested as such.
  std::mt19937 generator(GetParam().seed);
  const std::string terminalsOwn = "\x03\x1c\x1a\x13";
  for (int burst = 0; burst < 128 && !ended(); ++burst) {
    std::string bytes;
    while (bytes.size() < 32) {
      const char byte = static_cast<char>(generator());
      if (terminalsOwn.find(byte) == std::string::npos) bytes += byte;
    }
    session_->send(bytes);
    session_->pump(5ms);
  }
  // Then the keys that end every wait: Enter at a prompt, ESC in the key loop, any key in the
  // report's wait. A program that stopped answering never ends.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    session_->send("\r");
    std::this_thread::sleep_for(50ms);
    session_->send("\x1b");
    session_->settle(100ms, 500ms);
  }
  const std::optional<ExitStatus> status = session_->waitExit(1s);
  ASSERT_TRUE(status.has_value()) << "no longer answering:\n" << session_->screenText();
  EXPECT_FALSE(status->signalled) << "signal " << status->signal << "\n" << session_->screenText();
  EXPECT_EQ(status->code, 0) << session_->screenText();
  EXPECT_TRUE(terminalRestored(*session_));

  for (int i = 0; i < kPlanes; ++i) {
    const std::string name = "PLANES/" + planeName(i);
    const bool pln = dir_.exists(name + ".PLN");
    const bool fly = dir_.exists(name + ".FLY");
    EXPECT_NE(pln, fly) << name << " is there " << (pln ? "twice" : "not at all");
    EXPECT_EQ(dir_.read(name + (fly ? ".FLY" : ".PLN")), planeName(i));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, TypedNoise,
    ::testing::Values(Noise{"AtThePrompt1", false, 1}, Noise{"AtThePrompt2", false, 2},
                      Noise{"AtThePrompt3", false, 3}, Noise{"InTheKeyLoop1", true, 1},
                      Noise{"InTheKeyLoop2", true, 2}, Noise{"InTheKeyLoop3", true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TypedPaste, LongerThanALineIsCutAt255WithTheBell) {
  ::unsetenv("COMSPEC");
  TemporaryDirectory dir;
  dir.write("PLANES/F16.PLN", "f16");
  PtyProgram program;
  program.path = QUORTAXE_BINARY;
  program.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  program.workingDirectory = dir.path().string();
  PtySession session(program);
  ASSERT_TRUE(session.waitForText(kPrompt));
  session.send(std::string(10'000, 'A'));
  // The line holds 255 characters: 36 after the prompt on row 1, two full rows, then 59.
  const std::string lastRow = std::string(59, 'A') + std::string(21, ' ');
  ASSERT_TRUE(session.waitFor([&] { return session.rowText(4) == lastRow; }, 10s))
      << session.screenText();
  session.settle();
  EXPECT_EQ(session.rowText(4), lastRow) << session.screenText();
  EXPECT_EQ(session.rowText(5), std::string(80, ' ')) << session.screenText();
  EXPECT_GE(session.bells(), 1);
  // Too long a command line: the report, then its key wait.
  session.send("\r");
  ASSERT_TRUE(session.waitForText("Illegal function call in module QUORTAXE"))
      << session.screenText();
  session.settle(300ms);
  session.send("x");
  const std::optional<ExitStatus> status = session.waitExit(1s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"PLANES"});
}

}  // namespace
