// The figures' targets as data, the results recorded so far, and the tables printed from them.
#include "bench/figure_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace {

// One row of the whole-program table.
struct FigureRow {
  // Half of the key into results(); its enumerator value is also what the table prints in the #
  // column, so renumbering the enum renumbers the rows.
  Figure figure;
  const char* text;
  const char* target;        // as printed
  double limit;              // the median must be at most this; below 0: no limit of its own
  double p99Limit;           // when above 0: the 99th percentile must be at most this as well
  const char* unit;          // "%", "/s", "B", "ms", "MiB", "s"
  int decimals;
};

// Negative because met() applies a limit from 0 upwards: the 0 of the idle wake-ups and idle bytes
// is a real limit that only a median of 0 satisfies.
constexpr double kNoLimit = -1;

// Rows print in this order, and a figure without a row here is recorded but not shown. The target
// text is only printed, while limit and p99Limit do the judging, so both must be changed together.
// The limits are in the row's unit: "<= 1.5 s" in a row measured in ms is 1500, whereas "<= 0.7 s"
// in a row measured in s is 0.7.
constexpr FigureRow kRows[] = {
    {Figure::kIdleCpu, "CPU while idle (key loop, prompt, report's key wait), 10 s", "<= 0.01 %",
     0.01, 0, "%", 4},
    {Figure::kIdleWakeUps, "wake-ups per second while idle", "0 /s", 0, 0, "/s", 1},
    {Figure::kIdleBytes, "bytes written per idle second", "0 B", 0, 0, "B", 0},
    {Figure::kLatencyBackToBack,
     "key latency, keys back to back: Down until its change is shown",
     "median <= 0.5 ms, p99 <= 5 ms", 0.5, 5, "ms", 3},
    {Figure::kLatencySpaced, "key latency, keys 20 ms apart: Down until its change is shown",
     "median <= 0.5 ms, p99 <= 5 ms", 0.5, 5, "ms", 3},
    {Figure::kBytesDownMoves, "bytes for one Down that moves the mark", "<= 24 B", 24, 0, "B", 0},
    {Figure::kBytesDownScrolls, "bytes for one Down that scrolls the window", "<= 150 B", 150, 0,
     "B", 0},
    {Figure::kBytesMarkFirstRow, "bytes for one mark on the first row (peers: Space)", "<= 20 B",
     20, 0, "B", 0},
    {Figure::kBytesMarkBottomRow, "bytes for one mark on the bottom row (peers: Space)",
     "<= 20 B", 20, 0, "B", 0},
    {Figure::kBytesTypedCharacter, "bytes for one typed character at the prompt", "<= 8 B", 8, 0,
     "B", 0},
    {Figure::kStartUntilList, "exec until the list is complete (prompt answered at once)",
     "<= whiptail", kNoLimit, 0, "ms", 2},
    {Figure::kBytesUntilList, "bytes from exec until the list is complete", "<= 2,500 B", 2500, 0,
     "B", 0},
    {Figure::kPeakMemory, "peak resident memory, list shown", "<= whiptail", kNoLimit, 0, "MiB",
     2},
    {Figure::kResize, "resize (100x30, 60x20, 80x25) until the redraw has ended", "<= whiptail",
     kNoLimit, 0, "ms", 2},
    {Figure::kEscWithMarks,
     "ESC with 20 marks until the process has ended (quortaxe renames 20 files)", "-", kNoLimit,
     0, "ms", 1},
    {Figure::kLeaveWithMarks,
     "leaving with 20 marks: quortaxe's ESC against the peers' Enter (OK)", "-", kNoLimit, 0,
     "ms", 1},
    {Figure::kBurstAt9600, "50 Downs in a burst over a 9600-baud line, until the final screen",
     "<= 0.7 s", 0.7, 0, "s", 2},
    {Figure::kBurstBytes, "bytes for those 50 Downs", "-", kNoLimit, 0, "B", 0},
    {Figure::kPacedAt9600,
     "50 Downs at the line's rate (one every 3.1 ms) over a 9600-baud line, until the last byte "
     "and the final screen",
     "<= 0.7 s", 0.7, 0, "s", 2},
    {Figure::kPacedBytes, "bytes for those paced Downs", "-", kNoLimit, 0, "B", 0},
    {Figure::kPaddedUntilPrompt,
     "cup padded a second (npc, no xon): exec until the prompt shows", "<= 1.5 s", 1500, 0,
     "ms", 2},
    {Figure::kPaddedEnterUntilList, "cup padded a second: Enter until the list is complete",
     "<= 1.5 s", 1500, 0, "ms", 2},
    {Figure::kPaddedDownMoves,
     "cup padded a second, keys back to back: a Down that moves the mark, until shown",
     "median, p99 <= 50 ms", 50, 50, "ms", 3},
    {Figure::kPaddedDownScrolls,
     "cup padded a second, keys back to back: a Down that scrolls the window, until shown",
     "median, p99 <= 50 ms", 50, 50, "ms", 3},
    {Figure::kPlainUntilPrompt, "xterm-256color itself: exec until the prompt shows", "-",
     kNoLimit, 0, "ms", 2},
    {Figure::kPlainEnterUntilList, "xterm-256color itself: Enter until the list is complete",
     "-", kNoLimit, 0, "ms", 2},
    {Figure::kPlainDownMoves,
     "xterm-256color itself, keys back to back: a Down that moves the mark, until shown",
     "median <= 0.5 ms, p99 <= 5 ms", 0.5, 5, "ms", 3},
    {Figure::kPlainDownScrolls,
     "xterm-256color itself, keys back to back: a Down that scrolls the window, until shown",
     "median <= 0.5 ms, p99 <= 5 ms", 0.5, 5, "ms", 3},
};

// The figures whose target is the named peer's own median.
const char* peerTargetOf(Figure figure) {
  // These rows carry kNoLimit, so this is where met() gets their target from. The name returned is
  // looked up as a program in results() and has to match the string the peer's figures were
  // recorded under.
  switch (figure) {
    case Figure::kStartUntilList:
    case Figure::kPeakMemory:
    case Figure::kResize:
      return "whiptail";
    default:
      return nullptr;
  }
}

// A static inside the function exists from its first use, so a record can be made whatever the
// order of initialisation between files. Failed measurements are kept too, so an entry does not
// imply usable numbers.
std::map<std::pair<Figure, std::string>, Measured>& results() {
  static std::map<std::pair<Figure, std::string>, Measured> recorded;
  return recorded;
}

// The number of plane files comes first in the key, which gives one row of the scale table up to
// one entry per ScaleColumn.
std::map<std::pair<int, ScaleColumn>, Measured>& scaleResults() {
  static std::map<std::pair<int, ScaleColumn>, Measured> recorded;
  return recorded;
}

// Keyed by the number of plane files, so walking the map yields the target lines from the smallest
// directory to the largest.
std::map<int, Measured>& dirResults() {
  static std::map<int, Measured> recorded;
  return recorded;
}

std::map<std::pair<std::string, WriterColumn>, Measured>& writerResults() {
  static std::map<std::pair<std::string, WriterColumn>, Measured> recorded;
  return recorded;
}

// The writer's windows in the order they were first recorded.
std::vector<std::string>& writerWindows() {
  // writerResults() cannot supply this order, since its keys sort as text: "200x50" would come
  // before "80x24".
  static std::vector<std::string> recorded;
  return recorded;
}

// Printed last, in the order recorded; equal notes are not merged.
std::vector<std::string>& notes() {
  static std::vector<std::string> recorded;
  return recorded;
}

// Rounds for display only. The judging uses the unrounded value, so a median of 0.5004 ms prints
// as 0.500 and still misses a limit of 0.5.
std::string number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string withUnit(double value, const char* unit, int decimals) {
  return number(value, decimals) + " " + unit;
}

// A failure's text replaces the whole cell. Otherwise the range and count follow only when there
// is more than one sample: a median of 1.25 from three samples between 1.2 and 1.3 gives "1.25 ms
// [1.20-1.30, n=3]" with two decimals.
std::string cell(const Measured& measured, const char* unit, int decimals, bool withP99) {
  if (measured.failure) return *measured.failure;
  const Summary& s = measured.summary;
  std::string text = withUnit(s.median, unit, decimals);
  if (withP99) text += ", p99 " + withUnit(s.p99, unit, decimals);
  if (s.samples > 1) {
    text += " [" + number(s.low, decimals) + "-" + number(s.high, decimals) +
            ", n=" + std::to_string(s.samples) + "]";
  }
  return text;
}

// Null both when nothing was recorded and when the record is a failure, so callers that compare
// medians need a single test. Code that has to show the failure's text looks into results()
// directly instead.
const Measured* find(Figure figure, const std::string& program) {
  const auto found = results().find({figure, program});
  return found == results().end() || found->second.failure ? nullptr : &found->second;
}

// The peer with the lowest median for `figure`, or nothing when no peer has it.
std::optional<std::string> bestPeer(Figure figure) {
  std::optional<std::string> best;
  for (const std::string& peer : kPeers) {
    const Measured* measured = find(figure, peer);
    // best is only ever set to a peer for which find() gave a result, so the second find() cannot
    // return null here. The strict comparison leaves a tie with the peer that stands first in
    // kPeers.
    if (measured && (!best || measured->summary.median < find(figure, *best)->summary.median)) {
      best = peer;
    }
  }
  return best;
}

std::string ratioText(double own, double best, const std::string& peer) {
  // A best median of 0 cannot be divided by: an own median of 0 then counts as equal, and anything
  // above it has no finite ratio.
  if (best == 0) return own == 0 ? "x1.0 (all 0)" : "inf (" + peer + " 0)";
  const double ratio = own / best;
  char text[32];
  // Fewer decimals for larger ratios, to keep about the same precision: 12.4 prints as x12, 1.256
  // as x1.26 and 0.0456 as x0.046.
  std::snprintf(text, sizeof text, "x%.*f", ratio >= 10 ? 0 : ratio >= 0.1 ? 2 : 3, ratio);
  return std::string(text) + " (" + peer + ")";
}

// Met: the figure's own target holds, and the median is at most the best peer's.
bool met(const FigureRow& row, const Measured& own) {
  // Each test below can only reject, so a figure is met when none of them does. A failed
  // measurement is rejected first, because its summary need not hold real numbers.
  if (own.failure) return false;
  const Summary& s = own.summary;
  if (row.limit >= 0 && s.median > row.limit) return false;
  // Here 0 means no limit, unlike row.limit, where 0 is a limit and a negative value switches the
  // test off.
  if (row.p99Limit > 0 && s.p99 > row.p99Limit) return false;
  if (const char* peer = peerTargetOf(row.figure)) {
    const Measured* measured = find(row.figure, peer);
    // When the named peer has no usable result this test is passed over, and the remaining ones
    // decide.
    if (measured && s.median > measured->summary.median) return false;
  }
  // Applies to every row, including those whose target is "-": such a row is missed only by
  // failing or by a median above the best peer's.
  if (const std::optional<std::string> best = bestPeer(row.figure)) {
    if (s.median > find(row.figure, *best)->summary.median) return false;
  }
  return true;
}

// The counterpart of find() for the scale results, with the same null for a missing and for a
// failed record.
const Measured* scaleFind(int files, ScaleColumn column) {
  const auto found = scaleResults().find({files, column});
  return found == scaleResults().end() || found->second.failure ? nullptr : &found->second;
}

std::string withThousands(long long value) {
  std::string digits = std::to_string(value);
  // Works from the right so that an inserted comma does not shift the places still to come:
  // 1000000 becomes 1000,000 at 4 and 1,000,000 at 1. Stopping at 0 keeps 100000 from getting a
  // comma in front.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

// One row of the second table at scale, gathered first and printed together by printTargetLines().
struct TargetLine {
  std::string text;
  std::string measured;
  std::optional<bool> met;  // nothing: not run
};

void printTargetLines(std::ostream& out, const std::vector<TargetLine>& lines) {
  // The leading newline leaves a blank line after the table before it, without which Markdown
  // would read these rows as part of that table.
  out << "\n| target at scale | measured | met |\n|---|---|---|\n";
  for (const TargetLine& line : lines) {
    out << "| " << line.text << " | " << line.measured << " | "
        << (line.met ? (*line.met ? "met" : "MISSED") : "-") << " |\n";
  }
}

// Prints the measured values per size, then the targets derived from them. The sizes come from
// scaleResults() alone: when it is empty nothing is printed, the lines for dirResults() included.
void printScaleTable(std::ostream& out) {
  std::vector<int> sizes;
  for (const auto& [key, measured] : scaleResults()) {
    // A size turns up once for every column recorded for it, and must give only one row.
    if (std::find(sizes.begin(), sizes.end(), key.first) == sizes.end()) {
      sizes.push_back(key.first);
    }
  }
  // The code below relies on this order: front() is the base of the "twice" targets and back() the
  // largest run.
  std::sort(sizes.begin(), sizes.end());
  if (sizes.empty()) return;
  out << "\nAt scale (" << kOwnProgram
      << ", built-in interpreter, every file a .pln; medians [range, n]):\n\n"
      << "| .pln files | Enter until the list is complete | peak resident memory, list shown | "
         "ESC with 20 marks until the process has ended |\n|---|---|---|---|\n";
  struct Column {
    ScaleColumn column;
    const char* unit;
    int decimals;
  };
  // In the order of the headings printed above; a column added here needs its heading and its
  // "---|" there.
  constexpr Column kColumns[] = {{ScaleColumn::kEnterUntilList, "ms", 1},
                                 {ScaleColumn::kPeakMemory, "MiB", 1},
                                 {ScaleColumn::kEscWithMarks, "ms", 1}};
  for (const int files : sizes) {
    out << "| " << withThousands(files) << " |";
    for (const Column& column : kColumns) {
      // Looked up without scaleFind() so that a failed run shows its reason, leaving "not run" for
      // sizes with no record.
      const auto found = scaleResults().find({files, column.column});
      out << " "
          << (found == scaleResults().end()
                  ? std::string("not run")
                  : cell(found->second, column.unit, column.decimals, false))
          << " |";
    }
    out << "\n";
  }

  std::vector<TargetLine> lines;
  const int smallest = sizes.front();
  const Measured* smallEsc = scaleFind(smallest, ScaleColumn::kEscWithMarks);
  for (const int files : sizes) {
    if (files == smallest) continue;
    const Measured* esc = scaleFind(files, ScaleColumn::kEscWithMarks);
    TargetLine line{"ESC with 20 marks at " + withThousands(files) + " files <= twice the " +
                        withThousands(smallest) + "-file time",
                    "-", std::nullopt};
    // Both runs must have succeeded; otherwise the line keeps "-" in both columns. With 20 ms at
    // the smallest size and 30 ms at this one it reads x1.50 and is met.
    if (esc && smallEsc) {
      const double ratio = esc->summary.median / smallEsc->summary.median;
      line.measured = "x" + number(ratio, 2);
      line.met = ratio <= 2;
    }
    lines.push_back(line);
  }
  {
    // This target belongs to one fixed size, so its line is printed whether or not that size was
    // run. scaleFind() also returns null for a failed run, which therefore reads "not run" here,
    // while the table above gives the reason.
    const Measured* esc = scaleFind(100000, ScaleColumn::kEscWithMarks);
    TargetLine line{"ESC with 20 marks at 100,000 files <= 50 ms", "not run", std::nullopt};
    if (esc) {
      line.measured = withUnit(esc->summary.median, "ms", 1);
      line.met = esc->summary.median <= 50;
    }
    lines.push_back(line);
  }
  for (const auto& [files, measured] : dirResults()) {
    TargetLine line{"built-in dir per plane file, in-process, " + withThousands(files) +
                        " files (readdir to the listing file) <= 2 us",
                    cell(measured, "us", 2, false), std::nullopt};
    // The recorded value is already microseconds per file. A failure leaves met unset, so the line
    // shows the failure's text and "-" rather than MISSED.
    if (!measured.failure) line.met = measured.summary.median <= 2;
    lines.push_back(line);
  }
  const Measured* baseMemory = scaleFind(1000, ScaleColumn::kPeakMemory);
  const Measured* baseEnter = scaleFind(1000, ScaleColumn::kEnterUntilList);
  const int largest = sizes.back();
  // The test on largest also keeps the divisor, largest - 1000, above 0.
  if (largest > 1000 && baseMemory) {
    TargetLine line{"peak memory per plane file above the 1,000-file run, at " +
                        withThousands(largest) + " files <= 32 B",
                    "-", std::nullopt};
    if (const Measured* memory = scaleFind(largest, ScaleColumn::kPeakMemory)) {
      // Subtracting the 1,000-file run removes the memory the program needs whatever the number of
      // files, and 1048576 turns MiB into bytes. From 4 MiB at 1,000 files to 7 MiB at 100,000 it
      // is 3145728 / 99000, about 31.8 B: printed as 32 B and met.
      const double bytes = (memory->summary.median - baseMemory->summary.median) * 1048576.0 /
                           (largest - 1000);
      line.measured = withUnit(bytes, "B", 0);
      line.met = bytes <= 32;
    }
    lines.push_back(line);
  }
  // This line has no limit, so met stays unset and its last column shows "-".
  if (largest > 1000 && baseEnter) {
    TargetLine line{"Enter until list per plane file above the 1,000-file run, at " +
                        withThousands(largest) + " files (dir, listing read back, screen)",
                    "-", std::nullopt};
    if (const Measured* enter = scaleFind(largest, ScaleColumn::kEnterUntilList)) {
      // Milliseconds to microseconds, spread over the files added: 12 ms at 1,000 files and 210 ms
      // at 100,000 give 198000 / 99000 = 2.00 us per file.
      const double microseconds =
          (enter->summary.median - baseEnter->summary.median) * 1000.0 / (largest - 1000);
      line.measured = withUnit(microseconds, "us", 2);
    }
    lines.push_back(line);
  }
  {
    // Both lines are printed even when this size was not run, and each is filled in on its own, as
    // one figure may exist without the other.
    const Measured* enter = scaleFind(1000000, ScaleColumn::kEnterUntilList);
    const Measured* memory = scaleFind(1000000, ScaleColumn::kPeakMemory);
    TargetLine enterLine{"Enter until the list at 1,000,000 files <= 2.5 s",
                         "not run (BENCH_LARGE=1 runs it)", std::nullopt};
    TargetLine memoryLine{"peak memory at 1,000,000 files <= 40 MiB",
                          "not run (BENCH_LARGE=1 runs it)", std::nullopt};
    if (enter) {
      // Shown in seconds but judged in the recorded milliseconds, hence the 2500 below for the 2.5
      // s of the text.
      enterLine.measured = withUnit(enter->summary.median / 1000, "s", 2);
      enterLine.met = enter->summary.median <= 2500;
    }
    if (memory) {
      memoryLine.measured = withUnit(memory->summary.median, "MiB", 1);
      memoryLine.met = memory->summary.median <= 40;
    }
    lines.push_back(enterLine);
    lines.push_back(memoryLine);
  }
  printTargetLines(out, lines);
}

void printWriterTable(std::ostream& out) {
  const std::vector<std::string>& windows = writerWindows();
  if (windows.empty()) return;
  out << "\nThe screen writer in-process (" << kOwnProgram
      << "'s presenter, xterm-256color, 200 Downs back to back that each scroll the list, one "
         "update per key; medians [range, n runs of 200 keys]):\n\n"
      << "| window (columns x rows) | CPU per key | bytes per key |\n|---|---|---|\n";
  for (const std::string& window : windows) {
    // recordWriterCost() lists a window as soon as either column is recorded, so the other one may
    // be absent and then shows "not run".
    const auto cpu = writerResults().find({window, WriterColumn::kCpuPerKey});
    const auto bytes = writerResults().find({window, WriterColumn::kBytesPerKey});
    out << "| " << window << " | "
        << (cpu == writerResults().end() ? std::string("not run")
                                         : cell(cpu->second, "us", 2, false))
        << " | "
        << (bytes == writerResults().end() ? std::string("not run")
                                           : cell(bytes->second, "B", 1, false))
        << " |\n";
  }
}

}  // namespace

// Takes its own copy because it sorts the values; a caller that no longer needs its vector can
// move it in.
Summary summarise(std::vector<double> values) {
  Summary summary;
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  summary.samples = n;
  summary.low = values.front();
  summary.high = values.back();
  // An even count has no middle value, so the two nearest are averaged: 1, 2, 4, 9 give 3.
  summary.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  // Nearest rank, counted from 1: 150 samples give ceil(148.5) = 149, the value at index 148. With
  // fewer than 100 samples the rank is n, so p99 is simply the largest sample.
  const size_t rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n)));
  summary.p99 = values[std::max<size_t>(rank, 1) - 1];
  return summary;
}

// A name other than kOwnProgram, those in kPeers or kFloor is stored but gets no column. A failure
// replaces earlier numbers just as a new measurement does.
void recordFigure(Figure figure, const std::string& program, const Measured& measured) {
  results()[{figure, program}] = measured;
}

void recordScale(int planeFiles, ScaleColumn column, const Measured& measured) {
  scaleResults()[{planeFiles, column}] = measured;
}

// Expects the time already divided by the number of files; nothing divides it later.
void recordDirPerFile(int planeFiles, const Measured& microseconds) {
  dirResults()[planeFiles] = microseconds;
}

void recordWriterCost(const std::string& window, WriterColumn column, const Measured& measured) {
  std::vector<std::string>& windows = writerWindows();
  // Added only the first time, so recording the second column, or the same one again, neither
  // repeats the window's row nor moves it.
  if (std::find(windows.begin(), windows.end(), window) == windows.end()) {
    windows.push_back(window);
  }
  writerResults()[{window, column}] = measured;
}

void recordNote(const std::string& note) { notes().push_back(note); }

// Walks kRows rather than the results, so a figure without a record still has its row. Call it
// after the benchmarks have recorded: it prints what is there at that moment and clears nothing.
void printFigureTables(std::ostream& out) {
  out << "The same 100 entries for every program, every figure from exec (medians [range, n]):"
         "\n\n| # | figure | target | "
      << kOwnProgram << " | met |";
  // The peers' headings, separators and cells all loop over kPeers, so a peer added there gets its
  // column without a change here.
  for (const std::string& peer : kPeers) out << " " << peer << " |";
  out << " ratio to the best peer | floor |\n|---|---|---|---|---|";
  for (size_t i = 0; i < kPeers.size(); ++i) out << "---|";
  out << "---|---|\n";
  // The two totals differ: judged counts the rows with a record for the program, failures
  // included, while compared counts those where both the program and at least one peer have usable
  // numbers.
  int judged = 0, metCount = 0, ahead = 0, compared = 0;
  for (const FigureRow& row : kRows) {
    const bool withP99 = row.p99Limit > 0;
    const auto own = results().find({row.figure, kOwnProgram});
    out << "| " << static_cast<int>(row.figure) << " | " << row.text << " | " << row.target
        << " | ";
    if (own == results().end()) {
      out << "not run | - |";
    } else {
      const bool isMet = met(row, own->second);
      ++judged;
      metCount += isMet ? 1 : 0;
      out << cell(own->second, row.unit, row.decimals, withP99) << " | "
          << (isMet ? "met" : "MISSED") << " |";
    }
    for (const std::string& peer : kPeers) {
      const auto found = results().find({row.figure, peer});
      out << " "
          << (found == results().end() ? std::string("-")
                                       : cell(found->second, row.unit, row.decimals, withP99))
          << " |";
    }
    const std::optional<std::string> best = bestPeer(row.figure);
    // The failure has to be ruled out before the medians are compared: a failed record's default
    // median of 0 would pass for the best result.
    if (own != results().end() && !own->second.failure && best) {
      const double bestMedian = find(row.figure, *best)->summary.median;
      ++compared;
      // A tie counts as ahead, in line with met(), which also accepts a median equal to the best
      // peer's.
      ahead += own->second.summary.median <= bestMedian ? 1 : 0;
      out << " " << ratioText(own->second.summary.median, bestMedian, *best) << " |";
    } else {
      out << " - |";
    }
    // Only displayed: the floor enters neither met() nor the ratio, because bestPeer() goes
    // through kPeers alone.
    const auto floor = results().find({row.figure, kFloor});
    out << " "
        << (floor == results().end() ? std::string("-")
                                     : cell(floor->second, row.unit, row.decimals, withP99))
        << " |\n";
  }
  out << "\nRatio: " << kOwnProgram
      << "'s median over the best peer's (at most 1: as good or better). Met: the target holds "
         "and the ratio is at most 1. "
      << metCount << " of " << judged << " figures met; " << ahead << " of " << compared
      << " at or below the best peer. Floor: a minimal curses program that shows 19 names "
         "(bench/floor), the least such a screen costs.\n";
  printScaleTable(out);
  printWriterTable(out);
  // The blank line ends the last table, so that the notes below it form a list of their own.
  out << "\n";
  for (const std::string& note : notes()) out << "- " << note << "\n";
}
