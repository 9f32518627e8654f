// A terminal's description from the terminfo database: its capability strings, flags and
// numbers, and a capability's bytes with the parameters filled in and the padding worked out.
// Each description is held on its own: none is made the process's current one.
#pragma once

#include <memory>
#include <optional>
#include <string>

class TerminalDescription {
 public:
  // The description of `type` ($TERM when null), for a terminal whose speed is read from `fd`
  // (-1: none, the padding then as for a fast line); nothing when the database has none.
  static std::optional<TerminalDescription> load(const char* type, int fd = -1);

  // The string capability `name` as the description holds it, its parameters not filled in;
  // empty where the terminal has none.
  std::string string(const char* name) const;
  // The boolean capability `name`: true where the terminal has it.
  bool flag(const char* name) const;
  // The numeric capability `name`; -1 where the terminal has none.
  int number(const char* name) const;

  // `capability` (a string of this description, or of the same form) with `first` and
  // `second` filled in where it takes parameters, and its padding worked out as this
  // terminal's speed and flow control ask: the bytes to send. Empty for an empty capability.
  std::string fill(const std::string& capability, int first = 0, int second = 0) const;
  // `name`'s bytes: its string, filled in.
  std::string bytes(const char* name, int first = 0, int second = 0) const {
    return fill(string(name), first, second);
  }

 private:
  struct Loaded;
  explicit TerminalDescription(std::shared_ptr<Loaded> loaded) : loaded_(std::move(loaded)) {}
  std::shared_ptr<Loaded> loaded_;
};
