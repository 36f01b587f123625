/*
 * Edits the console's six link settings: the polling interval and time-out for SNMP, serial and
 * GPRS. Init fills the edits from the console's service settings. Ok checks them with
 * CheckPolling, sends them as a settings image and keeps the sent values. The reply, routed
 * through the branch registered by RegisterConnectionDialog, reaches OnReply, which copies those
 * kept values into the settings on success.
 */
#include "console/dialogs/session/connection_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "console/dialogs/console_dialogs.h"
#include "console/dialogs/dialog_numbers.h"
#include "console/dialogs/dialog_text_table.h"
#include "console/shell/console_context.h"
#include "console/shell/dialog_texts.h"
#include "linkserver/link_frame.h"

namespace lark {

namespace {

// The set-polling request gets five seconds for its reply.
constexpr uint32_t kRequestTimeoutMs = 5000;
constexpr uint16_t kConnectionLogOpened = 16, kLogChanged = 17, kLogCancelled = 18;
constexpr int kIntervalTooShort = 21, kTimeoutTooShort = 22;  // [MessageBox]
// Four digits match the largest accepted value, 9999.
constexpr int kDigits = 4;
constexpr uint32_t kFieldMax = 9999;
// The pause before the dialog closes after a confirmed change.
constexpr int kDonePauseMs = 1000;

// Per value in image order: edit, label, unit label, least value, refusal.
struct PollingField {
  int edit;
  int label;
  int unit;
  // 200 ms for the SNMP and serial intervals, 5 for the GPRS interval, 1 for each time-out.
  uint32_t least;
  // Message box id shown when the value is refused.
  int refusal;
};
constexpr PollingField kFields[6] = {
    {1010, 1600, 1246, 200, kIntervalTooShort}, {1012, 1244, 1248, 1, kTimeoutTooShort},
    {1011, 1243, 1247, 200, kIntervalTooShort}, {1013, 1245, 1249, 1, kTimeoutTooShort},
    {1358, 1251, 1601, 5, kIntervalTooShort},   {1359, 1602, 1603, 1, kTimeoutTooShort},
};
// The order the checks run in: the three intervals, then the three time-outs.
constexpr size_t kCheckOrder[6] = {0, 2, 4, 1, 3, 5};

}  // namespace

// Checks the fields in kCheckOrder and stops at the first refusal. A text ParseFieldNumber
// refuses, or one below its field's least value, gives that field's message box. out is written
// only when all six pass.
std::optional<PollingRefusal> CheckPolling(const std::array<std::string, 6>& texts, size_t networkDevices,
                                           PollingImage& out) {
  std::array<int32_t, 6> v{};
  for (size_t i : kCheckOrder) {
    const auto n = ParseFieldNumber(texts[i], kFieldMax);
    if (!n || *n < kFields[i].least) return PollingRefusal{kFields[i].refusal, 0};
    v[i] = static_cast<int32_t>(*n);
    // Many network devices need a longer round: above 2000 ms, 50 ms each.
    const int32_t limit = std::max<int32_t>(2000, static_cast<int32_t>(std::min<size_t>(networkDevices, 1000) * 100 / 2));
    // Only the SNMP interval has this limit. A refusal with message box 0 carries the limit for
    // Ok's own text, and it comes before any later field is checked.
    if (i == 0 && v[0] > 2000 && v[0] > limit) return PollingRefusal{0, limit};
  }
  out = PollingImage{v[0], v[1], v[2], v[3], v[4], v[5]};
  return std::nullopt;
}

ConnectionDialog::ConnectionDialog(ConsoleDialogs& env, QWidget* owner)
    : DialogBase(env, kConnectionResource, kConnectionDialogId, owner) {
  auto text = [](int id) { return QString::fromStdString(EnglishText(kConnectionResource, id)); };
  auto* grid = new QGridLayout(this);
  // One grid row per field, in image order: SNMP, serial and GPRS, each as interval then time-out.
  for (size_t i = 0; i < 6; ++i) {
    const PollingField& f = kFields[i];
    auto* label = new QLabel(text(f.label), this);
    SetControlId(label, f.label);
    auto* edit = new QLineEdit(this);
    SetControlId(edit, f.edit);
    edit->setMaxLength(kDigits);
    // The label text without its colon gives the edit's accessible name.
    edit->setAccessibleName(text(f.label).remove(':'));
    label->setBuddy(edit);
    auto* unit = new QLabel(text(f.unit), this);
    SetControlId(unit, f.unit);
    edits_[i] = edit;
    const int row = static_cast<int>(i);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(unit, row, 2);
  }
  for (int id : {1, 2}) {
    auto* b = new QPushButton(text(id), this);
    SetControlId(b, id);
    b->setAccessibleName(id == 1 ? "OK" : "Cancel");
    b->setDefault(id == 1);
    // Button 1 runs Ok, button 2 OnCancel; both sit in row 6 under the fields.
    connect(b, &QPushButton::clicked, this, [this, id] { id == 1 ? Ok() : OnCancel(); });
    grid->addWidget(b, 6, id);
  }
}

void ConnectionDialog::Init() {
  const ServiceSettings& s = env().ctx.settings.service;
  // Same order as kFields, so edit i shows image value i.
  const int32_t values[6] = {s.snmpPolling, s.snmpTimeout, s.serialPolling, s.serialTimeout, s.gprsPolling, s.gprsTimeout};
  for (size_t i = 0; i < 6; ++i) edits_[i]->setText(QString::number(values[i]));
  PostLog(0, kConnectionLogOpened, "");
}

void ConnectionDialog::Ok() {
  std::array<std::string, 6> texts;
  for (size_t i = 0; i < 6; ++i) texts[i] = edits_[i]->text().toStdString();
  // Without a networkDevices callback the count is 0, which keeps the SNMP limit at 2000.
  const size_t devices = env().networkDevices ? env().networkDevices() : 0;
  PollingImage values;
  if (auto refusal = CheckPolling(texts, devices, values)) {
    // A nonzero id goes to the language message box; 0 means the SNMP limit was exceeded.
    if (refusal->messageBox != 0) {
      env().ctx.ShowLangMessageBox(this, refusal->messageBox, "", MB_ICONERROR);
    } else {
      char msg[96];
      std::snprintf(msg, sizeof msg, "Please reduce the polling interval in 200ms and %dms", refusal->snmpLimit);
      if (env().ctx.messageBox) env().ctx.messageBox(this, "", msg, MB_ICONERROR);
    }
    return;
  }
  // The image is zero-filled to kSettingsImageSize before PutPollingImage writes the six values.
  std::vector<uint8_t> image(kSettingsImageSize, 0);
  PutPollingImage(image, values);
  // A failed send shows MSG1 and leaves the buttons enabled.
  if (!Send(kLinkCmdSetPolling, 1, kRequestTimeoutMs, image)) {
    ShowMessage("MSG1");
    return;
  }
  // The kept values are what OnReply applies, not what the edits show then.
  sent_ = values;
  ShowMessage("MSG2");
  EnableControls({1, 2}, false);
}

void ConnectionDialog::OnReply(const ReplyView& reply) {
  // A refused change leaves the settings untouched and gives the buttons back.
  if (!reply.success) {
    ShowMessage("MSG1");
    EnableControls({1, 2}, true);
    return;
  }
  // The console's copy takes the values that went out with the request.
  ServiceSettings& s = env().ctx.settings.service;
  s.snmpPolling = sent_.snmpPolling;
  s.snmpTimeout = sent_.snmpTimeout;
  s.serialPolling = sent_.serialPolling;
  s.serialTimeout = sent_.serialTimeout;
  s.gprsPolling = sent_.gprsPolling;
  s.gprsTimeout = sent_.gprsTimeout;
  ShowMessage("MSG3");
  char text[128];
  // The log line names only the SNMP and serial values.
  std::snprintf(text, sizeof text, "(SNMP Polling:%d, Timeout:%d: Serial Polling:%d, Timeout:%d)", sent_.snmpPolling,
                sent_.snmpTimeout, sent_.serialPolling, sent_.serialTimeout);
  PostLog(1, kLogChanged, text);
  CloseAfter(kDonePauseMs, 1);
}

void ConnectionDialog::OnCancel() {
  PostLog(0, kLogCancelled, "");
  // Closes the dialog with result 0 after logging the cancel.
  done(0);
}

void RegisterConnectionDialog(ConsoleDialogs& env) {
  env.ctx.dialogs.Register(kConnectionResource, [&env](QWidget* owner, intptr_t) {
    // Each open builds a fresh dialog on the stack and returns Run's result.
    ConnectionDialog d(env, owner);
    return d.Run();
  });
  env.branches.Register(kLinkCmdSetPolling, kConnectionDialogId, [](DialogBase& d, const ReplyView& r) {
    // The branch fires for any dialog with this id, so the cast makes sure only a ConnectionDialog
    // gets OnReply.
    if (auto* c = dynamic_cast<ConnectionDialog*>(&d)) c->OnReply(r);
  });
}

}  // namespace lark
