// Period reports inside the service: command 22 sub 2 against the built
// Larkcore with the simulated UPS, and a report held on the event log's
// lock while the history goes on, a second request is refused and the
// service stops.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "core/device_node.h"
#include "core/history_family.h"
#include "linkserver/link_frame.h"
#include "platform/event_loop.h"
#include "platform/key_store.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "service/service.h"
#include "tests/support/wait.h"
#include "tests/support/link_test_client.h"
#include "tests/support/netns.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_fixtures.h"
#include "tests/support/ups_simulator.h"

namespace lark {
namespace LARK_FILE_LOCAL {

namespace fs = std::filesystem;
using V = std::vector<uint8_t>;

// Builds the body of the history-report command. Byte 0 is sub-command 2, followed by two zeroed
// blocks of kSystemTimeSize each. "from" starts at offset 1 and "to" at 1 + kSystemTimeSize. Only
// year, month and day are filled, and any time-of-day fields stay 0.
V Period(ReportDate from, ReportDate to) {
  V data(1 + 2 * kSystemTimeSize, 0);
  data[0] = 2;
  for (auto [d, off] : {std::pair{from, size_t{1}}, std::pair{to, 1 + kSystemTimeSize}}) {
    putU16(data, off + systemtime_off::kYear, static_cast<uint16_t>(d.year));
    putU16(data, off + systemtime_off::kMonth, static_cast<uint16_t>(d.month));
    putU16(data, off + systemtime_off::kDay, static_cast<uint16_t>(d.day));
  }
  return data;
}

// Yields -1 when there is no reply or the reply is too short to hold a code byte. A missing reply
// therefore never equals an expected code.
int ReplyCode(const std::optional<V>& reply) {
  return reply && reply->size() > kLinkOffCode ? (*reply)[kLinkOffCode] : -1;
}

// The error_code overload does not throw. A missing file counts as size 0, so a month file created
// later still shows as grown.
size_t FileSize(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? 0 : static_cast<size_t>(n);
}

TEST(ReportService, CommandStartsAReportOfTheTreeIntoTheReportFolder) {
  if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here";
  test::TempDir dir;
  fs::copy(test::SourcePath("data"), dir.path(), fs::copy_options::recursive);
  // Sets the History Period to 1 before the service starts.
  ASSERT_TRUE(WriteProfileString(dir.file("manager.ini"), "History", "Period", "1"));
  std::string map = ReadFile(dir.file("Demo.UMF")).value_or("");
  const size_t at = map.find("Title=UPS 1");
  ASSERT_NE(at, std::string::npos);
  // "Title=UPS 1" is 11 characters long. The UPS title becomes "../x", a title that contains a
  // path separator and parent references, which tests how report file names are formed.
  map.replace(at, 11, "Title=../x");
  ASSERT_TRUE(WriteFileAtomic(dir.file("Demo.UMF"), map));
  test::UpsSimulatorProcess simulator(dir.file("ports"));
  ASSERT_TRUE(simulator.waitReady(20000));

  test::ServiceProcess service(dir.path());
  ASSERT_TRUE(service.start());
  ASSERT_TRUE(service.waitForOutput("running on", 30000)) << service.output();
  // Node 2's history folder appearing shows that the history has started recording before any
  // report is requested.
  const std::string month = dir.file("Demo/2");
  ASSERT_TRUE(test::Eventually([&] { return fs::is_directory(month); }, 30000)) << service.output();

  test::LinkTestClient console(8900);
  ASSERT_TRUE(console.connected());
  // Bad periods: month 13, day 40, from after to, more than ten years.
  for (auto [from, to] : {std::pair{ReportDate{2024, 13, 1}, ReportDate{2024, 12, 1}},
                          {ReportDate{2024, 1, 40}, ReportDate{2024, 2, 1}},
                          {ReportDate{2024, 2, 1}, ReportDate{2024, 1, 1}},
                          {ReportDate{2010, 1, 1}, ReportDate{2020, 1, 2}}}) {
    // The failing case is identified by its "from" month and day.
    EXPECT_EQ(ReplyCode(console.request(kLinkCmdHistoryReport, Period(from, to))), 44)
        << from.month << "/" << from.day;
  }
  // None of the rejected requests may have started a report.
  EXPECT_FALSE(fs::exists(dir.file("Report/Main.xls")));
  // Three bytes hold the sub-command but not the two dates.
  EXPECT_EQ(ReplyCode(console.request(kLinkCmdHistoryReport, V{2, 0, 0})), 44);  // short

  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values.
  const ReportDate today{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  // History goes on while reports run: the month file keeps growing.
  const HistoryLayout layout = HistoryLayoutOf(kNodeSerial, kCommAscii, 0);
  const std::string monthFile =
      HistoryMonthFilePath(dir.path(), "Demo", 2, today.year, today.month, layout);
  // Measured before the reports, so the later comparison shows that history writing kept going
  // while they ran.
  const size_t before = FileSize(monthFile);
  // Three reports of today are requested in a row. Each is retried for up to 10 s until it answers
  // 43, and the last code received is printed on failure.
  for (int i = 0; i < 3; ++i) {
    int code = -1;
    ASSERT_TRUE(test::Eventually(
        [&] {
          code = ReplyCode(console.request(kLinkCmdHistoryReport, Period(today, today)));
          return code == 43;
        },
        10000))
        << code;
  }
  EXPECT_TRUE(test::Eventually([&] { return FileSize(monthFile) > before; }, 10000));

  const std::string report = dir.file("Report/_._x_2.xls");
  ASSERT_TRUE(test::Eventually([&] { return fs::exists(dir.file("Report/Main.xls")); }, 10000));
  ASSERT_TRUE(test::Eventually([&] { return fs::exists(report); }, 10000));
  // One file per device of the demo map (its PLC excepted) and the summary
  // with the header and a line per device file.
  std::vector<std::string> names;
  // Listed once the report exists. The count includes Main.xls itself, which accounts for the
  // summary's header line in the newline count below.
  for (const auto& e : fs::directory_iterator(dir.file("Report")))
    names.push_back(e.path().filename());
  EXPECT_NE(std::find(names.begin(), names.end(), "_._x_2.xls"), names.end());
  EXPECT_FALSE(fs::exists(dir.file("x_2.xls")));
  const std::string text = ReadFile(report).value_or("");
  EXPECT_EQ(text.rfind("../x UPS Report    From ", 0), 0u) << text;
  EXPECT_NE(text.find("\t*UPS data analysis:\r\n"), std::string::npos);
  // Polled because the summary may still be growing. It must contain a line that starts with the
  // title and have one newline per file in Report: the header plus one per device file.
  ASSERT_TRUE(test::Eventually(
      [&] {
        const std::string summary = ReadFile(dir.file("Report/Main.xls")).value_or("");
        return summary.find("\r\n../x\t") != std::string::npos &&
               static_cast<size_t>(std::count(summary.begin(), summary.end(), '\n')) ==
                   names.size();
      },
      10000))
      << names.size();
  // The console is closed before the stop, so the stop does not also have to end an open link
  // session.
  console.close();
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.output();
}

// Runs the service in-process on a fake clock set to 5 March 2024. The timed history is stopped,
// so the test records history itself.
TEST(ReportService, AReportDoesNotHoldUpTheHistoryAndEndsWithTheService) {
  if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here";
  test::TempDir dir;
  KeyStore keys(dir.file("state"));
  EventLoop loop;
  FakeClock clock;
  clock.setWall(WallTime{2024, 3, 5, 2, 10, 0, 0, 0});
  ServiceOptions o;
  o.installDir = dir.path();
  o.log = [](std::string_view) {};
  Service service(loop, clock, keys, o);
  std::string error;
  ASSERT_TRUE(service.start(&error)) << error;
  // With the timed history stopped, only the explicit RecordHistoryTree call below writes history.
  service.history().stop();
  {
    // The edit object lives only for the block that adds serial node "A" under the root.
    DeviceTree::StructuralEdit edit(service.tree());
    test::AddSerial(service.tree(), service.tree().root(), kCommAscii, "").setTitle("A");
  }
  // The Report folder is created in advance.
  ASSERT_TRUE(MakeDirs(dir.file("Report")));
  // The period ends on the fake clock's date.
  const ReportPeriod period{{2024, 3, 1}, {2024, 3, 5}};

  // The report waits for the event log; meanwhile the history is written
  // and a second report is refused.
  std::unique_lock<std::mutex> busy(service.eventLog().busy());
  ASSERT_TRUE(service.startReport(period));
  EXPECT_TRUE(service.reports().running());
  EXPECT_FALSE(service.startReport(period));
  // History is recorded while the report is blocked. A non-empty March file for node "A" and a
  // zero pause count show the report did not hold up recording.
  service.history().RecordHistoryTree(clock.now());
  const int id = service.tree().root().children().front()->id();
  const std::string monthFile = HistoryMonthFilePath(service.history().settings()->directory,
                                                     service.history().settings()->mapName, id,
                                                     2024, 3, HistoryLayoutOf(kNodeSerial, 0, 0));
  EXPECT_GT(FileSize(monthFile), 0u) << monthFile;
  EXPECT_EQ(service.history().recordingPaused.load(), 0u);

  // The stop is issued from another thread while the lock is still held, so it arrives with the
  // report blocked. The unlock then lets the report end, and after the join no report is running.
  std::thread stopper([&] { service.stop(); });
  busy.unlock();
  stopper.join();
  EXPECT_FALSE(service.reports().running());
}

}  // namespace
}  // namespace lark
