// History rows into a SQLite file on a full disk: every insert fails, yet
// the service keeps one connection to the file (each drop closes it), tells
// the failure once, reconnects after growing gaps without a word, and says
// how many rows it missed once rows go in again.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/device_node.h"
#include "core/device_tree.h"
#include "core/history_family.h"
#include "core/language_texts.h"
#include "core/live_data.h"
#include "core/settings.h"
#include "platform/paths.h"
#include "service/service_database.h"
#include "tests/support/mountns.h"
#include "tests/support/recording_event_log.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// Descriptors of this process open on `path`.
int OpenCount(const std::string& path) {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, static_cast<size_t>(len)) == path) ++n;
  }
  closedir(d);
  return n;
}

HistoryPeriodRow MeterRow(int16_t id) {
  HistoryPeriodRow r;
  HistorySample& s = r.sample;
  s.id = id;
  s.nodeKind = kNodeSerial;
  s.commType = kCommMeter;
  s.saveInDatabase = true;
  s.layout = HistoryLayoutOf(s.nodeKind, s.commType, 0);
  s.slots.assign(LayoutOf(s.layout.source).slotCount, 1);
  return r;
}

TEST(DatabaseFullDisk, OneConnectionAndOneLineWhileInsertsFail) {
  if (!test::EnterPrivateMounts()) GTEST_SKIP() << "no private mount namespace";
  test::TempDir dir;
  const std::string install = dir.file("install");
  ASSERT_TRUE(MakeDirs(install));
  ASSERT_TRUE(test::MountSmallDisk(install, 1 << 20));
  const std::string file = JoinPath(install, "ups.db");

  EventLoop loop;
  FakeClock clock{0, WallTime{2024, 3, 1, 5, 0, 0, 10, 0}};
  ServiceSettings settings;
  settings.databaseEnabled = 1;
  settings.logTableName = "obj_log";
  DeviceTree tree;
  Tree_ResetRoot(tree);
  test::RecordingEventLog log;
  std::vector<int> said;
  std::vector<std::string> details;
  ServiceDatabase db(loop, clock, settings, tree, log, install,
                     [&](uint32_t, int message, bool, const std::string& detail) {
                       said.push_back(message);
                       details.push_back(detail);
                     });
  db.start();
  db.connectAtStart();
  ASSERT_EQ(db.linkState(), kDbConnected);
  auto rows = std::make_shared<std::vector<HistoryPeriodRow>>(
      std::vector<HistoryPeriodRow>{MeterRow(3), MeterRow(4)});
  ASSERT_EQ(db.history().insertPeriod(rows), (std::vector<bool>{true, true}));
  test::FillDisk(JoinPath(install, "filler"));

  // What the service's one-second tick and the history thread do, for three
  // minutes of the fake clock; the database thread's answers are taken
  // before the next second.
  auto settle = [&] {
    db.thread().call([](DatabaseSession&) { return 0; }).wait();
    for (int i = 0; i < 5; ++i) loop.runOnce(0);
  };
  int most = 0;
  int reconnects = 0;
  uint64_t tried = 0;
  for (int second = 1; second <= 180; ++second) {
    clock.advance(1000);
    if (second % 60 == 0) db.onMinute();
    if (db.linkState() == kDbNotConnected) ++reconnects;
    db.onSecond();
    settle();
    if (db.history().connected()) {
      tried += rows->size();
      const std::vector<bool> stored = db.history().insertPeriod(rows);
      ASSERT_EQ(stored, (std::vector<bool>{false, false})) << "second " << second;
      settle();
    }
    most = std::max(most, OpenCount(file));
  }
  EXPECT_EQ(most, 1);
  EXPECT_EQ(std::count(said.begin(), said.end(), kMsgHistoryInsertFailed), 1);
  EXPECT_EQ(std::count(said.begin(), said.end(), kMsgDatabaseConnected), 1);  // the start's
  const auto failed = std::find(said.begin(), said.end(), kMsgHistoryInsertFailed);
  ASSERT_NE(failed, said.end());
  EXPECT_NE(details[static_cast<size_t>(failed - said.begin())].find("full"), std::string::npos)
      << details[static_cast<size_t>(failed - said.begin())];
  // Reconnects came after growing gaps (2 s doubling to a minute), not once
  // a second.
  EXPECT_GE(reconnects, 5);
  EXPECT_LE(reconnects, 9);

  // Space again: the next rows go in, told once with the count missed.
  ASSERT_EQ(::unlink(JoinPath(install, "filler").c_str()), 0);
  std::vector<bool> stored;
  for (int second = 0; second < 120 && stored != std::vector<bool>{true, true}; ++second) {
    clock.advance(1000);
    db.onSecond();
    settle();
    if (db.history().connected()) {
      stored = db.history().insertPeriod(rows);
      if (stored != std::vector<bool>{true, true}) tried += rows->size();
    }
    settle();
  }
  ASSERT_EQ(stored, (std::vector<bool>{true, true}));
  ASSERT_FALSE(log.events().empty());
  EXPECT_EQ(log.events().back().text, "History rows are stored in the database again; " +
                                          std::to_string(tried) +
                                          " rows were not stored there meanwhile");
  EXPECT_EQ(std::count(said.begin(), said.end(), kMsgDatabaseConnected), 1);
  db.stop();
  EXPECT_EQ(OpenCount(file), 0);
  EXPECT_TRUE(test::Unmount(install));
}

}  // namespace
}  // namespace lark
