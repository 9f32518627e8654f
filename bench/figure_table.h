// The tables `make bench` prints: the whole-program figures over the same 100 entries, with
// their targets, what was measured for the program and for each peer, and the ratio to the best
// peer; and the program at scale (thousands of plane files). The benchmarks record into them;
// nothing is measured here.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The program itself, as it stands in the tables.
inline constexpr const char* kOwnProgram = "quortaxe";
// The peers measured beside it, each in a column of its own, in this order.
inline const std::vector<std::string> kPeers = {"whiptail", "dialog"};

// A minimal curses program that shows a list of names (bench/floor): the floor of the figures it
// has, in a column of its own; no ratio is taken to it.
inline constexpr const char* kFloor = "floor";

// The middle and the spread of repeated measurements.
struct Summary {
  double median = 0;
  double low = 0;   // the smallest sample
  double high = 0;  // the largest sample
  double p99 = 0;   // the 99th percentile (nearest rank)
  size_t samples = 0;
};

// Median, 99th percentile and range of `values`; all zero when there are none.
Summary summarise(std::vector<double> values);

// One figure as measured on one program.
struct Measured {
  Summary summary;
  // Shown in place of the numbers, and judged as missed: "never", "no change seen" ...
  std::optional<std::string> failure;
};

// The whole-program figures, in the table's order. Every one is lower-is-better.
enum class Figure {
  kIdleCpu = 1,
  kIdleWakeUps,
  kIdleBytes,
  kLatencyBackToBack,
  kLatencySpaced,
  kBytesDownMoves,
  kBytesDownScrolls,
  kBytesMarkFirstRow,
  kBytesMarkBottomRow,
  kBytesTypedCharacter,
  kStartUntilList,
  kBytesUntilList,
  kPeakMemory,
  kResize,
  kEscWithMarks,
  kLeaveWithMarks,
  kBurstAt9600,
  kBurstBytes,
  kPacedAt9600,
  kPacedBytes,
  // On xterm-256color with cup padded a second, no pad character and no flow control.
  kPaddedUntilPrompt,
  kPaddedEnterUntilList,
  kPaddedDownMoves,
  kPaddedDownScrolls,
  // The same sessions on xterm-256color itself.
  kPlainUntilPrompt,
  kPlainEnterUntilList,
  kPlainDownMoves,
  kPlainDownScrolls,
};

// Records `figure` measured on `program` (kOwnProgram, one of kPeers or kFloor); a later
// record for the same pair replaces the earlier one.
void recordFigure(Figure figure, const std::string& program, const Measured& measured);

// The program's figures at scale: one row per number of plane files.
enum class ScaleColumn { kEnterUntilList, kPeakMemory, kEscWithMarks };
void recordScale(int planeFiles, ScaleColumn column, const Measured& measured);
// The built-in `dir` run in-process over `planeFiles` plane files: its time per file.
void recordDirPerFile(int planeFiles, const Measured& microseconds);

// The screen writer measured in-process, in a window of the size `window` names: one column
// of its table.
enum class WriterColumn { kCpuPerKey, kBytesPerKey };
void recordWriterCost(const std::string& window, WriterColumn column, const Measured& measured);

// A note printed under the tables (a peer that was not installed, a scenario that broke).
void recordNote(const std::string& note);

// Prints the tables and the notes. A figure nobody recorded shows "not run". Each figure is
// judged "met" when its own target holds and the program's median is at most the best peer's.
void printFigureTables(std::ostream& out);
