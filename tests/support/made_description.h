// A terminal description made for a test: an installed one (its text as infocmp writes it)
// with capabilities set or taken away, under a name of its own, compiled with tic into a
// terminfo directory of the test's own, which goes when the test ends. A program finds it
// through TERMINFO and TERM (environment()).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/terminal/terminfo.h"

struct DescriptionChanges {
  std::string base;                  // an installed type: "xterm-256color"
  std::string name;                  // the new type's name
  std::vector<std::string> removed;  // capability names: their lines are dropped
  // Capabilities as terminfo source writes them: "cup=\\E[%i%p1%d;%p2%dH", "colors#8", "npc".
  // Each replaces the base's capability of that name, if it has one.
  std::vector<std::string> set;
};

class MadeDescription {
 public:
  // Makes the directory and compiles the description into it; compiled() says whether that
  // worked, and why not.
  explicit MadeDescription(const DescriptionChanges& changes);
  // Removes the directory and everything in it.
  ~MadeDescription();
  MadeDescription(const MadeDescription&) = delete;
  MadeDescription& operator=(const MadeDescription&) = delete;

  // Success when the compiled description is in place; otherwise what infocmp or tic said.
  ::testing::AssertionResult compiled() const;
  // "TERMINFO=<directory>" and "TERM=<name>", for PtyProgram::environment.
  std::vector<std::string> environment() const;
  const std::string& directory() const { return directory_; }
  const std::string& name() const { return name_; }
  // The description loaded in this process, as the program loads it (TerminalDescription::load,
  // `lineRate` for the padding); nothing when it was not compiled.
  std::optional<TerminalDescription> load(long lineRate = 0) const;
  // The source handed to tic, for failure messages.
  const std::string& source() const { return source_; }

 private:
  std::string directory_;
  std::string name_;
  std::string source_;
  std::string trouble_;  // empty once compiled
};
