// Whether a session with one fault ended soundly: what must hold after any run (it ended, the
// files, the old listing, the terminal), and whether what it did fits the call that failed
// (went on as without the fault, or ended with the report the error table gives, ...), set
// beside the same session without faults.
#pragma once

#include <string>
#include <vector>

#include "tests/faults/fault_points.h"
#include "tests/faults/sweep_session.h"

enum class Verdict {
  kSound,
  kUnsound,
  // Ended within the rules that always hold, but in a way the expectations leave open: recorded
  // for a person to look at, never failing the sweep.
  kQuestioned,
};
const char* nameOf(Verdict verdict);

// How a run went, set beside the run without faults.
enum class Outcome {
  kAsWithoutFault,  // every screen, the modes, the files and the summary as without the fault
  kReport,          // a report line ("... in module QUORTAXE at address ...")
  kStartRefused,    // one line on the terminal before the program took it over
  kQuietEnd,        // ended early without a report, showing nothing wrong until then
  kWrongScreen,     // went on with a screen or modes unlike the run without faults, no report
  kEndedOtherwise,  // every screen as without the fault, then files or summary unlike it
  kHung,            // still running (or stopped) when the time was up
};
const char* nameOf(Outcome outcome);

struct Judgement {
  Verdict verdict = Verdict::kSound;
  Outcome outcome = Outcome::kAsWithoutFault;
  std::string message;                // the report's message, for kReport
  std::string happened;               // one line: what the run did
  std::vector<std::string> problems;  // why it is unsound or questioned
  std::string expected;               // what the failing call allows, in words
  std::string cause;                  // the kind of problem, without its details: for grouping
};

Judgement judge(const FaultPoint& point, const std::vector<PointHit>& hits,
                const SessionRecord& baseline, const SessionRecord& run);
