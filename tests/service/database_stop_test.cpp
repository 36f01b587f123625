// SIGTERM while the database is locked from outside (the SQLite file by a
// second connection, the history table by a PostgreSQL session): the
// service still ends, and Event.log says how many rows were not stored
// before "Service stopped".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/odbc.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "records/history_rows.h"
#include "tests/support/database_fixture.h"
#include "tests/support/netns.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace lark {
namespace LARK_FILE_LOCAL {

namespace fs = std::filesystem;

// A program, in its own process group when StartGroup made it, ended with
// everything it started.
struct Group {
  pid_t pid = -1;
  ~Group() { end(); }
  void end() {
    if (pid <= 0) return;
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);  // psql is no group of its own
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// argv run in a group of its own, `input` on its stdin, its output dropped.
pid_t StartGroup(const std::vector<std::string>& argv, const std::string& input) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
  int null = open("/dev/null", O_WRONLY);
  dup2(in, 0);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

class DatabaseStop : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
    if (pg()) {
      std::string why;
      pg_ = test::PostgresCluster::Shared(&why);
      if (!pg_) GTEST_SKIP() << why;
    }
    fs::copy(test::SourcePath("data"), dir_.path(), fs::copy_options::recursive);
    ASSERT_TRUE(WriteProfileString(dir_.file("manager.ini"), "History", "Period", "1"));
    ASSERT_TRUE(WriteProfileString(dir_.file("manager.ini"), "Database", "Enable", "Yes"));
    if (pg()) {
      ASSERT_TRUE(
          WriteProfileString(dir_.file("manager.ini"), "Database", "ODBC.Source", pg_->dsn()));
      ASSERT_TRUE(
          WriteProfileString(dir_.file("manager.ini"), "Database", "ODBC.Account", pg_->user()));
    }
    // Only the simulated UPS (node 2) keeps rows in the database, so each
    // of its rows not stored shows as a line in its month file.
    std::string map = ReadFile(dir_.file("Demo.UMF")).value_or("");
    for (size_t at; (at = map.find("SaveInDatabase=Yes")) != std::string::npos;)
      map.replace(at, 18, "SaveInDatabase=No");
    std::ofstream(dir_.file("Demo.UMF"), std::ios::binary) << map;
    ASSERT_TRUE(WriteProfileString(dir_.file("Demo.UMF"), "ID2", "SaveInDatabase", "Yes"));
    ASSERT_TRUE(MakeDirs(dir_.file("ports")));
    sim_.pid = StartGroup({test::BuiltProgram("tools/ups_sim"), "--pty-dir", dir_.file("ports"),
                           "--com", "1", "--ups", "1"},
                          "");
    ASSERT_TRUE(test::Eventually([&] { return FileExists(dir_.file("ports/COM1")); }, 20000));
  }
  bool pg() const { return std::string(GetParam()) == "PostgreSQL"; }

  // Lines of the UPS's month files with their values.
  int monthLines() {
    int n = 0;
    if (!fs::is_directory(dir_.file("Demo/2"))) return 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_.file("Demo/2"))) {
      if (e.path().extension() != ".DAT") continue;
      const std::string text = ReadFile(e.path().string()).value_or("");
      for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++n;
    }
    return n > 0 ? n - 1 : 0;  // the first line is the file's head
  }

  test::TempDir dir_;
  test::PostgresCluster* pg_ = nullptr;
  Group sim_;
};

TEST_P(DatabaseStop, SigtermWithTheDatabaseLockedEndsAndTellsWhatWasNotStored) {
  Group locker;
  if (pg()) {
    // The table the UPS's rows go to, locked by a session of its own.
    OdbcConnection db;
    std::string error;
    ASSERT_TRUE(db.connect(pg_->dsn(), pg_->user(), "", "", &error)) << error;
    db.exec("drop table histregular_2");
    ASSERT_TRUE(db.exec(CreateHistoryTableSql("regular", 2, db.dialect()))) << db.lastError();
    db.disconnect();
    locker.pid = pg_->psqlInBackground(
        "begin;\nlock table histregular_2 in access exclusive mode;\nselect pg_sleep(600);\n");
    ASSERT_GT(locker.pid, 0);
    ASSERT_TRUE(test::Eventually(
        [&] {
          return pg_->psql(
              "select 1 / (select count(*) from pg_locks where relation = "
              "'histregular_2'::regclass and granted)::int");
        },
        30000, 100));
  } else {
    // The whole file, held by a second connection.
    std::ofstream(dir_.file("lock.sql")) << "begin exclusive;\ncreate table held(x);\n.shell touch "
                                         << dir_.file("locked") << "\n.shell sleep 600\n";
    locker.pid = StartGroup({"sqlite3", dir_.file("ups.db")}, dir_.file("lock.sql"));
    ASSERT_TRUE(test::Eventually([&] { return FileExists(dir_.file("locked")); }, 30000));
  }

  test::ServiceProcess service(dir_.path());
  ASSERT_TRUE(service.start());
  ASSERT_TRUE(service.waitForOutput("running on", 60000)) << service.output();
  // A line in the month file: a row the database did not take.
  ASSERT_TRUE(test::Eventually([&] { return monthLines() >= 1; }, 120000)) << service.output();
  EXPECT_EQ(service.stop(SIGTERM, 120000), 0) << service.output();
  locker.end();

  const std::string log = ReadFile(dir_.file("Demo/Event.log")).value_or("");
  const size_t told = log.find(" accumulator updates were not stored in the database");
  const size_t stopped = log.find("Service stopped");
  ASSERT_NE(told, std::string::npos) << log;
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(told, stopped);
  const size_t lineStart = log.rfind('\n', told) + 1;
  EXPECT_EQ(log.find("Stopping: 0 history rows", lineStart), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Databases, DatabaseStop, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace lark
