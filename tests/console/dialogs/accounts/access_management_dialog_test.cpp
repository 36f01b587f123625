// The Access Management dialog on a link whose replies the test feeds: the
// list in pieces with the supervisor left out, the records written, and
// the refusals made before anything is sent.
#include "console/dialogs/accounts/access_management_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "common/password.h"
#include "console/link/result_pages.h"
#include "console/lists/report_list.h"
#include "tests/console/dialogs/dialog_fixture.h"

namespace lark {
namespace LARK_FILE_LOCAL {

constexpr const char* kList =
    "admin\troot\txxxx\t1\t2026-12-01 10:00:00\tThe supervisor\n"
    "alice\tAlice\tyyyy\t2\t2026-12-02 10:00:00\tday shift\n"
    "bob\tBob\tzzzz\t3\t2026-12-03 10:00:00\t\n"
    "odd\tOdd\twwww\t9\t2026-12-04 10:00:00\tunknown level\n";

struct Fixture : test::DialogFixture {
  Fixture() {
    RegisterAccessManagementDialog(env);
    // Each dialog text is set to its own key, so captions such as "Access Management - MSG3" can
    // be compared by key.
    for (int n = 1; n <= 13; ++n) setText("Dialog-Access Management", "MSG" + std::to_string(n), "MSG" + std::to_string(n));
    // Every message box is recorded as "caption:text" and answered yes, so any confirmation the
    // dialog asks for goes ahead and the test can check which boxes appeared.
    ctx.messageBox = [this](QWidget*, const std::string& caption, const std::string& text, unsigned) {
      boxes.push_back(caption + ":" + text);
      return int(IDYES);
    };
    // Message box texts map to their bare numbers, so a box reads as, for example, "Account
    // Mngt:38".
    for (int n : {36, 37, 38, 39, 40, 41, 42, 43, 90, 93}) setText("MessageBox", "M_" + std::to_string(n), std::to_string(n));
  }
  // The dialog's request (operation records before it dropped).
  std::vector<uint8_t> request() {
    // Queue heads are dropped until one carries the pending request's id, and the nonzero check
    // keeps a zero id from ever matching. When nothing is pending the queue is emptied and an
    // empty vector comes back, which the refusal test uses to show nothing was sent. Operation
    // records queued before the request are lost, so call records() first.
    while (auto head = link.queues().peek(3)) {
      if (head->requestId == link.pending().sequence && head->requestId != 0) return head->data;
      link.queues().dropHead(3);
    }
    return {};
  }
  // The operation records queued so far, as (code, text).
  std::vector<std::pair<int, std::string>> records() {
    std::vector<std::pair<int, std::string>> out;
    while (auto head = link.queues().peek(3)) {
      // Only frames of at least 6 + 264 bytes with the event-log command at byte 4 count: the code
      // is read little-endian from bytes 10 and 11, and the text from byte 12, up to 256 bytes.
      if (head->data.size() >= 6 + 264 && head->data[4] == kLinkCmdEventLog)
        out.push_back({head->data[10] | head->data[11] << 8, strAt(head->data, 12, 256)});
      // The loop stops at the pending request without dropping it, so a later request() still
      // finds it.
      if (head->requestId == link.pending().sequence && head->requestId != 0) break;
      link.queues().dropHead(3);
    }
    return out;
  }
  void answer(DialogBase& d, std::vector<uint8_t> data) {
    // The pending request is drained first so the reply pairs with it; the timer then makes the
    // dialog read the reply.
    request();
    reply(kLinkCmdUserDatabase, std::move(data));
    OnReplyTimer(d);
  }
  // A list answer carrying `text` from `offset` of a result of `total` bytes.
  static std::vector<uint8_t> Piece(uint8_t sub, const std::string& text, uint32_t total, uint32_t offset) {
    // A piece is laid out as the first answer byte, the sub byte, the page header (total, offset,
    // count), then the text. For example, Piece(13, "alice", 5, 0) is 2 + kResultPageSize + 5
    // bytes long.
    std::vector<uint8_t> data{23, sub};
    data.resize(2 + kResultPageSize);
    PutResultPage(data, 2, {total, offset, static_cast<uint32_t>(text.size())});
    data.insert(data.end(), text.begin(), text.end());
    return data;
  }
  void listAnswered(AccessManagementDialog& d, const std::string& text = kList) {
    // The whole list arrives as one piece at offset 0, with the total equal to the text length.
    answer(d, Piece(13, text, static_cast<uint32_t>(text.size()), 0));
  }
  void type(DialogBase& d, int id, const std::string& text) {
    static_cast<QLineEdit*>(d.Control(id))->setText(QString::fromStdString(text));
  }
  std::vector<std::string> boxes;
};

std::string Caption(const QWidget& d) { return d.windowTitle().toStdString(); }

std::vector<std::string> Rows(const AccessManagementDialog& d) {
  std::vector<std::string> out;
  // Control 1122 is the account list; each row's six columns are joined with "|".
  const auto* list = static_cast<const ReportListView*>(d.Control(1122));
  for (int r = 0; r < list->listModel()->rowCount(); ++r) {
    std::string row;
    for (int c = 0; c < 6; ++c) {
      std::string cell;
      GetListItemText(list, r, c, &cell);
      row += (c ? "|" : "") + cell;
    }
    out.push_back(row);
  }
  return out;
}

TEST(AccessManagementDialog, ListsEveryAccountButTheSupervisorHidingPasswords) {
  Fixture f;
  AccessManagementDialog d(f.env, nullptr);
  d.Init();
  const std::vector<uint8_t> ask = f.request();
  ASSERT_EQ(ask.size(), 7u);  // 12/13 with an empty text
  // The first list request uses sub 13, followed by a single 0 byte.
  EXPECT_EQ(ask[5], 13);
  EXPECT_EQ(ask[6], 0);
  f.listAnswered(d);
  EXPECT_EQ(Caption(d), "Access Management - MSG3");
  // The admin row is left out, every password shows as asterisks, level 2 shows Operator, level 3
  // Viewer, and level 9 an empty cell.
  EXPECT_EQ(Rows(d), (std::vector<std::string>{
                         "alice|Alice|********|Operator|2026-12-02 10:00:00|day shift",
                         "bob|Bob|********|Viewer|2026-12-03 10:00:00|",
                         "odd|Odd|********||2026-12-04 10:00:00|unknown level"}));
  // Row 1 is bob, since the supervisor is not listed. Combo index 1 matches his level 3, as index
  // 0 is Operator (level 2) according to the Add test.
  d.ChooseRow(1);
  EXPECT_EQ(static_cast<QLineEdit*>(d.Control(1026))->text(), "bob");
  EXPECT_EQ(static_cast<QComboBox*>(d.Control(1100))->currentIndex(), 1);
}

TEST(AccessManagementDialog, ManyAccountsArriveInPiecesSupervisorAnywhere) {
  Fixture f;
  std::string text;
  // The supervisor row is put before user23, in the middle of a piece. Forty such rows pass 4000
  // bytes, so the list needs at least three pieces of 2000.
  for (int i = 0; i < 40; ++i) {
    if (i == 23) text += "admin\troot\txxxx\t1\t2026-12-01 10:00:00\tThe supervisor\n";
    text += "user" + std::to_string(i) + "\tA user with a long real name\tpppppppppppppppppppppppp\t2\t2026-12-05 11:12:13\t" +
            std::string(20, 'r') + "\n";
  }
  ASSERT_GT(text.size(), 4000u);
  AccessManagementDialog d(f.env, nullptr);
  d.Init();
  const uint32_t total = static_cast<uint32_t>(text.size());
  f.answer(d, Fixture::Piece(13, text.substr(0, 2000), total, 0));
  uint32_t offset = 2000;
  // Each follow-up request uses sub 12 and asks for 2000 bytes at the next offset. The offset
  // moves on by the real piece size, so the last, shorter piece ends the loop at exactly total.
  while (offset < total) {
    const std::vector<uint8_t> ask = f.request();
    ASSERT_EQ(ask.size(), 6u + kResultPageSize);
    EXPECT_EQ(ask[5], 12);
    EXPECT_EQ(GetResultPage(ask, 6), (ResultPage{total, offset, 2000}));
    const std::string piece = text.substr(offset, 2000);
    f.answer(d, Fixture::Piece(12, piece, total, offset));
    offset += static_cast<uint32_t>(piece.size());
  }
  EXPECT_EQ(Caption(d), "Access Management - MSG3");
  const std::vector<std::string> rows = Rows(d);
  ASSERT_EQ(rows.size(), 40u);
  // rfind with position 0 is a prefix test: no row may start with "admin".
  for (const std::string& r : rows) EXPECT_EQ(r.rfind("admin", 0), std::string::npos);
}

// A list as large as the service sends (5 MB) of the shortest rows: the
// list keeps its first 1000, the status line counts the rest.
TEST(AccessManagementDialog, AListOfMillionsOfShortRowsIsBoundedAndCounted) {
  Fixture f;
  std::string text;
  while (text.size() < kResultTextMax) text += "a\n";
  AccessManagementDialog d(f.env, nullptr);
  d.Init();
  const uint32_t total = static_cast<uint32_t>(text.size());
  for (uint32_t offset = 0; offset < total; offset += 2000)
    f.answer(d, Fixture::Piece(offset == 0 ? 13 : 12, text.substr(offset, 2000), total, offset));
  EXPECT_EQ(Caption(d), "Access Management - MSG3 (" + std::to_string(total / 2 - kAccountRowsMax) +
                            " more rows not shown)");
  EXPECT_EQ(Rows(d).size(), kAccountRowsMax);
  // The stored accounts are bounded too, not only the rows shown.
  EXPECT_EQ(d.accounts().size(), kAccountRowsMax);
}

TEST(AccessManagementDialog, BadOrShortListAnswersShowMsg1) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"shorter than its header", {23, 13, 1, 2, 3}},
      {"count past the frame", [] {
         // The page count stays 5, but dropping the last byte leaves only four text bytes in the
         // frame.
         auto d = Fixture::Piece(13, "alice", 5, 0);
         d.pop_back();
         return d;
       }()},
      {"total above 5 MB", Fixture::Piece(13, "a", 6 * 1024 * 1024, 0)},
      {"refused", {24, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    AccessManagementDialog d(f.env, nullptr);
    d.Init();
    f.answer(d, c.data);
    EXPECT_EQ(Caption(d), "Access Management - MSG1");
    EXPECT_TRUE(Rows(d).empty());
    // The dialog re-enables control 102 after a failed list; the Add test shows it disabled while
    // a reply is awaited.
    EXPECT_TRUE(d.Control(102)->isEnabled());
  }
}

TEST(AccessManagementDialog, AddSendsTheRecordThenLogsAndListsAgain) {
  Fixture f;
  AccessManagementDialog d(f.env, nullptr);
  d.Init();
  f.listAnswered(d);
  // The fields are the account (1026), real name (1049), password (1610) and the text stored as
  // the last record field (1050).
  f.type(d, 1026, "carol");
  f.type(d, 1049, "Carol C");
  f.type(d, 1610, "pw3");
  f.type(d, 1050, "night");
  d.Add();  // the type list starts on Operator
  const std::vector<uint8_t> frame = f.request();
  ASSERT_EQ(frame.size(), 6u + kAccountRecordSize);
  EXPECT_EQ(frame[5], 14);
  EXPECT_EQ(GetAccountRecord(frame, 6),
            (AccountRecord{"carol", "Carol C", EncodePassword(std::string("pw3\0", 4)), 2, "night"}));
  EXPECT_FALSE(d.Control(102)->isEnabled());
  // Editing the field after sending must not change what is logged: the record below still names
  // carol.
  f.type(d, 1026, "changed while waiting");
  // An accepted add shows box 38, logs code 67 with "(carol: 2)", then asks for the list again
  // with sub 13.
  f.answer(d, {23, 14});
  EXPECT_EQ(f.boxes, std::vector<std::string>{"Account Mngt:38"});
  // records() runs before request(), because request() would drop the records.
  const auto records = f.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back(), (std::pair<int, std::string>{67, "(carol: 2)"}));
  EXPECT_EQ(f.request()[5], 13);  // the list again
}

TEST(AccessManagementDialog, RefusalsBeforeSending) {
  struct Case {
    const char* what;
    const char* account;
    const char* realName;
    const char* password;
    bool remove;  // Delete instead of Add
    // Each case names the message box number expected; no request may follow.
    const char* box;
  } cases[] = {
      {"no account", "", "", "pw", false, "36"},
      {"no password", "dave", "", "", false, "37"},
      {"supervisor added over", "admin", "", "pw", false, "90"},
      {"supervisor deleted", "admin", "", "", true, "90"},
      {"tab in the real name", "dave", "Da\tve", "pw", false, "93"},
      {"line break in the account", "da\nve", "", "pw", false, "93"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    AccessManagementDialog d(f.env, nullptr);
    d.Init();
    f.listAnswered(d);
    f.type(d, 1026, c.account);
    f.type(d, 1049, c.realName);
    f.type(d, 1610, c.password);
    // Every case ends in exactly one box before anything is queued, whether it comes from Add or
    // Delete.
    c.remove ? d.Delete() : d.Add();
    EXPECT_EQ(f.boxes, std::vector<std::string>{std::string("Account Mngt:") + c.box});
    EXPECT_TRUE(f.request().empty());
  }
}

TEST(AccessManagementDialog, DeleteSendsTheWholeAccountName) {
  Fixture f;
  AccessManagementDialog d(f.env, nullptr);
  d.Init();
  f.listAnswered(d);
  f.type(d, 1026, "operator-north-01-xy");  // 20 characters
  d.Delete();
  const std::vector<uint8_t> frame = f.request();
  ASSERT_EQ(frame.size(), 6u + kAccountRecordSize);
  // A delete sends sub 16 with a full account record carrying the whole name.
  EXPECT_EQ(frame[5], 16);
  EXPECT_EQ(GetAccountRecord(frame, 6).account, "operator-north-01-xy");
  // A first byte of 24 is the refusal shape, as in the list cases: caption MSG10, box 41, and
  // control 1109 enabled again.
  f.answer(d, {24, 16});
  EXPECT_EQ(Caption(d), "Access Management - MSG10");
  EXPECT_EQ(f.boxes.back(), "Account Mngt:41");
  EXPECT_TRUE(d.Control(1109)->isEnabled());
}

}  // namespace
}  // namespace lark
