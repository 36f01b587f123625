/*
 * Wakes the desktop screen saver by starting a child process, at most once per gap.
 */
#include "platform/screen_saver.h"

#include "platform/process.h"

namespace lark {

pid_t SwitchScreenSaverOff() { return Spawn({"xdg-screensaver", "reset"}); }

pid_t ScreenSaverReset::operator()(uint32_t nowMs) {
  // Unsigned subtraction still works across the tick's wrap: going from 4294967290 to 10 gives 16
  // ms.
  if (started_ && nowMs - last_ < kScreenSaverResetGapMs) return -1;
  started_ = true;
  last_ = nowMs;
  return start_();
}

}  // namespace lark
