// The summary written to standard error after the run, once the terminal is the user's again:
// what was renamed, or that nothing was; after a failure, the host's cause and what was left.
// Pure: text from the run's record; whether and where it is written is the caller's.
#pragma once

#include <string>
#include <vector>

#include "services/system/run_record.h"

// The summary of `record`, in lines each ended by a new line, every one beginning "quortaxe: "
// except the file lines under a heading. `leftAsTheyWere` holds the marked files that kept their
// names (host paths), in order. Renames are shown as the host names the files: by their names
// alone under the directory when all lie in one, by their whole paths otherwise. Bytes below 32
// and 127 in any name are shown as "?", so that no name can work the terminal.
std::string runSummary(const RunRecord& record, const std::vector<std::string>& leftAsTheyWere);
