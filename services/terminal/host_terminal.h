// The host's terminal as the console's seam: the session that holds the terminal, the key
// reader and the presenter, put together. It knows nothing of the PC screen's rules; those
// belong to the screen model.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "services/console/screen_model.h"
#include "services/console/terminal.h"
#include "services/terminal/key_reader.h"
#include "services/terminal/line_pace.h"
#include "services/terminal/presenter.h"
#include "services/terminal/terminal_session.h"

class HostTerminal : public Terminal {
 public:
  // Takes over the controlling terminal (TerminalSession), with the keys' escape delay from
  // ESCDELAY (25 ms by default) and no colours where NO_COLOR is set and not empty. The locale
  // must be set before. Throws NoTerminal as TerminalSession does. Only one may exist at a time.
  HostTerminal();
  // Gives the terminal back exactly as it was found.
  ~HostTerminal() override = default;
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  // True when `fd` leads to this same terminal (standard input or output not redirected).
  bool leadsHere(int fd) const { return session_.leadsHere(fd); }
  // Why the terminal was lost to the run while it was not gone (a write it refused, modes it
  // did not take back after the interpreter, a key wait that failed), in words; empty while it
  // is not. From then on no key comes: every key wait says the terminal is gone.
  const std::string& lostBecause() const { return lost_; }
  // Gives the terminal back (TerminalSession::giveBack): empty, or what could not be put back.
  std::string giveBack() { return session_.giveBack(); }

  // Sends only the cells that differ from what the terminal shows, then the cursor; nothing at
  // all when nothing changed (Presenter). The model stays the caller's: the terminal repaints
  // from the one presented last (after a resize, a continue), so it must outlive the key waits
  // that follow. On a line slower than the terminal can be drawn at (LinePace), an update
  // waits until the line has carried the one before; the newest model goes out then.
  void present(const ScreenModel& screen) override;
  // A key already read comes back at once; otherwise waits up to `timeoutMs` (-1: for ever)
  // for a key (KeyReader), repainting the screen whenever the window is resized or the
  // program is back after a stop or the background. A dead terminal gives kGone, now and on
  // every later call. While the notice shows, every key is read and dropped: none may act on
  // a screen that cannot be seen, nor those typed until the window has grown.
  KeyEvent readKey(int timeoutMs) override;
  // True when a whole key has been typed already, or the terminal is gone (KeyReader). False
  // while the notice shows.
  bool keyWaiting() override;
  void bell() override;
  void discardInput() override { reader_.discard(); }
  // The user's ordinary terminal modes and screen, the cursor shown, for another program.
  void suspend() override;
  // Raw mode again, the cursor hidden, and the last screen repainted in full, since whatever the
  // other program wrote is not in the model.
  void resume() override;
  // The key line follows the phase on a window with rows to spare.
  void setInputPhase(InputPhase phase) override { phase_ = phase; }

 private:
  // The window measured and the screen repainted whole; in the background, left until the
  // program is back.
  void handleResize();
  // The window at `size`: the presenter's layout and the session's way out follow.
  void setWindow(std::pair<int, int> size);
  // Draws the model presented last whole.
  void repaintAll();
  // Sends the update for the model presented last, or leaves it for the line to be free.
  void update();
  // Sends `bytes`; a terminal that refuses them is lost to the run.
  void send(const TerminalOutput& bytes);
  // The terminal is lost to the run: `what` failed with `error`.
  void lose(const char* what, int error);

  TerminalSession session_;
  Presenter presenter_;
  KeyReader reader_;
  LinePace pace_;
  const ScreenModel* model_ = nullptr;  // the model presented last
  bool cursorHidden_ = false;  // hidden until the next present (after a resume)
  bool framePending_ = false;  // an update waits for the slow line to be free
  InputPhase phase_ = InputPhase::kNone;
  std::string lost_;
};
