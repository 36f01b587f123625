// The desktop's screen saver, switched off when an alarm line is shown so the
// person at the screen sees it at once.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace lark {

// Starts "xdg-screensaver reset" (looked up on PATH, never through a shell),
// which wakes the screen and restarts the saver's idle time, without
// waiting; the child for the caller to reap, or -1 when it cannot be started
// (no desktop tools: there is nothing to switch).
pid_t SwitchScreenSaverOff();

// The screen saver reset at most once per kScreenSaverResetGapMs, however
// many alarm lines come: each reset is a process, and a start of thousands
// of devices can bring thousands of lines in a second.
inline constexpr uint32_t kScreenSaverResetGapMs = 1000;
class ScreenSaverReset {
 public:
  explicit ScreenSaverReset(std::function<pid_t()> start = SwitchScreenSaverOff) : start_(std::move(start)) {}
  // At `nowMs` (a wrapping millisecond tick): the child started, or -1 when
  // a reset started less than the gap before or none could start.
  pid_t operator()(uint32_t nowMs);

 private:
  std::function<pid_t()> start_;
  bool started_ = false;
  uint32_t last_ = 0;
};

}  // namespace lark
