// The bytes sent a part at a time, the line waiting between the parts where they ask.
#include "services/terminal/terminal_output.h"

int TerminalOutput::sendThrough(const std::function<int(std::string_view)>& write,
                                const std::function<void(Wait)>& wait) const {
  const std::string_view all = bytes_;
  size_t sent = 0;
  for (const Pause& pause : pauses_) {
    if (pause.at > sent) {
      if (const int error = write(all.substr(sent, pause.at - sent))) return error;
      sent = pause.at;
    }
    wait(pause.length);
  }
  if (sent < all.size()) return write(all.substr(sent));
  return 0;
}
