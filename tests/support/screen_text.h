// Reading the screen model in tests: the characters of a row or a stretch of one, and colours.
#pragma once

#include <string>

#include "services/console/screen_model.h"

// The 80 characters of `row` (1 to 25) as code-page-437 bytes.
std::string rowText(const ScreenModel& screen, int row);
// `length` characters of `row` from `column`, stopping at column 80.
std::string textAt(const ScreenModel& screen, int row, int column, int length);
// The foreground colour (attribute mod 16) of one cell.
int colourAt(const ScreenModel& screen, int row, int column);
