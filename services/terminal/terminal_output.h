// Bytes for the terminal, and the places among them where the line must wait before it sends
// more: the padding of a terminal that asks for time after some of its strings rather than for
// pad characters. The waits travel with the bytes; the sending does the waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TerminalOutput {
 public:
  using Wait = std::chrono::microseconds;
  // After the first `at` bytes, the line waits `length` before the rest.
  struct Pause {
    size_t at = 0;
    Wait length{0};
    friend bool operator==(const Pause&, const Pause&) = default;
  };

  TerminalOutput() = default;
  // Bytes without waits.
  explicit TerminalOutput(std::string bytes) : bytes_(std::move(bytes)) {}

  TerminalOutput& operator+=(std::string_view text) {
    bytes_ += text;
    return *this;
  }
  TerminalOutput& operator+=(char byte) {
    bytes_ += byte;
    return *this;
  }
  TerminalOutput& operator+=(const TerminalOutput& more) {
    for (const Pause& pause : more.pauses_) {
      pauses_.push_back({bytes_.size() + pause.at, pause.length});
    }
    bytes_ += more.bytes_;
    waited_ += more.waited_;
    return *this;
  }
  friend TerminalOutput operator+(TerminalOutput first, const TerminalOutput& second) {
    first += second;
    return first;
  }
  // The line waits `length` here, after the bytes so far.
  void waitHere(Wait length) {
    if (length <= Wait::zero()) return;
    pauses_.push_back({bytes_.size(), length});
    waited_ += length;
  }

  const std::string& bytes() const { return bytes_; }
  // The text, for characters to be appended to it directly.
  std::string& text() { return bytes_; }
  const std::vector<Pause>& pauses() const { return pauses_; }
  // All the waits together.
  Wait waited() const { return waited_; }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty() && pauses_.empty(); }
  void clear() {
    bytes_.clear();
    pauses_.clear();
    waited_ = Wait::zero();
  }
  // What sending it costs on a line carrying `bytesPerSecond`, in bytes' time: its bytes and
  // its waits together.
  size_t cost(long bytesPerSecond) const {
    if (waited_ == Wait::zero()) return bytes_.size();
    return bytes_.size() +
           static_cast<size_t>(waited_.count() * bytesPerSecond / 1'000'000 + 1);
  }

  // Sends it through `write` (which sends all it is given: 0, or the errno of its failure), a
  // part at a time, with `wait` called for each wait between the parts: 0, or the first
  // failure's errno, after which nothing more is sent.
  int sendThrough(const std::function<int(std::string_view)>& write,
                  const std::function<void(Wait)>& wait) const;

  friend bool operator==(const TerminalOutput&, const TerminalOutput&) = default;

 private:
  std::string bytes_;
  std::vector<Pause> pauses_;
  Wait waited_{0};
};
