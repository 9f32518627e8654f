// A terminal's description from the terminfo database: its capability strings, flags and
// numbers, and a capability's bytes with the parameters filled in and the padding worked out.
// Each description is held on its own: none is made the process's current one.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/terminal/terminal_output.h"

class TerminalDescription {
 public:
  // The description of `type` ($TERM when null), for a terminal whose speed is read from `fd`
  // (-1: none) and whose line carries `lineRate` bits per second (0: unknown), for the
  // padding; nothing when the database has none.
  static std::optional<TerminalDescription> load(const char* type, int fd = -1,
                                                 long lineRate = 0);

  // True when `capability`, filled in with `parameters` numbers, asks for nothing else: no
  // text where a number belongs (%s, %l), no parameter past those given (%p3 in a string
  // given two), no numbers taken in order past them, nothing outside the language, and every
  // %' and %{ closed. A string the library would read a pointer or a stray argument for is
  // never filled in. A string given no numbers is sent as it stands: always true.
  static bool fillable(std::string_view capability, int parameters);

  // The string capability `name` as the description holds it, its parameters not filled in;
  // empty where the terminal has none.
  std::string string(const char* name) const;
  // `name`'s string where it can be filled in with `parameters` numbers (fillable); empty
  // otherwise, as where the terminal has none.
  std::string fillableString(const char* name, int parameters) const;
  // The boolean capability `name`: true where the terminal has it.
  bool flag(const char* name) const;
  // The numeric capability `name`; -1 where the terminal has none.
  int number(const char* name) const;

  // `capability` (a string of this description, or of the same form) with `parameters`
  // filled in, and its padding ("$<...>") worked out as this terminal's speed and flow control
  // ask: pad characters among the bytes, or, for a terminal that wants no pad characters
  // (npc), waits after the padded string. Empty for an empty capability, and for one that
  // cannot be filled in with those parameters (fillable). Without parameters, the string as
  // it stands, its padding worked out.
  TerminalOutput fill(const std::string& capability, std::span<const int> parameters = {}) const;
  TerminalOutput fill(const std::string& capability, std::initializer_list<int> parameters) const {
    return fill(capability, std::span<const int>(parameters.begin(), parameters.size()));
  }
  // `name`'s bytes: its string, without parameters.
  TerminalOutput bytes(const char* name) const { return fill(string(name)); }

 private:
  struct Loaded;
  explicit TerminalDescription(std::shared_ptr<Loaded> loaded) : loaded_(std::move(loaded)) {}
  void pad(std::string_view filled, TerminalOutput& out) const;
  std::shared_ptr<Loaded> loaded_;
};
