// The summary written to standard error after the run, once the terminal is the user's again:
// what was renamed, or that nothing was; after a failure, the host's cause and what was left.
// Pure: text from the run's record; whether and where it is written is the caller's.
#pragma once

#include <string>
#include <vector>

#include "services/system/run_record.h"

// The summary of `record`, in lines each ended by a new line, every one beginning "quortaxe: "
// except the file lines under a heading. After a failure, its cause: the program's words for
// it, or else the host path; then the host's own text for its errno. Once the list was read:
// why it is empty, when it is (the directory does not exist, is none, or holds no .pln files;
// nothing for one that may not be read); the .pln files the built-in dir left out, the first
// few by name with why and the rest counted; and the entries past the last one the list
// holds, counted, the first named. `leftAsTheyWere` holds the marked files that kept their
// names (host paths), in order. Renames are shown as the host names the files: by their names
// alone under the directory when all lie in one, by their whole paths otherwise. Bytes below 32
// and 127 in any name are shown as "?", so that no name can work the terminal.
std::string runSummary(const RunRecord& record, const std::vector<std::string>& leftAsTheyWere);

// The lines that take back every rename of `record`, ready to paste into a shell (bash, or any
// POSIX sh): a heading that the shell takes as a comment, then one line per renamed file that moves the new name back to the old
// one, unless a file has taken the old name meanwhile or would be its case twin (a name that
// differs only in the case of its letters); then it says so on standard error and moves
// nothing. The names go to the shell quoted, exactly as the host spells them, and relative
// paths are made absolute from `currentDirectory`. A rename whose paths hold a control
// character or a byte that is not well-formed UTF-8 is told in words instead, to be taken back
// by hand, before the heading. Empty when nothing was renamed.
std::string undoLines(const RunRecord& record, const std::string& currentDirectory);

