// The property dialogs on a link whose replies the test feeds: the console's
// node changes only on the service's 27 (Cancel and refusals keep it), the
// lock holder named with the buttons given back, the Alarm Mask's captions
// and its 36th box,
// the PLC table edited in a copy with UPS choices by id, and the opener's
// OpenDialogId back after a sub-dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "console/dialogs/map_edit/alarm_mask_dialog.h"
#include "console/dialogs/map_edit/plc_dialog.h"
#include "console/dialogs/map_edit/property_dialogs.h"
#include "console/dialogs/reply_timer.h"
#include "console/link/device_endpoints.h"
#include "core/live_data.h"
#include "linkserver/control_lock.h"
#include "linkserver/link_replies.h"
#include "tests/console/dialogs/dialog_fixture.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// A DialogFixture whose language texts map each key to itself, so a caption ending in "MSG1" or a
// box reading "M_14" names the exact message the dialog chose. Message boxes never show: their
// text is recorded in `boxes` and IDOK returned, so a refusal is checked by its key and the dialog
// goes on as if confirmed.
struct Fixture : test::DialogFixture {
  Fixture() {
    for (const char* section : {"Dialog-ProGroup", "Dialog-ProSNMP", "Dialog-ProLocal", "Dialog-ProGPRS",
                                "Dialog-PLC", "Dialog-AlarmMask"})
      for (const char* key : {"MSG1", "MSG2", "MSG3", "MSG4", "MSG5"}) setText(section, key, key);
    setText("Dialog-AddObject", "MSG3", "Held by %s");
    ctx.messageBox = [this](QWidget*, const std::string&, const std::string& text, unsigned) {
      boxes.push_back(text);
      return int(IDOK);
    };
    // Each MessageBox text reads as its own key, for example "M_105" for a tab refused in a field.
    for (int n : {12, 13, 14, 15, 17, 18, 19, 20, 105, 106})
      setText("MessageBox", "M_" + std::to_string(n), "M_" + std::to_string(n));
    // Registered so ctx.dialogs.Open can open the PLC and Alarm Mask dialogs by resource, as the
    // sub-dialog tests do.
    RegisterPropertyDialogs(env);
  }
  // The dialog's request as the link queued it: sub-command and payload.
  // The operation-log entries queued before it go to `logs`.
  std::pair<uint8_t, std::vector<uint8_t>> sent(bool all = false) {
    // Walks queue 3 from its head, dropping each entry it passes. The first entry whose requestId
    // equals the link's nonzero pending sequence is returned as byte 5 (sub-command) and bytes 6
    // on (payload), and it is left queued. Event-log entries passed on the way become "<code>
    // <text>" in `logs`. With `all` nothing matches, so the whole queue drains and {0, {}} comes
    // back.
    while (auto head = link.queues().peek(3)) {
      if (!all && head->requestId == link.pending().sequence && head->requestId != 0)
        return {head->data[5], std::vector<uint8_t>(head->data.begin() + 6, head->data.end())};
      if (head->data.size() > 12 && head->data[4] == kLinkCmdEventLog)
        logs.push_back(std::to_string(u16At(head->data, 10)) + " " + strAt(head->data, 12, 258));
      link.queues().dropHead(3);
    }
    return {0, {}};
  }
  std::vector<std::string> logs;  // "<code> <text>"
  // The reply is status 27 (accepted) or 28 (refused), then the sub-command of the dialog's own
  // request, then `data`. OnReplyTimer makes the dialog poll at once instead of waiting for its
  // timer.
  void answer(DialogBase& d, bool ok, const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> reply;
    reply.reserve(2 + data.size());
    reply.push_back(static_cast<uint8_t>(ok ? 27 : 28));
    reply.push_back(d.request().sub);
    for (uint8_t b : data) reply.push_back(b);
    answerPending(kLinkCmdSetNodeProperties, reply);
    OnReplyTimer(d);
  }
  // A zeroed control-lock record with the active flag set and the holder in the 20-byte address
  // field; a refusal carrying it makes the dialog name that holder.
  static std::vector<uint8_t> Lock(const char* holder) {
    std::vector<uint8_t> lock(kControlLockSize, 0);
    putU32(lock, kLockOffActive, 1);
    putStr(lock, kLockOffAddress, 20, holder);
    return lock;
  }
  DeviceNode* Add(uint8_t kind, const char* title) {
    DeviceNode* n = Tree_CreateNode(ctx.tree, kind, "0.0.0.0");
    n->setTitle(title);
    return n;
  }
  std::vector<std::string> boxes;
};

std::string Caption(const QWidget& d) { return d.windowTitle().toStdString(); }
// The id must name a QLineEdit; for any other control the cast gives null.
void Type(DialogBase& d, int id, const char* text) { dynamic_cast<QLineEdit*>(d.Control(id))->setText(text); }

// Cancel sends nothing; Ok sends sub-command 2; a refusal that carries a lock names its holder;
// only an accepted answer changes the node.
TEST(PropertyDialogs, TheNodeChangesOnlyWhenTheServiceConfirms) {
  Fixture f;
  DeviceNode* inverter = f.Add(kNodeSnmp, "Network inverter");
  inverter->setUpsId(3);
  inverter->setMibType(kMibInverter);
  inverter->setIp("127.0.0.3");
  inverter->setCommunity("public");
  // The blocks must exist before the SNMP block's mask is set. 0x0000000800000002 has bits 1 and
  // 35 set, and the request must carry it unchanged.
  AllocateNodeBlocks(*inverter);
  inverter->block(BlockKind::kSnmp)->setMask(MaskWord::kReported, 0x0000000800000002ull);

  {  // Cancel after typing: nothing sent, nothing changed.
    SnmpPropertyDialog d(f.env, *inverter, nullptr);
    d.Init();
    EXPECT_EQ(dynamic_cast<QLineEdit*>(d.Control(1002))->text(), "161");  // port 0 shown as 161
    Type(d, 1318, "Hall");
    dynamic_cast<QPushButton*>(d.Control(2))->click();
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(f.sent().second.size(), 0u);
    EXPECT_EQ(inverter->location(), "");
    // Even a cancelled dialog queues two operation-log entries, codes 3 and 5.
    EXPECT_EQ(f.logs, (std::vector<std::string>{"3 (SNMP)", "5 (SNMP)"}));
  }

  SnmpPropertyDialog d(f.env, *inverter, nullptr);
  d.Init();
  Type(d, 1318, "Hall");
  d.Ok();
  const auto [sub, payload] = f.sent();
  EXPECT_EQ(sub, 2);
  // Big-endian 16-bit node id, then the node record, then the 8 mask bytes.
  ASSERT_EQ(payload.size(), 2 + kDeviceNodeSize + 8);
  EXPECT_EQ(be16At(payload, 0), inverter->idU16());
  EXPECT_EQ(i16At(payload, 2 + node_off::kUpsId), 3);
  EXPECT_EQ(payload[2 + node_off::kMibType], kMibInverter);
  EXPECT_EQ(u16At(payload, 2 + node_off::kPort), 161);
  EXPECT_EQ(u64At(payload, 2 + kDeviceNodeSize), 0x0000000800000002ull);
  // OK stays greyed while the request waits, and the node keeps its old location until the answer.
  EXPECT_FALSE(d.Control(1)->isEnabled());
  EXPECT_EQ(inverter->location(), "");

  // Refused while another console holds the lock: named, buttons back.
  f.answer(d, false, f.Lock("10.1.2.3"));
  EXPECT_EQ(Caption(d), "Held by 10.1.2.3");
  EXPECT_TRUE(d.Control(1)->isEnabled());
  EXPECT_TRUE(d.Control(2)->isEnabled());
  EXPECT_EQ(inverter->location(), "");

  d.Ok();
  // An accepted answer carries an all-clear lock record. Only now does the node take the typed
  // location, and the map is marked dirty.
  f.answer(d, true, std::vector<uint8_t>(kControlLockSize, 0));
  EXPECT_EQ(d.result(), 1);
  EXPECT_EQ(inverter->location(), "Hall");
  EXPECT_EQ(inverter->port(), 161);
  EXPECT_EQ(inverter->upsId(), 3);
  EXPECT_EQ(inverter->mibType(), kMibUnknown);  // identified anew
  EXPECT_TRUE(f.ctx.mapDirty);
  // Draining the whole queue collects the log entry written on success, code 4, which lists the
  // saved fields.
  f.sent(true);
  EXPECT_EQ(f.logs.back(), "4 (SNMP Title:Network inverter, Locaion:Hall, id:" + std::to_string(inverter->id()) +
                               ", IP:127.0.0.3, Port:161, Community:public, Stop:0, Database:1)");
}

// Each case types one refused value into one edit. Ok must show exactly the listed box and leave
// the dialog not waiting, so no request is queued. Ports 65536 and 0 both give M_14.
TEST(PropertyDialogs, RefusalsSendNothing) {
  Fixture f;
  DeviceNode* group = f.Add(kNodeGroup, "Server room");
  DeviceNode* ups = f.Add(kNodeSerial, "UPS 1");
  ups->setCom("COM1");
  ups->setUpsId(1);
  DeviceNode* net = f.Add(kNodeSnmp, "Network UPS");
  net->setIp("10.0.0.1");
  net->setCommunity("public");
  struct Case {
    DeviceNode* node;
    int edit;
    const char* text;
    std::string box;
  };
  const Case cases[] = {
      {group, 1000, "Server.room", "M_12"}, {group, 1318, "A\tB", "M_105"}, {net, 1004, "", "M_13"},
      {net, 1002, "65536", "M_14"},         {net, 1002, "0", "M_14"},       {net, 1000, "Net UPS", "M_12"},
      {ups, 1180, "", "M_17"},              {ups, 1180, "abc", "M_18"},     {ups, 1180, "300", "M_18"},
  };
  for (const Case& c : cases) {
    f.boxes.clear();
    // The class follows the node kind; every node here is one of the three kinds, so `d` is set
    // for each case.
    std::unique_ptr<PropertyDialog> d;
    if (c.node->nodeKind() == kNodeGroup) d = std::make_unique<GroupPropertyDialog>(f.env, *c.node, nullptr);
    if (c.node->nodeKind() == kNodeSnmp) d = std::make_unique<SnmpPropertyDialog>(f.env, *c.node, nullptr);
    if (c.node->nodeKind() == kNodeSerial) d = std::make_unique<LocalPropertyDialog>(f.env, *c.node, nullptr);
    d->Init();
    Type(*d, c.edit, c.text);
    d->Ok();
    EXPECT_EQ(f.boxes, std::vector<std::string>{c.box}) << c.edit << " " << c.text;
    EXPECT_FALSE(d->waiting()) << c.edit << " " << c.text;
  }
}

// The type list shows the node's own PLC type even though the list does not offer it. Picking
// Meter-Sum greys controls 10, 1180 and 4, and the record sent carries kCommMeterSum with COM
// "COM1" rather than the node's COM4.
TEST(PropertyDialogs, LocalTypeListKeepsTheNodesTypeAndMeterSumGreysThePort) {
  Fixture f;
  DeviceNode* plc = f.Add(kNodeSerial, "PLC 1");
  plc->setCommType(kCommPlc);
  plc->setCom("COM4");
  plc->setUpsId(1);
  LocalPropertyDialog d(f.env, *plc, nullptr);
  d.Init();
  auto* types = dynamic_cast<QComboBox*>(d.Control(1100));
  EXPECT_EQ(types->currentText(), "Modbus-QLM-PLC");  // not offered, yet the node's own
  EXPECT_TRUE(d.Control(4)->isEnabled());
  types->setCurrentIndex(types->findText("Meter-Sum"));
  EXPECT_FALSE(d.Control(10)->isEnabled());
  EXPECT_FALSE(d.Control(1180)->isEnabled());
  EXPECT_FALSE(d.Control(4)->isEnabled());
  d.Ok();
  const auto [sub, payload] = f.sent();
  ASSERT_EQ(payload.size(), 2 + kDeviceNodeSize);
  EXPECT_EQ(i16At(payload, 2 + node_off::kCommType), kCommMeterSum);
  EXPECT_EQ(strAt(payload, 2 + node_off::kCom, 15), "COM1");
  // This request waits 30000 ms.
  EXPECT_EQ(d.request().timeoutMs, 30000u);
}

TEST(PropertyDialogs, AlarmMaskReadsAndWritesBit35AndKeepsTheBitsPastItsBoxes) {
  Fixture f;
  DeviceNode* ups = f.Add(kNodeSnmp, "Network UPS");
  ups->setMibType(kMibMakerUps);
  SnmpPropertyDialog opener(f.env, *ups, nullptr);
  opener.Init();
  // Marks the SNMP property dialog as the one open, so the test can check it is restored after the
  // sub-dialog.
  f.ctx.openDialog.id = kProSnmpDialogId;
  uint64_t written = 0;
  // Only SNMP_2 gets a language text; box 1322 keeps the template's caption.
  f.setText("Dialog-AlarmMask", "SNMP_2", "On Battery");
  test::OnModal<AlarmMaskDialog>([&](AlarmMaskDialog& m) {
    EXPECT_EQ(m.boxCount(), 36);
    // Captions from the language folder; a box it does not name keeps the template's.
    const auto* named = dynamic_cast<QCheckBox*>(m.Control(1321));
    EXPECT_EQ(named->text().toStdString(), "On Battery");
    EXPECT_EQ(named->accessibleName().toStdString(), "On Battery");
    EXPECT_EQ(dynamic_cast<QCheckBox*>(m.Control(1322))->text().toStdString(), "電池低電壓");
    // Opening the mask sends sub-command 5 to read it.
    EXPECT_EQ(f.sent().first, 5);
    uint8_t words[8];
    // Bits 0, 35 and 40 set. The checks show box 1320 holds bit 0 and box 1355 holds bit 35. Bit
    // 40 has no box among the 36, yet it must survive the write.
    PutMaskWords((uint64_t{1} << 35) | (uint64_t{1} << 40) | 1, Bytes(words, 8));
    f.answer(m, true, std::vector<uint8_t>(words, words + 8));
    EXPECT_TRUE(dynamic_cast<QCheckBox*>(m.Control(1355))->isChecked());
    EXPECT_TRUE(dynamic_cast<QCheckBox*>(m.Control(1320))->isChecked());
    // Clearing bit 0 makes the write (sub-command 6) carry 35|40 only.
    dynamic_cast<QCheckBox*>(m.Control(1320))->setChecked(false);
    m.Ok();
    const auto [sub, payload] = f.sent();
    EXPECT_EQ(sub, 6);
    written = u64At(payload, 2);
    EXPECT_EQ(NodeMaskWords(*ups), (uint64_t{1} << 35) | (uint64_t{1} << 40) | 1);  // not before the answer
    f.answer(m, true);
  });
  // Button 1319 opens the mask modally; the handler above runs inside it.
  dynamic_cast<QPushButton*>(opener.Control(1319))->click();
  EXPECT_EQ(written, (uint64_t{1} << 35) | (uint64_t{1} << 40));
  EXPECT_EQ(NodeMaskWords(*ups), written);
  // The property dialog waits under its own number again, and its reply is its own.
  EXPECT_EQ(f.ctx.openDialog.id, kProSnmpDialogId);
  opener.Ok();
  // While the change waits, a mask request would take its place.
  EXPECT_FALSE(opener.Control(1319)->isEnabled());
  // A refused answer ends the wait, so the mask button is enabled again.
  f.answer(opener, false);
  EXPECT_TRUE(opener.Control(1319)->isEnabled());
  opener.Ok();
  f.answer(opener, true);
  EXPECT_EQ(opener.result(), 1);
}

// The read (sub-command 3) is answered with a table built in a scratch node: two points, point 1
// with trip 17 and source "Feeder B". The PLC node takes the service's table at once, while edits
// go into a copy that the node takes only after the write (sub-command 4) is accepted.
TEST(PropertyDialogs, PlcPointsAreEditedInACopyWithTheirUpsById) {
  Fixture f;
  DeviceNode* ups = f.Add(kNodeSnmp, "UPS 1 (2)");
  DeviceNode* plc = f.Add(kNodeSerial, "PLC 1");
  plc->setCommType(kCommPlc);
  ConsoleEndpoints endpoints;
  ups->setIp("10.0.0.1");
  endpoints.addSnmpDevice(*ups);
  f.env.endpoints = &endpoints;
  test::OnModal<PlcDialog>([&](PlcDialog& p) {
    EXPECT_EQ(f.sent().first, 3);
    DeviceNode table;
    table.setPlcPointNum(2);
    table.setPlcXtpcTrip(1, 17);
    table.setPlcSource(1, "Feeder B");
    std::vector<uint8_t> record(kPlcSettingsSize, 0);
    WritePlcSettings(table, record);
    f.answer(p, true, record);
    EXPECT_EQ(plc->plcXtpcTrip(1), 17);  // the service's table
    auto* rows = dynamic_cast<QTableWidget*>(p.Control(1302));
    EXPECT_EQ(rows->item(1, 6)->text(), "Feeder B");
    // Column 5 shows the chosen UPS, "None" when no UPS is set; column 6 shows the source.
    EXPECT_EQ(rows->item(0, 5)->text(), "None");
    rows->setCurrentCell(1, 0);
    EXPECT_EQ(dynamic_cast<QLineEdit*>(p.Control(1300))->text(), "17");
    // Refused: a number past 32767, a source with a tab.
    f.boxes.clear();
    // 32768 is refused with M_106, and then a tab in the source with M_105; neither SetPoint
    // changes the row.
    Type(p, 1320, "32768");
    p.SetPoint();
    Type(p, 1320, "5");
    Type(p, 1093, "a\tb");
    p.SetPoint();
    EXPECT_EQ(f.boxes, (std::vector<std::string>{"M_106", "M_105"}));
    Type(p, 1093, "Feeder C");
    auto* choice = dynamic_cast<QComboBox*>(p.Control(1084));
    // Choices carry the UPS id as data and show "title (id)".
    choice->setCurrentIndex(choice->findData(ups->id()));
    p.SetPoint();
    EXPECT_EQ(rows->item(1, 5)->text().toStdString(), "UPS 1 (2) (" + std::to_string(ups->id()) + ")");
    EXPECT_EQ(plc->plcSource(1), "Feeder B");  // the node waits for the answer
    p.Ok();
    const auto [sub, payload] = f.sent();
    EXPECT_EQ(sub, 4);
    DeviceNode out;
    // The payload after the 2-byte id is the PLC settings record.
    ReadPlcSettings(out, CBytes(payload).subspan(2));
    EXPECT_EQ(out.plcUpsId(1), ups->id());
    EXPECT_EQ(out.plcYupsAlarm(1), 5);
    f.answer(p, true);
  });
  // Open returns 1 once the accepted write closes the modal dialog.
  EXPECT_EQ(f.ctx.dialogs.Open(kPlcResource, nullptr, reinterpret_cast<intptr_t>(plc)), 1);
  EXPECT_EQ(plc->plcSource(1), "Feeder C");
  EXPECT_EQ(plc->plcUpsId(1), ups->id());
  EXPECT_EQ(plc->plcYupsAlarm(1), 5);
}

// A GPRS node uses the group dialog with sub-command 7. Advancing the fake clock 5001 ms and
// polling makes it fail: caption MSG1, the failure closing pause, and the node unchanged.
TEST(PropertyDialogs, GprsTimeOutFailsAndClosesAsTheGroupDialogDoes) {
  Fixture f;
  DeviceNode* station = f.Add(kNodeGprs, "Station 1");
  GroupPropertyDialog d(f.env, *station, nullptr);
  d.Init();
  Type(d, 1318, "Roof");
  d.Ok();
  EXPECT_EQ(d.request().sub, 7);
  f.clock.advance(5001);
  OnReplyTimer(d);
  EXPECT_EQ(Caption(d), "Property - GPRS - MSG1");
  EXPECT_EQ(d.closingPauseMs(), kFailurePauseMs);
  EXPECT_EQ(station->location(), "");
}

}  // namespace
}  // namespace lark
