/*
 * Downloads a UPS event log over the service link into a text file and opens that file. Init sends
 * the first request. Each reply reaches OnReply through the branch that RegisterUpsLogDialog
 * installs and is passed to download_, whose Reaction says whether to ask again, fail, or write
 * the entries. WriteLog builds the heading from the node's live data block, lays out the entries,
 * and writes the file under the install folder's Monitor directory before closing with 1. A
 * failure shows a keyed message and closes with 0 after kFailurePauseMs.
 */
#include "console/dialogs/logs/ups_log_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cstdio>

#include "console/dialogs/console_dialogs.h"
#include "console/link/service_link.h"
#include "console/shell/console_context.h"
#include "console/shell/dialog_texts.h"
#include "core/device_node.h"
#include "linkserver/link_frame.h"
#include "platform/paths.h"

namespace lark {

namespace {
// Each request, first and repeated, waits up to 10 s for its reply.
constexpr uint32_t kUpsLogTimeoutMs = 10000;
constexpr uint16_t kLogDownloadStarted = 83;
constexpr size_t kBinaryLogPosition = 1176;  // the console's copy of the read-out position
}  // namespace

// The progress bar runs from 0 to 100 and SetProgress moves it. download_ starts from the node's
// comm type and id, which later pick the request form and the file layout.
UpsLogDialog::UpsLogDialog(ConsoleDialogs& env, DeviceNode& node, QWidget* owner)
    : DialogBase(env, kUpsLogResource, kUpsLogDialogId, owner),
      node_(node),
      download_(node.commType(), node.id()) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QProgressBar(this);
  SetControlId(bar, kProgressControl);
  bar->setAccessibleName("Progress");
  bar->setRange(0, 100);
  bar->setValue(0);
  auto* text = new QLabel("Downloading, please wait.", this);
  SetControlId(text, 1013);
  text->setAccessibleName("Downloading, please wait.");
  layout->addWidget(text);
  layout->addWidget(bar);
  resize(360, 90);
  // The default opener hands the written file to xdg-open through the context's spawn. The context
  // is captured by reference, so it must outlive the dialog. Clearing openFile makes WriteLog skip
  // the opening.
  openFile = [&ctx = env.ctx](const std::string& path) { ctx.spawn({"xdg-open", path}, {}); };
}

// The file goes in <install>/Monitor, under a name built from the node's title and id.
std::string UpsLogDialog::filePath() const {
  return JoinPath(JoinPath(env().ctx.installDir(), "Monitor"),
                  UpsLogFileName(node_.title(), node_.id()));
}

void UpsLogDialog::Init() { SendStep(); }

void UpsLogDialog::SendStep() {
  // A false Send means the request could not go out at all, so there is no reply to wait for. MSG2
  // is shown only once it is queued.
  if (!Send(kLinkCmdEventLog, download_.sub(), kUpsLogTimeoutMs, download_.request()))
    return Fail("MSG1");
  ShowMessage("MSG2");
}

void UpsLogDialog::Fail(const char* key) {
  ShowMessage(key);
  CloseAfter(kFailurePauseMs, 0);
}

void UpsLogDialog::OnReply(const ReplyView& reply) {
  if (!reply.success) return Fail("MSG1");
  const UpsLogDownload::Reaction r = download_.OnReply(reply.frame);
  if (r.started) {
    char text[64];
    // For a node with id 12 this appends ", id12" to the title in the log entry.
    std::snprintf(text, sizeof text, ", id%d", node_.id());
    PostLog(0, kLogDownloadStarted, node_.title() + text);
  }
  // A negative percent leaves the bar where it stands.
  if (r.percent >= 0) SetProgress(r.percent);
  switch (r.kind) {
    case UpsLogDownload::Reaction::kAskAgain:
      return SendStep();
    case UpsLogDownload::Reaction::kFailed:
      return Fail("MSG1");
    case UpsLogDownload::Reaction::kEntries:
      return WriteLog(reply.frame.subspan(kUpsLogEntriesReplyOff));
  }
}

void UpsLogDialog::WriteLog(CBytes entries) {
  // Comm type 1 reads the binary block; every other type reads the ASCII block.
  const bool binary = node_.commType() == 1;
  UpsLogHeading heading{node_.title(), "", node_.upsId(), env().ctx.clock().now()};
  if (LiveDataBlock* block = node_.block(binary ? BlockKind::kBinary : BlockKind::kAscii)) {
    std::vector<uint8_t> image(block->size());
    block->readBytes(0, image);
    heading.model = UpsLogModel(image, node_.commType());
    // The position is cleared only for a binary node whose block exists. A node without a block
    // gets a heading whose model stays empty.
    if (binary) block->putU16(kBinaryLogPosition, 0);
  }
  const UpsLogLayout layout = UpsLogLayoutOf(node_.commType(), download_.status().form);
  const std::string text =
      UpsLogFileText(heading, layout, entries, download_.status().total, node_.upsTypeCode() == 6);
  const std::string path = filePath();
  // The directory is made before the write. Either failure ends with MSG3 and no file is opened.
  if (!MakeDirs(JoinPath(env().ctx.installDir(), "Monitor")) || !WriteFileAtomic(path, text))
    return Fail("MSG3");
  if (openFile) openFile(path);
  done(1);
}

void RegisterUpsLogDialog(ConsoleDialogs& env) {
  // The menu command has checked that the map's selected device keeps a log.
  env.ctx.dialogs.Register(kUpsLogResource, [&env](QWidget* owner, intptr_t) {
    // With no selection callback installed, or no selected node, the dialog is not built and 0 is
    // returned.
    DeviceNode* node = env.ctx.points.mapSelectedNode ? env.ctx.points.mapSelectedNode() : nullptr;
    if (node == nullptr) return 0;
    UpsLogDialog d(env, *node, owner);
    return d.Run();
  });
  // Replies are routed by command and dialog id. The cast ignores a dialog of any other class that
  // carries the same id.
  env.branches.Register(kLinkCmdEventLog, kUpsLogDialogId, [](DialogBase& d, const ReplyView& r) {
    if (auto* u = dynamic_cast<UpsLogDialog*>(&d)) u->OnReply(r);
  });
}

}  // namespace lark
