// Sections: the controls, the reload, Submit and the reply.
#include "console/dialogs/pages/dry_contact_tab_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "console/dialogs/console_dialogs.h"
#include "console/dialogs/dialog_text_table.h"
#include "console/shell/console_context.h"
#include "console/shell/dialog_texts.h"
#include "console/tabs/detail_tabs.h"
#include "core/device_node.h"
#include "core/live_data.h"
#include "linkserver/link_frame.h"

namespace lark {

namespace {

// Log code passed to PostLog for each line DryContactLog yields once a submission is confirmed.
constexpr uint16_t kDryContactLogCode = 71;
constexpr size_t kDryCapabilityOffset = 256;  // u64 of the ASCII and Modbus blocks
constexpr size_t kSlotsOffset = 264;       // value 0 of the ASCII and Modbus blocks
// Value numbers read through valueAt; a 4 or 5 there selects the short modular-alarm list.
constexpr int kAsciiListValue = 201, kModbusListValue = 293;
// Device type code that switches ASCII outputs to fault descriptions and hides the inputs.
constexpr uint8_t kUpsTypeHvdc = 6;

// Control ids of contact k (outputs 0..5, inputs 6, 7).
int EventCombo(int k) { return k < kOutputContacts ? 1161 + k : 1173 + k - kOutputContacts; }
// Outputs use 1167 upward; the first input (k equal to kOutputContacts) maps to 1179, the next to
// 1180.
int ActionCombo(int k) { return k < kOutputContacts ? 1167 + k : 1179 + k - kOutputContacts; }
// Unlike the other ids, the inactive boxes are one contiguous run, 1140 + k for outputs and inputs
// alike.
int InactiveBox(int k) { return 1140 + k; }
int RowLabel(int k) { return k < kOutputContacts ? 1229 + k : 1238 + k - kOutputContacts; }

// Copies every text of the list in order; an empty list gives an empty vector.
std::vector<std::string> ListOf(const ConsoleStatusTexts& st, StatusList list) {
  std::vector<std::string> out;
  for (size_t i = 0; i < st.size(list); ++i) out.push_back(st.text(list, i));
  return out;
}

}  // namespace

// ---- the controls ----

DryContactTabPage::DryContactTabPage(ConsoleDialogs& env, QWidget* page)
    : TabPage(env, kDryContactTabResource, kTabDryContact, page) {
  SetPrefix(EnglishText(kDryContactTabResource, 1224));  // "L_1" replaces it
  // Builds one titled group: the headings go in row 0 from column 1, then one row per contact k
  // from first to first + count - 1 with label, event combo, action combo and inactive box.
  auto group = [&](int id, std::initializer_list<int> heads, int first, int count) {
    auto* box = new QGroupBox(QString::fromStdString(EnglishText(kDryContactTabResource, id)), this);
    SetControlId(box, id);
    auto* g = new QGridLayout(box);
    int col = 1;
    for (int h : heads) g->addWidget(NewLabel(h), 0, col++);
    for (int k = first; k < first + count; ++k) {
      QLabel* row = NewLabel(RowLabel(k));
      auto* event = NewField<QComboBox>(EventCombo(k), row);
      auto* action = NewField<QComboBox>(ActionCombo(k), nullptr);
      // Accessible names take the row label's text, so rows with identical combos are told apart.
      action->setAccessibleName(row->text() + " action");
      auto* inactive = new QCheckBox(QString::fromStdString(EnglishText(kDryContactTabResource, InactiveBox(k))), this);
      SetControlId(inactive, InactiveBox(k));
      inactive->setAccessibleName(row->text() + " inactive");
      // Rows start at 1 because row 0 holds the headings.
      const int r = k - first + 1;
      g->addWidget(row, r, 0);
      g->addWidget(event, r, 1);
      g->addWidget(action, r, 2);
      g->addWidget(inactive, r, 3);
    }
    return box;
  };
  // The groups at their natural sizes, the room left over on the right and
  // at the bottom.
  auto* outer = new QVBoxLayout(this);
  // Group 1224 holds the output contacts 0 up to kOutputContacts - 1, group 1225 the inputs after
  // them.
  for (QGroupBox* box : {group(1224, {1226, 1227, 1228}, 0, kOutputContacts),
                         group(1225, {1235, 1236, 1237}, kOutputContacts, kInputContacts)}) {
    auto* line = new QHBoxLayout;
    line->addWidget(box);
    line->addStretch(1);
    outer->addLayout(line);
  }
  AddSubmitAndRefresh(outer, [this] { Submit(); }, [this] { Refresh(); });
  // Both groups and buttons 1 and 2 stay hidden until Reload finds a device with contacts.
  for (int id : {1224, 1225, 1, 2}) Control(id)->hide();
  // A value of -1 marks a contact as not loaded; Typed and Submit leave such contacts out.
  loaded_.fill(-1);
}

// ---- the reload ----

void DryContactTabPage::Reload(DeviceNode* device) {
  // Only the serial UPS families have contacts.
  if (device == nullptr) return;
  const int16_t ct = device->commType();
  const LiveDataBlock* b = nullptr;
  if (device->nodeKind() == kNodeSerial) {
    // Only these three comm types of a serial node get a block; any other leaves b null and takes
    // the no-contacts path.
    if (ct == kCommThreePhase) b = device->block(BlockKind::kBinary);
    if (ct == kCommAscii) b = device->block(BlockKind::kAscii);
    if (ct == kCommModbusUps) b = device->block(BlockKind::kModbus);
  }
  // Kept for Submit, which must build the block for the family that was loaded.
  commType_ = ct;
  // Cleared before anything else so no record of the previous device can be submitted under this
  // one.
  loaded_.fill(-1);
  if (b == nullptr) {
    // A device without contacts: nothing of the previous device stays on the
    // page, and Submit has nothing to send under this device's id.
    outputsShown_ = inputsShown_ = false;
    for (int k = 0; k < kContacts; ++k) {
      static_cast<QComboBox*>(Control(EventCombo(k)))->clear();
      static_cast<QComboBox*>(Control(ActionCombo(k)))->clear();
    }
    ShowControls({1224, 1225, 1, 2}, false);
    return;
  }
  // Two u32 words, low word first, form the capability mask; the three-phase block has none, so
  // its mask is 0. Bit 34, for example, is bit 2 of the word at offset 260.
  const uint64_t caps = ct == kCommThreePhase ? 0 : (b->u32(kDryCapabilityOffset) | uint64_t{b->u32(kDryCapabilityOffset + 4)} << 32);
  auto cap = [caps](int bit) { return ((caps >> bit) & 1) != 0; };
  // Value n sits at 264 + 4n; value 201, for example, is read at offset 1068.
  auto valueAt = [b](int n) { return b->i32(kSlotsOffset + 4 * static_cast<size_t>(n)); };
  const ConsoleStatusTexts& st = env().ctx.texts.status;

  // Three-phase devices show outputs by their model value being 2; the other families by
  // capability bit 23.
  outputsShown_ = ct == kCommThreePhase ? b->i32(kBinaryModelByteOffset) == 2 : cap(23);
  // Three-phase always uses the modular alarm list; only ASCII and Modbus can switch it.
  StatusList list = StatusList::ModularAlarm;
  if (ct == kCommAscii) {
    if (device->upsTypeCode() == kUpsTypeHvdc) list = StatusList::FaultDescriptions;
    else if (valueAt(kAsciiListValue) == 4 || valueAt(kAsciiListValue) == 5) list = StatusList::ModularAlarmShort;
  } else if (ct == kCommModbusUps && (valueAt(kModbusListValue) == 4 || valueAt(kModbusListValue) == 5)) {
    list = StatusList::ModularAlarmShort;
  }
  outputEvents_ = ListOf(st, list);
  inputEvents_ = ListOf(st, StatusList::InputFunction);
  // Inputs need capability bit 34, are never shown for three-phase, and are hidden for ASCII HVDC
  // devices.
  inputsShown_ = ct != kCommThreePhase && cap(34) && !(ct == kCommAscii && device->upsTypeCode() == kUpsTypeHvdc);
  const std::vector<std::string> actions = ListOf(st, StatusList::ContactType);

  // Fills one contact's controls and records its raw value in loaded_. Event items carry the
  // 1-based event number as data. An event outside the list gets an extra item of its own, so
  // findData always finds the current value and resubmitting keeps it.
  auto fill = [&](int k, int32_t record, const std::vector<std::string>& events) {
    auto* event = static_cast<QComboBox*>(Control(EventCombo(k)));
    auto* action = static_cast<QComboBox*>(Control(ActionCombo(k)));
    event->clear();
    action->clear();
    if (record < 0) return;  // not reported yet: nothing shown, nothing sent
    loaded_[static_cast<size_t>(k)] = record;
    const DryContact c = UnpackDryContact(record);
    for (size_t i = 0; i < events.size(); ++i) event->addItem(QString::fromStdString(events[i]), int(i + 1));
    if (c.event < 1 || static_cast<size_t>(c.event) > events.size())
      event->addItem(QString::fromStdString(DryContactEventName(events, c.event)), c.event);
    event->setCurrentIndex(event->findData(c.event));
    for (const std::string& a : actions) action->addItem(QString::fromStdString(a));
    // Action index 1 means normally closed, index 0 normally open; Typed reads it back the same
    // way.
    action->setCurrentIndex(c.normallyClosed ? 1 : 0);
    static_cast<QCheckBox*>(Control(InactiveBox(k)))->setChecked(!c.active);
  };
  if (outputsShown_)  // values 98..103 and 104, 105 in every family's block
    for (int k = 0; k < kOutputContacts; ++k) fill(k, b->slot(98 + k), outputEvents_);
  Control(1224)->setVisible(outputsShown_);
  if (inputsShown_)
    for (int k = kOutputContacts; k < kContacts; ++k) fill(k, b->slot(104 + k - kOutputContacts), inputEvents_);
  Control(1225)->setVisible(inputsShown_);
  // Submit and Refresh appear only when some group is shown and MayChange allows edits.
  ShowControls({1, 2}, (outputsShown_ || inputsShown_) && MayChange());
}

// ---- Submit and the reply ----

DryContactRecords DryContactTabPage::Typed() const {
  // Starts from the loaded records, so contacts not loaded stay -1 and unchanged contacts keep
  // their exact loaded value.
  DryContactRecords typed = loaded_;
  for (int k = 0; k < kContacts; ++k) {
    const int32_t was = loaded_[static_cast<size_t>(k)];
    if (was < 0) continue;
    const DryContact old = UnpackDryContact(was);
    DryContact now = old;
    // The item data is the event number itself, including an out-of-range number kept by Reload.
    now.event = static_cast<QComboBox*>(Control(EventCombo(k)))->currentData().toInt();
    now.normallyClosed = static_cast<QComboBox*>(Control(ActionCombo(k)))->currentIndex() == 1;
    now.active = !static_cast<QCheckBox*>(Control(InactiveBox(k)))->isChecked();
    if (now.event == old.event && now.normallyClosed == old.normallyClosed && now.active == old.active) continue;
    // Contact numbers are 1-based within their group: output k becomes k + 1 and the first input
    // becomes 1. Only changed records are repacked.
    now.number = k < kOutputContacts ? k + 1 : k - kOutputContacts + 1;
    typed[static_cast<size_t>(k)] = PackDryContact(now);
  }
  return typed;
}

void DryContactTabPage::Submit() {
  DeviceNode* device = LoadedDevice();
  // Contacts exist only on serial nodes, matching Reload.
  if (device == nullptr || device->nodeKind() != kNodeSerial) return;
  const DryContactRecords typed = Typed();
  const DryContactSubmission s =
      BuildDryContactSubmission(device->idU16(), commType_, outputsShown_, inputsShown_, loaded_, typed);
  // BuildDryContactSubmission compares loaded and typed records; when it decides nothing needs
  // sending, no message is shown.
  if (!s.send) return;
  // A failed send shows MSG1 and leaves the buttons enabled for another try.
  if (!Send(kLinkCmdDeviceSettings, 1, kPageRequestTimeoutMs, s.block)) {
    ShowMessage("Dialog-TabConfig", "MSG1");
    return;
  }
  // The device id, family and records are kept so the reply is applied to what went out, even if
  // another device is loaded before it arrives.
  submitted_ = Submitted{device->id(), commType_, typed};
  ShowMessage("Dialog-TabConfig", "MSG2");
  // The buttons stay disabled until OnReplyCode runs.
  EnableControls({1, 2}, false);
}

// Refresh does not reload here; RequestReload asks for a new Reload.
void DryContactTabPage::Refresh() { RequestReload(); }

void DryContactTabPage::OnReplyCode(std::optional<uint8_t> code) {
  EnableControls({1, 2}, true);
  // Only code 2 * kLinkCmdDeviceSettings - 1 confirms. A missing code never equals it, and a reply
  // with no submission recorded is also refused.
  if (code != 2 * kLinkCmdDeviceSettings - 1 || !submitted_) {
    ShowMessage("Dialog-TabConfig", "MSG1");
    submitted_.reset();
    return;
  }
  ShowMessage("Dialog-TabConfig", "MSG3");
  for (const std::string& text : DryContactLog(submitted_->commType, submitted_->records, outputEvents_, inputEvents_))
    PostLog(1, kDryContactLogCode, text);
  // The confirmed records replace loaded_ only while the same device is still loaded, so a later
  // Submit compares against what the device now holds.
  if (submitted_->id == loadedId_) loaded_ = submitted_->records;
  submitted_.reset();
}

QWidget* CreateDryContactTab(ConsoleDialogs& env, QWidget* page) { return new DryContactTabPage(env, page); }

}  // namespace lark
