/*
 * Draws a device group's map into an off-screen image and edits it: the group's picture, a header
 * with its path, one labelled icon per child, and a bottom strip with grip and close buttons.
 * MapView keeps the shown group, the selected child index and drawn_, a record of what each child
 * index last showed, so the alarm blink redraws only icons that changed. Pictures are looked up
 * only inside the installation's Images folder, and a WmfConversion or PictureDecode decodes them
 * and repaints through a callback when ready. Edits set the shown group as the tree's current
 * parent, call the tree functions, redraw and call Changed.
 */
#include "console/map/map_view.h"

#include <QFontMetrics>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "common/bytes.h"
#include "console/map/picture_decode.h"
#include "console/map/wmf_conversion.h"
#include "console/shell/console_context.h"
#include "console/views/drawing_kit.h"
#include "console/views/image_canvas.h"
#include "console/views/map_icons.h"
#include "platform/paths.h"

namespace lark {

namespace {

constexpr ColorRef kLabelBackground = Rgb(0x33, 0x99, 0xcc);

// stat follows links, so a link to a regular file also counts.
bool IsRegularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Bytes are compared through tolower, so ".WMF" matches ".wmf"; a string shorter than the suffix
// never matches.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

// off takes precedence over any alarm: groups show their plain icon and devices the off icon.
// Otherwise only the Serious and Warning levels change the picture.
int NodeIconId(const DeviceNode& node, bool off) {
  const bool group = node.isGroup();
  if (off) return group ? kIconGroup : kIconDeviceOff;
  switch (node.alarmLevel()) {
    case kAlarmSerious:
      return group ? kIconGroupSerious : kIconDeviceSerious;
    case kAlarmWarning:
      return group ? kIconGroupWarning : kIconDeviceWarning;
    default:
      return group ? kIconGroup : kIconDevice;
  }
}

std::string NodePath(const DeviceNode& node) {
  std::string text;
  // Walks up to the root, putting each title in front behind a backslash; for B under A under Root
  // this gives "\Root\A\B\". The walk stops once the next title would bring the text to
  // kMaxPathLength, so the topmost titles are the ones left out.
  for (const DeviceNode* n = &node; n; n = n->parent()) {
    const std::string title = n->title();
    if (text.size() + title.size() >= static_cast<size_t>(MapView::kMaxPathLength)) break;
    text = "\\" + title + text;
  }
  return text + "\\";
}

std::string FitHeaderText(const Canvas& c, const std::string& path, int right) {
  std::string text = path;
  // Each round drops one more leading character of the path, shown behind "... ", until the text
  // plus 10 pixels fits within right. If even the last character does not fit, the loop ends with
  // "... " alone.
  for (size_t k = 1; c.TextWidth(text) + 10 > right && k <= path.size(); ++k) {
    text = "... " + path.substr(k);
  }
  return text;
}

std::array<uint8_t, 20> MoveIconPayload(int16_t id, const NodeRect& r) {
  // Layout: the 16-bit id at offset 0, offsets 2 and 3 left zero, then left, top, right and bottom
  // as 32-bit values at offsets 4, 8, 12 and 16.
  std::array<uint8_t, 20> out{};
  const Bytes b(out.data(), out.size());
  putI16(b, 0, id);
  putI32(b, 4, r.left);
  putI32(b, 8, r.top);
  putI32(b, 12, r.right);
  putI32(b, 16, r.bottom);
  return out;
}

std::optional<std::string> FindPictureFile(std::string_view text, const std::string& installDir) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return std::nullopt;
  // The path is used as it stands when it names a regular file. Only otherwise is its last part
  // looked up in Images, with names matched regardless of case.
  if (IsRegularFile(path)) return path;
  const size_t slash = path.find_last_of('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::optional<std::string> images = FindNoCase(installDir, "Images");
  std::optional<std::string> found = images ? FindNoCase(*images, last) : std::nullopt;
  if (!found || !IsRegularFile(*found)) return std::nullopt;
  return found;
}

std::optional<std::string> FindMapPicture(std::string_view text, const std::string& installDir) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  // The text comes with the map, maybe from another computer: it never
  // names a file outside Images, and a climb out of a folder names nothing.
  if (path == ".." || path.find("../") != std::string::npos || path.ends_with("/.."))
    return std::nullopt;
  // From here only the last part counts: "maps/site.bmp" and "site.bmp" both look for site.bmp in
  // Images.
  const size_t slash = path.find_last_of('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path ending in a slash, or naming "." or "..", has no file name to look up.
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  const std::optional<std::string> images = FindNoCase(installDir, "Images");
  std::optional<std::string> found = images ? FindNoCase(*images, last) : std::nullopt;
  if (!found || !IsRegularFile(*found)) return std::nullopt;
  return found;
}

bool IsWmfPicture(const std::string& path) { return EndsWithNoCase(path, ".wmf"); }

PictureIntake BringPictureIntoImages(std::string_view text, const std::string& installDir) {
  const std::string path = ToSlash(text);
  struct stat st{};
  // A missing or non-regular source is not copied and is reported as kInPlace.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return PictureIntake::kInPlace;
  const std::string last = path.substr(path.find_last_of('/') + 1);
  // The name the copy would get must pass IsSafeName before any folder is made or file written.
  if (!IsSafeName(last)) return PictureIntake::kFailed;
  // An existing Images folder of any letter case is used; otherwise one is made under the
  // installation folder.
  const std::string images = FindNoCase(installDir, "Images").value_or(JoinPath(installDir, "Images"));
  if (!MakeDirs(images)) return PictureIntake::kFailed;
  const std::optional<std::string> there = FindNoCase(images, last);
  struct stat in{};
  // taken means a file of that name, in any letter case, already exists in Images.
  const bool taken = there && ::stat(there->c_str(), &in) == 0;
  if (taken && in.st_dev == st.st_dev && in.st_ino == st.st_ino) return PictureIntake::kInPlace;  // Images' own
  // Another picture of that name is some map's: never replaced.
  if (taken && (!S_ISREG(in.st_mode) || in.st_size != st.st_size)) return PictureIntake::kNameTaken;
  // The size from stat is checked before reading, and the bytes read are checked again, because
  // the file can change in between.
  if (static_cast<uint64_t>(st.st_size) > kPictureCopyMax) return PictureIntake::kTooLarge;
  const std::optional<std::string> bytes = ReadRegularFile(path);
  if (!bytes || bytes->size() > kPictureCopyMax) return PictureIntake::kFailed;
  // A same-sized file already under the name counts as this picture only when its bytes are equal;
  // in that case nothing is written.
  if (taken) {
    const std::optional<std::string> theirs = ReadRegularFile(*there);
    return theirs && *theirs == *bytes ? PictureIntake::kInPlace : PictureIntake::kNameTaken;
  }
  // Reached only when no file of that name exists in Images; the copy keeps the source's file
  // name.
  return WriteFileAtomic(JoinPath(images, last), *bytes) ? PictureIntake::kCopied : PictureIntake::kFailed;
}

QImage LoadPictureFile(std::string_view text, const std::string& installDir) {
  const std::optional<std::string> found = FindMapPicture(text, installDir);
  // WMF pictures give an empty image here; they are shown only through the WmfConversion started
  // in loadGroupPicture.
  if (!found || IsWmfPicture(*found)) return {};
  return ReadPictureFile(*found);
}

MapView::MapView(ConsoleContext& ctx) : ctx_(ctx), group_(&ctx.tree.root()) {
  // The default pause sleeps the calling thread. wait can be replaced, and AnimateZoom skips the
  // pauses when it is empty.
  wait = [](int ms) { ::usleep(static_cast<useconds_t>(ms) * 1000); };
}

MapView::~MapView() = default;

void MapView::resize(int w, int h) {
  // Sizes below 1 become 1, so the image is never empty. A new white image replaces the old one
  // and the canvas is rebuilt on it, so everything drawn before is gone until the next Paint.
  width_ = std::max(w, 1);
  height_ = std::max(h, 1);
  QImage next(width_, height_, QImage::Format_RGB32);
  next.fill(Qt::white);
  image_ = next;
  imageCanvas_ = std::make_unique<ImageCanvas>(&image_);
}

Canvas& MapView::dc() {
  // A test canvas, when set, receives all drawing; otherwise the image canvas is made on first
  // use.
  if (testCanvas_) return *testCanvas_;
  if (!imageCanvas_) resize(std::max(width_, 1), std::max(height_, 1));
  return *imageCanvas_;
}

int MapView::lineHeight() const {
  // A configured line height takes precedence; otherwise the value font's height plus leading is
  // used. The header band and every icon's vertical offset follow from this value.
  if (ctx_.fonts.valueLineHeight > 0) return ctx_.fonts.valueLineHeight;
  const QFontMetrics fm(ctx_.fonts.value);
  return fm.height() + fm.leading();
}

void MapView::setCurrentGroup(DeviceNode& g) {
  group_ = &g;
  // drawn_ describes the old group's icons, so it is emptied, and the next blink draws every icon
  // of the new group.
  drawn_.clear();
  ctx_.tree.setCurrentParent(g);
}

DeviceNode* MapView::selectedNode() const { return group_->child(selected_); }

void MapView::loadGroupPicture(const DeviceNode& group) {
  // A picture still being made for the group shown before is of no use.
  wmf_.reset();
  decode_.reset();
  picture_ = QImage();
  if (group.picture().empty()) return;
  const std::optional<std::string> file = FindMapPicture(group.picture(), ctx_.installDir());
  if (!file) return;
  // Drawn without the picture now, with it once it is ready.
  const auto ready = [this](QImage img) {
    // A picture that fails to decode leaves picture_ empty, and the map keeps its plain
    // background.
    if (img.isNull()) {
      fitPending = false;  // nothing to fit to
      return;
    }
    picture_ = std::move(img);
    Paint();
    Changed();
  };
  if (IsWmfPicture(*file)) {
    wmf_ = std::make_unique<WmfConversion>(*file, ready);
  } else {
    decode_ = std::make_unique<PictureDecode>(*file, ready);
  }
}

// This stays true after a failed decode, because only the next loadGroupPicture drops the
// converter objects; the failure path in the callback clears fitPending itself for that reason.
bool MapView::pictureComing() const { return picture_.isNull() && (wmf_ || decode_); }

void MapView::Reset() {
  setCurrentGroup(ctx_.tree.root());
  selected_ = -1;
  loadGroupPicture(*group_);
}

// ---- drawing ----

void MapView::DrawMapHeader(Canvas& c) {
  const int h = lineHeight();
  c.SelectFont(ctx_.fonts.value);
  c.SetBkMode(BkMode::kTransparent);
  c.SetTextColor(SysColorValue(kColorWindowText));
  DrawSysFilledRect(c, 0, 0, width_, h + 5, kColorBtnFace);
  // The start of the path gives way: the group's own name stays in view.
  c.TextOut(4, 4, FitHeaderText(c, NodePath(*group_), width_));
  DrawSysLine(c, 0, 0, width_, 0, kColorBtnHighlight, 1);
  DrawSysLine(c, 0, 0, 0, h + 5, kColorBtnHighlight, 1);
}

void MapView::DrawMapBackground(Canvas& c) {
  const int h = lineHeight();
  // The window fit happens once, at the first paint that has the picture. The window is asked for
  // the picture's width, and for its height plus the header line and 21 more pixels.
  if (fitPending && !picture_.isNull() && fitWindow) {
    fitPending = false;
    fitWindow(picture_.width(), picture_.height() + h + 21);
  }
  DrawSysSolidRect(c, 0, h + 1, width_, height_, kColorWindow);
  // The picture is drawn at its own size just below the header line, without scaling.
  if (!picture_.isNull()) c.BitBltImage(0, h + 1, picture_);
  DrawMapHeader(c);
  // A picture still on its way keeps the fit for the paint that shows it.
  if (!pictureComing()) fitPending = false;
}

void MapView::DrawNodeIcon(Canvas& c, int index, bool off) {
  const DeviceNode* node = group_->child(index);
  if (!node) return;
  const int h = lineHeight();
  const NodeRect r = node->iconRect();
  // File rectangles are 32-bit: positions are worked out wide and kept in
  // the canvas's range.
  const auto at = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -1000000, 1000000)); };
  // Icons are drawn h + 3 pixels below their stored rectangle to clear the header; HitTestIcon and
  // EndIconDrag use the same offset.
  c.DrawIcon(at(r.left), at(int64_t{h} + r.top + 3), NodeIconId(*node, off));
  c.SelectFont(ctx_.fonts.value);
  c.SetTextColor(Rgb(0xff, 0xff, 0xff));
  c.SetBkColor(kLabelBackground);
  c.SetBkMode(BkMode::kOpaque);
  // The label box is the icon's width plus 50 pixels on each side, one line tall, and starts 4
  // pixels below the icon; the title is centred in it.
  const CanvasRect label{at(int64_t{r.left} - 50), at(int64_t{h} + r.bottom + 4), at(int64_t{r.right} + 50),
                         at(int64_t{h} + r.bottom + 4 + h)};
  std::string title = node->title();
  c.DrawText(title, label, kDtCenter | kDtSingleLine);
  c.SetBkMode(BkMode::kTransparent);
  // drawn_ grows as needed so every drawn index has a record. The record keeps the icon actually
  // used, so a blink can compare against it.
  if (drawn_.size() <= static_cast<size_t>(index)) drawn_.resize(static_cast<size_t>(index) + 1);
  drawn_[static_cast<size_t>(index)] = DrawnIcon{node, NodeIconId(*node, off), r, std::move(title)};
}

void MapView::DrawNodeIcons(Canvas& c, bool skipSelected) {
  for (int i = 0; i < group_->childCount(); ++i) {
    // During a drag the selected icon is left out of the redraw.
    if (skipSelected && i == selected_) continue;
    DrawNodeIcon(c, i, false);
  }
}

void MapView::ToggleSelectionFrame(Canvas& c) {
  const DeviceNode* node = selectedNode();
  if (!node) return;
  const int64_t h = lineHeight();
  const NodeRect r = node->iconRect();
  const auto at = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -1000000, 1000000)); };
  // The frame uses the same h + 3 offset as the icon. Drawing the same frame a second time removes
  // it, which is why calls come in pairs around a change.
  c.DrawFocusRect({at(r.left), at(r.top + h + 3), at(r.right), at(r.bottom + h + 3)});
}

void MapView::Paint(Canvas& c) {
  // The frame is removed first, the map is redrawn, and then the frame is drawn again on top. With
  // the map closed, only the bottom strip is drawn.
  if (!(ctx_.monitor.settings().viewFlags & kViewMapClosed)) {
    ToggleSelectionFrame(c);
    DrawMapBackground(c);
    DrawNodeIcons(c, dragging && selected_ >= 0);
    ToggleSelectionFrame(c);
  }
  DrawSysSolidRect(c, 0, height_ - kStripHeight, width_, height_, kColorBtnFace);
  DrawBitmap(c, MapBitmapImage(gripPressed ? kBitmapGripPressed : kBitmapGrip), 0, height_ - kStripHeight);
  DrawBitmap(c, MapBitmapImage(kBitmapClose), width_ - kStripHeight, height_ - kStripHeight);
}

void MapView::DrawStripButton(int bitmap) {
  // The grip button sits at the left end of the strip, and every other button at the right end.
  const bool grip = bitmap == kBitmapGrip || bitmap == kBitmapGripPressed;
  DrawBitmap(dc(), MapBitmapImage(bitmap), grip ? 0 : width_ - kStripHeight, height_ - kStripHeight);
  Changed();
}

void MapView::BlinkAlarmIcons() {
  if (dragging) return;
  Canvas& c = dc();
  ++blinkPhase_;
  // Only icons whose picture, place or label differ from what is drawn at
  // their index are drawn again: a map where nothing blinks costs no drawing.
  bool any = false;
  for (int i = 0; i < group_->childCount(); ++i) {
    const DeviceNode* node = group_->child(i);
    // Only nodes below kAlarmNone blink: on odd phases they are drawn with the off icon, and on
    // even phases with their alarm icon.
    const bool off = node->alarmLevel() < kAlarmNone && blinkPhase_ % 2 == 1;
    if (static_cast<size_t>(i) < drawn_.size()) {
      const DrawnIcon& d = drawn_[static_cast<size_t>(i)];
      // The icon is skipped only when node pointer, icon, rectangle and title all match. A group
      // with an empty drawn_ has every icon drawn.
      if (d.node == node && d.icon == NodeIconId(*node, off) && d.rect == node->iconRect() &&
          d.title == node->title()) {
        continue;
      }
    }
    DrawNodeIcon(c, i, off);
    any = true;
  }
  if (any) Changed();
}

// ---- editing ----

void MapView::SelectNode(int index, bool showInList) {
  // A negative index is ignored and the current selection stays as it is.
  if (index < 0) return;
  Canvas& c = dc();
  ToggleSelectionFrame(c);
  selected_ = index;
  ToggleSelectionFrame(c);
  Changed();
  DeviceNode* node = selectedNode();
  // Only serial and SNMP devices are selected in the device list; groups and other kinds get only
  // the frame on the map.
  if (showInList && node && (node->nodeKind() == kNodeSerial || node->nodeKind() == kNodeSnmp) &&
      selectDeviceRow) {
    selectDeviceRow(*node);
  }
}

void MapView::SelectLastChild() {
  // After a removal the last child takes the selection, and an empty group is left with none.
  selected_ = group_->childCount() > 0 ? group_->childCount() - 1 : -1;
}

DeviceNode* MapView::AddNode(uint8_t kind, std::string_view ip) {
  if (group_->childCount() >= kMaxChildren) {
    ctx_.ShowLangMessageBox(nullptr, 45, "", MB_ICONERROR);
    return nullptr;
  }
  const int h = lineHeight();
  const WindowRect& saved = ctx_.monitor.settings().map;
  const int64_t w = int64_t{saved.right} - saved.left;
  const int64_t hh = int64_t{saved.bottom} - saved.top;
  int n = cascade_;
  // New nodes cascade 16 pixels down and to the right with each addition. When the saved map
  // window has no room for the next step, the cascade restarts at 0. With h 16 and n 2, the icon
  // lands at left 58, top 42.
  if (w - h - 3 < int64_t{n + 1} * 16 || hh - h - 3 < int64_t{n + 1} * 16 + h) n = 0;
  ctx_.tree.setCurrentParent(*group_);
  DeviceNode* node = Tree_CreateNode(ctx_.tree, kind, ip);
  if (!node) {
    ctx_.ShowLangMessageBox(nullptr, 46, "", MB_ICONERROR);
    return nullptr;
  }
  const int left = n * 16 + h + 10;
  const int top = n * 16 + 10;
  node->setIconRect({left, top, left + 16, top + 16});
  // A new node has no data yet: no alarm, not Serious.
  node->setAlarmLevel(kAlarmNone);
  // The old frame is removed before the new icon is drawn. selected_ is then cleared so SelectNode
  // does not remove that frame a second time.
  ToggleSelectionFrame(dc());
  dc().DrawIcon(left, h + top + 3, node->isGroup() ? kIconGroup : kIconDeviceOff);
  selected_ = -1;
  SelectNode(group_->childCount() - 1, true);
  cascade_ = n + 1;
  return node;
}

void MapView::CutNode(int index) {
  if (index < 0) return;
  ctx_.tree.setCurrentParent(*group_);
  if (!Tree_CutChild(ctx_.tree, index)) return;
  SelectLastChild();
}

bool MapView::PasteNode() {
  if (group_->childCount() >= kMaxChildren) {
    ctx_.ShowLangMessageBox(nullptr, 45, "", MB_ICONERROR);
    return false;
  }
  if (!ctx_.tree.clipboard()) {
    ctx_.ShowLangMessageBox(nullptr, 47, "", MB_ICONINFORMATION);
    return false;
  }
  if (!Tree_PasteClipboard(ctx_.tree, *group_)) {
    ctx_.ShowLangMessageBox(nullptr, 45, "", MB_ICONERROR);
    return false;
  }
  // The pasted node is taken as the last child, and its stored rectangle is kept as it is.
  const int index = group_->childCount() - 1;
  const DeviceNode* node = group_->child(index);
  const NodeRect r = node->iconRect();
  ToggleSelectionFrame(dc());
  dc().DrawIcon(r.left, lineHeight() + r.top + 3, node->isGroup() ? kIconGroup : kIconDeviceOff);
  selected_ = -1;
  SelectNode(index, true);
  return true;
}

void MapView::DeleteNode(int index) {
  if (index < 0) return;
  ctx_.tree.setCurrentParent(*group_);
  if (!Tree_DeleteChild(ctx_.tree, index)) return;
  SelectLastChild();
}

bool MapView::HitTestIcon(int x, int y, bool select) {
  const int64_t h = lineHeight();
  // Children are tested from last to first, the reverse of drawing order, so where icons overlap
  // the one drawn on top wins.
  for (int i = group_->childCount() - 1; i >= 0; --i) {
    const NodeRect r = group_->child(i)->iconRect();
    // y is a view position, so the header's h + 3 pixels are added to the stored rectangle before
    // comparing; the right and bottom edges count as outside.
    if (x >= r.left && x < r.right && y >= r.top + h + 3 && y < r.bottom + h + 3) {
      if (select) SelectNode(i, true);
      return true;
    }
  }
  return false;
}

void MapView::BeginIconDrag() {
  // dragging is set before the redraw, so the selected icon is left off the map while it moves and
  // BlinkAlarmIcons does nothing until the drag ends.
  dragging = true;
  Canvas& c = dc();
  DrawMapBackground(c);
  DrawNodeIcons(c, true);
  Changed();
}

void MapView::EndIconDrag(int x, int y) {
  dragging = false;
  DeviceNode* node = selectedNode();
  if (!node) return;
  const int h = lineHeight();
  // x and y are the drop point in the view. The stored rectangle is 16 by 16, with the header
  // offset taken back out.
  const NodeRect r{x, y - h - 3, x + 16, y + 16 - h - 3};
  node->setIconRect(r);
  Paint();
  Changed();
  // The payload carries the id and the rectangle as stored, without the header offset.
  if (sendMoveIcon) sendMoveIcon(MoveIconPayload(node->id(), r));
}

void MapView::AnimateZoom(bool entering) {
  Canvas& c = dc();
  const int h = lineHeight();
  const CanvasRect client{0, 0, width_, height_};
  std::array<CanvasRect, 3> rects;
  if (entering) {
    const DeviceNode* node = selectedNode();
    if (!node) return;
    const NodeRect i = node->iconRect();
    // Each step grows by a tenth of the room between the icon and each window edge, with h + 6
    // reserved at the left and top. For h 16 and an icon at left 100, dl is (100 - 22) / 10 = 7.
    const int dl = (i.left - (h + 6)) / 10, dr = (client.right - client.left - i.right) / 10;
    const int dt = (i.top - (h + 6)) / 10, db = (client.bottom - client.top - i.bottom) / 10;
    for (int k = 1; k <= 3; ++k) {
      rects[k - 1] = {client.left + h + i.left + 6 - k * dl, client.top + h + i.top + 6 - k * dt,
                      client.left + h + i.right + 6 + k * dr, client.top + h + i.bottom + 6 + k * db};
      c.DrawFocusRect(rects[k - 1]);
    }
    Changed();
    // In each of seven rounds the oldest of the three frames is removed and a new one is drawn a
    // step further out, so the frames move toward the window edges with 20 ms pauses between
    // rounds.
    for (int round = 0; round < 7; ++round) {
      if (wait) wait(20);
      c.DrawFocusRect(rects[0]);
      rects[0] = rects[1];
      rects[1] = rects[2];
      rects[2] = {rects[2].left - dl, rects[2].top - dt, rects[2].right + dr, rects[2].bottom + db};
      c.DrawFocusRect(rects[2]);
      Changed();
    }
    return;
  }
  const NodeRect g = group_->groupRect();
  // Leaving shrinks the frames from the group's rectangle by a twentieth of the window size per
  // step, over 17 rounds with 10 ms pauses.
  const int dx = (client.right - (client.left + h + 6)) / 20;
  const int dy = (client.bottom - (client.top + h + 6)) / 20;
  for (int k = 0; k <= 2; ++k) {
    rects[k] = {client.left, client.top + h + 1, g.right - (3 - k) * dx, g.bottom - (3 - k) * dy};
    c.DrawFocusRect(rects[k]);
  }
  Changed();
  for (int round = 0; round < 17; ++round) {
    if (wait) wait(10);
    c.DrawFocusRect(rects[2]);
    rects[2] = rects[1];
    rects[1] = rects[0];
    rects[0] = {rects[0].left, rects[0].top, rects[0].right - dx, rects[0].bottom - dy};
    c.DrawFocusRect(rects[0]);
    Changed();
  }
}

void MapView::EnterGroup() {
  DeviceNode* node = selectedNode();
  if (!node || !node->isGroup()) return;
  AnimateZoom(true);
  // The group's last child is passed as the selection, but ShowGroup replaces it with the first
  // device when the group holds one.
  ShowGroup(*node, node->childCount() - 1);
}

void MapView::LeaveGroup() {
  DeviceNode* parent = group_->parent();
  if (!parent) return;
  AnimateZoom(false);
  const DeviceNode* left = group_;
  int index = -1;
  // The loop keeps the last match, which is the index of the group being left among its siblings.
  for (int i = 0; i < parent->childCount(); ++i) {
    if (parent->child(i) == left) index = i;
  }
  ShowGroup(*parent, index);
}

void MapView::ShowGroup(DeviceNode& group, int selected) {
  setCurrentGroup(group);
  loadGroupPicture(group);
  // This index stands only when the group has no device child; otherwise the first device found
  // below replaces it.
  selected_ = selected;
  {
    const LeadLists lead(*this);
    if (selectDeviceRow) selectDeviceRow(group);
    if (fillDeviceList) fillDeviceList(group);
  }
  // The first device, when there is one, takes the selection.
  for (int i = 0; i < group.childCount(); ++i) {
    if (!group.child(i)->isGroup()) {
      SelectNode(i, true);
      break;
    }
  }
  // The fit is only requested here; DrawMapBackground carries it out once the picture has arrived.
  if (ctx_.monitor.settings().fitPicture) fitPending = true;
  Paint();
  Changed();
}

}  // namespace lark
