// The settings dialogs on a link whose replies the test feeds: the checks
// that refuse a send, what goes out and what the console keeps (only what
// the service confirmed, as it was sent), and the dialogs that close by
// themselves.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>

#include "console/dialogs/settings/alarm_manage_dialog.h"
#include "console/dialogs/session/connection_dialog.h"
#include "console/dialogs/settings/history_dialog.h"
#include "console/dialogs/settings/stop_all_dialog.h"
#include "console/dialogs/settings/trace_dialogs.h"
#include "console/link/request_payloads.h"
#include "tests/console/dialogs/dialog_fixture.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// Drives the connection, history, progress and alarm-management dialogs against a link whose
// replies the test writes, and calls their check functions directly. The fixture gives every
// dialog message its key as text, so a caption such as "Connection - MSG3" tells which message
// showed, and records each message-box text. sent() reads the request the dialog queued. answer()
// feeds a success or refusal for the pending command, then runs the reply timer so the dialog acts
// on it. The dialog tests check the payload, then that the console's settings change only after a
// success.
struct Fixture : test::DialogFixture {
  Fixture() {
    for (const char* section : {"Dialog-Connection", "Dialog-ParaManage", "Dialog-StopAll", "Dialog-SetSavePolling",
                                "Dialog-AlarmManage"})
      for (const char* key : {"MSG1", "MSG2", "MSG3", "MSG4", "MSG5", "MSG6"}) setText(section, key, key);
    // Each box text is recorded and every box is answered OK.
    ctx.messageBox = [this](QWidget*, const std::string&, const std::string& text, unsigned) {
      boxes.push_back(text);
      return int(IDOK);
    };
    // The MessageBox texts are their keys too, so tests compare box texts with keys.
    for (int n : {21, 22, 72, 73, 74, 75, 76, 77}) setText("MessageBox", "M_" + std::to_string(n), "M_" + std::to_string(n));
  }
  // The dialog's request as the link queued it: sub-command and payload.
  std::pair<uint8_t, std::vector<uint8_t>> sent() {
    // Heads of queue 3 that are not the pending request are dropped until the pending one is
    // found; request id 0 is never taken as a match.
    while (auto head = link.queues().peek(3)) {
      // Byte 5 of the queued data is the sub-command and the payload starts at byte 6.
      if (head->requestId == link.pending().sequence && head->requestId != 0)
        return {head->data[5], std::vector<uint8_t>(head->data.begin() + 6, head->data.end())};
      link.queues().dropHead(3);
    }
    // With no matching request queued, the result is sub-command 0 and an empty payload.
    return {0, {}};
  }
  void answer(DialogBase& d, uint8_t command, bool ok, std::vector<uint8_t> more = {}) {
    // The reply code leads the data: 2·command−1 for success and 2·command for refusal, so a
    // command of 21 gives 41 or 42.
    more.insert(more.begin(), static_cast<uint8_t>(ok ? 2 * command - 1 : 2 * command));
    answerPending(command, more);
    OnReplyTimer(d);
  }
  std::vector<std::string> boxes;
};

std::string Caption(const QWidget& d) { return d.windowTitle().toStdString(); }
void Type(DialogBase& d, int id, const char* text) { dynamic_cast<QLineEdit*>(d.Control(id))->setText(text); }

// ---- Connection ----

TEST(ConnectionDialog, ChecksRefuseInTheirOrder) {
  struct Case {
    std::array<std::string, 6> texts;  // SNMP poll, SNMP t/o, serial poll, serial t/o, GPRS poll, GPRS t/o
    size_t devices;
    int box;        // -1: accepted
    int32_t limit;  // the SNMP interval's limit named in the text
  };
  // SNMP and serial intervals start at 200 and GPRS at 5. With 30 devices the SNMP interval may
  // reach 2000 and with 60 reach 3000, while one more gives box 0 naming that limit. Box 21 marks
  // a bad interval and box 22 a bad time-out.
  const Case cases[] = {
      {{"200", "1", "200", "1", "5", "1"}, 0, -1, 0},
      {{"199", "1", "200", "1", "5", "1"}, 0, 21, 0},
      {{"200", "1", "199", "1", "5", "1"}, 0, 21, 0},
      {{"200", "1", "200", "1", "4", "1"}, 0, 21, 0},
      {{"2000", "1", "200", "1", "5", "1"}, 30, -1, 0},
      {{"2001", "1", "200", "1", "5", "1"}, 30, 0, 2000},
      {{"3000", "1", "200", "1", "5", "1"}, 60, -1, 0},
      {{"3001", "1", "200", "1", "5", "1"}, 60, 0, 3000},
      {{"abcd", "1", "200", "1", "5", "1"}, 0, 21, 0},
      {{"200", "0", "200", "1", "5", "1"}, 0, 22, 0},
      {{"200", "1", "200", "", "5", "1"}, 0, 22, 0},
      {{"200", "1", "200", "1", "5", "0"}, 0, 22, 0},
      // The intervals come before the time-outs.
      {{"200", "0", "100", "1", "5", "1"}, 0, 21, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0] + " " + c.texts[1] + " " + c.texts[2] + " devices " + std::to_string(c.devices));
    PollingImage out;
    // An empty result means accepted; otherwise it names the box to show and the SNMP limit for
    // its text.
    const auto refusal = CheckPolling(c.texts, c.devices, out);
    if (c.box < 0) {
      EXPECT_FALSE(refusal);
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->messageBox, c.box);
    EXPECT_EQ(refusal->snmpLimit, c.limit);
  }
}

TEST(ConnectionDialog, SendsTheSixValuesAndKeepsThemOnlyWhenConfirmed) {
  Fixture f;
  RegisterConnectionDialog(f.env);
  ConnectionDialog d(f.env, nullptr);
  d.Init();
  // The edits take four digits: a fifth is never typed in.
  auto* snmp = dynamic_cast<QLineEdit*>(d.Control(1010));
  EXPECT_EQ(snmp->maxLength(), 4);
  Type(d, 1010, "1500");
  // Edit 1358 is the GPRS interval, as the image read back shows.
  Type(d, 1358, "7");
  d.Ok();
  // Sub-command 1 carries the whole settings image of kSettingsImageSize bytes.
  const auto [sub, image] = f.sent();
  EXPECT_EQ(sub, 1);
  ASSERT_EQ(image.size(), kSettingsImageSize);
  EXPECT_EQ(GetPollingImage(image).snmpPolling, 1500);
  EXPECT_EQ(GetPollingImage(image).gprsPolling, 7);
  // Control 1 stays disabled while the request is out.
  EXPECT_FALSE(d.Control(1)->isEnabled());
  Type(d, 1010, "1800");  // typed while waiting: not what was sent
  f.answer(d, kLinkCmdSetPolling, false);
  EXPECT_EQ(Caption(d), "Connection - MSG1");
  // 1000 is the fixture's value, kept because the service refused.
  EXPECT_EQ(f.ctx.settings.service.snmpPolling, 1000);
  EXPECT_TRUE(d.Control(1)->isEnabled());
  Type(d, 1010, "1500");
  d.Ok();
  Type(d, 1010, "1800");
  // Confirmed, so the console keeps 1500 as sent, not the 1800 typed while waiting.
  f.answer(d, kLinkCmdSetPolling, true);
  EXPECT_EQ(Caption(d), "Connection - MSG3");
  EXPECT_EQ(f.ctx.settings.service.snmpPolling, 1500);
  EXPECT_EQ(f.ctx.settings.service.gprsPolling, 7);
  // The confirmed change shows its message for 1000 ms before closing.
  EXPECT_EQ(d.closingPauseMs(), 1000);
}

// ---- Historical Data Management ----

TEST(HistoryDialog, TypedValuesAreCheckedWhole) {
  struct Case {
    const char* period;
    const char* storage;
    int refusal;
  };
  // Storage 0 is accepted as no recording. A period that is zero, empty, has trailing letters or
  // is 2147483648, one past the 32-bit maximum, gets box 72; a storage that is not a whole number
  // gets 73.
  const Case cases[] = {
      {"120", "6", 0},        {"120", "0", 0},  // no recording
      {"0", "6", 72},         {"", "6", 72},         {"12a", "6", 72},
      {"2147483648", "6", 72}, {"120", "six", 73}, {"120", "", 73},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.period) + " / " + c.storage);
    // Refusal 0 means accepted; the same folder is passed to every case.
    EXPECT_EQ(CheckHistory(c.period, c.storage, "D:\\Hist").refusal, c.refusal);
  }
}

TEST(HistoryDialog, ReopeningShowsWhatTheServiceConfirmed) {
  Fixture f;
  RegisterHistoryDialog(f.env);
  {
    HistoryDialog d(f.env, nullptr);
    d.Init();
    Type(d, 1196, "120");
    Type(d, 15, "6");
    Type(d, 1498, "/srv/history");
    d.Ok();
    const auto [sub, image] = f.sent();
    EXPECT_EQ(sub, 1);
    // The image holds the period, the storage and the folder as typed.
    EXPECT_EQ(GetHistoryImage(image), (HistoryImage{120, 6, "/srv/history"}));
    f.answer(d, kLinkCmdHistoryReport, true);
    // Confirmed, so the dialog closes with result 1 and the console keeps the values, which the
    // reopened dialog shows.
    EXPECT_EQ(d.result(), 1);
  }
  HistoryDialog again(f.env, nullptr);
  again.Init();
  EXPECT_EQ(dynamic_cast<QLineEdit*>(again.Control(1196))->text(), "120");
  EXPECT_EQ(dynamic_cast<QLineEdit*>(again.Control(15))->text(), "6");
  EXPECT_EQ(dynamic_cast<QLineEdit*>(again.Control(1498))->text(), "/srv/history");
  // A refused folder changes nothing and gives the buttons back.
  Type(again, 1498, "/etc");
  again.Ok();
  // Refused, so the folder stays the confirmed one and control 2 is enabled again.
  f.answer(again, kLinkCmdHistoryReport, false);
  EXPECT_EQ(Caption(again), "Historical Data Management - MSG1");
  EXPECT_EQ(f.ctx.settings.service.historyDirectory, "/srv/history");
  EXPECT_TRUE(again.Control(2)->isEnabled());
}

// ---- Stop All, Save Serial, Save Network ----

TEST(ProgressDialogs, StopAllFillsItsBarAndClosesWhateverTheAnswer) {
  // Stop All closes on either answer, so both are run.
  for (bool ok : {true, false}) {
    Fixture f;
    RegisterStopAllDialog(f.env);
    StopAllDialog d(f.env, nullptr);
    d.Init();
    auto* bar = dynamic_cast<QProgressBar*>(d.Control(kProgressControl));
    // With no answer the bar grows a sixth per reply-timer tick: tick 1 shows 16, tick 6 shows 100
    // and tick 7 stays capped at 100.
    for (int tick = 1; tick <= 7; ++tick) {
      OnReplyTimer(d);
      EXPECT_EQ(bar->value(), std::min(100, tick * 100 / 6)) << tick;
    }
    f.answer(d, kLinkCmdStopAllAlarms, ok);
    EXPECT_EQ(Caption(d), ok ? "Stop All - MSG3" : "Stop All - MSG1");
    EXPECT_EQ(d.closingPauseMs(), 1000);
    EXPECT_TRUE(d.closing());
  }
}

TEST(ProgressDialogs, TraceFlagsFollowTheServicesAnswer) {
  Fixture f;
  RegisterTraceDialogs(f.env);
  // Save Network twice: the second stops what the first started.
  for (uint8_t want : {2, 3}) {
    SaveNetworkDialog d(f.env, nullptr);
    d.Init();
    // Save Network sends on Init, with no OK to press.
    EXPECT_EQ(f.sent().first, want);
    f.answer(d, kLinkCmdTrafficMonitor, true, {want, static_cast<uint8_t>(want == 2 ? 1 : 0)});
    EXPECT_EQ(f.ctx.commands.networkSaving, want == 2);
    EXPECT_TRUE(d.closing());
  }
  // Save Serial's answer (sub-command 4) leaves both flags.
  f.ctx.commands.networkSaving = true;
  SaveSerialDialog s(f.env, nullptr);
  s.Init();
  dynamic_cast<QComboBox*>(s.Control(10))->setCurrentIndex(1);
  s.Ok();
  const auto [sub, payload] = f.sent();
  EXPECT_EQ(sub, 4);
  EXPECT_EQ(DecodeTraceRequest(payload), (TraceRequest{1, 1, 5, 1}));
  f.answer(s, kLinkCmdTrafficMonitor, true, {4, 1});
  // Sub-command 4's answer sets neither flag, even with state 1 in it.
  EXPECT_FALSE(f.ctx.commands.serialSaving);
  EXPECT_TRUE(f.ctx.commands.networkSaving);
}

TEST(ProgressDialogs, SaveSerialPeriodIsAWholeNumberOrEmpty) {
  struct Case {
    const char* period;
    bool stop;
    std::optional<int32_t> minutes;
  };
  // Blank or spaces give 0, while trailing letters or a number past 32 bits are refused; "abc" is
  // accepted as 0 when stopping.
  const Case cases[] = {{"5", false, 5},   {"", false, 0},       {"  ", false, 0}, {"1x", false, std::nullopt},
                        {"99999999999", false, std::nullopt}, {"abc", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    const auto r = SerialTraceRequest(3, c.period, c.stop);
    ASSERT_EQ(r.has_value(), c.minutes.has_value());
    if (!r) continue;
    EXPECT_EQ(r->periodMinutes, *c.minutes);
    // start is 1 for a start and 0 for a stop, and the port is passed through.
    EXPECT_EQ(r->start, c.stop ? 0u : 1u);
    EXPECT_EQ(r->port, 3u);
  }
}

// ---- Alarm Management ----

struct AlarmFixture : Fixture {
  AlarmFixture() {
    RegisterAlarmManageDialog(env);
    // Page 0 holds 72 rows titled "Event n" with level 1; row 1 then gets level 7.
    std::vector<uint8_t> table(kActionTablePageBytes[0], 0);
    for (size_t row = 0; row < 72; ++row) {
      putStr(table, row * kActionRowSize, kActionTitleSize, "Event " + std::to_string(row));
      table[row * kActionRowSize + kActionLevelOff] = 1;
    }
    table[kActionRowSize + kActionLevelOff] = 7;  // a level no table knows
    link.session().actionTables[0] = table;
  }
  QRadioButton* radio(DialogBase& d, int id) { return dynamic_cast<QRadioButton*>(d.Control(id)); }
};

TEST(AlarmManageDialog, AFamilyShowsOnlyWhenItsTableIsWhole) {
  AlarmFixture f;
  // One byte short makes the table unusable: MSG1, both buttons disabled, no rows.
  f.link.session().actionTables[0].resize(kActionTablePageBytes[0] - 1);
  AlarmManageDialog d(f.env, nullptr);
  d.Init();
  EXPECT_EQ(Caption(d), "Alarm Management - MSG1");
  EXPECT_FALSE(d.Control(kUpdateEvent)->isEnabled());
  EXPECT_FALSE(d.Control(kUpdateReactions)->isEnabled());
  EXPECT_EQ(dynamic_cast<QListWidget*>(d.Control(103))->count(), 0);
}

TEST(AlarmManageDialog, ShowsLevelsAndKnowsNoneAbove2) {
  AlarmFixture f;
  AlarmManageDialog d(f.env, nullptr);
  d.Init();
  EXPECT_EQ(dynamic_cast<QListWidget*>(d.Control(103))->count(), 72);
  // Row 0's level 1 checks radio 11, and row 1's level 7 checks none of radios 10, 11 and 12.
  EXPECT_TRUE(f.radio(d, 11)->isChecked());
  d.SelectRow(1);
  for (int id : {10, 11, 12}) EXPECT_FALSE(f.radio(d, id)->isChecked()) << id;
}

TEST(AlarmManageDialog, MaximumGoesFirstAndEachChangeIsKeptOnlyWhenConfirmed) {
  AlarmFixture f;
  AlarmManageDialog d(f.env, nullptr);
  d.Init();
  f.radio(d, 10)->setChecked(true);
  Type(d, 14, "5");
  Type(d, 101, "20000");
  d.UpdateEvent();
  auto [sub, payload] = f.sent();
  // Sub 33 sends the new maximum first, as a 32-bit value at payload offset 0.
  EXPECT_EQ(sub, 33);
  EXPECT_EQ(u32At(payload, 0), 20000u);
  EXPECT_EQ(f.ctx.settings.service.maxEventLog, 10000);  // not before the service's word
  f.answer(d, kLinkCmdEventTables, true);
  // Once the maximum is confirmed it is kept, and the table write follows.
  EXPECT_EQ(f.ctx.settings.service.maxEventLog, 20000);
  std::tie(sub, payload) = f.sent();
  EXPECT_EQ(sub, 1);
  ASSERT_EQ(payload.size(), kActionTablePageBytes[0]);
  // Radio 10 is level 0 in the row and edit 14 its delay time.
  EXPECT_EQ(payload[kActionLevelOff], 0);
  EXPECT_EQ(i32At(payload, kActionDelayOff), 5);
  // Refused: the console's copies keep the old row; the buttons come back.
  f.answer(d, kLinkCmdEventTables, false);
  EXPECT_EQ(Caption(d), "Alarm Management - MSG4");
  // 1 is the fixture's level, still in the link's copy.
  EXPECT_EQ(f.link.session().actionTables[0][kActionLevelOff], 1);
  EXPECT_TRUE(d.Control(kUpdateEvent)->isEnabled());
  // Confirmed: the link's table and the console's level table take it.
  d.UpdateEvent();
  EXPECT_EQ(f.sent().first, 1);  // the maximum is already the service's
  f.answer(d, kLinkCmdEventTables, true);
  EXPECT_EQ(Caption(d), "Alarm Management - MSG6");
  EXPECT_EQ(f.link.session().actionTables[0][kActionLevelOff], 0);
  EXPECT_EQ(f.ctx.tables.actions()->table(ActionFamily::Snmpv4)[0].level(), 0);
  EXPECT_EQ(f.ctx.tables.actions()->table(ActionFamily::Snmpv4)[0].delayTime(), 5);
  // A write that times out gives the buttons back too.
  d.UpdateEvent();
  // 10001 ms passes the time-out, and the reply timer sees it with no answer queued.
  f.clock.advance(10001);
  OnReplyTimer(d);
  EXPECT_EQ(Caption(d), "Alarm Management - MSG4");
  EXPECT_TRUE(d.Control(kUpdateReactions)->isEnabled());
}

TEST(AlarmManageDialog, TypedNumbersOutsideWhatTheServiceKeepsAreRefused) {
  struct Case {
    int edit;
    const char* text;
    bool reactions;
    const char* box;
  };
  // A maximum of 9, of 1000000000 or of text is refused with M_74, a delay that is not a number
  // with M_77, and an audio interval of 0 or too long with M_75; each case expects one box and
  // nothing sent.
  const Case cases[] = {{101, "9", false, "M_74"},           {101, "1000000000", false, "M_74"},
                        {101, "lots", false, "M_74"},        {14, "soon", false, "M_77"},
                        {1109, "0", true, "M_75"},           {1109, "12345678901234", true, "M_75"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AlarmFixture f;
    AlarmManageDialog d(f.env, nullptr);
    d.Init();
    Type(d, c.edit, c.text);
    c.reactions ? d.UpdateReactions() : d.UpdateEvent();
    EXPECT_EQ(f.boxes, std::vector<std::string>{c.box});
    EXPECT_FALSE(d.waiting());
  }
}

TEST(AlarmManageDialog, ReactionsOfTheShownLevelGoOutWithTheOthersUnchanged) {
  AlarmFixture f;
  const ServiceSettings defaults = f.ctx.settings.service;
  AlarmManageDialog d(f.env, nullptr);
  d.Init();
  // Tab 1 shows the second level's reactions and is remembered in commands.
  dynamic_cast<QTabBar*>(d.Control(1178))->setCurrentIndex(1);
  EXPECT_EQ(f.ctx.commands.alarmLevelTab, 1);
  dynamic_cast<QCheckBox*>(d.Control(1079))->setChecked(true);
  Type(d, 1109, "30");
  d.UpdateReactions();
  const auto [sub, image] = f.sent();
  // Sub 31 carries the reaction image for every level.
  EXPECT_EQ(sub, 31);
  const ReactionImage r = GetReactionImage(image);
  EXPECT_EQ(r.masks[0], defaults.reactionMasks[0]);
  // Checkbox 1079 adds bit 8 to the second level's mask, and level 0's mask goes out unchanged.
  EXPECT_EQ(r.masks[1], defaults.reactionMasks[1] | 8u);
  EXPECT_EQ(r.audioInterval[1], 30);
  // The console keeps its old interval until the service confirms.
  EXPECT_EQ(f.ctx.settings.service.audioInterval[1], defaults.audioInterval[1]);
  f.answer(d, kLinkCmdEventTables, true);
  EXPECT_EQ(f.ctx.settings.service.audioInterval[1], 30);
  EXPECT_EQ(f.ctx.settings.service.reactionMasks[1], defaults.reactionMasks[1] | 8u);
}

}  // namespace
}  // namespace lark
