/*
 * Edits alarm handling: per-event rows of a device family's action tables and the event log's
 * entry limit, and per alarm level the reactions of sound, broadcast, email and SMS. Rows come
 * from the link session's table images, and a family is shown only when every table it lists is
 * whole. UpdateEvent first sends a changed entry limit, and its confirmed reply then chains to
 * SendTable. UpdateReactions sends all three levels at once. Each change is held in a pending copy
 * that OnReply applies only on success and that a failure or time-out drops.
 */
#include "console/dialogs/settings/alarm_manage_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "console/dialogs/console_dialogs.h"
#include "console/dialogs/dialog_numbers.h"
#include "console/dialogs/dialog_text_table.h"
#include "console/link/request_payloads.h"
#include "console/link/service_link.h"
#include "console/shell/console_context.h"
#include "console/shell/dialog_texts.h"
#include "core/event_log.h"
#include "linkserver/link_frame.h"

namespace lark {

namespace {

// Each write to the event tables gets ten seconds for its reply.
constexpr uint32_t kRequestTimeoutMs = 10000;
// Both are odd, which OnReply takes to mean a write.
constexpr uint8_t kSubMaxEntries = 33, kSubReactions = 31;
constexpr uint16_t kAlarmLogOpened = 24, kAlarmLogMaxEntries = 25, kAlarmLogReactions = 26;
constexpr int kBadMaxEntries = 74, kBadInterval = 75, kBadDelay = 77;  // [MessageBox]
constexpr int32_t kMaxEntriesLargest = 999999999;  // as the service reads the key
// The largest int32, so the later casts to int32_t stay non-negative.
constexpr uint32_t kLargest = 0x7FFFFFFF;
// Reaction bits per level; UpdateReactions rewrites only these four and keeps any other bit of the
// mask.
constexpr uint32_t kBitBroadcast = 1, kBitEmail = 2, kBitSound = 4, kBitSms = 8;
// The notification sheet's pages of the recipient buttons.
constexpr int kPageEmail = 0, kPageBroadcast = 1, kPageSms = 2;

using F = ActionFamily;
// Each family gives its label, matched against the combo's text, and two tables of which only the
// first tableCount are used. RS232/Modbus-Norva, for example, lists the Regular rows followed by
// the RegularPlus rows.
constexpr AlarmFamily kFamilies[] = {
    {0, "SNMP-UPSv4", {F::Snmpv4, F::Snmpv4}, 1},
    {1, "RS232/Modbus-Norva", {F::Regular, F::RegularPlus}, 2},
    {2, "RS485-3Phase", {F::ThreePhase, F::ThreePhasePlus}, 2},
    {3, "Modbus-TRV5200", {F::Mge, F::Mge}, 1},
    {4, "Modbus-QLM-PLC", {F::Plc, F::Plc}, 1},
    {5, "Modbus-9315", {F::Pw, F::Pw}, 1},
    {6, "Inverter-Norva", {F::Inverter, F::Inverter}, 1},
    {8, "GPRS-Norva", {F::Gprs, F::Gprs}, 1},
};

// Integer division pairs sub-commands onto one session page: a readSub of 4 or 5 gives page 2.
size_t PageOf(ActionFamily f) { return static_cast<size_t>(ActionFamilyOf(f).readSub / 2); }

}  // namespace

// Subtracts each table's row count until the row fits. With tables of 10 and 5 rows, list row 12
// becomes row 2 of the second table; any row past both gives nullopt.
std::optional<AlarmRowPlace> PlaceOfRow(const AlarmFamily& family, size_t listRow) {
  for (int t = 0; t < family.tableCount; ++t) {
    const size_t rows = ActionFamilyOf(family.tables[t]).rows;
    if (listRow < rows) return AlarmRowPlace{family.tables[t], listRow};
    listRow -= rows;
  }
  return std::nullopt;
}

AlarmManageDialog::AlarmManageDialog(ConsoleDialogs& env, QWidget* owner)
    : DialogBase(env, kAlarmManageResource, kAlarmManageDialogId, owner) {
  auto text = [](int id) { return QString::fromStdString(EnglishText(kAlarmManageResource, id)); };
  auto label = [&](int id, const QString& t, QWidget* buddy) {
    auto* l = new QLabel(t, this);
    SetControlId(l, id);
    if (buddy) l->setBuddy(buddy);
    return l;
  };
  auto button = [&](int id, auto action) {
    auto* b = new QPushButton(text(id), this);
    SetControlId(b, id);
    // The accessible name drops the mnemonic ampersand, the trailing dots and the surrounding
    // spaces.
    b->setAccessibleName(text(id).remove('&').remove("...").trimmed());
    connect(b, &QPushButton::clicked, this, action);
    return b;
  };
  auto check = [&](int id) {
    auto* c = new QCheckBox(text(id), this);
    SetControlId(c, id);
    c->setAccessibleName(text(id));
    return c;
  };
  auto edit = [&](int id, const char* name) {
    auto* e = new QLineEdit(this);
    SetControlId(e, id);
    e->setAccessibleName(name);
    return e;
  };

  auto* grid = new QGridLayout(this);
  families_ = new QComboBox(this);
  SetControlId(families_, 1017);
  families_->setAccessibleName("Device family");
  events_ = new QListWidget(this);
  SetControlId(events_, 103);
  events_->setAccessibleName("Power Event");
  grid->addWidget(families_, 0, 0, 1, 2);
  grid->addWidget(label(1244, text(1244), events_), 1, 0);
  grid->addWidget(events_, 2, 0, 6, 1);

  grid->addWidget(label(1600, text(1600), nullptr), 1, 1);
  levels_ = new QButtonGroup(this);
  for (int id : {10, 11, 12}) {
    auto* r = new QRadioButton(text(id), this);
    SetControlId(r, id);
    r->setAccessibleName(text(id));
    // Radio ids 10 to 12 become group ids 0 to 2, the same numbers as the level byte ShowRow
    // compares against.
    levels_->addButton(r, id - 10);
    grid->addWidget(r, 2 + id - 10, 1);
  }
  delay_ = edit(14, "Delay");
  grid->addWidget(label(1247, "Delay:", delay_), 5, 1);
  grid->addWidget(delay_, 5, 2);
  grid->addWidget(label(1248, "sec", nullptr), 5, 3);
  maxEntries_ = edit(101, "Maximum Storage Entries");
  grid->addWidget(label(1243, text(1243), maxEntries_), 6, 1);
  grid->addWidget(maxEntries_, 6, 2);
  grid->addWidget(button(kUpdateEvent, [this] { UpdateEvent(); }), 7, 1);

  tabs_ = new QTabBar(this);
  SetControlId(tabs_, 1178);
  tabs_->setAccessibleName("Alarm level");
  // The tabs cover the same three levels and choose whose reactions the checkboxes below show.
  for (int id : {10, 11, 12}) tabs_->addTab(text(id));
  grid->addWidget(label(1245, text(1245), tabs_), 8, 0);
  grid->addWidget(tabs_, 9, 0, 1, 4);
  sound_ = check(1076);
  interval_ = edit(1109, "Sound interval");
  cycle_ = new QComboBox(this);
  SetControlId(cycle_, 1016);
  cycle_->setAccessibleName("Sound repetition");
  grid->addWidget(sound_, 10, 0);
  grid->addWidget(interval_, 10, 1);
  grid->addWidget(label(1246, text(1246), interval_), 10, 2);
  grid->addWidget(cycle_, 10, 3);
  broadcast_ = check(1077);
  email_ = check(1078);
  sms_ = check(1079);
  auto sheet = [this](int page) {
    // The sheet opens at the given page only when the console provides the callback.
    if (this->env().ctx.points.openNotificationSheet) this->env().ctx.points.openNotificationSheet(this, page);
  };
  grid->addWidget(broadcast_, 11, 0);
  grid->addWidget(button(1179, [sheet] { sheet(kPageBroadcast); }), 11, 1);
  grid->addWidget(email_, 12, 0);
  grid->addWidget(button(1177, [sheet] { sheet(kPageEmail); }), 12, 1);
  grid->addWidget(sms_, 13, 0);
  grid->addWidget(button(1180, [sheet] { sheet(kPageSms); }), 13, 1);
  grid->addWidget(button(kUpdateReactions, [this] { UpdateReactions(); }), 14, 0);
  auto* cancel = new QPushButton("Cancel", this);
  SetControlId(cancel, 2);
  cancel->setAccessibleName("Cancel");
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  grid->addWidget(cancel, 14, 3);

  connect(families_, &QComboBox::currentIndexChanged, this, [this](int i) { SelectFamily(i); });
  connect(events_, &QListWidget::currentRowChanged, this, [this](int r) { SelectRow(r); });
  connect(tabs_, &QTabBar::currentChanged, this, [this](int t) { SelectLevel(t); });
}

std::vector<uint8_t>* AlarmManageDialog::Image(ActionFamily f) const {
  std::vector<uint8_t>& img = env().link.session().actionTables[PageOf(f)];
  // A page that is missing or of the wrong size gives nullptr, so a partial table is never shown
  // or edited.
  return img.size() == kActionTablePageBytes[PageOf(f)] ? &img : nullptr;
}

bool AlarmManageDialog::FamilyWhole() const {
  if (!family_) return false;
  for (int t = 0; t < family_->tableCount; ++t)
    if (!Image(family_->tables[t])) return false;
  return true;
}

void AlarmManageDialog::Init() {
  {
    // Signals are blocked while the combos are refilled; Init calls SelectFamily and ShowReactions
    // itself afterwards.
    const QSignalBlocker quiet(families_);
    families_->clear();
    // Only the first family is ever offered, and only when the norvaRs232 offer is on; otherwise
    // the combo stays empty and family_ null.
    if (env().ctx.settings.offers.norvaRs232) families_->addItem(kFamilies[0].label);
  }
  family_ = families_->count() > 0 ? &kFamilies[0] : nullptr;
  {
    const QSignalBlocker quiet(cycle_);
    cycle_->clear();
    for (const std::string& t : comboTexts()) cycle_->addItem(QString::fromStdString(t));
  }
  maxEntries_->setText(QString::number(env().ctx.settings.service.maxEventLog));
  // The level tab is shared with the console through commands.alarmLevelTab, clamped here to 0..2
  // and written back by SelectLevel.
  level_ = std::clamp(env().ctx.commands.alarmLevelTab, 0, 2);
  {
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(level_);
  }
  // With an empty combo the index is -1, no label matches, and the family path shows MSG1 with the
  // updates disabled.
  SelectFamily(families_->currentIndex());
  ShowReactions();
  PostLog(0, kAlarmLogOpened, "");
}

void AlarmManageDialog::SelectFamily(int comboIndex) {
  const QString label = families_->itemText(comboIndex);
  family_ = nullptr;
  for (const AlarmFamily& f : kFamilies)
    if (label == f.label) family_ = &f;
  const QSignalBlocker quiet(events_);
  events_->clear();
  // row_ is reset while the list's signals are blocked, so setCurrentRow(0) fires nothing and
  // ShowRow is called directly.
  row_ = 0;
  // A family shows only when every table it lists came in whole.
  if (!FamilyWhole()) {
    ShowMessage("MSG1");
    SetUpdatesEnabled(false);
    return;
  }
  for (int t = 0; t < family_->tableCount; ++t) {
    const std::vector<uint8_t>& img = *Image(family_->tables[t]);
    // Titles are read row by row; bytes short of a whole row at the end are skipped.
    for (size_t off = 0; off + kActionRowSize <= img.size(); off += kActionRowSize)
      events_->addItem(QString::fromStdString(strAt(img, off + kActionTitleOff, kActionTitleSize)));
  }
  events_->setCurrentRow(0);
  SetUpdatesEnabled(true);
  ShowRow();
}

void AlarmManageDialog::SelectRow(int row) {
  // A negative row, as when the list is cleared, and a repeat of the current row are ignored.
  if (row < 0 || row == row_) return;
  row_ = row;
  ShowRow();
}

void AlarmManageDialog::ShowRow() {
  const auto place = family_ ? PlaceOfRow(*family_, static_cast<size_t>(row_)) : std::nullopt;
  std::vector<uint8_t>* img = place ? Image(place->table) : nullptr;
  if (!img) return;
  const size_t off = place->row * kActionRowSize;
  const uint8_t level = (*img)[off + kActionLevelOff];
  // A level the tables do not know checks no radio.
  levels_->setExclusive(false);
  for (QAbstractButton* b : levels_->buttons()) b->setChecked(levels_->id(b) == level);
  levels_->setExclusive(true);
  delay_->setText(QString::number(i32At(*img, off + kActionDelayOff)));
}

void AlarmManageDialog::SelectLevel(int level) {
  // A level outside 0..2, or the one already shown, changes nothing.
  if (level < 0 || level > 2 || level == level_) return;
  level_ = level;
  env().ctx.commands.alarmLevelTab = level;
  ShowReactions();
}

void AlarmManageDialog::ShowReactions() {
  const ServiceSettings& s = env().ctx.settings.service;
  const uint32_t mask = s.reactionMasks[level_];
  sound_->setChecked(mask & kBitSound);
  interval_->setText(QString::number(s.audioInterval[level_]));
  // Any nonzero cycle setting shows as combo index 1.
  cycle_->setCurrentIndex(s.audioCycle[level_] != 0 ? 1 : 0);
  broadcast_->setChecked(mask & kBitBroadcast);
  email_->setChecked(mask & kBitEmail);
  sms_->setChecked(mask & kBitSms);
}

void AlarmManageDialog::SetUpdatesEnabled(bool on) { EnableControls({kUpdateEvent, kUpdateReactions}, on); }

void AlarmManageDialog::UpdateEvent() {
  const auto place = family_ ? PlaceOfRow(*family_, static_cast<size_t>(row_)) : std::nullopt;
  std::vector<uint8_t>* img = place ? Image(place->table) : nullptr;
  if (!img) {
    ShowMessage("MSG1");
    return;
  }
  const auto maximum = ParseFieldNumber(maxEntries_->text().toStdString(), kMaxEntriesLargest);
  // The entry limit must parse and be at least kEventLogMinLines.
  if (!maximum || static_cast<int32_t>(*maximum) < kEventLogMinLines) {
    env().ctx.ShowLangMessageBox(this, kBadMaxEntries, "", MB_ICONERROR);
    return;
  }
  const auto delay = ParseFieldNumber(delay_->text().toStdString(), kLargest);
  if (!delay) {
    env().ctx.ShowLangMessageBox(this, kBadDelay, "", MB_ICONERROR);
    return;
  }
  // The row's change goes out in a copy of its table; the link's image takes
  // it when the service confirms.
  std::vector<uint8_t> table = *img;
  const size_t off = place->row * kActionRowSize;
  // With no radio checked, the table keeps its own level byte.
  if (levels_->checkedId() >= 0) table[off + kActionLevelOff] = static_cast<uint8_t>(levels_->checkedId());
  putI32(table, off + kActionDelayOff, static_cast<int32_t>(*delay));
  // The table is held before any send, so a confirmed entry-limit reply can chain to SendTable.
  pendingTable_ = std::pair{place->table, std::move(table)};
  // The entry limit is sent first only when it changed, and its failure also drops the held table;
  // otherwise the table goes out at once.
  if (static_cast<int32_t>(*maximum) != env().ctx.settings.service.maxEventLog) {
    std::array<uint8_t, 4> value{};
    putU32(value, 0, *maximum);
    if (!Send(kLinkCmdEventTables, kSubMaxEntries, kRequestTimeoutMs, value)) {
      pendingTable_.reset();
      ShowMessage("MSG4");
      return;
    }
    pendingMax_ = static_cast<int32_t>(*maximum);
    PostLog(1, kAlarmLogMaxEntries, "");
    ShowMessage("MSG5");
    SetUpdatesEnabled(false);
    EnableControls({2}, false);  // a table written is waited for
    return;
  }
  SendTable();
}

void AlarmManageDialog::SendTable() {
  if (!pendingTable_) return;
  const int8_t sub = ActionFamilyOf(pendingTable_->first).writeSub;
  // A family without a write sub-command (negative writeSub) is handled like a failed send.
  if (sub < 0 || !Send(kLinkCmdEventTables, static_cast<uint8_t>(sub), kRequestTimeoutMs, pendingTable_->second)) {
    pendingTable_.reset();
    ShowMessage("MSG4");
    SetUpdatesEnabled(true);
    return;
  }
  ShowMessage("MSG5");
  SetUpdatesEnabled(false);
  EnableControls({2}, false);  // a table written is waited for
}

void AlarmManageDialog::UpdateReactions() {
  const auto interval = ParseFieldNumber(interval_->text().toStdString(), kLargest);
  if (!interval || *interval < 1) {
    env().ctx.ShowLangMessageBox(this, kBadInterval, "", MB_ICONERROR);
    return;
  }
  const ServiceSettings& s = env().ctx.settings.service;
  // All three levels are copied from the settings; only the shown level's entry changes.
  ReactionImage r{s.reactionMasks, s.audioInterval, s.audioCycle};
  uint32_t mask = r.masks[level_] & ~(kBitBroadcast | kBitEmail | kBitSound | kBitSms);
  if (sound_->isChecked()) mask |= kBitSound;
  if (broadcast_->isChecked()) mask |= kBitBroadcast;
  if (email_->isChecked()) mask |= kBitEmail;
  if (sms_->isChecked()) mask |= kBitSms;
  r.masks[level_] = mask;
  r.audioInterval[level_] = static_cast<int32_t>(*interval);
  // With no cycle selected, the level keeps its current setting.
  if (cycle_->currentIndex() >= 0) r.audioCycle[level_] = cycle_->currentIndex();
  std::vector<uint8_t> image(kSettingsImageSize, 0);
  PutReactionImage(image, r);
  if (!Send(kLinkCmdEventTables, kSubReactions, kRequestTimeoutMs, image)) {
    ShowMessage("MSG4");
    SetUpdatesEnabled(true);
    return;
  }
  // Held only after the send succeeds; the settings change when the service confirms.
  pendingReactions_ = r;
  PostLog(1, kAlarmLogReactions, "");
  ShowMessage("MSG5");
  SetUpdatesEnabled(false);
  EnableControls({2}, false);  // a table written is waited for
}

void AlarmManageDialog::OnReply(const ReplyView& reply) {
  // The sub-command of the request this reply answers.
  const uint8_t sub = request().sub;
  EnableControls({2}, true);
  if (sub % 2 == 0) {  // this dialog reads nothing; a read is someone else's
    ShowMessage(reply.success ? "MSG3" : "MSG1");
    return;
  }
  if (!reply.success) {
    // Any failed write drops every held change, so a refused entry limit also cancels the chained
    // table.
    pendingMax_.reset();
    pendingTable_.reset();
    pendingReactions_.reset();
    ShowMessage("MSG4");
    SetUpdatesEnabled(FamilyWhole());
    return;
  }
  ShowMessage("MSG6");
  ServiceSettings& s = env().ctx.settings.service;
  if (sub == kSubMaxEntries) {
    // The confirmed limit goes into the settings before the held table is sent.
    if (pendingMax_) s.maxEventLog = *pendingMax_;
    pendingMax_.reset();
    SendTable();
    return;
  }
  if (sub == kSubReactions && pendingReactions_) {
    s.reactionMasks = pendingReactions_->masks;
    s.audioInterval = pendingReactions_->audioInterval;
    s.audioCycle = pendingReactions_->audioCycle;
  } else if (pendingTable_) {
    // The confirmed table: the link's image and the console's levels.
    const auto [f, bytes] = std::move(*pendingTable_);
    // The image is looked up again; a session page that is no longer whole is not overwritten.
    if (std::vector<uint8_t>* img = Image(f)) *img = bytes;
    // The console's tables are updated only when the wire bytes decode into rows.
    if (auto rows = ActionTableFromWire(f, bytes)) env().ctx.tables.applyActionTables({{f, std::move(*rows)}});
  }
  pendingTable_.reset();
  pendingReactions_.reset();
  SetUpdatesEnabled(FamilyWhole());
}

// A time-out applies nothing and drops every held change.
void AlarmManageDialog::OnTimedOut() {
  EnableControls({2}, true);
  pendingMax_.reset();
  pendingTable_.reset();
  pendingReactions_.reset();
  SetUpdatesEnabled(FamilyWhole());
}

void RegisterAlarmManageDialog(ConsoleDialogs& env) {
  env.ctx.dialogs.Register(kAlarmManageResource, [&env](QWidget* owner, intptr_t) {
    AlarmManageDialog d(env, owner);
    return d.Run();
  });
  env.branches.Register(kLinkCmdEventTables, kAlarmManageDialogId, [](DialogBase& d, const ReplyView& r) {
    // The cast keeps replies for this dialog id away from any other dialog type.
    if (auto* a = dynamic_cast<AlarmManageDialog*>(&d)) a->OnReply(r);
  });
}

}  // namespace lark
