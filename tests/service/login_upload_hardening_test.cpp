// End-to-end runs of the built Larkcore against consoles that guess
// passwords, use the database window to turn accounts off, race each
// other's picture uploads, or read what an earlier user left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/password.h"
#include "linkserver/link_frame.h"
#include "platform/paths.h"
#include "tests/support/link_test_client.h"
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

constexpr uint8_t kDbOk = 23, kDbRefused = 24;
constexpr uint8_t kUploadOk = 63, kUploadRefused = 64;

V Cat(V a, const V& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

uint8_t CodeOf(const std::optional<V>& reply) {
  return reply && reply->size() > 5 ? (*reply)[5] : 0;
}

uint8_t ReplyCode(test::LinkTestClient& console, uint8_t command, const V& data) {
  return CodeOf(console.request(command, data));
}

V Login(const std::string& account, const std::string& password) {
  return Cat({7}, test::SessionUserRecord(account, password));
}

// A DatabaseSettingsRecord: the switch, the source, and the three backup
// rows (months, delete, folder) of the event log, the operation log and the history.
V DatabaseSettings(uint8_t enabled, const std::string& source, uint8_t months,
                   const std::array<std::string, 3>& backupDirs) {
  V v(906, 0);
  v[0] = enabled;
  std::copy(source.begin(), source.end(), v.begin() + 1);
  for (size_t i = 0; i < 3; ++i) {
    v[132 + i * 258] = months;
    v[133 + i * 258] = 1;
    std::copy(backupDirs[i].begin(), backupDirs[i].end(), v.begin() + 134 + i * 258);
  }
  return v;
}

// 32: one chunk of a picture at `offset` (0 starts the file anew), its bytes `fill`.
V PictureChunk(const std::string& name, uint32_t offset, size_t size, uint8_t fill) {
  V v(264 + size, fill);
  putU32(Bytes(v), 0, offset);
  putU32(Bytes(v), 4, static_cast<uint32_t>(size));
  std::fill(v.begin() + 8, v.begin() + 264, 0);
  std::copy(name.begin(), name.end(), v.begin() + 8);
  return v;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LoginUploadHardening : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here";
    ASSERT_TRUE(MakeDirs(install));
    std::filesystem::copy(test::SourcePath("data/English"), install + "/English",
                          std::filesystem::copy_options::recursive);
  }

  bool start(ServiceProcess& service) {
    return service.start() && service.waitForOutput("running on", 30000);
  }
  // Waits until the database's link state (12/2) is `state`.
  static bool DatabaseState(test::LinkTestClient& console, uint8_t state) {
    return Eventually(
        [&] {
          auto r = console.request(kLinkCmdUserDatabase, {2});
          return r && r->size() > 8 && (*r)[8] == state;
        },
        30000);
  }
  std::string eventLog() const { return ReadFile(install + "/Untitled/Event.log").value_or(""); }

  TempDir dir;
  const std::string install = dir.file("install");
};

// Six wrong passwords for the supervisor, then the right one: the seventh
// answer is held while another console is served, then lets the
// supervisor in; the failures are one Event.log line naming the account.
TEST_F(LoginUploadHardening, WrongLoginsAreSlowedAndTold) {
  ASSERT_TRUE(WriteFileAtomic(install + "/manager.ini", "[Database]\r\nEnable=Yes\r\n"));
  ServiceProcess service(install, dir.file("state"));
  ASSERT_TRUE(start(service)) << service.output();
  auto guesser = test::OpenHelloedConsole(), other = test::OpenHelloedConsole();
  ASSERT_TRUE(guesser && other);
  ASSERT_TRUE(DatabaseState(*other, 2));
  ASSERT_EQ(ReplyCode(*other, kLinkCmdUserDatabase, {9}), kDbOk)
      << "the schema makes the supervisor";
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(ReplyCode(*guesser, kLinkCmdUserDatabase, Login("admin", "guess")), kDbRefused) << i;
  ASSERT_TRUE(guesser->send(
      test::LinkRequestFrame(kLinkCmdUserDatabase, Login("admin", EncodePassword("kellomar")))));
  // The seventh answer waits two seconds; a console asking after it is
  // answered first.
  EXPECT_EQ(ReplyCode(*other, kLinkCmdUserDatabase, {2}), kDbOk);
  EXPECT_TRUE(guesser->quietFor(0)) << "the seventh answer was not held";
  auto reply = guesser->readFrame(30000);  // a guard: the answer comes on the pass after 2 s
  ASSERT_TRUE(reply);
  EXPECT_EQ(CodeOf(reply), kDbOk);
  EXPECT_EQ(reply->back(), 1) << "logged in as the supervisor";
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.output();
  const std::string log = eventLog();
  EXPECT_EQ(Count(log, "Console login refused"), 1u) << log;
  EXPECT_NE(log.find("Console login refused from 127.0.0.1 for the account \"admin\": 1 wrong"),
            std::string::npos)
      << log;
}

// The database never connected, so nobody can log in: a console may mend
// the source, but the switch and the backup rows keep what is stored, and
// the change is logged with its address.
TEST_F(LoginUploadHardening, TheDatabaseWindowOnlyMends) {
  const std::array<std::string, 3> kept = {install + "/Backup/upslog/", install + "/Backup/oplog/",
                                           install + "/Backup/histval/"};
  const std::array<std::string, 3> moved = {dir.file("m/ups"), dir.file("m/op"), dir.file("m/h")};
  ASSERT_TRUE(WriteFileAtomic(install + "/manager.ini",
                              "[Database]\r\nEnable=Yes\r\nODBC.Source=NoSuchSource\r\n"));
  ServiceProcess service(install, dir.file("state"));
  ASSERT_TRUE(start(service)) << service.output();
  auto guest = test::OpenHelloedConsole();
  ASSERT_TRUE(guest);
  ASSERT_TRUE(DatabaseState(*guest, 1));
  auto stored = [&] {
    auto r = guest->request(kLinkCmdUserDatabase, {0});
    return r && r->size() >= 7 + 906 ? V(r->begin() + 7, r->begin() + 7 + 906) : V{};
  };
  const V before = stored();
  ASSERT_EQ(before.size(), 906u);
  ASSERT_EQ(before[0], 1);
  const struct {
    const char* what;
    V request;
    const char* source;
  } cases[] = {
      {"12/1", Cat({1}, DatabaseSettings(0, "MendedOne", 9, moved)), "MendedOne"},
      {"12/4",
       Cat({4}, Cat(DatabaseSettings(0, "MendedTwo", 9, moved), test::SessionUserRecord("", ""))),
       "MendedTwo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplyCode(*guest, kLinkCmdUserDatabase, c.request), kDbOk) << c.what;
    EXPECT_EQ(ReplyCode(*guest, kLinkCmdUserDatabase, {6}), kDbOk) << c.what;
    const V after = stored();
    ASSERT_EQ(after.size(), 906u) << c.what;
    EXPECT_EQ(after[0], 1) << c.what << ": the switch was turned off";
    EXPECT_TRUE(std::equal(after.begin() + 132, after.end(), before.begin() + 132))
        << c.what << ": the backup rows changed";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data()) + 1), c.source) << c.what;
    const std::string ini = ReadFile(install + "/manager.ini").value_or("");
    EXPECT_NE(ini.find("Enable=Yes"), std::string::npos) << c.what << "\n" << ini;
    EXPECT_NE(ini.find(std::string("ODBC.Source=") + c.source), std::string::npos) << ini;
    EXPECT_EQ(ini.find(dir.file("m")), std::string::npos) << ini;
  }
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.output();
  const std::string log = eventLog();
  EXPECT_EQ(Count(log, "Database settings changed by the console at 127.0.0.1"), 2u) << log;
  EXPECT_EQ(Count(log, "Database settings applied by the console at 127.0.0.1"), 2u) << log;
}

// A supervisor's account list is not readable after the logout.
TEST_F(LoginUploadHardening, LogoutDropsTheSessionsResultPages) {
  ASSERT_TRUE(WriteFileAtomic(install + "/manager.ini", "[Database]\r\nEnable=Yes\r\n"));
  ServiceProcess service(install, dir.file("state"));
  ASSERT_TRUE(start(service)) << service.output();
  auto leaving = test::OpenHelloedConsole(), staying = test::OpenHelloedConsole();
  ASSERT_TRUE(leaving && staying);
  ASSERT_TRUE(DatabaseState(*leaving, 2));
  ASSERT_EQ(ReplyCode(*leaving, kLinkCmdUserDatabase, {9}), kDbOk);
  const V login = Login("admin", EncodePassword("kellomar"));
  V firstPage(12, 0);
  putU32(Bytes(firstPage), 8, 100);
  for (test::LinkTestClient* c : {leaving.get(), staying.get()}) {
    ASSERT_EQ(ReplyCode(*c, kLinkCmdUserDatabase, login), kDbOk);
    ASSERT_EQ(ReplyCode(*c, kLinkCmdUserDatabase, {13, 0}), kDbOk);
    ASSERT_EQ(ReplyCode(*c, kLinkCmdUserDatabase, Cat({12}, firstPage)), kDbOk);
  }
  ASSERT_EQ(ReplyCode(*leaving, kLinkCmdUserDatabase, {8}), kDbOk);
  EXPECT_EQ(ReplyCode(*leaving, kLinkCmdUserDatabase, Cat({12}, firstPage)), kDbRefused);
  EXPECT_EQ(ReplyCode(*staying, kLinkCmdUserDatabase, Cat({12}, firstPage)), kDbOk)
      << "another session's pages stay";
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.output();
}

// A part file belongs to the session that began it: a second session's
// upload of the same name is refused, never mixed in, and neither removes
// the other's part file. Names that would read as part files are refused.
TEST_F(LoginUploadHardening, UploadsOfOneNameStayApart) {
  const std::string images = install + "/Images", picture = images + "/p.png";
  const std::string part = picture + ".part";
  ASSERT_TRUE(MakeDirs(images));
  // Left two hours ago: a part file of ours, and names not of our making.
  const std::string stale = images + "/old.png.part";
  const std::string notOurs = images + "/keep.part.part";
  const timespec twoHoursAgo[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
  for (const std::string& f : {stale, notOurs}) {
    ASSERT_TRUE(WriteFileAtomic(f, "left"));
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), twoHoursAgo, 0), 0);
  }
  ServiceProcess service(install, dir.file("state"));
  ASSERT_TRUE(start(service)) << service.output();
  constexpr uint32_t kPiece = 32768;
  auto first = test::OpenHelloedConsole(), second = test::OpenHelloedConsole();
  ASSERT_TRUE(first && second);
  auto piece = [](test::LinkTestClient& c, uint32_t offset, uint32_t size, uint8_t fill) {
    return ReplyCode(c, kLinkCmdUploadFile, PictureChunk("p.png", offset, size, fill));
  };
  const struct {
    test::LinkTestClient* console;
    uint32_t offset, size;
    uint8_t fill, code;
    const char* what;
  } steps[] = {
      {first.get(), 0, kPiece, 'A', kUploadOk, "the first session begins"},
      {second.get(), 0, kPiece, 'B', kUploadRefused, "the second begins the same name"},
      {second.get(), kPiece, kPiece, 'B', kUploadRefused, "the second goes on where the first is"},
      {first.get(), kPiece, 100, 'A', kUploadOk, "the first ends"},
  };
  for (const auto& s : steps)
    EXPECT_EQ(piece(*s.console, s.offset, s.size, s.fill), s.code) << s.what;
  EXPECT_TRUE(ReadFile(picture) == std::string(kPiece + 100, 'A'))
      << "not the first session's picture alone";
  EXPECT_FALSE(FileExists(stale)) << "our part file left for an hour goes";
  EXPECT_TRUE(FileExists(notOurs)) << "a name not of our making stays";

  // The second session leaving takes nothing of the first's upload.
  ASSERT_EQ(piece(*first, 0, kPiece, 'C'), kUploadOk);
  ASSERT_EQ(piece(*second, 0, kPiece, 'D'), kUploadRefused);
  const size_t closed = Count(eventLog(), "disconnected");
  second->close();
  ASSERT_TRUE(Eventually([&] { return Count(eventLog(), "disconnected") > closed; }, 30000));
  EXPECT_TRUE(FileExists(part));
  ASSERT_EQ(piece(*first, kPiece, 0, 'C'), kUploadOk);
  EXPECT_TRUE(ReadFile(picture) == std::string(kPiece, 'C'))
      << "not the first session's picture alone";

  for (const char* name : {"x.part", "y.png.PART", "z.Part"}) {
    EXPECT_EQ(ReplyCode(*first, kLinkCmdUploadFile, PictureChunk(name, 0, 100, 'E')),
              kUploadRefused)
        << name;
    EXPECT_FALSE(FindNoCase(images, name).has_value()) << name;
  }
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.output();
}

}  // namespace
}  // namespace lark
