// The floor of the start-up and memory figures: the least a curses program does to show a list
// of names. `minimal_list NAME...` starts curses, draws a title and the first 19 names in colour,
// waits for ESC and ends. The benchmarks time it from exec until its screen is complete and read
// its peak memory, beside the real programs.
#include <curses.h>

#include <clocale>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  start_color();
  init_pair(1, COLOR_YELLOW, COLOR_BLACK);
  init_pair(2, COLOR_RED, COLOR_BLACK);
  attron(COLOR_PAIR(2));
  mvaddstr(0, 30, "Pick the planes");
  attron(COLOR_PAIR(1));
  for (int entry = 1; entry < argc && entry <= 19; ++entry) mvaddstr(3 + entry, 32, argv[entry]);
  refresh();
  while (getch() != 27) {
  }
  endwin();
  return 0;
}
