/*
 * Stops all alarms through the service while showing a progress bar. Init zeroes the shared dialog
 * progress and sends the command with no payload. The reply, routed by the branch
 * RegisterStopAllDialog adds, goes to EndWaitDialog. That function fills the bar, shows MSG3 or
 * MSG1 and closes the dialog with 1 or 0. A send that fails at once ends the dialog with 0.
 */
#include "console/dialogs/settings/stop_all_dialog.h"

#include <QProgressBar>
#include <QVBoxLayout>

#include "console/dialogs/console_dialogs.h"
#include "console/shell/console_context.h"
#include "console/shell/dialog_texts.h"
#include "linkserver/link_frame.h"

namespace lark {

namespace {
constexpr uint32_t kStopAllTimeoutMs = 5000;
constexpr int kEndPauseMs = 1000;
}  // namespace

void AddWaitBar(DialogBase& d) {
  auto* layout = new QVBoxLayout(&d);
  auto* bar = new QProgressBar(&d);
  SetControlId(bar, kProgressControl);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setAccessibleName("Progress");
  layout->addWidget(bar);
  d.timeProgress = true;
}

void EndWaitDialog(DialogBase& d, bool success) {
  d.SetProgress(100);
  d.ShowMessage(success ? "MSG3" : "MSG1");
  // The final message stays visible for kEndPauseMs, one second, before the dialog closes.
  d.CloseAfter(kEndPauseMs, success ? 1 : 0);
}

StopAllDialog::StopAllDialog(ConsoleDialogs& env, QWidget* owner)
    : DialogBase(env, kStopAllResource, kStopAllDialogId, owner) {
  AddWaitBar(*this);
}

void StopAllDialog::Init() {
  env().ctx.openDialog.progress = 0;
  if (!Send(kLinkCmdStopAllAlarms, 0, kStopAllTimeoutMs, {})) EndNow(0);
}

void StopAllDialog::OnReply(const ReplyView& reply) { EndWaitDialog(*this, reply.success); }

void RegisterStopAllDialog(ConsoleDialogs& env) {
  env.ctx.dialogs.Register(kStopAllResource, [&env](QWidget* owner, intptr_t) {
    StopAllDialog d(env, owner);
    return d.Run();
  });
  env.branches.Register(kLinkCmdStopAllAlarms, kStopAllDialogId, [](DialogBase& d, const ReplyView& r) {
    if (auto* s = dynamic_cast<StopAllDialog*>(&d)) s->OnReply(r);
  });
}

}  // namespace lark
