// The one table `make bench` prints: the twelve performance figures with their targets, what
// was measured for the program and, where one ran, for each peer. The benchmarks record into
// it; it measures nothing itself.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The program itself, as it stands in the table's measured column.
inline constexpr const char* kOwnProgram = "quortaxe";
// The peers measured beside it, each in a column of its own, in this order.
inline const std::vector<std::string> kPeers = {"whiptail", "dialog"};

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

// Records figure `number` (1 to 12) measured on `program` (kOwnProgram or one of kPeers);
// a later record for the same pair replaces the earlier one.
void recordFigure(int number, const std::string& program, const Measured& measured);
// A note printed under the table (a peer that was not installed, a scenario that broke).
void recordNote(const std::string& note);

// Prints the table: figure, target, the program's median and spread, met or missed, and
// the peers' medians with the program's ratio to each; then the notes. A figure nobody
// recorded shows "not run".
void printFigureTable(std::ostream& out);
