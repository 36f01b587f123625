// Database history on the SQLite driver and on a throwaway PostgreSQL 15
// cluster: the March 2024 fixture loaded into histregular_5 reads, draws and
// exports as the file does; a stopped server shows in the caption at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <csignal>
#include <thread>

#include "common/odbc.h"
#include "console/views/recording_canvas.h"
#include "platform/paths.h"
#include "records/history_rows.h"
#include "tests/support/child_process.h"
#include "tests/support/database_fixture.h"
#include "tests/support/wait.h"
#include "tests/viewer/support/month_fixture.h"
#include "viewer/data/history_export.h"
#include "viewer/graph_painter.h"
#include "viewer/history_dialog.h"
#include "viewer/viewer_context.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// Runs each test once per driver name. SetUp writes the March fixture month, builds file arguments
// and database arguments from the same fields, then copies every sample of that file into
// histregular_5, so any difference between the two reads comes from the database path. For the
// SQLite parameter source_ and user_ stay empty, and the connection is also given the folder's
// ups.db path.
class ViewerDrivers : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Only the PostgreSQL parameter needs a server; when the shared cluster cannot be had, the
    // reason goes into the skip message.
    if (std::string(GetParam()) == "PostgreSQL") {
      std::string why;
      pg_ = test::PostgresCluster::Shared(&why);
      if (!pg_) GTEST_SKIP() << why;
      source_ = pg_->dsn();
      user_ = pg_->user();
    }
    h_.WriteMonth(2024, "3.DAT", test::March2024Regular());
    fileArgs_ = h_.Args(0, 0, 0, test::kRegularMask);
    std::vector<std::string> f = h_.Fields(0, 0, 0, test::kRegularMask);
    // The database form of the arguments is the file's field list with four more fields; the parse
    // result is dereferenced unchecked, so this field list must parse.
    f.insert(f.end(), {"5", source_, user_, ""});
    dbArgs_ = *ParseViewerArgs(f, nullptr).args;
    // The table as the service makes it, filled with the file's samples.
    OdbcConnection db;
    std::string error;
    ASSERT_TRUE(db.connect(source_, user_, "", h_.path() + "/ups.db", &error)) << error;
    // The dialect comes from the open connection, so the same helper yields DDL for either driver.
    ASSERT_TRUE(db.exec(CreateHistoryTableSql("regular", 5, db.dialect()))) << db.lastError();
    const MonthData file = ReadMonthFile(fileArgs_, 2024, 3);
    // All inserts share one transaction, so the rows are committed together.
    ASSERT_TRUE(db.exec("begin"));
    for (const PlotSample& s : file.samples) {
      char when[64];
      // Builds the timestamp literal from the sample's own fields, zero-padded; day 1 at 0:10:00
      // gives '2024-03-01 00:10:00'.
      std::snprintf(when, sizeof when, "'2024-03-%02d %02d:%02d:%02d'", s.day, s.hour, s.minute,
                    s.second);
      std::string sql = "insert into histregular_5 values(" + std::string(when);
      // All 54 values go in column order, -1 included, so each row carries exactly what the file
      // sample held.
      for (int i = 0; i < 54; ++i) sql += "," + std::to_string(s.values[static_cast<size_t>(i)]);
      ASSERT_TRUE(db.exec(sql + ")")) << db.lastError();
    }
    ASSERT_TRUE(db.exec("commit"));
  }

  test::HistoryFolder h_;
  test::PostgresCluster* pg_ = nullptr;
  std::string source_, user_;
  ViewerArgs fileArgs_, dbArgs_;
  FakeClock clock_{0, test::March2024Day1()};
};

// Sets the redraw flag first so the back canvas is repainted. Only the back canvas's operations
// are returned, and those hold the curves.
std::vector<std::string> CurveOps(ViewerContext& ctx) {
  RecordingCanvas window, back;
  ctx.state().redraw = true;
  PaintHistoryGraph(window, back, ctx, {{35, 0, 635, 300}, 17, 17}, false);
  return back.ops();
}

TEST_P(ViewerDrivers, DrawsAndExportsWhatTheFileDoes) {
  ViewerContext file(fileArgs_, clock_);
  ViewerContext db(dbArgs_, clock_);
  file.LoadFolderSettings();
  db.LoadFolderSettings();
  std::string error;
  ASSERT_TRUE(db.ConnectDatabase(&error)) << error;
  const std::vector<std::string> fromFile = CurveOps(file);
  // A floor on the count, so two empty paints cannot pass as equal.
  EXPECT_GT(fromFile.size(), 1000u);
  EXPECT_EQ(CurveOps(db), fromFile);
  EXPECT_EQ(db.trouble(), "");
  // The export: ordered rows, only -1 blank, the same bytes as the file's.
  const std::string a = h_.path() + "/file.xls", b = h_.path() + "/db.xls";
  ASSERT_EQ(ExportMonth(file.ReadMonth(2024, 3), file.titles(), 2024, 3, a), "");
  ASSERT_EQ(ExportMonth(db.ReadMonth(2024, 3), db.titles(), 2024, 3, b), "");
  // The two fallbacks differ, so two failed reads cannot compare equal.
  EXPECT_EQ(ReadFile(b).value_or("db"), ReadFile(a).value_or("file"));
  // February 2023 has no 29th to ask for; a missing table is told.
  db.args().nodeId = 6;
  const MonthData none = db.ReadMonth(2023, 2);
  EXPECT_TRUE(none.samples.empty());
  EXPECT_NE(DescribeMonthTrouble(none).find("28 days not read from histregular_6"),
            std::string::npos)
      << DescribeMonthTrouble(none);
}

// 12000 rows, each with 54 ten-digit values. The test checks that the whole day still comes back.
// PostgreSQL is skipped.
TEST_P(ViewerDrivers, ADayBeyondFiveMegabytesIsReadWhole) {
  if (pg_) GTEST_SKIP() << "the reader's part is the same on both drivers";
  OdbcConnection db;
  std::string error;
  ASSERT_TRUE(db.connect("", "", "", h_.path() + "/ups.db", &error)) << error;
  ASSERT_TRUE(db.exec(CreateHistoryTableSql("regular", 7, db.dialect())));
  ASSERT_TRUE(db.exec("begin"));
  std::string values;
  for (int i = 0; i < 54; ++i) values += ",1000000000";
  constexpr int kRows = 12000;  // about 7 MB of row text
  for (int r = 0; r < kRows; ++r) {
    // Rows are 7 s apart; the last, r = 11999, falls at 83993 s, which is 23:19:53, still inside
    // the day.
    const int sec = r * 7;
    char when[64];
    std::snprintf(when, sizeof when, "'2024-03-02 %02d:%02d:%02d'", sec / 3600, sec / 60 % 60,
                  sec % 60);
    ASSERT_TRUE(db.exec("insert into histregular_7 values(" + std::string(when) + values + ")"));
  }
  ASSERT_TRUE(db.exec("commit"));
  ViewerArgs args = dbArgs_;
  args.nodeId = 7;
  HistoryDbSource source;
  ASSERT_TRUE(source.Connect(args, &error)) << error;
  // Days 2 through 2: only the day that holds the rows.
  const MonthData m = source.ReadDays(args, 2024, 3, 2, 2);
  ASSERT_EQ(m.samples.size(), static_cast<size_t>(kRows));
  // Stamps count whole days from the day number: 2 * 86400 + 83993 = 256793.
  EXPECT_EQ(m.samples.stamp(m.samples.size() - 1), 2 * 86400 + (kRows - 1) * 7);
  EXPECT_EQ(DescribeMonthTrouble(m), "");
}

TEST_P(ViewerDrivers, ADayPastOneSampleASecondIsCutWhereItIsFetched) {
  std::string error;
  HistoryDbSource source;
  // On the server only the statement is checked. The limit asks for one row more than the 86400
  // kept.
  if (pg_) {
    // The same bound in the server's statement (a big day is the SQLite
    // case's: the server's part is only the statement).
    ASSERT_TRUE(source.Connect(dbArgs_, &error)) << error;
    EXPECT_FALSE(source.ReadDays(dbArgs_, 2024, 3, 1, 1).samples.empty());
    EXPECT_NE(pg_->serverLog().find("order by occurdt ASC limit 86401"), std::string::npos);
    return;
  }
  OdbcConnection db;
  ASSERT_TRUE(db.connect("", "", "", h_.path() + "/ups.db", &error)) << error;
  ASSERT_TRUE(db.exec(CreateHistoryTableSql("regular", 7, db.dialect())));
  // Two rows a second: the day runs past the viewer's bound by 100 rows.
  constexpr int kRows = static_cast<int>(HistoryDbSource::kDayRows) + 100;
  std::string values;
  for (int i = 0; i < 54; ++i) values += ",x % 1000";
  // The recursive CTE counts x from 0 to kRows - 1. Each row is stamped day 2 plus x / 2 seconds,
  // so two rows share each second, and every value column holds x % 1000.
  ASSERT_TRUE(
      db.exec("insert into histregular_7 with recursive c(x) as (select 0 union all "
              "select x + 1 from c where x < " +
              std::to_string(kRows - 1) +
              ") select datetime('2024-03-02', '+' || (x / 2) || ' seconds')" + values + " from c"))
      << db.lastError();
  ViewerArgs args = dbArgs_;
  args.nodeId = 7;
  ASSERT_TRUE(source.Connect(args, &error)) << error;
  // Days 1 and 3 are empty; day 2 holds all rows.
  const MonthData m = source.ReadDays(args, 2024, 3, 1, 3);
  ASSERT_EQ(m.samples.size(), HistoryDbSource::kDayRows) << DescribeMonthTrouble(m);
  // The kept rows are the first 86400 in time order; row 86399 sits at 86399 / 2 = 43199 s of day
  // 2.
  EXPECT_EQ(m.samples.stamp(m.samples.size() - 1), 2 * 86400 + 43199);
  EXPECT_EQ(m.note, "only the first 86400 rows of 1 day are shown");
}

TEST_P(ViewerDrivers, StoppedServerInTheCaption) {
  if (!pg_) GTEST_SKIP() << "a server to stop";
  ViewerContext ctx(dbArgs_, clock_);
  ctx.LoadFolderSettings();
  std::string error;
  ASSERT_TRUE(ctx.ConnectDatabase(&error)) << error;
  HistoryDialog d(ctx);
  EXPECT_EQ(d.windowTitle(), "Historical Parameters");
  // The server is stopped after the dialog has drawn once, so the loss shows only on the next
  // Update.
  ASSERT_TRUE(pg_->stop());
  const auto t0 = std::chrono::steady_clock::now();
  d.Update();
  const auto waited = std::chrono::steady_clock::now() - t0;
  // The caption must report the loss within 6 s rather than after a long network wait.
  EXPECT_LT(waited, std::chrono::seconds(6));
  EXPECT_NE(d.windowTitle().toStdString().find("Historical Parameters - the database connection "
                                               "is lost"),
            std::string::npos)
      << d.windowTitle().toStdString();
  // Restarted because the cluster is shared with the other tests.
  ASSERT_TRUE(pg_->restart());
}

TEST_P(ViewerDrivers, LockedTableTimesOutOnce) {
  if (!pg_) GTEST_SKIP() << "a server to lock a table on";
  ViewerContext ctx(dbArgs_, clock_);
  std::string error;
  ASSERT_TRUE(ctx.ConnectDatabase(&error)) << error;
  // A second session holds an exclusive lock for 12 s.
  int locker = pg_->psqlInBackground(
      "begin;\nlock table histregular_5 in access exclusive mode;\nselect "
      "pg_sleep(12);\ncommit;\n");
  ASSERT_GT(locker, 0);
  // Polls every 100 ms for up to 30 s. The query divides by the count of granted locks on the
  // table, so it errors until the locker holds its lock.
  ASSERT_TRUE(test::Eventually(
      [&] {
        return pg_->psql(
            "select 1 / (select count(*) from pg_locks where relation = "
            "'histregular_5'::regclass and granted)::int");
      },
      30000, 100));
  const auto t0 = std::chrono::steady_clock::now();
  const MonthData m = ctx.ReadMonth(2024, 3, 1, 3);
  // One day's time-out ends the read; the later days are not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
  EXPECT_TRUE(m.samples.empty());
  EXPECT_NE(ctx.trouble().find("the database does not answer"), std::string::npos) << ctx.trouble();
  // The locker is stopped so its sleep does not outlast the test.
  test::StopChild(locker, SIGTERM);
}

// The name generator makes the suffixes SQLite and PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Drivers, ViewerDrivers, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace lark
