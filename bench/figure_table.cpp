// The figures' targets as data, the results recorded so far, and the table printed from them.
#include "bench/figure_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace {

enum class Better { kLower, kHigher };

struct Figure {
  int number;
  const char* text;
  const char* target;
  Better better;
  double limit;  // the median must be at most (kLower) or at least (kHigher) this
  double p99Limit;  // when above 0: the 99th percentile must be at most this as well
  const char* unit;
  int decimals;
};

// The figures of the table, in its order.
constexpr Figure kFigures[] = {
    {1, "CPU while idle (key loop, prompt, report's key wait), 10 s", "<= 0.01 %", Better::kLower,
     0.01, 0, "%", 4},
    {2, "wake-ups per second while idle", "0 /s", Better::kLower, 0, 0, "/s", 1},
    {3, "bytes written per idle second", "0 B", Better::kLower, 0, 0, "B", 0},
    {4, "key latency: Down until its screen change, 200 presses", "median <= 0.5 ms, p99 <= 5 ms",
     Better::kLower, 0.5, 5, "ms", 3},
    {5, "bytes for one Down that moves the mark", "<= 24 B", Better::kLower, 24, 0, "B", 0},
    {6, "bytes for one Down that scrolls the window", "<= 150 B", Better::kLower, 150, 0, "B", 0},
    {7, "bytes for the first full selection screen", "<= 2,500 B", Better::kLower, 2500, 0, "B",
     0},
    {8, "start-up: exec until the prompt is on the screen", "<= 7 ms", Better::kLower, 7, 0, "ms",
     2},
    {9, "ESC in the key loop until the process has exited", "<= 30 ms", Better::kLower, 30, 0,
     "ms", 1},
    {10, "resized (100x30, 60x20, 80x25) until the screen is right", "<= 20 ms", Better::kLower,
     20, 0, "ms", 2},
    {11, "built-in dir over 100,000 files, ratio to ls -f", "<= 2", Better::kLower, 2, 0, "x", 2},
    {12, "peak memory of a session over 1,000,000 lines", "< 16 MiB", Better::kLower, 16, 0,
     "MiB", 1},
};

std::map<std::pair<int, std::string>, Measured>& results() {
  static std::map<std::pair<int, std::string>, Measured> recorded;
  return recorded;
}

std::vector<std::string>& notes() {
  static std::vector<std::string> recorded;
  return recorded;
}

std::string number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string withUnit(double value, const Figure& figure) {
  const std::string digits = number(value, figure.decimals);
  return figure.unit[0] == 'x' ? digits : digits + " " + figure.unit;
}

bool met(const Figure& figure, const Measured& measured) {
  if (measured.failure) return false;
  const Summary& s = measured.summary;
  const bool medianMet = figure.better == Better::kLower ? s.median <= figure.limit
                                                         : s.median >= figure.limit;
  return medianMet && (figure.p99Limit <= 0 || s.p99 <= figure.p99Limit);
}

std::string ownCell(const Figure& figure, const Measured& measured) {
  if (measured.failure) return *measured.failure;
  const Summary& s = measured.summary;
  std::string text = withUnit(s.median, figure);
  if (figure.p99Limit > 0) text += ", p99 " + withUnit(s.p99, figure);
  if (s.samples > 1) {
    text += " [" + number(s.low, figure.decimals) + "-" + number(s.high, figure.decimals) +
            ", n=" + std::to_string(s.samples) + "]";
  }
  return text;
}

std::string peerCell(const Figure& figure, const Measured& own, const Measured* peer) {
  if (peer == nullptr) return "-";
  if (peer->failure) return *peer->failure;
  std::string text = withUnit(peer->summary.median, figure);
  if (!own.failure && peer->summary.median > 0) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, " (x%#.2g)", own.summary.median / peer->summary.median);
    text += ratio;
  }
  return text;
}

}  // namespace

Summary summarise(std::vector<double> values) {
  Summary summary;
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  summary.samples = n;
  summary.low = values.front();
  summary.high = values.back();
  summary.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  const size_t rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n)));
  summary.p99 = values[std::max<size_t>(rank, 1) - 1];
  return summary;
}

void recordFigure(int number, const std::string& program, const Measured& measured) {
  results()[{number, program}] = measured;
}

void recordNote(const std::string& note) { notes().push_back(note); }

void printFigureTable(std::ostream& out) {
  out << "| # | figure | target | " << kOwnProgram << " median [range, samples] | met |";
  for (const std::string& peer : kPeers) out << " " << peer << " |";
  out << "\n|---|---|---|---|---|";
  for (size_t i = 0; i < kPeers.size(); ++i) out << "---|";
  out << "\n";
  for (const Figure& figure : kFigures) {
    const auto own = results().find({figure.number, kOwnProgram});
    out << "| " << figure.number << " | " << figure.text << " | " << figure.target << " | ";
    if (own == results().end()) {
      out << "not run | - |";
    } else {
      out << ownCell(figure, own->second) << " | " << (met(figure, own->second) ? "met" : "MISSED")
          << " |";
    }
    for (const std::string& peer : kPeers) {
      const auto found = results().find({figure.number, peer});
      const Measured* measured = found == results().end() ? nullptr : &found->second;
      out << " "
          << (own == results().end() ? (measured ? ownCell(figure, *measured) : "-")
                                     : peerCell(figure, own->second, measured))
          << " |";
    }
    out << "\n";
  }
  out << "\nPeers: their median, and in brackets " << kOwnProgram
      << "'s median divided by theirs (below 1: " << kOwnProgram
      << " lower); '-' where a peer has no such figure or was not run.\n";
  for (const std::string& note : notes()) out << "- " << note << "\n";
}
