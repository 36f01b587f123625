/*
 * Exercises TrayRegistryOp, whose integer operation codes act on the tray key in a KeyStore, and
 * TrayHandOver, which polls that key on each second tick. Operations 2 and 3 raise and read the
 * keep-alive counter, 4 writes a command and 5 reads and clears it, while 6 reports failure.
 * Stopping calls the first hook and remembers its map name with ".UMF" appended. Starting hands
 * that saved name to the second hook.
 */
#include "core/tray_handover.h"

#include <gtest/gtest.h>

#include "platform/key_store.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

TEST(TrayRegistryOp, KeepAliveCountsOnAndRestartsFromBadValues) {
  test::TempDir dir;
  KeyStore keys(dir.path());
  TrayRegistryOp(keys, 0, nullptr);
  // A missing value or text that is not a usable count restarts at 0, "2147483647" gives 0 instead
  // of overflowing, and " 7x" reads its leading 7 and gives 8.
  struct Case {
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {std::nullopt, "0"}, {"41", "42"},        {"abc", "0"},
      {"-5", "0"},         {"2147483647", "0"}, {" 7x", "8"},
  };
  for (const auto& c : cases) {
    if (c.before) {
      keys.write(kTrayKey, kKeepAliveValue, *c.before);
    } else {
      keys.remove(kTrayKey, kKeepAliveValue);
    }
    // Operation 2 raises the counter and operation 3 returns it as text.
    EXPECT_TRUE(TrayRegistryOp(keys, 2, nullptr));
    std::string read;
    EXPECT_TRUE(TrayRegistryOp(keys, 3, &read));
    EXPECT_EQ(read, c.after) << c.before.value_or("(missing)");
  }
  EXPECT_FALSE(TrayRegistryOp(keys, 6, nullptr));
}

TEST(TrayRegistryOp, CommandIsReadAndClearedInOneStep) {
  test::TempDir dir;
  KeyStore keys(dir.path());
  std::string cmd = "0";
  // Operation 4 writes *cmd as the pending command.
  ASSERT_TRUE(TrayRegistryOp(keys, 4, &cmd));
  std::string got;
  EXPECT_TRUE(TrayRegistryOp(keys, 5, &got));
  EXPECT_EQ(got, "0");
  got = "stale";
  // Operation 5 clears the command as it reads it, so a second read fails.
  EXPECT_FALSE(TrayRegistryOp(keys, 5, &got)) << "read once";
  // After operation 1, a keep-alive read through operation 3 fails.
  TrayRegistryOp(keys, 1, nullptr);
  EXPECT_FALSE(TrayRegistryOp(keys, 3, &got));
}

// Members initialise in declaration order: the store needs the folder and the hand-over needs the
// store. The stop hook counts calls and returns openMap, and the reload hook records each file it
// is given.
class TrayHandOverTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  KeyStore keys{dir.path()};
  int stops = 0;
  std::vector<std::string> reloads;
  std::string openMap = "Plant";
  TrayHandOver tray{keys,
                    {[this] {
                       ++stops;
                       return openMap;
                     },
                     [this](const std::string& f) { reloads.push_back(f); }}};

  // Writes a command into the store the same way the tray side does, through operation 4.
  void trayWrites(const char* command) {
    std::string c = command;
    TrayRegistryOp(keys, 4, &c);
  }
  std::string keepAlive() { return keys.read(kTrayKey, kKeepAliveValue).value_or("(none)"); }
};

TEST_F(TrayHandOverTest, StopThenStartAndKeepAliveOnlyWhileMonitoring) {
  tray.start();
  tray.onSecondTick();
  tray.onSecondTick();
  // After start and two ticks the counter reads 1.
  EXPECT_EQ(keepAlive(), "1");

  trayWrites("0");
  tray.onSecondTick();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(tray.monitoringState(), kMonitoringStopped);
  EXPECT_EQ(tray.savedMapFile(), "Plant.UMF");
  // Once the command is consumed, the value is gone and the read returns an empty optional.
  EXPECT_FALSE(keys.read(kTrayKey, kTrayCommandValue)) << "the command is consumed";

  trayWrites("0");  // a second stop does nothing
  tray.onSecondTick();
  tray.onSecondTick();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(keepAlive(), "2") << "raised on the stopping tick only";

  trayWrites("1");
  tray.onSecondTick();
  // The reload hook receives the name saved at the stop.
  EXPECT_EQ(reloads, std::vector<std::string>{"Plant.UMF"});
  EXPECT_TRUE(tray.monitoring());
  tray.onSecondTick();
  EXPECT_EQ(keepAlive(), "3");
}

TEST_F(TrayHandOverTest, StartWhileMonitoringIsIgnored) {
  tray.start();
  tray.runCommand("1");
  EXPECT_TRUE(reloads.empty()) << "reloading would empty the tree: no map was saved";
  EXPECT_TRUE(tray.monitoring());
  // Any command other than "1" counts as stop. "7" stops, and "x" then finds monitoring already
  // stopped, so the stop hook runs once.
  tray.runCommand("7");
  tray.runCommand("x");  // not a number: counts as stop
  EXPECT_EQ(stops, 1);
}

TEST_F(TrayHandOverTest, FinishRemovesTheValues) {
  tray.start();
  tray.onSecondTick();
  // Finishing removes the keep-alive value from the store.
  tray.finish();
  EXPECT_FALSE(keys.read(kTrayKey, kKeepAliveValue));
}

}  // namespace
}  // namespace lark
