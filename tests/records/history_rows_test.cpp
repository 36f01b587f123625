/*
 * Tests for history storage. HistoryRowValues turns a HistorySample's slots into column values,
 * scaling, range-checking and marking lost rows. CreateHistoryTableSql gives the table text, and
 * BackupMonth, SafeTitle and HistoryExportPath give export names. The HistoryDrivers suite runs
 * the database tests once on a SQLite file and once on a shared PostgreSQL cluster. There,
 * HistoryRows creates a device's table on first insert, stores a period in one transaction or row
 * by row, and keeps a day-totals row. ExportLogs writes one month to tab-separated files and
 * deletes it.
 */
#include "records/history_rows.h"

#include <gtest/gtest.h>

#include "common/sql_text.h"
#include "core/device_node.h"
#include "core/live_data.h"
#include "platform/paths.h"
#include "records/database_export.h"
#include "records/database_tables.h"
#include "tests/support/database_fixture.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

using test::PostgresCluster;
using test::TempDir;

// Builds a sample marked for saving, with its layout derived from kind, comm type and MIB. It has
// one slot per source slot, each -1, so only the slots a test sets carry values; -1 is what every
// expectation reads as no value.
HistorySample Sample(uint8_t kind, int16_t commType, uint8_t mib, int16_t id) {
  HistorySample s;
  s.id = id;
  s.nodeKind = kind;
  s.commType = commType;
  s.mibType = mib;
  s.saveInDatabase = true;
  s.layout = HistoryLayoutOf(kind, commType, mib);
  s.slots.assign(LayoutOf(s.layout.source).slotCount, -1);
  return s;
}

TEST(HistoryRowValues, ScalingLimitsAndLostRows) {
  HistorySample snmp = Sample(kNodeSnmp, 0, kMibMakerUps, 2);
  snmp.slots[42] = 5;      // x10: column 12, an int column
  snmp.slots[43] = 40000;  // x10 -> 400000 in smallint column 13
  snmp.slots[28] = -1;
  snmp.slots[29] = 40000;  // smallint column 1
  std::vector<int32_t> v = HistoryRowValues(snmp, false);
  // The SNMP layout has 39 columns, val0 to val38, the same count the create-text test ends on.
  ASSERT_EQ(v.size(), 39u);
  EXPECT_EQ(v[12], 50);
  // 40000 x10 is 400000, past the smallint range, so the column gets -1 rather than a wrapped
  // number.
  EXPECT_EQ(v[13], -1);
  EXPECT_EQ(v[0], -1);
  // Slot 29 maps to smallint column 1, and 40000 is above 32767 even unscaled, so it also becomes
  // -1.
  EXPECT_EQ(v[1], -1);
  // Phase powers of the three-phase protocol are not scaled (slots 42, 46, 50).
  HistorySample binary = Sample(kNodeSerial, kCommThreePhase, 0, 4);
  // For the three-phase layout, slot 42 feeds column 0 unscaled and slot 43 feeds column 1 scaled,
  // giving 7 and 70.
  binary.slots[42] = 7;
  binary.slots[43] = 7;
  v = HistoryRowValues(binary, false);
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 70);

  // A lost row ignores the slots: column 0 holds kHistoryLostMark and the other 38 columns hold
  // -1, so column 12's earlier 50 is gone.
  v = HistoryRowValues(snmp, true);
  EXPECT_EQ(v[0], kHistoryLostMark);
  EXPECT_EQ(std::count(v.begin(), v.end(), -1), 38);
  // A group node has no history columns, so it yields no values at all.
  EXPECT_TRUE(HistoryRowValues(Sample(kNodeGroup, 0, 0, 1), false).empty());
}

TEST(HistoryRowValues, CreateTexts) {
  // The table is named "hist", then the family, then "_" and the id; occurdt comes first, then one
  // typed column per value.
  EXPECT_EQ(CreateHistoryTableSql("metergrp", 5, SqlDialect::kPostgreSql),
            "create table histmetergrp_5(occurdt timestamp,val0 int,val1 int,val2 int,val3 int)");
  const std::string snmp = CreateHistoryTableSql("snmp", 2, SqlDialect::kSqlite);
  // Column types follow the layout, so int column 12 sits between smallint columns, matching the
  // scaling test above.
  EXPECT_NE(snmp.find(",val11 smallint,val12 int,val13 smallint"), std::string::npos);
  // Sixteen is the length of ",val38 smallint)", so this checks that the text ends with the last
  // column.
  EXPECT_EQ(snmp.substr(snmp.size() - 16), ",val38 smallint)");
}

TEST(DatabaseExportNames, MonthsAndTitles) {
  // Start year and month, months back, then the expected year and month.
  struct Case {
    int y, m, back, ey, em;
  } cases[] = {{2024, 3, 1, 2024, 1},
               {2024, 1, 1, 2023, 11},
               {2024, 1, 0, 2023, 12},
               {2024, 1, 12, 2022, 12},
               {2024, 12, 0, 2024, 11}};
  // From these cases the result is back + 1 months before the given month, borrowing from the
  // year. For example, 2024/1 back 12 gives 2022/12.
  for (const Case& c : cases) {
    int y = 0, m = 0;
    BackupMonth(c.y, c.m, c.back, y, m);
    // Comparing year*100+month puts both values in one number, so a failure shows the whole month,
    // such as 202311.
    EXPECT_EQ(y * 100 + m, c.ey * 100 + c.em) << c.y << "/" << c.m << " back " << c.back;
  }
  // Slashes, backslashes and the tab become '_', and so does a leading '.', while a later '.' is
  // kept.
  EXPECT_EQ(SafeTitle("../a/b\\c\td"), "_._a_b_c_d");
  // The directory's backslash turns into '/', and the family gets its file form, such as "meter"
  // to "Meter". The id, year and month follow before ".xls".
  EXPECT_EQ(HistoryExportPath("C:\\bak", "meter", "M1", 3, 2024, 2),
            "C:/bak/Meter_M1(id3)_2024_2.xls");
  // The directory's trailing '/' is not doubled, and the title's leading '.' becomes '_'.
  EXPECT_EQ(HistoryExportPath("/b/", "gprs", ".x", 9, 2024, 4), "/b/GPRS__x(id9)_2024_4.xls");
}

// Parameterised by driver name. For SQLite the source and user stay empty and the connection uses
// ups.db in the temp dir; for PostgreSQL the test is skipped, with the cluster's reason, when none
// is available.
class HistoryDrivers : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string source, user;
    if (std::string(GetParam()) == "PostgreSQL") {
      std::string why;
      PostgresCluster* pg = PostgresCluster::Shared(&why);
      if (!pg) GTEST_SKIP() << why;
      source = pg->dsn();
      user = pg->user();
    }
    std::string error;
    ASSERT_TRUE(db_.connect(source, user, "", dir_.file("ups.db"), &error)) << error;
  }
  // Returns the result as tab- and newline-separated text. A failed query records a failure but
  // lets the test go on.
  std::string select(const std::string& sql) {
    OdbcResult r;
    EXPECT_TRUE(db_.query(sql, r)) << sql << ": " << db_.lastError();
    return r.text;
  }
  // Members are built in declaration order. dir_ must exist before SetUp connects db_, and rows_
  // holds db_ by reference, so it comes after db_.
  TempDir dir_;
  OdbcConnection db_;
  HistoryRows rows_{db_};
};

TEST_P(HistoryDrivers, FirstRowMakesItsTableAndIsKept) {
  HistorySample meter = Sample(kNodeSerial, kCommMeter, 0, 3);
  meter.slots[0] = 230;
  const WallTime t{2024, 2, 3, 6, 10, 0, 0, 0};
  // The first insert finds no histmeter_3 and creates it.
  EXPECT_TRUE(rows_.insert(meter, false, t)) << db_.lastError();
  // A lost row stores the mark, which reads back as 10000 in val0, with -1 in every other column.
  EXPECT_TRUE(rows_.insert(meter, true, t));
  EXPECT_EQ(select("select * from histmeter_3"),
            "2024-02-03 10:00:00\t230\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\n"
            "2024-02-03 10:00:00\t10000\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\n");
  // A PLC sample is refused; the period test expects false for it as well.
  EXPECT_FALSE(rows_.insert(Sample(kNodeSerial, kCommPlc, 0, 4), false, t));
}

// A period is one transaction; a row whose table is missing rolls it back
// and the rows go one by one (the table made on the way), each stored once.
// A caller that stopped waiting gets nothing stored.
TEST_P(HistoryDrivers, APeriodIsOneTransactionFallingBackRowByRow) {
  const WallTime t{2024, 2, 3, 6, 10, 0, 0, 0};
  HistorySample kept = Sample(kNodeSerial, kCommMeter, 0, 3);
  // Creating histmeter_3 here leaves only histmeter_5 missing when the first period runs.
  ASSERT_TRUE(rows_.insert(kept, false, t)) << db_.lastError();
  const std::vector<HistoryPeriodRow> period = {
      {kept, false}, {Sample(kNodeSerial, kCommMeter, 0, 5), true},
      {Sample(kNodeSerial, kCommPlc, 0, 4), false}};
  // The missing histmeter_5 rolls the transaction back, and the rows are then stored one at a
  // time.
  EXPECT_EQ(rows_.insertPeriod(period, t, [] { return true; }),
            (std::vector<bool>{true, true, false}));
  // Two rows means the row before the period plus the kept row once, not twice, after the
  // rollback.
  EXPECT_EQ(select("select count(*) from histmeter_3"), "2\n");
  EXPECT_EQ(select("select val0 from histmeter_5"), "10000\n");
  // Both tables now exist, so this period commits as one transaction and adds one more row to
  // histmeter_3.
  EXPECT_EQ(rows_.insertPeriod(period, t, [] { return true; }),
            (std::vector<bool>{true, true, false}));
  EXPECT_EQ(select("select count(*) from histmeter_3"), "3\n");
  // A callback returning false means the caller stopped waiting, so every result is false and
  // histmeter_5 keeps the two rows from the earlier periods.
  EXPECT_EQ(rows_.insertPeriod(period, t, [] { return false; }),
            (std::vector<bool>{false, false, false}));
  EXPECT_EQ(select("select count(*) from histmeter_5"), "2\n");
}

TEST_P(HistoryDrivers, DayTotalsRowMadeThenUpdated) {
  HistorySample inv = Sample(kNodeSerial, kCommInverter, 0, 6);
  // Slots 17 to 29 hold their own index, so each stored value shows which slot it came from.
  for (int i = 17; i < 30; ++i) inv.slots[static_cast<size_t>(i)] = i;
  const WallTime day{2024, 2, 3, 6, 0, 0, 0, 0};
  // The first call creates histinvacc_6 and its day row holding zeros.
  EXPECT_TRUE(rows_.updateAccumulator(inv, true, day));
  EXPECT_EQ(select("select val0, val9 from histinvacc_6"), "0\t0\n");
  // The second call updates that row from the sample: val0, val1 and val9 read slots 17, 19 and
  // 29.
  EXPECT_TRUE(rows_.updateAccumulator(inv, true, day));
  EXPECT_EQ(select("select val0, val1, val9 from histinvacc_6"), "17\t19\t29\n");
}

TEST_P(HistoryDrivers, MonthExportInTimeOrderThenDelete) {
  UpsTables tables(db_, "obj_log");
  // With a callback that always continues, creating the tables is expected to return 0.
  ASSERT_EQ(tables.CreateDatabase({2024, 1, 1, 1, 0, 0, 0, 0}, [] { return true; }), 0u);
  auto at = [](int month, int day, int hour) {
    return WallTime{2024, month, day, 0, hour, 0, 0, 0};
  };
  // Stored out of order; February's last day and April's first bound the month.
  ASSERT_TRUE(tables.InsertEvent(5, 0, 3, "late", at(2, 29, 23)));
  // The '%', the quote and the backslash must reach the export file unchanged.
  ASSERT_TRUE(tables.InsertEvent(5, 1, 4, "100% O'Br\\ien", at(2, 1, 8)));
  ASSERT_TRUE(tables.InsertEvent(5, 2, 5, "april", at(4, 1, 0)));
  ASSERT_TRUE(tables.InsertOpLog("admin", 1, "changed", at(2, 10, 9)));
  HistorySample meter = Sample(kNodeSerial, kCommMeter, 0, 3);
  meter.slots[0] = 230;
  ASSERT_TRUE(rows_.insert(meter, false, at(2, 3, 10)));
  // The April row lies outside February, so it must survive the delete.
  ASSERT_TRUE(rows_.insert(meter, false, at(4, 3, 10)));

  ExportPlan plan;
  plan.year = 2024;
  plan.month = 2;
  plan.logTable = "obj_log";
  plan.upsLogDir = dir_.file("bak/ups");
  plan.opLogDir = dir_.file("bak/op") + "/";
  plan.historyDir = dir_.file("bak/hist");
  plan.upsLogDelete = plan.opLogDelete = plan.historyDelete = true;
  plan.levelNames = {"Serious", "Warning", "Information"};
  // The '/' in the title becomes '_' in the file name. The empty column names give empty header
  // cells.
  plan.devices.push_back({3, "Meter/1", "meter", {"V", "A", "", "", "", "", "", "", "", "kWh"}});
  plan.devices.push_back({7, "NoTable", "snmp", {}});
  std::vector<std::string> problems;
  // False because device 7 has no table; device 3 and both logs are still exported and deleted.
  EXPECT_FALSE(ExportLogs(db_, plan, problems));  // device 7 has no table: kept, named
  // Rows come out in time order despite insert order, with CRLF line ends and numeric levels under
  // the level legend.
  EXPECT_EQ(ReadFile(dir_.file("bak/ups/UPSLog_2024_2.xls")).value_or("<none>"),
            "Level:\t0=Serious, 1=Warning, 2=Information\r\n"
            "ID\tDate Time\tLevel\tEvent Index\tEvent Description\r\n"
            "5\t2024-02-01 08:00:00\t1\t4\t100% O'Br\\ien\r\n"
            "5\t2024-02-29 23:00:00\t0\t3\tlate\r\n");
  EXPECT_EQ(ReadFile(dir_.file("bak/op/OPLog_2024_2.xls")).value_or("<none>"),
            "Level:\t0=information, 1=Modification\r\n"
            "Account\tDate Time\tLevel\tEvent Description\r\n"
            "admin\t2024-02-10 09:00:00\t1\tchanged\r\n");
  // History values appear as stored (230), with the unit line giving their 0.1 scale.
  EXPECT_EQ(ReadFile(dir_.file("bak/hist/Meter_Meter_1(id3)_2024_2.xls")).value_or("<none>"),
            "Unit:\t0.1\r\nTitle:\tMeter/1\r\nDate Time\tV\tA\t\t\t\t\t\t\t\tkWh\r\n"
            "2024-02-03 10:00:00\t230\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\t-1\r\n");
  // February went, April stays.
  EXPECT_EQ(select("select evt_descr from obj_log"), "april\n");
  EXPECT_EQ(select("select count(*) from op_log"), "0\n");
  EXPECT_EQ(select("select count(*) from histmeter_3"), "1\n");
}

TEST_P(HistoryDrivers, ADayPastTheFetchLimitDeletesNothing) {
  UpsTables tables(db_, "obj_log");
  ASSERT_EQ(tables.CreateDatabase({2024, 1, 1, 1, 0, 0, 0, 0}, [] { return true; }), 0u);
  // About 6 MB of one day's rows, made by the server itself.
  const std::string text(250, 'x');
  ASSERT_TRUE(
      db_.exec("with recursive c(n) as (select 1 union all select n + 1 from c where n < "
               "22000) insert into obj_log select n, '2024-02-05 10:00:00', 2, 1, '" +
               text + "' from c"))
      << db_.lastError();
  ExportPlan plan;
  plan.year = 2024;
  plan.month = 2;
  plan.logTable = "obj_log";
  plan.upsLogDir = dir_.file("bak");
  plan.upsLogDelete = true;
  std::vector<std::string> problems;
  // The export fails, and every row stays: a day past the fetch limit is not deleted.
  EXPECT_FALSE(ExportLogs(db_, plan, problems));
  EXPECT_EQ(select("select count(*) from obj_log"), "22000\n");
}

// The name generator uses the parameter, so each test shows up once per driver.
INSTANTIATE_TEST_SUITE_P(Drivers, HistoryDrivers, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace lark
