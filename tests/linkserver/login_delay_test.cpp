// Wrong console logins slowed: the link server on a fake clock, so a held
// answer is seen held until the clock passes its delay, and seen going out
// on the pass that ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/event_log.h"
#include "linkserver/link_database.h"
#include "linkserver/link_server.h"
#include "linkserver/login_throttle.h"
#include "platform/paths.h"
#include "tests/support/link_test_client.h"
#include "tests/support/netns.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

using test::LinkRequestFrame;
using test::LinkServerHarness;
using test::LinkTestClient;
using V = std::vector<uint8_t>;

// A connected database with one account, "admin" / "right"; answers come
// back on the loop a pass later, as the real database thread's do.
class OneAccountDatabase final : public LinkDatabase {
 public:
  explicit OneAccountDatabase(EventLoop& loop) : loop_(loop) {}
  bool enabled() const override { return true; }
  uint8_t linkState() const override { return 2; }
  bool accountsGuarded() const override { return true; }
  void askReconnect() override {}
  void disconnect() override {}
  void setOperatorAccount(const std::string&) override {}
  void refillTreeMap() override {}
  void run(LinkDbRequest q, std::function<void(LinkDbAnswer)> done) override {
    LinkDbAnswer a;
    a.ok = q.work == LinkDbWork::kCheckLogin && q.account == "admin" && q.password == "right";
    a.level = a.ok ? 1 : -1;
    loop_.post([done, a] { done(a); });
  }

 private:
  EventLoop& loop_;
};

// 12/7 with a SessionUserRecord.
V LoginData(const std::string& account, const std::string& password) {
  V data{7};
  const V record = test::SessionUserRecord(account, password);
  data.insert(data.end(), record.begin(), record.end());
  return data;
}

uint8_t CodeOf(const std::optional<V>& reply) {
  return reply && reply->size() > 5 ? (*reply)[5] : 0;
}

class LoginDelay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
    h = std::make_unique<LinkServerHarness>();
    ASSERT_TRUE(h->started);
    db = std::make_unique<OneAccountDatabase>(h->loop);
    h->run([&] {
      eventLog.setPath(dir.path(), "");
      h->services.clock = &h->clock;
      h->services.eventLog = &eventLog;
      h->services.database = db.get();
    });
    a = std::make_unique<LinkTestClient>(8900);
    b = std::make_unique<LinkTestClient>(8900);
    ASSERT_TRUE(a->connected() && b->connected());
    ASSERT_TRUE(a->request(kLinkCmdHello) && b->request(kLinkCmdHello));
  }

  // Console a's login answer is back from the database and held.
  bool held() {
    return h->waitFor([&] { return static_cast<bool>(h->server->console(0).heldFill); });
  }

  size_t refusedLines() {
    const std::string log = ReadFile(dir.file("Event.log")).value_or("");
    size_t n = 0;
    for (size_t at = log.find("Console login refused"); at != std::string::npos;
         at = log.find("Console login refused", at + 1))
      ++n;
    return n;
  }

  test::TempDir dir;
  FakeClock logClock;  // the lines' time stamps only
  EventLog eventLog{logClock, {}};
  std::unique_ptr<LinkServerHarness> h;
  std::unique_ptr<OneAccountDatabase> db;
  std::unique_ptr<LinkTestClient> a, b;
};

TEST_F(LoginDelay, WrongLoginsPastFiveAreHeldDoublingAndTheRightOneResetsThem) {
  constexpr uint8_t kOk = 23, kRefused = 24;
  // Five wrong logins are answered at once: the clock does not move.
  for (int i = 0; i < LoginThrottle::kFreeFailures; ++i)
    EXPECT_EQ(CodeOf(a->request(kLinkCmdUserDatabase, LoginData("admin", "guess"))), kRefused) << i;
  EXPECT_EQ(refusedLines(), 1u);
  // A minute on, the address may have its next line.
  h->advanceAndTick(60000);
  const struct {
    const char* password;
    uint32_t delayMs;
    uint8_t code;
  } steps[] = {{"guess", 1000, kRefused}, {"right", 2000, kOk}};
  for (const auto& step : steps) {
    ASSERT_TRUE(a->send(LinkRequestFrame(kLinkCmdUserDatabase, LoginData("admin", step.password))));
    ASSERT_TRUE(held()) << step.password;
    // Only that answer waits: another console is served meanwhile.
    EXPECT_EQ(CodeOf(b->request(kLinkCmdUserDatabase, {2})), kOk);
    h->advanceAndTick(step.delayMs - 1);
    EXPECT_TRUE(a->quietFor(0)) << step.password << " went out before its delay";
    h->advanceAndTick(1);
    EXPECT_EQ(CodeOf(a->readFrame()), step.code) << step.password;
  }
  // The right password cleared the count: a wrong one is answered at once.
  EXPECT_EQ(CodeOf(a->request(kLinkCmdUserDatabase, LoginData("admin", "guess"))), kRefused);
  const std::string log = ReadFile(dir.file("Event.log")).value_or("");
  EXPECT_EQ(refusedLines(), 2u) << log;
  EXPECT_NE(log.find("from 127.0.0.1 for the account \"admin\": 6 wrong logins in a row"),
            std::string::npos)
      << log;
}

// Guesses spread over many addresses still count against the account, in
// the form a database would match it; a right password or an hour clears it.
TEST(LoginThrottleCounts, ByAddressAndByAccount) {
  LoginThrottle t;
  constexpr uint32_t kNow = 5000, kFirst = 0x0A000001, kOther = 0x0A0000FF;
  for (uint32_t i = 0; i < LoginThrottle::kFreeFailures; ++i) {
    EXPECT_EQ(t.delayMs(kFirst + i, "admin", kNow), 0u) << i;
    t.failed(kFirst + i, "admin", kNow);
  }
  const struct {
    uint32_t address;
    const char* account;
    uint32_t delayMs;
    const char* what;
  } cases[] = {
      {kOther, "admin", 1000, "the account from an address with no failure"},
      {kOther, "ADMIN  ", 1000, "the account as a database may match it"},
      {kFirst, "op", 0, "another account from an address with one failure"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.delayMs(c.address, c.account, kNow), c.delayMs) << c.what;
  for (int i = 0; i < 11; ++i) t.failed(kOther, "admin", kNow);
  EXPECT_EQ(t.delayMs(kFirst, "admin", kNow), LoginThrottle::kMaxDelayMs);
  EXPECT_EQ(t.delayMs(kOther, "op", kNow), LoginThrottle::kMaxDelayMs) << "the address's count";
  EXPECT_EQ(t.delayMs(kFirst, "admin", kNow + LoginThrottle::kForgetMs), 0u);
  t.succeeded(kOther, "Admin");
  EXPECT_EQ(t.delayMs(kOther, "admin", kNow), 0u);
}

}  // namespace
}  // namespace lark
