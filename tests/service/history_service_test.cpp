// The history recorder inside the service: the one-second tick's day and
// month work, and the demo installation writing its month file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/key_store.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "records/history_files.h"
#include "service/service.h"
#include "tests/support/wait.h"
#include "tests/support/netns.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

namespace fs = std::filesystem;

// A missing or unreadable file reads as an empty string, so the size and content checks below fail
// instead of throwing.
std::string Read(const std::string& path) { return ReadFile(path).value_or(""); }

TEST(HistoryServiceTick, DayChangeTogglesPresentSnapshotAndRaisesTheFlagsOnce) {
  if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here";
  test::TempDir dir;
  KeyStore keys(dir.file("state"));
  EventLoop loop;
  FakeClock clock;
  // The clock starts half a minute before midnight at the end of a month, so the later ticks can
  // cross a day boundary and a month boundary together.
  clock.setWall(WallTime{2024, 3, 31, 0, 23, 59, 30, 0});
  ServiceOptions o;
  o.installDir = dir.path();
  // Log lines are dropped, because the test checks only flags and files.
  o.log = [](std::string_view) {};
  Service service(loop, clock, keys, o);
  std::string error;
  ASSERT_TRUE(service.start(&error)) << error;
  // The thread would take the flags at once; here they stay to be seen.
  service.history().stop();
  // The tick raises these atomic flags, and the test reads and clears them itself.
  HistoryRecorder& h = service.history();
  const std::string present = dir.file("present.dat");
  // Each call moves the fake clock first and then runs one pass of the second timer at exactly
  // that wall time.
  auto tickAt = [&](const WallTime& w) {
    clock.setWall(w);
    service.onSecondTimer();
  };
  tickAt(WallTime{2024, 3, 31, 0, 23, 59, 31, 0});  // the forced boundary of the first tick
  // Still on March 31, so no flag is raised and no present snapshot is written.
  EXPECT_FALSE(h.dayChanged.load() || h.monthChanged.load());
  EXPECT_FALSE(FileExists(present));

  // Crossing into April raises both flags. Calling exchange(false) checks each flag and also
  // clears it, so the later checks show whether a flag is raised again.
  tickAt(WallTime{2024, 4, 1, 1, 0, 0, 0, 0});
  EXPECT_TRUE(h.dayChanged.exchange(false));
  EXPECT_TRUE(h.monthChanged.exchange(false));
  EXPECT_EQ(Read(present).size(), kPresentSnapshotSize);
  // Two more ticks on the same day raise nothing, so each boundary raises its flags only once.
  tickAt(WallTime{2024, 4, 1, 1, 0, 0, 1, 0});
  tickAt(WallTime{2024, 4, 1, 1, 0, 1, 0, 0});
  EXPECT_FALSE(h.dayChanged.load() || h.monthChanged.load());

  // April 2 is a new day in the same month, and this day change removes the snapshot that the
  // previous one wrote.
  tickAt(WallTime{2024, 4, 2, 2, 0, 0, 0, 0});
  EXPECT_TRUE(h.dayChanged.load());
  EXPECT_FALSE(h.monthChanged.load());
  EXPECT_FALSE(FileExists(present));
  service.stop();
}

// The demo installation with a one-second period: the simulated UPS's month
// file fills, and an interrupt ends the service with its history thread.
TEST(HistoryDemo, SimulatedUpsFillsItsMonthFile) {
  if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here";
  test::TempDir dir;
  fs::copy(test::SourcePath("data"), dir.path(), fs::copy_options::recursive);
  // A period of 1 makes the history lines come about once a second, so the 90-second wait below
  // has room.
  ASSERT_TRUE(WriteProfileString(dir.file("manager.ini"), "History", "Period", "1"));
  ASSERT_TRUE(MakeDirs(dir.file("ports")));
  const std::string sim = test::BuiltProgram("tools/ups_sim");
  const std::string ports = dir.file("ports");
  // The child sends the simulator's output to /dev/null. If execl fails, _exit(127) ends the child
  // without running the test process's exit handlers.
  pid_t simPid = fork();
  if (simPid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(sim.c_str(), sim.c_str(), "--pty-dir", ports.c_str(), "--com", "1", "--ups", "1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The destructor stops and reaps the simulator on every way out of the test, including an ASSERT
  // that fails early.
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reap{simPid};
  // The service is started only once the simulator's COM1 port exists.
  ASSERT_TRUE(test::Eventually([&] { return FileExists(dir.file("ports/COM1")); }, 20000));

  test::ServiceProcess service(dir.path());
  ASSERT_TRUE(service.start());
  ASSERT_TRUE(service.waitForOutput("running on", 30000)) << service.output();
  // Lines of 4 time fields and 54 values, at least two of them with values.
  auto goodLines = [&] {
    int n = 0;
    if (!fs::is_directory(dir.file("Demo/2"))) return 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("Demo/2"))) {
      if (e.path().extension() != ".DAT") continue;
      const std::string text = Read(e.path().string());
      // A month file that does not begin with the line "0" sets the whole count to 0.
      if (text.rfind("0\r\n", 0) != 0) return 0;
      for (size_t at = 3; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) break;
        const std::string line = text.substr(at, end - at);
        // 57 tabs make 58 fields, which are 4 time fields and 54 values. A line with a field equal
        // to 10000 is not counted.
        if (std::count(line.begin(), line.end(), '\t') == 57 &&
            line.find("\t10000\t") == std::string::npos)
          ++n;
        at = end + 2;
      }
    }
    return n;
  };
  EXPECT_TRUE(test::Eventually([&] { return goodLines() >= 2; }, 90000)) << service.output();
  // SIGINT must end the service, history thread included, with exit code 0.
  EXPECT_EQ(service.stop(SIGINT), 0) << service.output();
}

}  // namespace
}  // namespace lark
