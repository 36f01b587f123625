/*
 * Sets the picture of the map's current group. Init takes that group, or the tree root when the
 * map names none, and shows its picture. Ok trims and length-checks the text, brings the file into
 * the Images folder, and sends the set-picture request. OnPictureSet updates the tree and then,
 * unless the link shares memory or the picture was cleared, uploads the file: SendPiece sends one
 * piece, and OnPieceStored asks for the next until a short piece ends the upload. sent_, file_,
 * reader_ and pieceLength_ carry that state from one reply to the next.
 */
#include "console/dialogs/map_edit/background_dialog.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <limits>

#include "console/dialogs/console_dialogs.h"
#include "console/dialogs/dialog_controls.h"
#include "console/dialogs/dialog_text_table.h"
#include "console/link/request_payloads.h"
#include "console/link/service_link.h"
#include "console/map/map_view.h"
#include "console/shell/console_context.h"
#include "linkserver/link_transfer.h"
#include "platform/paths.h"

namespace lark {

namespace {
constexpr uint32_t kBackgroundTimeoutMs = 5000;
constexpr uint16_t kLogOpened = 6, kLogChanged = 7, kLogCancelled = 8;
constexpr int kBrowseButton = 1004;
}  // namespace

// Anything after an embedded NUL is dropped, then the leading blanks, tabs and line ends. "
// a.bmp\0x" gives "a.bmp". Trailing blanks stay.
std::string PictureText(std::string_view typed) {
  typed = typed.substr(0, typed.find('\0'));
  const size_t first = typed.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos ? std::string() : std::string(typed.substr(first));
}

std::string UploadName(std::string_view path) {
  // "C:\pics\a.bmp" and "/p/a.bmp" both give "a.bmp". A path with no separator is returned whole,
  // and one ending in a separator gives "".
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

BackgroundDialog::BackgroundDialog(ConsoleDialogs& env, QWidget* owner)
    : DialogBase(env, kBackgroundResource, kBackgroundDialogId, owner) {
  auto* grid = new QGridLayout(this);
  path_ = AddLabelledEdit(grid, 0, kBackgroundResource, 1600, 1002, 0, false);
  auto* browse = MakeButton(this, kBrowseButton, EnglishText(kBackgroundResource, kBrowseButton));
  auto* ok = MakeButton(this, 1, EnglishText(kBackgroundResource, 1));
  auto* cancel = MakeButton(this, 2, EnglishText(kBackgroundResource, 2));
  ok->setDefault(true);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(ok, 1, 1);
  grid->addWidget(cancel, 1, 2);
  connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void BackgroundDialog::Init() {
  ConsoleContext& ctx = env().ctx;
  DeviceNode* group = ctx.points.mapCurrentGroup ? ctx.points.mapCurrentGroup() : nullptr;
  if (!group) group = &ctx.tree.root();
  // The id is kept so that the reply updates this group even if the map's current group changes
  // while the request is out.
  groupId_ = group->id();
  path_->setText(QString::fromStdString(group->picture()));
  PostLog(0, kLogOpened, "");
}

void BackgroundDialog::Browse() {
  ConsoleContext& ctx = env().ctx;
  // An existing Images folder found by FindNoCase is preferred; otherwise the path is
  // <install>/Images.
  const std::string images =
      FindNoCase(ctx.installDir(), "Images").value_or(JoinPath(ctx.installDir(), "Images"));
  const std::string chosen = ctx.openFileDialog(this, kPictureFilter, images);
  // An empty result leaves the edit as it was.
  if (!chosen.empty()) path_->setText(QString::fromStdString(chosen));
}

void BackgroundDialog::Ok() {
  const std::string text = PictureText(path_->text().toStdString());
  // The service keeps no more; a longer path would reach it cut.
  if (text.size() > kPictureTextMax) {
    env().ctx.ShowLangMessageBox(this, kPictureTooLongBox, kMainTitle, MB_ICONERROR);
    return;
  }
  // The map draws its pictures from Images only: one chosen elsewhere is
  // copied there first, under its name, never over another picture.
  if (!BringIntoImages(text)) return;
  // The payload is kNodeImageBytes zero bytes, then the text, then one zero terminator. "a.bmp"
  // therefore takes kNodeImageBytes + 6 bytes.
  std::vector<uint8_t> rest(kNodeImageBytes + text.size() + 1, 0);
  std::copy(text.begin(), text.end(), rest.begin() + kNodeImageBytes);
  if (!Send(kLinkCmdSetGroupPicture, 0, kBackgroundTimeoutMs,
            IdPayload(static_cast<uint16_t>(groupId_), rest))) {
    ShowMessage("MSG1");
    return;
  }
  // sent_ is recorded only once the request is queued. OnPictureSet and SendPiece read it, and the
  // buttons stay off until a reply comes.
  sent_ = text;
  EnableControls({1, 2, kBrowseButton}, false);
}

bool BackgroundDialog::BringIntoImages(const std::string& text) {
  ConsoleContext& ctx = env().ctx;
  // This path is used only in the message texts. BringPictureIntoImages does the lookup itself
  // from the install folder.
  const std::string images = FindNoCase(ctx.installDir(), "Images").value_or(JoinPath(ctx.installDir(), "Images"));
  std::string problem;
  switch (BringPictureIntoImages(text, ctx.installDir())) {
    case PictureIntake::kInPlace:
    case PictureIntake::kCopied:
      return true;
    case PictureIntake::kNameTaken:
      problem = images + " already holds another picture named " + UploadName(text) +
                ". Rename this picture, or choose the one in " + images + ".";
      break;
    case PictureIntake::kTooLarge:
      // Shifting by 20 gives whole megabytes, so 8388608 bytes shows as "8 MB".
      problem = "The picture is larger than " + std::to_string(kPictureCopyMax >> 20) + " MB.";
      break;
    case PictureIntake::kFailed:
      problem = "The picture could not be copied into " + images + ".";
      break;
  }
  ctx.messageBox(this, kMainTitle, problem, MB_ICONERROR);
  return false;
}

void BackgroundDialog::OnPictureSet(const ReplyView& reply) {
  if (!reply.success) {
    // The buttons come back for another try, and a lock notice carried in the reply, if there is
    // one, replaces the title.
    Stop("MSG1");
    if (const std::optional<std::string> notice = LockNotice(reply.frame))
      setWindowTitle(QString::fromStdString(*notice));
    return;
  }
  ConsoleContext& ctx = env().ctx;
  // The tree is updated only while the group still exists. mapDirty marks the map as changed
  // either way.
  if (DeviceNode* group = Tree_FindNodeById(ctx.tree, groupId_)) group->setPicture(sent_);
  path_->setText(QString::fromStdString(sent_));
  ctx.mapDirty = true;
  PostLog(1, kLogChanged, sent_);
  // On the service's own computer the two share the Images folder; no
  // picture, nothing to send.
  if (env().link.sharedMemoryMode() || sent_.empty()) {
    done(1);
    return;
  }
  const std::optional<std::string> file = FindPictureFile(sent_, ctx.installDir());
  file_ = file.value_or("");
  // If no local file is found, or the first piece cannot be read or queued, the picture stays set
  // on the service with MSG2 shown.
  if (!file || !SendPiece(false)) return Stop("MSG2");
  ShowMessage("MSG3");
}

bool BackgroundDialog::SendPiece(bool next) {
  const std::string name = UploadName(sent_);
  // A name longer than the wire allows cannot be carried in the piece header.
  if (name.size() > kWireNameMax) return false;
  // The buffer is zero-filled and sized for a full piece. Only the data part after the header is
  // read into.
  piece_.assign(kFileChunkHeaderSize + kUploadChunkMax, 0);
  // A continuation picks up at the reader's own offset; the first piece starts at 0.
  const uint64_t offset = next ? reader_.offset() : 0;
  uint32_t length = kUploadChunkMax;
  // The header carries the offset in 32 bits, so a file past 4 GiB stops here.
  if (offset > std::numeric_limits<uint32_t>::max() ||
      !reader_.ReadUploadChunk(file_, next, length,
                               Bytes(piece_.data() + kFileChunkHeaderSize, kUploadChunkMax))) {
    return false;
  }
  // The buffer is cut to the bytes actually read, so a short final piece is sent short.
  piece_.resize(kFileChunkHeaderSize + length);
  PutChunkHeader(piece_, 0, FileChunkHeader{static_cast<uint32_t>(offset), length, name});
  if (!Send(kLinkCmdUploadFile, 0, kBackgroundTimeoutMs, piece_)) return false;
  // OnPieceStored tests this length to tell the last piece from the others.
  pieceLength_ = length;
  return true;
}

void BackgroundDialog::OnPieceStored(const ReplyView& reply) {
  if (!reply.success) return Stop("MSG1");
  // A shorter piece was the last; a file of whole pieces ends with an empty one.
  if (pieceLength_ < kUploadChunkMax) {
    ShowMessage("MSG4");
    CloseAfter(kFailurePauseMs, 1);
    return;
  }
  if (!SendPiece(true)) Stop("MSG2");
}

void BackgroundDialog::Stop(const char* key) {
  ShowMessage(key);
  // The dialog stays open after a failure, with OK, Cancel and Browse usable again.
  EnableControls({1, 2, kBrowseButton}, true);
}

void BackgroundDialog::OnCancel() {
  PostLog(0, kLogCancelled, "");
  done(0);
}

void RegisterBackgroundDialog(ConsoleDialogs& env) {
  env.ctx.dialogs.Register(kBackgroundResource, [&env](QWidget* owner, intptr_t) {
    BackgroundDialog d(env, owner);
    return d.Run();
  });
  // Both replies are routed by the same dialog id, one branch per command.
  env.branches.Register(kLinkCmdSetGroupPicture, kBackgroundDialogId,
                        [](DialogBase& d, const ReplyView& r) {
                          if (auto* b = dynamic_cast<BackgroundDialog*>(&d)) b->OnPictureSet(r);
                        });
  env.branches.Register(kLinkCmdUploadFile, kBackgroundDialogId,
                        [](DialogBase& d, const ReplyView& r) {
                          if (auto* b = dynamic_cast<BackgroundDialog*>(&d)) b->OnPieceStored(r);
                        });
}

}  // namespace lark
