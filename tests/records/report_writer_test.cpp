// Period reports over one fixture written twice, as Event.log and month
// files and as database rows: both reports equal the golden files.
// LARK_UPDATE_GOLDEN=1 rewrites the golden files from the file mode.
#include "records/report_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "common/sql_text.h"
#include "core/device_node.h"
#include "core/event_log.h"
#include "core/history_family.h"
#include "platform/paths.h"
#include "records/database_thread.h"
#include "records/history_files.h"
#include "records/history_rows.h"
#include "records/report_database.h"
#include "tests/support/database_fixture.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

namespace fs = std::filesystem;

// The period runs from 2023-12-15 to 2024-01-15 with both ends included, as the fake's event
// filter shows. That is 17 December days plus 15 January days, 32 days in all. This count is the
// 32 behind the history-select check below.
const ReportPeriod kPeriod{{2023, 12, 15}, {2024, 1, 15}};

struct Stamp {
  int year, month, day, hour, minute, second;
  ReportDate date() const { return {year, month, day}; }
};

// The format is fixed-width and zero-padded, so comparing the strings orders times correctly. For
// example, {2023,12,15,10,1,30} gives "2023-12-15 10:01:30". With fraction set, ".000" is
// appended; the 40-byte buffer holds the 23 characters and the terminator.
std::string DbTime(const Stamp& t, bool fraction) {
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d%s", t.year, t.month, t.day, t.hour,
                t.minute, t.second, fraction ? ".000" : "");
  return b;
}

// The database as the report asks it: rows kept per device, answered in
// time order like "order by occurdt".
class FakeReportDatabase final : public ReportDatabase {
 public:
  // Both maps are keyed by device id. Each entry pairs a stamp with the tab-separated row text
  // that a query would return.
  std::map<int, std::vector<std::pair<Stamp, std::string>>> events, history;
  // The test expects this to end at 5 * 32, one per device and day.
  int historySelects = 0;

  // Only the date part is compared against the period, so every time of day on the first and last
  // day is kept. Using operator[] on an unknown id creates an empty list, and the answer is then
  // an empty string.
  std::optional<std::string> selectEvents(const ReportDevice& d, const ReportPeriod& p) override {
    return answer(events[d.id],
                  [&](const Stamp& t) { return !(t.date() < p.from) && !(p.to < t.date()); });
  }
  std::optional<std::string> selectHistoryDay(const ReportDevice& d,
                                              const ReportDate& day) override {
    // The count is taken before filtering, so a day with no matching rows still counts as a
    // select.
    ++historySelects;
    return answer(history[d.id], [&](const Stamp& t) { return t.date() == day; });
  }

 private:
  // Rows are taken by value, so sorting leaves the stored order alone. The stable sort keeps
  // insertion order for equal times. Comparing without the fraction lets ".000" rows and plain
  // rows sort together.
  template <class F>
  static std::string answer(std::vector<std::pair<Stamp, std::string>> rows, F in) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return DbTime(a.first, false) < DbTime(b.first, false);
    });
    std::string out;  // rows joined by line ends, none after the last
    for (auto& [t, row] : rows)
      if (in(t)) out += (out.empty() ? "" : "\n") + row;
    return out;
  }
};

// The values field gives how many values each month-file line carries for this device.
struct Device {
  ReportDevice d;
  int values;  // month-file values; 0: not recorded
};

// The PLC has 0 values, so the fixture skips it entirely, writing neither samples nor events for
// it. As a result the report produces no PLC file.
const std::vector<Device> kDevices = {
    {{1, "Snmp UPS", kNodeSnmp, 0, kMibMakerUps}, 48},
    {{2, "Ascii UPS", kNodeSerial, kCommAscii, 0}, 54},
    {{3, "Three Phase", kNodeSerial, kCommThreePhase, 0}, 54},
    {{4, "TRV", kNodeSerial, kCommModbusTrv5200, 0}, 56},
    {{5, "9315", kNodeSerial, kCommModbus9315, 0}, 34},
    {{6, "Inverter", kNodeSerial, kCommInverter, 0}, 17},
    {{8, "PLC", kNodeSerial, kCommPlc, 0}, 0},
    {{9, "Sensor", kNodeSerial, kCommSensor, 0}, 7},
};

// Samples 30 s apart; item 1 is 0 once, every seventh item from 3 never has
// a value, the 10:01:30 sample is a lost link.
std::vector<int32_t> SampleValues(int items, int k, bool lost) {
  // A value of -1 marks an absent value. It is written as -1 in the month file and as an empty
  // field in the database row.
  std::vector<int32_t> v(static_cast<size_t>(items), -1);
  if (lost) {
    // For the lost-link sample, only the first value is set, to 10000; every other value stays
    // absent.
    v[0] = 10000;
    return v;
  }
  for (int i = 0; i < items; ++i) {
    // Items 3, 10, 17 and so on are skipped, so they keep -1.
    if (i % 7 == 3) continue;
    // For example, k=2 and i=4 give 100+12+14=126, while k=1 and i=1 give 0.
    v[static_cast<size_t>(i)] = (k == 1 && i == 1) ? 0 : 100 + 3 * i + 7 * k;
  }
  return v;
}

struct Fixture {
  test::TempDir dir;
  FakeReportDatabase db;
  std::string eventLog;
  ReportJob job;

  Fixture() {
    job.period = kPeriod;
    // The report directory lives inside the temporary directory, so each Fixture writes to its own
    // place.
    job.reportDir = dir.file("Report");
    fs::create_directories(job.reportDir);
    job.rootTitle = "Plant";
    for (const Device& d : kDevices) job.devices.push_back(d.d);
    // Titles follow the pattern "word r". Levels cycle with (r/2)%3: rows 0–1 get 0, rows 2–3 get
    // 1, rows 4–5 get 2, and row 6 starts again at 0.
    auto tables = std::make_shared<ActionTables>();
    for (const ActionFamilyInfo& f : kActionFamilies) {
      ActionTable& rows = tables->table(f.family);
      for (size_t r = 0; r < rows.size(); ++r) {
        rows[r].setTitle(std::string(f.word) + " " + std::to_string(r));
        rows[r].setLevel(static_cast<uint8_t>((r / 2) % 3));
      }
    }
    job.actions = tables;
    for (const ParamFamilyInfo& f : kParamFamilies) {
      ParamTable& t = job.params.table(f.family);
      for (size_t i = 0; i < t.capacity(); ++i)
        t.titles[i] = std::string(f.word) + " p" + std::to_string(i);
    }
    job.historyDir = dir.file("History");
    job.mapName = "Map";
    // The lambda captures this, so the Fixture must stay where it was built. It returns eventLog
    // as the constructor left it.
    job.readEventLog = [this] { return std::optional<std::string>(eventLog); };

    // The days are one before the period, its first day, the end of December, its last day, and
    // one day after.
    const Stamp days[] = {{2023, 12, 14, 0, 0, 0},
                          {2023, 12, 15, 0, 0, 0},
                          {2023, 12, 31, 0, 0, 0},
                          {2024, 1, 15, 0, 0, 0},
                          {2024, 1, 16, 0, 0, 0}};
    const int seconds[] = {0, 30, 60, 90, 300, 330};  // from 10:00; 90 is the lost link
    for (const Device& dev : kDevices) {
      if (dev.values == 0) continue;
      const HistoryLayout layout = HistoryLayoutOf(dev.d.nodeKind, dev.d.commType, dev.d.mibType);
      for (const Stamp& day : days) {
        for (int k = 0; k < 6; ++k) {
          // Seconds are split into minute and second; for example, 330 becomes 10:05:30.
          const Stamp t{day.year, day.month, day.day, 10, seconds[k] / 60, seconds[k] % 60};
          const auto v = SampleValues(dev.values, k, seconds[k] == 90);
          std::string line = std::to_string(t.day) + layout.separator + "10" + layout.separator +
                             std::to_string(t.minute) + layout.separator + std::to_string(t.second);
          // Even samples get the ".000" fraction and odd ones do not, so both database time forms
          // appear.
          std::string row = DbTime(t, k % 2 == 0);
          for (int32_t x : v) {
            line += layout.separator + std::to_string(x);
            row += "\t" + (x < 0 ? std::string() : std::to_string(x));  // NULL
          }
          // Each line is appended to the month file for its device, month and layout. The node
          // kind is passed as text.
          EXPECT_TRUE(AppendHistoryLine(
              HistoryMonthFilePath(job.historyDir, "Map", dev.d.id, t.year, t.month, layout), line,
              std::to_string(dev.d.nodeKind)));
          // The database row holds the same sample as the file line, with absent values as empty
          // fields.
          db.history[dev.d.id].emplace_back(t, row);
        }
      }
      // Events: 0 twice, recovered once; 4 (in and out of the period); a
      // recovery alone; an index of the second table; system codes.
      const struct {
        Stamp t;
        int index;
      } events[] = {
          {{2023, 12, 14, 9, 0, 0}, 4},    {{2023, 12, 15, 10, 0, 0}, 0},
          {{2023, 12, 15, 10, 5, 0}, 1},   {{2023, 12, 20, 8, 0, 0}, 7},
          {{2023, 12, 31, 23, 59, 59}, 0}, {{2024, 1, 1, 0, 0, 1}, 4},
          {{2024, 1, 1, 0, 1, 0}, 60},     {{2024, 1, 2, 0, 0, 0}, 1000},
          {{2024, 1, 15, 23, 0, 0}, 2},    {{2024, 1, 16, 0, 0, 0}, 2},
      };
      // Each event is also written for node 99, which is not among the job's devices. Reading the
      // event log must therefore select lines by device id. The database only gets the device's
      // own row, at level 1.
      for (const auto& e : events) {
        const WallTime w{e.t.year, e.t.month, e.t.day, 0, e.t.hour, e.t.minute, e.t.second, 0};
        eventLog += FormatEventLogLine(dev.d.id, w, "Warning", e.index, "text");
        eventLog += FormatEventLogLine(99, w, "Warning", e.index, "another node");
        db.events[dev.d.id].emplace_back(e.t, std::to_string(dev.d.id) + "\t" + DbTime(e.t, true) +
                                                  "\t1\t" + std::to_string(e.index) + "\ttext");
      }
    }
  }

  std::map<std::string, std::string> run(bool database) { return run(database, db); }
  std::map<std::string, std::string> run(bool database, ReportDatabase& source) {
    // Clearing the directory makes the returned map hold only this run's files.
    fs::remove_all(job.reportDir);
    fs::create_directories(job.reportDir);
    job.databaseEnabled = database;
    // Nothing sets stop here, so the report runs over every device.
    std::atomic<bool> stop{false};
    WritePeriodReport(job, source, stop);
    std::map<std::string, std::string> files;
    // Each file is read into the map under its name; a failed read gives "".
    for (const auto& e : fs::directory_iterator(job.reportDir))
      files[e.path().filename().string()] = ReadFile(e.path().string()).value_or("");
    return files;
  }
};

TEST(PeriodReport, FilesAndDatabaseGiveTheGoldenReport) {
  Fixture f;
  const auto fromFiles = f.run(false);
  // The second run reuses the same fixture and the same fake. It only switches databaseEnabled, so
  // any difference between the two runs comes from the source.
  const auto fromDatabase = f.run(true);
  const std::string golden = test::SourcePath("tests/records/fixtures/report");
  // With the variable set, the golden files are rewritten from the file-mode output before the
  // comparison. The file-mode check then matches by construction, while the database-mode check
  // still compares.
  if (std::getenv("LARK_UPDATE_GOLDEN") != nullptr) {
    fs::remove_all(golden);
    fs::create_directories(golden);
    for (auto& [name, text] : fromFiles) ASSERT_TRUE(WriteFileAtomic(golden + "/" + name, text));
  }
  std::map<std::string, std::string> expected;
  for (const auto& e : fs::directory_iterator(golden))
    expected[e.path().filename().string()] = ReadFile(e.path().string()).value_or("");
  EXPECT_EQ(fromFiles.size(), 8u);  // seven devices and the summary; no PLC
  EXPECT_EQ(fromFiles, expected);
  EXPECT_EQ(fromDatabase, expected);
  // One select per device-day of the period.
  EXPECT_EQ(f.db.historySelects, 5 * 32);  // none for the inverter and the sensor
}

// This reads the golden files without any rewrite step.
std::map<std::string, std::string> GoldenFiles() {
  std::map<std::string, std::string> expected;
  for (const auto& e : fs::directory_iterator(test::SourcePath("tests/records/fixtures/report")))
    expected[e.path().filename().string()] = ReadFile(e.path().string()).value_or("");
  return expected;
}

// The same fixture stored by the database layer's own tables in SQLite and,
// where a server can run, PostgreSQL: absent values as NULL.
class PeriodReportDatabase : public ::testing::TestWithParam<const char*> {};

TEST_P(PeriodReportDatabase, RowsThroughTheDatabaseThreadGiveTheGoldenReport) {
  Fixture f;
  // Starting with empty fields and a SQLite file path gives the SQLite case. The PostgreSQL case
  // overwrites the source and account.
  DatabaseSource source{"", "", "", "obj_log", f.dir.file("ups.db")};
  if (std::string(GetParam()) == "PostgreSQL") {
    std::string why;
    test::PostgresCluster* pg = test::PostgresCluster::Shared(&why);
    // The PostgreSQL case is skipped with its reason when no shared server is available.
    if (!pg) GTEST_SKIP() << why;
    source.source = pg->dsn();
    source.account = pg->user();
  }
  DatabaseThread thread([](DatabaseNotice) {});
  thread.start();
  std::promise<bool> connected;
  // The connect result arrives through the callback. The get on the next line blocks until it has
  // been set.
  thread.requestConnect(source, [&](bool ok, const std::string&) { connected.set_value(ok); });
  ASSERT_TRUE(connected.get_future().get());
  // call runs the lambda on the database thread, and .get() waits for the first error's text, or
  // "" when every step succeeded.
  const std::string failure =
      thread
          .call([&](DatabaseSession& s) {
            std::string error;  // the first failure's
            // Only the first failure is kept; later errors leave it unchanged.
            auto check = [&](bool ok) {
              if (!ok && error.empty()) error = s.db.lastError();
            };
            const WallTime now{2024, 2, 1, 4, 0, 0, 0, 0};
            check(s.tables.CreateDatabase(now, [] { return true; }) == 0);
            HistoryRows rows(s.db);
            for (const Device& dev : kDevices) {
              // Devices without history stats get no table and no rows.
              if (!HasHistoryStats(dev.d)) continue;
              check(rows.createTables({dev.d.id, dev.d.nodeKind, dev.d.commType, dev.d.mibType}));
              const HistoryLayout l =
                  HistoryLayoutOf(dev.d.nodeKind, dev.d.commType, dev.d.mibType);
              // The rows are the fake's, so SQLite and PostgreSQL hold the same fixture the other
              // test reads.
              for (auto& [t, row] : f.db.history[dev.d.id]) {
                std::string sql = "insert into " + HistoryTableName(l.family, dev.d.id) +
                                  " values(" +
                                  SqlDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
                // The table keeps the first HistoryColumnCount values.
                const auto parsed = ParseHistoryDbRow(row, HistoryColumnCount(l.family));
                // Negative values go in as NULL, matching the fake's empty fields.
                for (int32_t v : parsed->values)
                  sql += ", " + (v < 0 ? std::string("NULL") : std::to_string(v));
                check(s.db.exec(sql + ")"));
              }
            }
            for (auto& [id, events] : f.db.events) {
              for (auto& [t, row] : events) {
                check(s.tables.InsertEvent(
                    id, 1, ParseEventRow(row)->index, "text",
                    WallTime{t.year, t.month, t.day, 0, t.hour, t.minute, t.second, 0}));
              }
            }
            return error;
          })
          .get();
  ASSERT_EQ(failure, "");
  DatabaseReports reports(thread);
  // DatabaseReports answers the report's queries through the same thread, so the rows inserted
  // above are what the report reads.
  EXPECT_EQ(f.run(true, reports), GoldenFiles());
  thread.stop();
}

INSTANTIATE_TEST_SUITE_P(Drivers, PeriodReportDatabase, ::testing::Values("SQLite", "PostgreSQL"));

TEST(PeriodReport, AStopEndsTheReportBetweenDevices) {
  Fixture f;
  ReportWriter writer(f.db);
  std::atomic<int> reads{0};
  // This counts how many times the writer asks for the event log during one background report.
  f.job.readEventLog = [&] {
    ++reads;
    return std::optional<std::string>(f.eventLog);
  };
  ASSERT_TRUE(writer.start(f.job));
  // The first report is still running, so this start is refused.
  EXPECT_FALSE(writer.start(f.job)) << "one report at a time";
  writer.wait();
  EXPECT_FALSE(writer.running());
  EXPECT_EQ(reads.load(), 1) << "one copy of the event log per report";
  // A stop before the first device: nothing but the summary header.
  fs::remove_all(f.job.reportDir);
  fs::create_directories(f.job.reportDir);
  // Setting stop before the call means the report ends before the first device.
  std::atomic<bool> stop{true};
  WritePeriodReport(f.job, f.db, stop);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(f.job.reportDir))
    names.push_back(e.path().filename());
  // The summary file takes its name from rootTitle plus ".xls", and it is the only file written.
  EXPECT_EQ(names, std::vector<std::string>{"Plant.xls"});
  // Only the header row is written: a tab-separated line ending in "\r\n".
  EXPECT_EQ(ReadFile(f.job.reportDir + "/Plant.xls").value_or(""),
            " \tKVA MAX\tKVA AVG\tKW MAX\tKW AVG\tPF AVG\tIA MAX\tIB MAX\tIC MAX\tVA MAX\tVB "
            "MAX\tVC MAX\tVDC MAX\tIDC MAX\tkWh\r\n");
}

}  // namespace
}  // namespace lark
