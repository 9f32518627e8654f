// The key wait. Keys are read from the terminal directly (non-blocking), and the key table
// decodes the bytes: so that every form a terminal sends is known, that an ESC followed at once
// by more bytes is never a lone ESC, and that each byte is decoded in the locale's own
// encoding. The wait sleeps in poll(2) on the terminal and the signals' wake-up pipe, and
// nowhere else: the reads never block. In the background the terminal's bytes are the shell's:
// a read would stop the program (SIGTTIN) and, continued, leave it waiting on a terminal whose
// bytes the shell took, and a wait that woke on them would spin; so the wait then reads
// nothing and stops the program until it is continued (waitInTheBackground).
#include "services/terminal/key_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "services/process/retried.h"

namespace {

// How often the wait in the background looks at the foreground when the program cannot stop.
constexpr int kBackgroundLookMs = 1000;

// The whole milliseconds left until `when`, rounded up; 0 once it has passed.
int millisecondsUntil(std::chrono::steady_clock::time_point when) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

}  // namespace

KeyReader::KeyReader(const TerminalSession& session, std::chrono::milliseconds escapeDelay)
    : session_(session),
      escapeDelay_(escapeDelay),
      keys_([&session](const char* name) { return session.description().string(name); }) {}

KeyReader::Happening KeyReader::next(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (!gone_ && !session_.inForeground()) {
      // Keys read before wait until the program is back: none acts on a screen not shown.
      away_ = true;
      const int waitMs = timeoutMs >= 0 ? millisecondsUntil(deadline) : -1;
      switch (waitInTheBackground(waitMs)) {
        case Wait::kTimeout:
          return {};
        case Wait::kGone:
          gone_ = true;
          break;
        case Wait::kFailed:
          return {Woken::kFailed, {}, failedWith_};
        default:
          break;  // a continue, a resize: the foreground looked at again
      }
      continue;
    }
    if (away_ && !gone_) {
      away_ = false;
      return {Woken::kBack, {}};
    }
    if (ahead_) {
      KeyEvent key = std::move(*ahead_);
      ahead_.reset();
      return {Woken::kKey, std::move(key)};
    }
    // Once the terminal is gone, the bytes read before are all there will be.
    if (auto key = takePendingKey(!gone_)) return {Woken::kKey, std::move(*key)};
    if (gone_) return {Woken::kGone, {}};
    // The beginning of a key (or of a sequence being dropped) waits for its rest up to the
    // escape delay after its last byte, whatever the caller's wait; otherwise the wait is the
    // caller's (-1: for ever).
    int waitMs = -1;
    if (!pending_.empty() || keys_.midSequence()) {
      waitMs = millisecondsUntil(lastInputAt_ + escapeDelay_);
    } else if (timeoutMs >= 0) {
      // Past the deadline the wait still looks once, without waiting, for a key just typed.
      waitMs = millisecondsUntil(deadline);
    }
    switch (waitForInput(waitMs, true)) {
      case Wait::kTimeout:
        if (pending_.empty()) {
          if (!keys_.midSequence()) return {};
          keys_.nothingMoreCame();  // the sequence being dropped has ended
          break;
        }
        if (auto key = takePendingKey(false)) return {Woken::kKey, std::move(*key)};
        break;  // what had begun was swallowed: the caller's wait goes on
      case Wait::kGone:
        gone_ = true;
        break;
      case Wait::kFailed:
        return {Woken::kFailed, {}, failedWith_};
      case Wait::kContinued:
        // Whatever the terminal showed meanwhile: repainted whole, here or, continued in the
        // background, once the program is in the foreground again.
        away_ = true;
        break;
      case Wait::kResize:
        // Nothing is drawn on the shell's screen: the return measures anew.
        if (!session_.inForeground()) {
          away_ = true;
          break;
        }
        return {Woken::kResized, {}};
      case Wait::kInput:
        if (!readWaitingInput()) gone_ = true;
        break;
      case Wait::kInterrupted:
        break;
    }
  }
}

bool KeyReader::keyWaiting(bool reading) {
  if (ahead_ || gone_) return true;
  if (!reading || !session_.inForeground()) return false;
  for (;;) {
    if (auto key = takePendingKey(true)) {
      ahead_ = std::move(*key);
      return true;
    }
    const size_t before = pending_.size();
    if (!readWaitingInput()) {
      gone_ = true;
      return true;
    }
    if (pending_.size() == before) return false;  // nothing more has come
  }
}

void KeyReader::discard() {
  session_.discardTypedKeys();
  pending_.clear();
  ahead_.reset();
}

// --- the terminal's bytes ---------------------------------------------------------------

std::optional<KeyEvent> KeyReader::takePendingKey(bool moreMayCome) {
  while (!pending_.empty()) {
    const KeyTable::Decoded decoded = keys_.decode(pending_, moreMayCome);
    if (decoded.length == 0) return std::nullopt;  // the rest of the key is still to come
    pending_.erase(0, decoded.length);
    if (decoded.key.kind != KeyEvent::Kind::kNone) return decoded.key;
  }
  return std::nullopt;
}

bool KeyReader::readWaitingInput() {
  // The shell may have taken the terminal since the wait: its bytes are left to it.
  if (!session_.inForeground()) return true;
  // Non-blocking: a read that finds nothing (the bytes gone to another reader) comes back at
  // once. End of file or an I/O error (a hang-up) is the end of the terminal.
  std::array<char, 4096> bytes;
  const ssize_t got = ::read(session_.readFd(), bytes.data(), bytes.size());
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  pending_.append(bytes.data(), static_cast<size_t>(got));
  lastInputAt_ = Clock::now();
  return true;
}

KeyReader::Wait KeyReader::waitForInput(int timeoutMs, bool forKeys) {
  // Without POLLIN, poll still reports a hang-up (POLLHUP) and errors.
  pollfd watched[2] = {{session_.readFd(), static_cast<short>(forKeys ? POLLIN : 0), 0},
                       {session_.wakeFd(), POLLIN, 0}};
  const int ready = ::poll(watched, 2, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR || errno == EAGAIN) return Wait::kInterrupted;
    // No room for the wait (ENOMEM) says nothing of the terminal: tried again a few times.
    failedWith_ = errno;
    return ++failures_ > kCallRetries ? Wait::kFailed : Wait::kInterrupted;
  }
  failures_ = 0;
  if (ready == 0) return Wait::kTimeout;
  if ((watched[1].revents & POLLIN) != 0) {
    return session_.drainWakes() ? Wait::kContinued : Wait::kResize;
  }
  if ((watched[0].revents & (POLLERR | POLLNVAL)) != 0) return Wait::kGone;
  // In the foreground a hang-up is found by the read, after the bytes that came before it.
  if (!forKeys) return (watched[0].revents & POLLHUP) != 0 ? Wait::kGone : Wait::kInterrupted;
  return Wait::kInput;
}

KeyReader::Wait KeyReader::waitInTheBackground(int timeoutMs) {
  if (timeoutMs == 0) return Wait::kTimeout;
  if (session_.stopInTheBackground()) return Wait::kContinued;
  // It did not stop: SIGTTIN is ignored, or the kernel drops the stops of a process group whose
  // shell has gone. Then it sleeps until a continue, a resize or a hang-up, and looks at the
  // foreground again once a second.
  const bool callersWait = timeoutMs > 0 && timeoutMs <= kBackgroundLookMs;
  const Wait waited = waitForInput(callersWait ? timeoutMs : kBackgroundLookMs, false);
  return waited == Wait::kTimeout && !callersWait ? Wait::kInterrupted : waited;
}
