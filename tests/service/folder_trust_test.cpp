// End-to-end runs of the built Larkcore against local users who own or share
// the folders it writes in as root: a history folder swapped for a link after
// it was accepted, folders of another user or open to others named as
// history and backup folders, a map folder and an event log another user
// made first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "core/event_log_sink.h"
#include "linkserver/link_frame.h"
#include "platform/paths.h"
#include "tests/support/link_test_client.h"
#include "tests/support/mountns.h"
#include "tests/support/netns.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace lark {
namespace LARK_FILE_LOCAL {

using test::Eventually;
using test::ServiceProcess;
using test::TempDir;
using V = std::vector<uint8_t>;

constexpr uid_t kNobody = 65534;

V Cat(V a, const V& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A DatabaseSettingsRecord, the database off, with these backup folders.
V DatabaseSettings(const std::array<std::string, 3>& backupDirs) {
  V v(906, 0);
  for (size_t i = 0; i < 3; ++i) {
    v[132 + i * 258] = 1;
    std::copy(backupDirs[i].begin(), backupDirs[i].end(), v.begin() + 134 + i * 258);
  }
  return v;
}

uint8_t ReplyCode(test::LinkTestClient& console, uint8_t command, const V& data) {
  auto reply = console.request(command, data);
  return reply && reply->size() > 5 ? (*reply)[5] : 0;
}

// Runs a shell command as the user nobody.
bool AsNobody(const std::string& command) {
  const std::string line =
      "setpriv --reuid=65534 --regid=65534 --clear-groups -- sh -c '" + command + "'";
  return std::system(line.c_str()) == 0;
}

// Every entry below `dir`.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

class FolderTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "another user's folders need root to be made";
    if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here";
    if (!test::EnterPrivateMounts()) GTEST_SKIP() << "no private mount namespace here";
    ASSERT_TRUE(MakeDirs(install));
    std::filesystem::copy(test::SourcePath("data/English"), install + "/English",
                          std::filesystem::copy_options::recursive);
    // Another user may pass through, as through any home or data folder.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  }
  std::string eventLog() const { return ReadFile(install + "/Untitled/Event.log").value_or(""); }

  TempDir dir;
  const std::string install = dir.file("install");
};

// A history folder accepted from a console and later renamed away by root's
// mistake or a mount, with a link to another folder in its place: the
// service writes nothing through it, serves nothing from it, and says so.
TEST_F(FolderTrust, AHistoryFolderSwappedForALinkAfterItWasAcceptedIsNotFollowed) {
  const std::string hist = dir.file("hist"), victim = dir.file("victim");
  ASSERT_TRUE(MakeDirs(hist));
  ASSERT_TRUE(MakeDirs(victim));
  ServiceProcess service(install, dir.file("state"));
  ASSERT_TRUE(service.start());
  ASSERT_TRUE(service.waitForOutput("running on", 30000)) << service.output();
  auto console = test::OpenHelloedConsole();
  ASSERT_TRUE(console);
  ASSERT_EQ(ReplyCode(*console, kLinkCmdHistoryReport, test::HistorySettings(hist)), 43);
  ASSERT_EQ(ReplyCode(*console, kLinkCmdEventLog, test::EventRecord(1, "before the swap")), 21);
  ASSERT_TRUE(Eventually(
      [&] {
        return ReadFile(hist + "/Untitled/Event.log").value_or("").find("before the swap") !=
               std::string::npos;
      },
      30000));
  ASSERT_EQ(rename(hist.c_str(), (hist + ".old").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), hist.c_str()), 0);
  console->request(kLinkCmdEventLog, test::EventRecord(2, "after the swap"));
  EXPECT_EQ(ReplyCode(*console, kLinkCmdEventLog, test::DataRootChunk("Untitled\\Event.log", 100)), 22);
  EXPECT_TRUE(service.waitForOutput(
      "Folder or file refused: " + hist + " was replaced after it was accepted", 30000))
      << service.output();
  console->close();
  EXPECT_EQ(service.stop(SIGTERM), 0);
  EXPECT_EQ(Entries(victim), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(hist + ".old/Untitled/Event.log").value_or("").find("after the swap"),
            std::string::npos);
}

// Folders another user owns, or others may write, on the way to a history
// or backup folder: refused from a console with the request's failure code
// and one line naming the folder and why; a stored one is not used at start.
TEST_F(FolderTrust, FoldersOfAnotherUserOrOpenToOthersAreRefusedAsHistoryAndBackupFolders) {
  auto folder = [&](const std::string& name, mode_t mode, uid_t owner) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(MakeDirs(path)) << name;
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << name;
    EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << name;
    return path;
  };
  folder("theirs", 0755, kNobody);
  folder("home", 0755, kNobody);
  folder("home/hist", 0755, 0);
  folder("group", 0775, 0);
  folder("shared", 01777, 0);
  ASSERT_TRUE(AsNobody("mkdir " + dir.file("shared/u") + " && mkdir " + dir.file("shared/u/hist")));
  const struct {
    std::string folder;
    std::string why;
  } cases[] = {
      {dir.file("theirs"), "belongs to another user"},
      {dir.file("home/hist"), "lies in " + dir.file("home") + ", which belongs to another user"},
      {dir.file("group"), "can be written by others and has no sticky bit"},
      {dir.file("shared/u/hist"),
       "lies in " + dir.file("shared") +
           ", which is a shared sticky folder and the folder below it belongs to another user"},
  };
  {
    ServiceProcess service(install, dir.file("state"));
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.waitForOutput("running on", 30000)) << service.output();
    auto console = test::OpenHelloedConsole();
    ASSERT_TRUE(console);
    const std::string ini = ReadFile(install + "/manager.ini").value_or("");
    for (const auto& c : cases) {
      EXPECT_EQ(ReplyCode(*console, kLinkCmdHistoryReport, test::HistorySettings(c.folder)), 44)
          << c.folder;
      EXPECT_NE(eventLog().find("History folder " + c.folder + " refused: it " + c.why),
                std::string::npos)
          << c.folder << "\n"
          << eventLog();
      // A backup folder still to be made below one of them: the same rule.
      const std::string backup = c.folder + "/upslog";
      const std::array<std::string, 3> asked = {backup, install + "/Backup/oplog/",
                                                install + "/Backup/histval/"};
      EXPECT_EQ(ReplyCode(*console, kLinkCmdUserDatabase, Cat({1}, DatabaseSettings(asked))), 24)
          << c.folder;
      EXPECT_EQ(ReplyCode(*console, kLinkCmdUserDatabase,
                          Cat({4}, Cat(DatabaseSettings(asked), test::SessionUserRecord("", "")))),
                24)
          << c.folder;
      EXPECT_NE(eventLog().find("Backup folder " + backup + " refused: it " + c.why),
                std::string::npos)
          << c.folder;
    }
    EXPECT_EQ(ReadFile(install + "/manager.ini").value_or(""), ini);
    console->close();
    EXPECT_EQ(service.stop(SIGTERM), 0);
  }
  // Stored in manager.ini: not used, said once, and nothing written there.
  for (const auto& c : cases) {
    ASSERT_TRUE(
        WriteFileAtomic(install + "/manager.ini", "[History]\r\nDirectory=" + c.folder + "\r\n"));
    ServiceProcess service(install, dir.file("state"));
    ASSERT_TRUE(service.start());
    const std::string said = "The folder " + c.folder + " is not used: it " + c.why;
    EXPECT_TRUE(service.waitForOutput(said, 30000)) << service.output();
    ASSERT_TRUE(service.waitForOutput("running on", 30000)) << service.output();
    auto console = test::OpenHelloedConsole();
    ASSERT_TRUE(console);
    console->request(kLinkCmdEventLog, test::EventRecord(3, "while refused"));
    console->close();
    EXPECT_EQ(service.stop(SIGTERM), 0);
    const std::string out = service.output();
    EXPECT_EQ(out.find(said), out.rfind(said)) << out;
    EXPECT_EQ(Entries(c.folder), std::vector<std::string>{}) << c.folder;
  }
}

// In a shared sticky history folder another user makes the map's folder (and
// an event log in it) before the service does; or an event log of another
// user lies in the service's own map folder. Neither is written to nor
// served, and the refusal is said.
TEST_F(FolderTrust, AMapFolderOrEventLogAnotherUserMadeFirstIsNeitherWrittenNorServed) {
  const std::string first = dir.file("first"), second = dir.file("second");
  for (const std::string& shared : {first, second}) {
    ASSERT_TRUE(MakeDirs(shared));
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  }
  ASSERT_TRUE(
      AsNobody("mkdir " + first + "/Untitled && printf forged > " + first + "/Untitled/Event.log"));
  ASSERT_TRUE(MakeDirs(second + "/Untitled"));
  ASSERT_TRUE(AsNobody("printf forged > " + second + "/Event.log.theirs"));
  ASSERT_EQ(
      rename((second + "/Event.log.theirs").c_str(), (second + "/Untitled/Event.log").c_str()), 0);
  ServiceProcess service(install, dir.file("state"));
  ASSERT_TRUE(service.start());
  ASSERT_TRUE(service.waitForOutput("running on", 30000)) << service.output();
  auto console = test::OpenHelloedConsole();
  ASSERT_TRUE(console);
  const struct {
    std::string history;
    std::string refused;  // the path the refusal names
  } cases[] = {
      {first, first + "/Untitled"},
      {second, second + "/Untitled/Event.log"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplyCode(*console, kLinkCmdHistoryReport, test::HistorySettings(c.history)), 43)
        << c.history;
    console->request(kLinkCmdEventLog, test::EventRecord(4, "written by the service"));
    EXPECT_EQ(ReplyCode(*console, kLinkCmdEventLog, test::DataRootChunk("Untitled\\Event.log", 100)), 22)
        << c.history;
    EXPECT_TRUE(service.waitForOutput(
        "Folder or file refused: " + c.refused + " belongs to another user", 30000))
        << service.output();
    EXPECT_EQ(ReadFile(c.history + "/Untitled/Event.log"), "forged") << c.history;
  }
  console->close();
  EXPECT_EQ(service.stop(SIGTERM), 0);
  EXPECT_EQ(Entries(first),
            std::vector<std::string>({first + "/Untitled", first + "/Untitled/Event.log"}));
}

}  // namespace
}  // namespace lark
