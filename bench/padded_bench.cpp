// The program on a terminal whose cup asks for a second's padding: xterm-256color with its own
// cup and "$<1000>" after it, no pad character (npc) and no flow control (xon), made with tic
// (tests/support/made_description.h). There the padding is a real wait after the string is
// sent; the relative motions of xterm-256color are all still there. Measured in every session,
// from exec: the time until the prompt shows, from Enter until the list is complete, and every
// Down from the first entry to the last, each sent as soon as the one before it is shown and
// timed until the screen shows its change (the first ones move the mark, the others scroll the
// window). Every screen must be the one the program shows on xterm-256color itself, cell for
// cell, taken first from a session there. The same sessions on xterm-256color, in turn with the
// padded ones round after round, show what the padding costs.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/figure_table.h"
#include "bench/subjects.h"
#include "selection/list_window.h"
#include "tests/support/made_description.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 7;
constexpr char kBase[] = "xterm-256color";
constexpr char kPadding[] = "$<1000>";
// No output for this long: the screen is complete.
constexpr auto kQuiet = 100ms;
// Far past the targets, short of a session that waits a second at every row.
constexpr auto kScreenTimeout = 30s;
constexpr auto kDownTimeout = 5s;
constexpr char kTyped[] = "PLANES";
constexpr int kDownsToLastEntry = kEntries - 1;

// The base description's cup as terminfo source writes it.
std::string baseCup() {
  const std::string command = std::string("infocmp -1 ") + kBase;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string text;
  std::array<char, 4096> chunk;
  for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
    text.append(chunk.data(), got);
  }
  ::pclose(pipe);
  const std::string key = "\tcup=";
  const size_t at = text.find(key);
  if (at == std::string::npos) throw std::runtime_error(command + " gives no cup");
  const size_t end = text.find(",\n", at);
  return text.substr(at + key.size(), end - at - key.size());
}

DescriptionChanges paddedCup() {
  return {kBase, "xterm-cup-padded", {"xon"}, {"cup=" + baseCup() + kPadding, "npc"}};
}

// `subject` on the terminal `description`: its entries take the place of those of the same name.
Subject onDescription(Subject subject, const MadeDescription& description) {
  std::vector<std::string>& environment = subject.program.environment;
  for (const std::string& entry : description.environment()) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&](const std::string& old) { return old.starts_with(name); });
    environment.push_back(entry);
  }
  return subject;
}

// The screens a session goes through, as the program shows them on xterm-256color.
struct Screens {
  Snapshot prompt;
  int promptCursorRow = 0;
  int promptCursorColumn = 0;
  Snapshot list;
  std::vector<Snapshot> afterDown;             // [i]: after i + 1 Downs
  std::vector<std::vector<Position>> changed;  // [i]: the cells Down i + 1 changes
};

// The prompt's row once the answer is typed, in a window `columns` wide.
std::string typedLine(int columns) {
  const std::string line = std::string(kPrompt) + kTyped;
  return line + std::string(static_cast<size_t>(columns) - line.size(), ' ');
}

Screens screensOf(const Subject& subject) {
  Screens screens;
  PtySession session(subject.program);
  if (!session.waitForText(kPrompt)) {
    throw std::runtime_error("no prompt:\n" + session.screenText());
  }
  session.settle(kQuiet);
  screens.prompt = snapshotOf(session);
  screens.promptCursorRow = session.cursorRow();
  screens.promptCursorColumn = session.cursorColumn();
  session.send(subject.answer);
  waitForList(session, subject);
  screens.list = snapshotOf(session);
  const Snapshot* before = &screens.list;
  screens.afterDown.reserve(static_cast<size_t>(kDownsToLastEntry));
  for (int down = 0; down < kDownsToLastEntry; ++down) {
    session.sendKey(VTERM_KEY_DOWN);
    if (!lastOutputTime(session, 40ms, 1s)) throw std::runtime_error("no change seen after Down");
    screens.afterDown.push_back(snapshotOf(session));
    screens.changed.push_back(differences(*before, screens.afterDown.back()));
    if (screens.changed.back().empty()) throw std::runtime_error("a Down changed nothing");
    before = &screens.afterDown.back();
  }
  return screens;
}

// Pumps until `ready` holds and no output has come for kQuiet since: the time the last output
// came. Throws when that is not so within kScreenTimeout.
Clock::time_point completeWhen(PtySession& session, const std::function<bool()>& ready,
                               const char* what) {
  const auto deadline = Clock::now() + kScreenTimeout;
  std::optional<Clock::time_point> last;
  bool holds = false;
  for (;;) {
    const size_t before = session.bytesReceived();
    session.pump(20ms);
    const auto now = Clock::now();
    if (session.bytesReceived() != before) {
      last = now;
      holds = ready();
    }
    if (holds && now - *last >= kQuiet) return *last;
    if (now >= deadline) {
      throw std::runtime_error(std::string(what) + " not shown as on " + kBase + " in " +
                               std::to_string(kScreenTimeout.count()) + " s:\n" +
                               session.screenText());
    }
  }
}

struct Samples {
  std::vector<double> untilPrompt, enterUntilList, downMoves, downScrolls;
};

// One session from exec: the prompt, the typed line, Enter, the list, then every Down.
void session(const Subject& subject, const Screens& screens, Samples& samples) {
  const auto start = Clock::now();
  PtySession session(subject.program);
  const Clock::time_point prompted = completeWhen(
      session,
      [&] {
        return session.rowText(1).starts_with(kPrompt) &&
               session.cursorRow() == screens.promptCursorRow &&
               session.cursorColumn() == screens.promptCursorColumn &&
               showsSnapshot(session, screens.prompt);
      },
      "the prompt");
  samples.untilPrompt.push_back(millisecondsBetween(start, prompted));

  session.send(kTyped);
  if (!session.waitFor([&] { return session.rowText(1) == typedLine(session.columns()); }, kScreenTimeout)) {
    throw std::runtime_error("the typed line not shown:\n" + session.screenText());
  }
  const auto enter = Clock::now();
  session.send("\r");
  const Clock::time_point listed = completeWhen(
      session,
      [&] {
        return session.columnOf(kFirstListRow, "->") == kMarkColumn &&
               showsSnapshot(session, screens.list);
      },
      "the list");
  samples.enterUntilList.push_back(millisecondsBetween(enter, listed));

  for (int down = 0; down < kDownsToLastEntry; ++down) {
    const Snapshot& expected = screens.afterDown[static_cast<size_t>(down)];
    const std::vector<Position>& changed = screens.changed[static_cast<size_t>(down)];
    const auto sent = Clock::now();
    session.sendKey(VTERM_KEY_DOWN);
    if (!session.waitFor([&] { return shows(session, expected, changed); }, kDownTimeout)) {
      throw std::runtime_error("Down " + std::to_string(down + 1) + " not shown in " +
                               std::to_string(kDownTimeout.count()) + " s:\n" +
                               session.screenText());
    }
    const double milliseconds = millisecondsBetween(sent, Clock::now());
    if (!showsSnapshot(session, expected)) {
      throw std::runtime_error("after Down " + std::to_string(down + 1) + " not the screen of " +
                               kBase + ":\n" + session.screenText());
    }
    (down < subject.downsToBottomRow ? samples.downMoves : samples.downScrolls).push_back(milliseconds);
  }
}

struct Kind {
  const char* what;
  Figure untilPrompt, enterUntilList, downMoves, downScrolls;
};

void PaddedCup(benchmark::State& state) {
  for (auto _ : state) {
    const PlaneFixture fixture;
    std::optional<DescriptionChanges> changes;
    try {
      changes = paddedCup();
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    const MadeDescription description(*changes);
    if (const ::testing::AssertionResult made = description.compiled(); !made) {
      state.SkipWithError(made.message());
      return;
    }
    const Subject plain = ownSubject(fixture);
    const Subject padded = onDescription(plain, description);
    const std::vector<std::pair<const Subject*, Kind>> kinds = {
        {&padded,
         {"cup padded a second", Figure::kPaddedUntilPrompt, Figure::kPaddedEnterUntilList,
          Figure::kPaddedDownMoves, Figure::kPaddedDownScrolls}},
        {&plain,
         {kBase, Figure::kPlainUntilPrompt, Figure::kPlainEnterUntilList,
          Figure::kPlainDownMoves, Figure::kPlainDownScrolls}},
    };
    std::optional<Screens> screens;
    try {
      screens = screensOf(plain);
    } catch (const std::exception& error) {
      state.SkipWithError((std::string("the screens on ") + kBase + ": " + error.what()).c_str());
      return;
    }
    std::map<std::string, Samples> samples;
    std::map<std::string, std::string> failed;
    for (int round = 0; round < kRounds; ++round) {
      for (const auto& [subject, kind] : kinds) {
        if (failed.count(kind.what)) continue;
        try {
          session(*subject, *screens, samples[kind.what]);
        } catch (const std::exception& error) {
          failed[kind.what] = error.what();
        }
      }
    }
    for (const auto& [subject, kind] : kinds) {
      const Samples& own = samples[kind.what];
      const std::pair<Figure, const std::vector<double>*> figures[] = {
          {kind.untilPrompt, &own.untilPrompt},
          {kind.enterUntilList, &own.enterUntilList},
          {kind.downMoves, &own.downMoves},
          {kind.downScrolls, &own.downScrolls}};
      if (failed.count(kind.what)) {
        recordNote(std::string("the sessions on ") + kind.what + ": " + failed[kind.what]);
      }
      for (const auto& [figure, values] : figures) {
        if (failed.count(kind.what)) {
          recordFigure(figure, kOwnProgram, {{}, "failed (see the notes)"});
        } else {
          recordFigure(figure, kOwnProgram, {summarise(*values), std::nullopt});
        }
      }
    }
  }
}

BENCHMARK(PaddedCup)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
