// The password, login and logout dialogs on a link whose replies the test
// feeds: what each sends byte for byte, the checks made before sending, the
// login answers taken or refused, and the logout's bar.
#include "console/dialogs/accounts/account_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QLineEdit>
#include <QProgressBar>

#include "common/password.h"
#include "tests/console/dialogs/dialog_fixture.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// Each MSG key in these dialog sections is given its own name as text, so a caption such as "Login
// - MSG1" names the message the dialog chose, and every message box is recorded before being
// answered IDOK.
struct Fixture : test::DialogFixture {
  Fixture() {
    RegisterAccountDialogs(env);
    for (const char* section : {"Dialog-ControlPasswprd", "Dialog-DatabasePassword", "Dialog-LoginControl",
                                "Dialog-LogoutDatabase"})
      for (const char* key : {"MSG1", "MSG2", "MSG3"}) setText(section, key, key);
    // Message boxes M_3, M_28 and M_29 show their own key as text, so `boxes` holds the keys in
    // the order they were shown.
    for (int n : {3, 28, 29}) setText("MessageBox", "M_" + std::to_string(n), "M_" + std::to_string(n));
    ctx.messageBox = [this](QWidget*, const std::string&, const std::string& text, unsigned) {
      boxes.push_back(text);
      return int(IDOK);
    };
    // The stored control password that Password Setup and the control gate compare against; the
    // case must match, so "secret" is refused.
    ctx.settings.service.controlPassword = "Secret";
  }
  // The dialog's request as the service gets it (operation records before
  // it dropped): command, sub-command and payload.
  std::vector<uint8_t> request() {
    // Drops heads of queue 3 until one matches the link's pending sequence, and returns that
    // record's data without dropping it; an empty result means the dialog sent nothing.
    while (auto head = link.queues().peek(3)) {
      // A requestId of 0 never matches, so a link that has sent nothing yields an empty vector
      // even when the pending sequence is 0.
      if (head->requestId == link.pending().sequence && head->requestId != 0) return head->data;
      link.queues().dropHead(3);
    }
    return {};
  }
  // `data` (code first) as the reply of the dialog's request, taken on its next tick.
  void answer(DialogBase& d, uint8_t command, std::vector<uint8_t> data) {
    // Drops the records queued ahead of the pending request first, then places the reply and runs
    // one tick of the dialog, as its timer would.
    request();
    reply(command, std::move(data));
    OnReplyTimer(d);
  }
  // The control must be a QLineEdit, because the cast is not checked.
  void type(DialogBase& d, int id, const std::string& text) {
    static_cast<QLineEdit*>(d.Control(id))->setText(QString::fromStdString(text));
  }
  std::vector<std::string> boxes;
};

std::string Caption(const QWidget& d) { return d.windowTitle().toStdString(); }
// Bytes 4 and 5 of a frame carry the command and sub-command, and the payload starts at byte 6; a
// frame of six bytes or fewer has an empty payload.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& frame) {
  return frame.size() > 6 ? std::vector<uint8_t>(frame.begin() + 6, frame.end()) : std::vector<uint8_t>{};
}

// Each case shows one box and sends nothing, or passes both checks and sends; for example "secret"
// against the stored "Secret" stops at M_28.
TEST(PasswordSetupDialog, ChecksThenSendsTheFieldAndKeepsWhatWasSent) {
  struct Case {
    const char* what;
    const char* old;
    const char* again;
    const char* box;  // shown instead of sending
  } cases[] = {
      {"wrong old", "secret", "New1", "M_28"},
      {"repetition differs", "Secret", "New2", "M_29"},
      {"sent", "Secret", "New1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    PasswordSetupDialog d(f.env, nullptr);
    // 1096 is the old password, 1097 the new one and 1098 its repetition, as the case fields show.
    f.type(d, 1096, c.old);
    f.type(d, 1097, "New1");
    f.type(d, 1098, c.again);
    d.Ok();
    if (c.box) {
      EXPECT_EQ(f.boxes, std::vector<std::string>{c.box});
      EXPECT_TRUE(f.request().empty());
      continue;
    }
    const std::vector<uint8_t> frame = f.request();
    ASSERT_GE(frame.size(), 6u);
    EXPECT_EQ(frame[4], kLinkCmdControlPassword);
    EXPECT_EQ(frame[5], 2);
    const auto field = ControlPasswordField("New1");
    EXPECT_EQ(Payload(frame), std::vector<uint8_t>(field.begin(), field.end()));
    // The OK button stays disabled until the reply arrives.
    EXPECT_FALSE(d.Control(1)->isEnabled());
    // The edit changes while waiting: the reply stores what was sent.
    f.type(d, 1097, "Other");
    // With reply code 47 the password is taken: the dialog stores "New1", the value sent, not the
    // later "Other", shows MSG3 and closes.
    f.answer(d, kLinkCmdControlPassword, {47});
    EXPECT_EQ(f.ctx.settings.service.controlPassword, "New1");
    EXPECT_EQ(Caption(d), "Password Setup - MSG3");
    EXPECT_TRUE(d.closing());
  }
}

// The new password and its repetition are both left empty, so they match and the request is sent;
// reply code 48 shows MSG1, gives OK back, keeps the dialog open and leaves "Secret" stored.
TEST(PasswordSetupDialog, RefusalGivesTheButtonsBack) {
  Fixture f;
  PasswordSetupDialog d(f.env, nullptr);
  f.type(d, 1096, "Secret");
  d.Ok();
  f.answer(d, kLinkCmdControlPassword, {48});
  EXPECT_EQ(Caption(d), "Password Setup - MSG1");
  EXPECT_TRUE(d.Control(1)->isEnabled());
  EXPECT_FALSE(d.closing());
  EXPECT_EQ(f.ctx.settings.service.controlPassword, "Secret");
}

// The gate has no account edit (1026) and sends nothing, because the comparison is local; only an
// exact match gives result 1, and a trailing space or a change of case gives 0.
TEST(ControlGate, ComparesWithTheStoredPasswordKeepingCase) {
  struct Case {
    const char* typed;
    int result;
  } cases[] = {{"Secret", 1}, {"secret", 0}, {"", 0}, {"Secret ", 0}};
  for (const Case& c : cases) {
    Fixture f;
    LoginDialog d(f.env, kControlGateResource, nullptr);
    EXPECT_EQ(d.Control(1026), nullptr);
    f.type(d, 1610, c.typed);
    d.Ok();
    EXPECT_EQ(d.result(), c.result) << c.typed;
    EXPECT_TRUE(f.request().empty());
  }
}

// A 33-character account is typed; only its first 31 characters are sent. The password is encoded
// with its terminating NUL, so the string is 9 bytes for "kellomar".
TEST(LoginDialog, SendsTheAccountAndThePasswordWithItsTerminatorEncoded) {
  Fixture f;
  f.ctx.settings.accountsInUse = true;
  LoginDialog d(f.env, kLoginResource, nullptr);
  const std::string account(31, 'a');
  f.type(d, 1026, account + "bc");
  f.type(d, 1610, "kellomar");
  d.Ok();
  const std::vector<uint8_t> frame = f.request();
  // The frame is six header bytes plus one login record, with sub-command 7.
  ASSERT_EQ(frame.size(), 6u + kLoginRecordSize);
  EXPECT_EQ(frame[5], 7);
  const LoginRecord sent = GetLoginRecord(Payload(frame), 0);
  EXPECT_EQ(sent.account, account);  // 31 characters, as accounts are created
  EXPECT_EQ(sent.password, EncodePassword(std::string("kellomar\0", 9)));
}

TEST(LoginDialog, TakesOnlyAWholeAnswerWithAnAccountsLevel) {
  // Builds a reply of the code, sub-command 7 and a login record image with `cut` bytes taken off
  // its end; for example, cut 1 makes the reply one byte short.
  auto answer = [](uint8_t code, uint8_t level, size_t cut) {
    LoginRecord r{1, 2, "admin", "", level};
    const auto img = LoginRecordImage(r);
    // Sized first: g++ 12 at -O3 misreads an insert after the two bytes.
    std::vector<uint8_t> data(2 + img.size() - cut);
    data[0] = code;
    data[1] = 7;
    std::copy(img.begin(), img.end() - static_cast<long>(cut), data.begin() + 2);
    return data;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    bool taken;
  } cases[] = {
      {"supervisor", answer(23, 1, 0), true},
      {"viewer", answer(23, 3, 0), true},
      {"short by a byte", answer(23, 1, 1), false},
      {"level 0", answer(23, 0, 0), false},
      {"level 4", answer(23, 4, 0), false},
      {"refused", answer(24, 1, 0), false},
  };
  // The answer is taken only with code 23, a whole record and a level from 1 to 3. Level 0, level
  // 4, a short record or code 24 each leave the caption at MSG1 and OK enabled.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.ctx.settings.accountsInUse = true;
    // Level 2 is set first, so a refused answer is seen to leave it unchanged.
    f.link.session().userLevel = 2;
    LoginDialog d(f.env, kLoginResource, nullptr);
    f.type(d, 1026, "admin");
    d.Ok();
    f.answer(d, kLinkCmdUserDatabase, c.data);
    if (c.taken) {
      EXPECT_EQ(d.result(), 1);
      // The level in the reply sits at 2 + kLoginOffLevel, past the code and sub-command bytes;
      // the viewer case stores 3.
      EXPECT_EQ(f.link.session().userLevel, c.data[2 + kLoginOffLevel]);
    } else {
      EXPECT_EQ(Caption(d), "Login - MSG1");
      EXPECT_TRUE(d.Control(1)->isEnabled());
      EXPECT_EQ(f.link.session().userLevel, 2);
    }
  }
}

// Sub-command 11 is sent only when accounts are in use and the database state is 2. The account
// comes from the session's user name, and the password is encoded with its NUL.
TEST(PasswordChangeDialog, SendsOnlyForALoggedInAccountOnAConnectedDatabase) {
  struct Case {
    bool accounts;
    uint8_t state;
    bool sent;
  } cases[] = {{true, 2, true}, {false, 2, false}, {true, 1, false}};
  for (const Case& c : cases) {
    Fixture f;
    f.ctx.settings.accountsInUse = c.accounts;
    f.link.session().databaseState = c.state;
    f.link.session().userName = "alice";
    PasswordChangeDialog d(f.env, nullptr);
    f.type(d, 1097, "pw2");
    f.type(d, 1098, "pw2");
    d.Ok();
    const std::vector<uint8_t> frame = f.request();
    if (!c.sent) {
      EXPECT_TRUE(frame.empty());
      EXPECT_EQ(Caption(d), "Password Change - MSG1");
      continue;
    }
    ASSERT_EQ(frame.size(), 6u + kLoginRecordSize);
    EXPECT_EQ(frame[5], 11);
    const LoginRecord sent = GetLoginRecord(Payload(frame), 0);
    EXPECT_EQ(sent.account, "alice");
    EXPECT_EQ(sent.password, EncodePassword(std::string("pw2\0", 4)));
    f.answer(d, kLinkCmdUserDatabase, {23, 11});
    EXPECT_EQ(d.result(), 1);
  }
}

// Init sends sub-command 8 with no payload. One tick moves the bar to 16 and seven ticks to 100.
// The reply {23, 8} sets result 1 and drops the level to 0, while the access switch stays at 1.
TEST(LogoutDialog, BarMovesEachTickAndTheLevelDropsOnTheAnswer) {
  Fixture f;
  f.link.session().userLevel = 1;
  f.link.session().accessSwitch = 1;
  LogoutDialog d(f.env, nullptr);
  d.Init();
  const std::vector<uint8_t> frame = f.request();
  ASSERT_EQ(frame.size(), 6u);
  EXPECT_EQ(frame[5], 8);
  auto* bar = static_cast<QProgressBar*>(d.Control(kProgressControl));
  OnReplyTimer(d);
  EXPECT_EQ(bar->value(), 16);
  for (int i = 0; i < 6; ++i) OnReplyTimer(d);
  EXPECT_EQ(bar->value(), 100);
  f.answer(d, kLinkCmdUserDatabase, {23, 8});
  EXPECT_EQ(d.result(), 1);
  EXPECT_EQ(f.link.session().userLevel, 0);
  EXPECT_EQ(f.link.session().accessSwitch, 1);
}

}  // namespace
}  // namespace lark
