// Tree commands: add, properties, group picture, cut, paste, remove; and the
// per-node schedule and icon position. Structural changes go through the
// tree's StructuralEdit (the pollers paused, the tree lock exclusive).
#include <arpa/inet.h>

#include "core/device_tree.h"
#include "core/snmp_control.h"
#include "linkserver/link_replies.h"
#include "linkserver/link_requests.h"
#include "core/map_file.h"
#include "core/schedule_runner.h"

namespace lark {

namespace {

// The device image starts after the node id and sub, so every node_off field is read relative to
// this offset and not to the frame start.
constexpr size_t kTreeImageOff = 8;  // command 14: DeviceNode image from byte 8
constexpr size_t kImageEnd = kTreeImageOff + kDeviceNodeSize;
constexpr size_t kSnmpExtraOff = kImageEnd;  // 8 bytes: the last-reported event mask
// The PLC settings record and the mask words both start at byte 8, where a node image would
// otherwise begin. Each sub reads only one of these layouts.
constexpr size_t kPlcRecordOff = 8;
// Four 16-bit mask words, so command 14 sub 6 needs 8 bytes from byte 8. A shorter frame gives an
// empty slice and is refused.
constexpr size_t kMaskWordsOff = 8, kMaskWordCount = 4;
// Command 15 refuses frames shorter than this offset. It reads kPictureMax + 1 bytes here and
// keeps at most kPictureMax printable characters as the picture name.
constexpr size_t kPictureOff = 7623;
constexpr size_t kPictureMax = 259;

// Offsets of the live-data blocks the properties command writes.
constexpr size_t kBinaryIdentifiedWord = 806;

// Subs of command 14. The two read subs (3 and 5) take no lock, and SubFitsNode rejects any value
// outside this list before anything is written.
enum NodePropertySub : uint8_t {
  kPropLocalDevice = 0,
  kPropGroup = 1,
  kPropSnmp = 2,
  kPropReadPlc = 3,
  kPropWritePlc = 4,
  kPropReadMasks = 5,
  kPropWriteMasks = 6,
  kPropGprs = 7,
};

// The image fields the properties command takes, read from the frame.
struct ImageFields {
  // The slice can be shorter than kDeviceNodeSize when the frame is short, so each sub that reads
  // fields first checks hasImage.
  CBytes img;
  // The terminator is forced at the field's last byte.
  std::string text(size_t off, size_t size) const { return strAt(img, off, size - 1); }
  uint16_t u16(size_t off) const { return u16At(img, off); }
  int16_t i16(size_t off) const { return i16At(img, off); }
};

// Ends a tree command's reply: the data given, then the lock record.
void TreeReply(LinkRequest& r, LinkFrameBuilder& reply, bool ok) {
  if (!ok) return BuildLinkFailureReply(r, reply);
  BeginSuccessReply(r, reply);
  PutControlLock(r, reply);
}

// The whole edit runs inside one StructuralEdit, which is released on return. The serial device is
// detached before the COM port, comm type and baud change, and it is attached again afterwards
// with the new values.
void SetLocalDevice(LinkRequest& r, DeviceNode& node, const ImageFields& f) {
  DeviceTree& tree = *r.services.tree;
  DeviceTree::StructuralEdit edit(tree);
  node.setSaveInDatabase(f.u16(node_off::kSaveInDatabase) != 0);
  const uint16_t status = f.u16(node_off::kLinkStatus);
  // Any status other than stopped is turned into unidentified, and the binary block's identified
  // word is cleared, so the device has to be identified again.
  if (status != kLinkStopped) {
    node.setLinkStatus(kLinkUnidentified);
    if (LiveDataBlock* b = node.block(BlockKind::kBinary)) b->putU16(kBinaryIdentifiedWord, 0);
  } else {
    node.setLinkStatus(kLinkStopped);
  }
  tree.endpoints().detachSerialDevice(node);
  node.setTitle(f.text(node_off::kTitle, node_off::kTitleSize));
  node.setLocation(f.text(node_off::kLocation, node_off::kLocationSize));
  node.setUpsId(f.i16(node_off::kUpsId));
  node.setCom(f.text(node_off::kCom, node_off::kComSize));
  const int16_t commType = f.i16(node_off::kCommType);
  node.setCommType(commType);
  // This runs after the new comm type is set, so the block that is kept matches the type the
  // console sent.
  KeepOnlyCommTypeBlock(node);
  // The two-point sensor preset applies only when the low byte of plcPointNum is zero.
  if (commType == kCommSensor && (node.plcPointNum() & 0xFF) == 0) {
    if (LiveDataBlock* b = node.block(BlockKind::kSensor)) PresetTwoPointSensor(*b);
  }
  // A meter-sum node takes no baud and is not attached as a serial device again.
  if (commType != kCommMeterSum) {
    node.setBaud(f.u16(node_off::kBaud));
    if (r.services.maps && r.services.maps->hooks().attachSerialDevice) {
      r.services.maps->hooks().attachSerialDevice(node);
    }
  }
}

// Without the SNMP control, the node is taken out of the endpoints at the start and added back at
// the end, so every field changes while it is detached. With the control present, nodeEdited does
// the reset instead.
void SetSnmpDevice(LinkRequest& r, DeviceNode& node, const ImageFields& f, CBytes extra) {
  DeviceTree& tree = *r.services.tree;
  DeviceTree::StructuralEdit edit(tree);
  SnmpDeviceControl* snmp = r.services.snmp;
  if (!snmp) tree.endpoints().removeSnmpDevice(node);
  const std::string ip = f.text(node_off::kIp, node_off::kIpSize);
  node.setIp(ip);
  // A dotted address resolves to itself; a name is looked up by the SNMP
  // manager's resolver thread (nodeEdited), never here.
  in_addr addr{};
  node.setResolvedAddress(inet_pton(AF_INET, ip.c_str(), &addr) == 1 ? addr.s_addr : 0);
  node.setCommunity(f.text(node_off::kCommunity, node_off::kCommunitySize));
  node.setPort(f.u16(node_off::kPort));
  node.setUpsId(f.i16(node_off::kUpsId));
  node.setMibType(f.img[node_off::kMibType]);
  // The kept entry is reset, re-armed and activated (it clears the reported
  // mask, which the console's value then replaces).
  if (snmp) snmp->nodeEdited(node);
  // This must come after nodeEdited: nodeEdited clears the reported mask, and the 8 bytes after
  // the image then set it to the console's value.
  LiveDataBlock& block = node.ensureBlock(BlockKind::kSnmp);
  block.setMask(MaskWord::kReported, u64At(extra, 0));
  // The request budget starts again at its initial value on every edit.
  block.putI16(kSnmpRequestBudgetOffset, kSnmpInitialRequestBudget);
  node.setLinkStatus(f.u16(node_off::kLinkStatus));
  node.setSaveInDatabase(f.u16(node_off::kSaveInDatabase) != 0);
  node.setTitle(f.text(node_off::kTitle, node_off::kTitleSize));
  node.setLocation(f.text(node_off::kLocation, node_off::kLocationSize));
  if (!snmp) tree.endpoints().addSnmpDevice(node);
}

// Does the sub fit the node's kind? PLC records belong to local devices, the
// event-mask words to local and SNMP devices.
bool SubFitsNode(uint8_t sub, const DeviceNode& node) {
  switch (sub) {
    case kPropLocalDevice:
    case kPropReadPlc:
    case kPropWritePlc:
      return node.nodeKind() == kNodeSerial;
    case kPropGroup:
      return node.nodeKind() == kNodeGroup;
    case kPropSnmp:
      return node.nodeKind() == kNodeSnmp;
    case kPropReadMasks:
    case kPropWriteMasks:
      return node.nodeKind() == kNodeSerial || node.nodeKind() == kNodeSnmp;
    case kPropGprs:
      return node.nodeKind() == kNodeGprs;
    // Unknown subs fail here, so the handler's switch only ever sees the values listed.
    default:
      return false;
  }
}

}  // namespace

// ---- 13 ----

void HandleAddNode(LinkRequest& r, LinkFrameBuilder& reply) {
  r.takeLock(kLinkCmdAddNode);
  if (r.services.tree == nullptr) return BuildLinkFailureReply(r, reply);
  const uint8_t kind = r.sub();
  DeviceNode* parent = FindRequestNode(r, r.frame.be16(6).value_or(0));
  // Kinds above kNodeGprs are refused, and a new node may only go under a group.
  if (kind > kNodeGprs || parent == nullptr || !parent->isGroup()) {
    return BuildLinkFailureReply(r, reply);
  }
  // The parent becomes the tree's current parent before Tree_CreateNode is called.
  r.services.tree->setCurrentParent(*parent);
  TreeReply(r, reply, Tree_CreateNode(*r.services.tree, kind, "0.0.0.0") != nullptr);
}

// ---- 14 ----

void HandleSetNodeProperties(LinkRequest& r, LinkFrameBuilder& reply) {
  const uint8_t sub = r.sub();
  // Subs 3 and 5 only read, so they do not take the set-properties lock.
  const bool read = sub == kPropReadPlc || sub == kPropReadMasks;
  if (!read) r.takeLock(kLinkCmdSetNodeProperties);
  if (r.services.tree == nullptr) return BuildLinkFailureReply(r, reply);
  auto id = r.frame.be16(6);
  DeviceNode* node = id ? FindRequestNode(r, *id) : nullptr;
  if (node == nullptr || !SubFitsNode(sub, *node)) return BuildLinkFailureReply(r, reply);

  const ImageFields f{r.frame.slice(kTreeImageOff, kDeviceNodeSize)};
  const bool hasImage = f.img.size() == kDeviceNodeSize;
  switch (sub) {
    case kPropLocalDevice: {
      if (!hasImage) return BuildLinkFailureReply(r, reply);
      const int16_t commType = f.i16(node_off::kCommType);
      // Comm types outside kCommAscii..kCommMeterSum are refused before any field of the node
      // changes.
      if (commType < kCommAscii || commType > kCommMeterSum) {
        return BuildLinkFailureReply(r, reply);
      }
      SetLocalDevice(r, *node, f);
      break;
    }
    case kPropGroup:
      if (!hasImage) return BuildLinkFailureReply(r, reply);
      node->setTitle(f.text(node_off::kTitle, node_off::kTitleSize));
      node->setLocation(f.text(node_off::kLocation, node_off::kLocationSize));
      break;
    case kPropSnmp: {
      // The last-reported event mask is 8 bytes right after the image. A frame that is too short
      // leaves this slice empty, and the request is refused.
      CBytes extra = r.frame.slice(kSnmpExtraOff, 8);
      if (!hasImage || extra.empty()) return BuildLinkFailureReply(r, reply);
      SetSnmpDevice(r, *node, f, extra);
      break;
    }
    case kPropReadPlc: {
      BeginSuccessReply(r, reply);
      // The record is zeroed first, so any bytes WritePlcSettings does not fill go out as zero.
      uint8_t rec[kPlcSettingsSize] = {};
      WritePlcSettings(*node, Bytes(rec, sizeof rec));
      reply.putBytes(CBytes(rec, sizeof rec));
      PutControlLock(r, reply);
      return;
    }
    case kPropWritePlc: {
      CBytes rec = r.frame.slice(kPlcRecordOff, kPlcSettingsSize);
      if (rec.empty()) return BuildLinkFailureReply(r, reply);
      // The source texts are native members: replaced with the workers paused.
      DeviceTree::StructuralEdit edit(*r.services.tree);
      ReadPlcSettings(*node, rec);
      break;
    }
    case kPropReadMasks:
      BeginSuccessReply(r, reply);
      // Each word is sent low byte first. plcUpsId(i) is cut to 16 bits, so for example 0x0102 is
      // sent as 0x02 then 0x01.
      for (int i = 0; i < static_cast<int>(kMaskWordCount); ++i) {
        const auto w = static_cast<uint16_t>(node->plcUpsId(i));
        reply.putU8(static_cast<uint8_t>(w & 0xFF));
        reply.putU8(static_cast<uint8_t>(w >> 8));
      }
      PutControlLock(r, reply);
      return;
    case kPropWriteMasks: {
      CBytes words = r.frame.slice(kMaskWordsOff, 2 * kMaskWordCount);
      if (words.empty()) return BuildLinkFailureReply(r, reply);
      for (int i = 0; i < static_cast<int>(kMaskWordCount); ++i) {
        // Word i is read from bytes 2i and 2i+1 of the slice, that is from positions 0, 2, 4 and
        // 6.
        node->setPlcUpsId(i, i16At(words, 2 * static_cast<size_t>(i)));
      }
      break;
    }
    case kPropGprs:
      if (!hasImage) return BuildLinkFailureReply(r, reply);
      node->setLinkStatus(f.u16(node_off::kLinkStatus));
      node->setSaveInDatabase(f.u16(node_off::kSaveInDatabase) != 0);
      node->setTitle(f.text(node_off::kTitle, node_off::kTitleSize));
      node->setLocation(f.text(node_off::kLocation, node_off::kLocationSize));
      break;
  }
  TreeReply(r, reply, true);
}

// ---- 15 ----

void HandleSetGroupPicture(LinkRequest& r, LinkFrameBuilder& reply) {
  r.takeLock(kLinkCmdSetGroupPicture);
  if (r.services.tree == nullptr) return BuildLinkFailureReply(r, reply);
  // This command carries the node id at byte 5, not 6. A frame too short to hold it looks up id
  // -1.
  DeviceNode* node = FindRequestNode(r, r.frame.be16(5).value_or(-1));
  if (node == nullptr || r.frame.size() < kPictureOff) return BuildLinkFailureReply(r, reply);
  DeviceTree::StructuralEdit edit(*r.services.tree);  // the picture name is a native member
  // kPictureMax + 1 bytes are read so that a full-length name still has room for its terminator.
  // The printable text is then capped at kPictureMax characters.
  node->setPicture(PrintableText(FrameText(r.frame, kPictureOff, kPictureMax + 1), kPictureMax));
  TreeReply(r, reply, true);
}

// ---- 16 ----

void HandleCutNode(LinkRequest& r, LinkFrameBuilder& reply) {
  r.takeLock(kLinkCmdCutNode);
  if (r.services.tree == nullptr) return BuildLinkFailureReply(r, reply);
  auto id = r.frame.be16(5);
  DeviceNode* node = id ? FindRequestNode(r, *id) : nullptr;
  DeviceNode* parent = node ? node->parent() : nullptr;
  // A negative index covers a missing node and also a node without a parent, such as the root. In
  // both cases the request fails.
  const int index = parent ? parent->indexOfChild(node) : -1;
  if (index < 0) return BuildLinkFailureReply(r, reply);
  DeviceTree& tree = *r.services.tree;
  tree.setCurrentParent(*parent);
  // The cut names the node by its index under the current parent that was set just before.
  TreeReply(r, reply, Tree_CutChild(tree, index));
}

// ---- 17 ----

void HandlePasteNode(LinkRequest& r, LinkFrameBuilder& reply) {
  r.takeLock(kLinkCmdPasteNode);
  if (r.services.tree == nullptr) return BuildLinkFailureReply(r, reply);
  auto id = r.frame.be16(5);
  DeviceNode* target = id ? FindRequestNode(r, *id) : nullptr;
  // An empty clipboard, a device as target or a full group: refused.
  TreeReply(r, reply, target && Tree_PasteClipboard(*r.services.tree, *target));
}

// ---- 18 ----

void HandleRemoveNode(LinkRequest& r, LinkFrameBuilder& reply) {
  r.takeLock(kLinkCmdRemoveNode);
  if (r.services.tree == nullptr) return BuildLinkFailureReply(r, reply);
  auto id = r.frame.be16(6);
  DeviceNode* node = id ? FindRequestNode(r, *id) : nullptr;
  if (node == nullptr) return BuildLinkFailureReply(r, reply);
  DeviceTree& tree = *r.services.tree;
  // A nonzero sub empties a group. For a device it changes nothing and still answers success.
  if (r.sub() != 0) {
    // Empties the group; the group itself stays.
    if (node->isGroup()) {
      DeviceTree::StructuralEdit edit(tree);
      tree.setCurrentParent(*node);
      // The loop always deletes child 0 and stops when the group is empty or a delete fails, so a
      // refused delete cannot make it spin forever.
      while (node->childCount() > 0 && Tree_DeleteChild(tree, 0)) {
      }
    }
    return TreeReply(r, reply, true);
  }
  // Sub 0 removes the node itself, so the root, which has no parent, is refused.
  DeviceNode* parent = node->parent();
  const int index = parent ? parent->indexOfChild(node) : -1;
  if (index < 0) return BuildLinkFailureReply(r, reply);
  tree.setCurrentParent(*parent);
  TreeReply(r, reply, Tree_DeleteChild(tree, index));
}

// ---- 29 ----

void HandleSetSchedule(LinkRequest& r, LinkFrameBuilder& reply) {
  // The schedule block is 472 bytes from byte 6. The node id is an i16 at block byte 4, week rows
  // are 6 bytes each from 16, and date rows are 8 bytes each from 200.
  constexpr size_t kBlockOff = 6;
  constexpr size_t kScopeOff = 0, kKindOff = 8, kWeekCountOff = 12, kWeekRowsOff = 16,
                   kDateCountOff = 196, kDateRowsOff = 200;
  CBytes block = r.frame.slice(kBlockOff, 472);
  if (r.sub() == 0 || block.empty() || !r.services.tree) return BuildLinkFailureReply(r, reply);
  DeviceNode* node = FindRequestNode(r, i16At(block, 4));
  const uint32_t weekCount = u32At(block, kWeekCountOff), dateCount = u32At(block, kDateCountOff);
  // Counts larger than the node's tables are refused before any entry changes.
  if (node == nullptr || weekCount > kWeekScheduleCount || dateCount > kDateScheduleCount) {
    return BuildLinkFailureReply(r, reply);
  }
  const uint32_t scope = u32At(block, kScopeOff);
  DeviceTree& tree = *r.services.tree;
  DeviceNode* parent = node->parent();
  // Scope 0 edits the node's own table: kind 0 is the week table, any other kind the date table.
  if (scope == 0) {
    if (u32At(block, kKindOff) == 0) {
      for (int i = 0; i < kWeekScheduleCount; ++i) {
        const size_t at = kWeekRowsOff + 6 * static_cast<size_t>(i);
        // Rows past the count are cleared. With weekCount 2, entries 0 and 1 come from block bytes
        // 16 and 22, and every later entry becomes empty.
        node->setWeekEntry(i, i < static_cast<int>(weekCount)
                                  ? ScheduleWeekEntry{i16At(block, at), u8At(block, at + 2),
                                                      u8At(block, at + 3), u8At(block, at + 4)}
                                  : ScheduleWeekEntry{});
      }
    } else {
      for (int i = 0; i < kDateScheduleCount; ++i) {
        const size_t at = kDateRowsOff + 8 * static_cast<size_t>(i);
        node->setDateEntry(
            i, i < static_cast<int>(dateCount)
                   ? ScheduleDateEntry{i16At(block, at), u8At(block, at + 2), u8At(block, at + 3),
                                       u8At(block, at + 4), u8At(block, at + 5),
                                       u8At(block, at + 6)}
                   : ScheduleDateEntry{});
      }
    }
    // The next actions are worked out again from the new table before the node is saved.
    if (r.services.clock) FindNextScheduledActions(*node, r.services.clock->now());
    if (r.services.maps) r.services.maps->SaveMapNode(*node);
    return BeginSuccessReply(r, reply);
  }
  // Copies go to the node's siblings or to every device: the root has no parent.
  if (parent == nullptr) return BuildLinkFailureReply(r, reply);
  tree.setCurrentParent(*parent);
  // Scope 1 copies to each sibling that is not a group and saves each one.
  if (scope == 1) {
    for (const auto& c : parent->children()) {
      if (c.get() == node || c->isGroup()) continue;
      CopySchedule(*c, *node);
      if (r.services.maps) r.services.maps->SaveMapNode(*c);
    }
  } else {
    // Any other scope sets the current child to this node, then copies its schedule across the
    // tree from the root. The whole map file is saved afterwards.
    tree.setCurrentChildIndex(parent->indexOfChild(node));
    CopyScheduleToSubtree(tree.root(), *node);
    if (r.services.maps) r.services.maps->SaveMapFile();
  }
  BeginSuccessReply(r, reply);
}

// ---- 30 ----

void HandleMoveIcon(LinkRequest& r, LinkFrameBuilder& reply) {
  // A 20-byte record from byte 6: the node id as an i16 at 0, then four i32 rectangle values at 4,
  // 8, 12 and 16. Sub 0 is refused.
  CBytes rec = r.frame.slice(6, 20);
  if (r.sub() == 0 || rec.empty()) return BuildLinkFailureReply(r, reply);
  DeviceNode* node = FindRequestNode(r, i16At(rec, 0));
  if (node == nullptr) return BuildLinkFailureReply(r, reply);
  node->setIconRect(NodeRect{i32At(rec, 4), i32At(rec, 8), i32At(rec, 12), i32At(rec, 16)});
  BeginSuccessReply(r, reply);
}

}  // namespace lark
