#include "platform/screen_saver.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// A stand-in xdg-screensaver first on PATH records its arguments; with no
// such program on PATH nothing starts.
TEST(ScreenSaver, SwitchedOffThroughTheDesktopToolOrNothing) {
  test::TempDir dir;
  const std::string tool = dir.file("xdg-screensaver");
  ASSERT_TRUE(WriteFileAtomic(tool, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                                    "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n"));
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  const char* path = getenv("PATH");
  const std::string keep = path ? path : "";
  setenv("PATH", (dir.path() + ":" + keep).c_str(), 1);
  const pid_t pid = SwitchScreenSaverOff();
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(test::Eventually([&] { return ReapChild(pid); }, 10000));
  EXPECT_EQ(ReadFile(dir.file("args")).value_or(""), "reset\n");

  setenv("PATH", dir.file("none").c_str(), 1);
  EXPECT_EQ(SwitchScreenSaverOff(), -1);
  setenv("PATH", keep.c_str(), 1);
}

// However many lines come, one reset a second; the tick may wrap between two.
TEST(ScreenSaver, ResetAtMostOnceASecond) {
  std::vector<uint32_t> started;
  uint32_t now = 0;
  ScreenSaverReset reset([&] {
    started.push_back(now);
    return pid_t{-1};
  });
  for (uint32_t t : {5000u, 5001u, 5999u, 6000u, 6500u, 7100u, 0xFFFFFF00u, 0xFFFFFFFFu, 0x000000F0u, 0x000002F0u}) {
    now = t;
    reset(t);
  }
  EXPECT_EQ(started, (std::vector<uint32_t>{5000, 6000, 7100, 0xFFFFFF00u, 0x2F0}));
}

}  // namespace
}  // namespace lark
