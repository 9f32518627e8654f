// Reading a fuzzer's input as a stream of small decisions: bytes, numbers in a range, texts.
// An input that runs out gives zeros, so every input, however short, is a valid run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ == size_; }
  size_t left() const { return size_ - position_; }

  // The next byte, or 0 when none is left.
  uint8_t byte() { return empty() ? 0 : data_[position_++]; }
  // A number from `low` to `high` inclusive, taken from one byte.
  int inRange(int low, int high) { return low + byte() % (high - low + 1); }
  // Up to `count` bytes, fewer when the input ends first.
  std::string bytes(size_t count) {
    const size_t taken = count < left() ? count : left();
    std::string text(reinterpret_cast<const char*>(data_ + position_), taken);
    position_ += taken;
    return text;
  }
  // Everything not read yet.
  std::string rest() { return bytes(left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};
