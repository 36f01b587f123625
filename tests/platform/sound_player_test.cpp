/*
 * Tests ProcessSoundPlayer running aplay in a child process, and also tests PulseServerAnswers.
 * HOME points at a temp dir whose .asoundrc makes ALSA's default device a null one, so playback
 * produces no sound. A short play must end and be reaped with status 0, and a second play started
 * during a long one must end and reap the first.
 */
#include "platform/sound_player.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// A mono 8 kHz 16-bit WAV of `samples` silent samples.
std::string SilentWav(uint32_t samples) {
  // A 44-byte RIFF/WAVE header followed by 2 bytes per sample: 80 samples give 204 bytes and a
  // RIFF size of 196. The byte rate of 16000 is 8000 Hz times 2 bytes, and the block align is 2.
  std::string w(44 + samples * 2, '\0');
  Bytes b(reinterpret_cast<uint8_t*>(w.data()), w.size());
  w.replace(0, 4, "RIFF");
  w.replace(8, 8, "WAVEfmt ");
  w.replace(36, 4, "data");
  putU32(b, 4, static_cast<uint32_t>(w.size() - 8));
  putU32(b, 16, 16);
  putU16(b, 20, 1);
  putU16(b, 22, 1);
  putU32(b, 24, 8000);
  putU32(b, 28, 16000);
  putU16(b, 32, 2);
  putU16(b, 34, 16);
  putU32(b, 40, samples * 2);
  return w;
}

// aplay against ALSA's null device (named by the .asoundrc of a temp HOME).
TEST(SoundPlayer, AplayPlaysIsReapedAndANewPlayEndsTheOld) {
  test::TempDir tmp;
  ASSERT_TRUE(WriteFileAtomic(tmp.file(".asoundrc"), "pcm.!default { type null }\n"));
  ASSERT_TRUE(WriteFileAtomic(tmp.file("short.wav"), SilentWav(80)));
  ASSERT_TRUE(WriteFileAtomic(tmp.file("long.wav"), SilentWav(8000 * 60)));
  const char* home = getenv("HOME");
  std::string keep = home ? home : "";
  setenv("HOME", tmp.path().c_str(), 1);

  ProcessSoundPlayer player("aplay");
  ASSERT_TRUE(player.play(tmp.file("short.wav")));
  std::optional<int> status;
  EXPECT_TRUE(test::Eventually([&] { return (status = player.reap()).has_value(); }, 10000));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(player.current(), -1);

  ASSERT_TRUE(player.play(tmp.file("long.wav")));
  pid_t first = player.current();
  ASSERT_TRUE(player.play(tmp.file("short.wav")));
  EXPECT_NE(player.current(), first);
  // A killed but unreaped child would still answer kill(pid, 0), so -1 here means the first play
  // was also reaped.
  EXPECT_EQ(kill(first, 0), -1) << "the first play was ended and reaped";
  if (home) setenv("HOME", keep.c_str(), 1);
}

TEST(SoundPlayer, PulseServerOnlyWhenItsSocketAnswers) {
  test::TempDir tmp;
  setenv("PULSE_SERVER", ("unix:" + tmp.file("none")).c_str(), 1);
  // A socket path that does not exist and the loopback TCP address must both give false.
  EXPECT_FALSE(PulseServerAnswers());
  setenv("PULSE_SERVER", "tcp:127.0.0.1", 1);
  EXPECT_FALSE(PulseServerAnswers());
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace lark
