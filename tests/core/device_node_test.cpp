/*
 * Pins the fixed 7616-byte wire image of a DeviceNode and the accessors built on it. Setters write
 * into that image at fixed offsets. wireImage() copies the image out with every native pointer
 * slot zeroed, and loadWireImage() reads one back while keeping the node's native parent,
 * children, blocks and sources. Generic typed reads and writes check their bounds and refuse the
 * pointer slots. The alarm-state arrays, the union region shared by PLC tables and group totals,
 * the 300-child list and the per-kind live-data blocks are all checked against the same layout.
 */
#include "core/device_node.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lark {
namespace LARK_FILE_LOCAL {

// Known values into every field the wire image carries, then the bytes at
// their offsets; the native links are populated too so that the pointer
// slots are shown to stay 0.
TEST(DeviceNode, WireImageGolden) {
  DeviceNode n;
  n.setSnmpPollPosition(0x0102);
  n.setSnmpPollGroup(0x0304);
  n.setId(0x1234);
  n.setTitle("Hall A");
  n.setLocation("Basement");
  n.setResolvedAddress(0x0A000001);
  n.setIp("10.0.0.1");
  n.setCommunity("public");
  n.setPort(161);
  n.setCom("COM7");
  n.setUpsId(-2);
  n.setBaud(9600);
  // The bytes below pin these enum values: kCommThreePhase as 1 at offset 196, kLinkStopped as 10
  // at 198, kNodeSerial as 0 at 200 and kMibRfc1628 as 8 at 201.
  n.setCommType(kCommThreePhase);
  n.setLinkStatus(kLinkStopped);
  n.setNodeKind(kNodeSerial);
  n.setMibType(kMibRfc1628);
  n.setUpsTypeCode(0x33);
  n.setStatus2(0x44);
  // The icon rectangle is four 32-bit values from offset 208, so its first member lands at 208 and
  // its last at 220; the group rectangle follows at 224, putting 602 and 422 at 232 and 236.
  n.setIconRect({1, 2, 3, 4});
  n.setGroupRect({0, 0, 602, 422});
  n.setAlarmLevel(kAlarmWarning);
  n.setLinkLostLatch(-7);
  n.setTestCountdown(300);
  n.setSyncDateTime(1);
  n.setSaveInDatabase(true);
  // A week entry takes six bytes: a 16-bit first member, three single bytes and a zero pad, as the
  // expected bytes {3, 0, 22, 15, 1, 0} show.
  n.setWeekEntry(0, {3, 22, 15, 1});
  // A date entry takes eight bytes: 2024 is 0x07E8, stored little-endian as 0xE8, 0x07, then the
  // five byte members and one zero pad.
  n.setDateEntry(0, {2024, 12, 24, 18, 30, 2});
  // A pending action has one byte member fewer than a date entry, so 2025 (0xE9, 0x07) and four
  // bytes leave two zero pad bytes.
  n.setPendingAction(0, {2025, 1, 2, 3, 4});
  n.setPlcPointNum(5);
  n.setSentMask(0x80000001u);
  n.setPicture("hall.bmp");
  n.setPlcSource(0, "src");
  // A block and a child are attached so their pointer slots have native values to hide; the image
  // must still carry zeros there.
  n.ensureBlock(BlockKind::kAscii);
  auto child = std::make_unique<DeviceNode>();
  ASSERT_NE(n.addChild(child), nullptr);

  const DeviceNode::Image img = n.wireImage();
  // The image is a plain byte array of exactly 7616 bytes; the last field, the 32-bit sent mask at
  // 7612, ends at that size.
  static_assert(sizeof(img) == 7616);
  // CBytes is the byte view read by the little-endian helpers; strAt takes an offset and a field
  // length.
  CBytes b(img);
  EXPECT_EQ(u16At(b, 0), 0x0102);
  EXPECT_EQ(u16At(b, 2), 0x0304);
  EXPECT_EQ(u16At(b, 4), 0x1234);
  // Text fields are fixed-length and terminated inside that length: the title spans bytes 6 to 40,
  // so the location starts at 41.
  EXPECT_EQ(strAt(b, 6, 35), "Hall A");
  EXPECT_EQ(strAt(b, 41, 67), "Basement");
  EXPECT_EQ(u32At(b, 108), 0x0A000001u);
  EXPECT_EQ(strAt(b, 112, 31), "10.0.0.1");
  EXPECT_EQ(strAt(b, 143, 31), "public");
  EXPECT_EQ(u16At(b, 174), 161);
  EXPECT_EQ(strAt(b, 176, 16), "COM7");
  EXPECT_EQ(i16At(b, 192), -2);
  EXPECT_EQ(u16At(b, 194), 9600);
  EXPECT_EQ(i16At(b, 196), 1);
  EXPECT_EQ(u16At(b, 198), 10);
  EXPECT_EQ(b[200], 0);
  EXPECT_EQ(b[201], 8);
  EXPECT_EQ(b[202], 0x33);
  EXPECT_EQ(b[203], 0x44);
  EXPECT_EQ(i32At(b, 208), 1);
  EXPECT_EQ(i32At(b, 220), 4);
  EXPECT_EQ(i32At(b, 232), 602);
  EXPECT_EQ(i32At(b, 236), 422);
  EXPECT_EQ(i16At(b, 244), 1);
  EXPECT_EQ(b[1452], 1);
  EXPECT_EQ(i32At(b, 6688), -7);
  EXPECT_EQ(i32At(b, 6692), 300);
  EXPECT_EQ(i32At(b, 6696), 1);
  EXPECT_EQ(u16At(b, 6700), 1);
  const uint8_t week[6] = {3, 0, 22, 15, 1, 0};
  EXPECT_TRUE(std::equal(week, week + 6, b.begin() + 6702));
  const uint8_t date[8] = {0xE8, 0x07, 12, 24, 18, 30, 2, 0};
  EXPECT_TRUE(std::equal(date, date + 8, b.begin() + 6882));
  const uint8_t pending[8] = {0xE9, 0x07, 1, 2, 3, 4, 0, 0};
  EXPECT_TRUE(std::equal(pending, pending + 8, b.begin() + 7122));
  EXPECT_EQ(i16At(b, 7156), 5);
  EXPECT_EQ(u32At(b, 7612), 0x80000001u);

  // Pointer slots: picture, parent + 300 children, 8 blocks, 32 PLC sources.
  auto zero = [&](size_t off, size_t len) {
    for (size_t i = off; i < off + len; ++i) {
      if (b[i] != 0) return false;
    }
    return true;
  };
  // The picture slot at 240 is a single 4-byte pointer.
  EXPECT_TRUE(zero(240, 4));
  // 248 starts the parent slot, followed by 300 child slots of 4 bytes; 248 + 1204 = 1452 is the
  // first non-pointer byte after them, checked as 1 above.
  EXPECT_TRUE(zero(248, 4 + 1200));
  // Eight block slots of 4 bytes fill 6656 to 6687, just before the link-lost latch at 6688.
  EXPECT_TRUE(zero(6656, 32));
  // Thirty-two source slots of 4 bytes run from 7484 to 7611, ending where the sent mask begins.
  EXPECT_TRUE(zero(7484, 128));
}

// The location field is 67 bytes from 41 and ends at 108, where the resolved address begins. A
// 100-character text is cut to 66 characters plus its terminator, so the address written first
// stays intact.
TEST(DeviceNode, LocationStopsBeforeResolvedAddress) {
  DeviceNode n;
  n.setResolvedAddress(0xC0A80001);
  n.setLocation(std::string(100, 'x'));
  EXPECT_EQ(n.location(), std::string(66, 'x'));
  EXPECT_EQ(n.resolvedAddress(), 0xC0A80001u);
}

TEST(DeviceNode, LoadWireImageDropsPointersAndTerminatesTexts) {
  DeviceNode::Image in;
  in.fill(0x41);  // every byte 'A': no terminators, pointer slots non-zero
  DeviceNode n;
  auto child = std::make_unique<DeviceNode>();
  n.addChild(child);
  n.loadWireImage(in);
  // With no zero byte in the input, each text is cut to its field length minus one: 34 of 35 for
  // the title, 66 of 67 for the location and 15 of 16 for the COM name.
  EXPECT_EQ(n.title(), std::string(34, 'A'));
  EXPECT_EQ(n.location(), std::string(66, 'A'));
  EXPECT_EQ(n.com(), std::string(15, 'A'));
  EXPECT_EQ(n.i16(node_off::kChildCount), 1);  // the native children hold
  const auto out = n.wireImage();
  // Whatever the input held in the parent, block and source slots, the image written back has
  // zeros there; 7484 + 124 is the last PLC source slot.
  EXPECT_EQ(u32At(out, 248), 0u);
  EXPECT_EQ(u32At(out, 6656), 0u);
  EXPECT_EQ(u32At(out, 7484 + 124), 0u);

  // A round trip keeps everything else.
  DeviceNode copy;
  // Loading takes the child count from the node's native children, and this copy has none, so the
  // count is set back to 1 before the whole images are compared.
  copy.loadWireImage(out);
  copy.putI16(node_off::kChildCount, 1);
  EXPECT_EQ(copy.wireImage(), out);

  // A short input changes nothing.
  DeviceNode shortOne;
  // An input shorter than the full image is ignored as a whole, so not even the title in its first
  // bytes is taken.
  shortOne.loadWireImage(CBytes(in.data(), 100));
  EXPECT_EQ(shortOne.title(), "");
}

TEST(DeviceNode, BoundsOfGenericAccessors) {
  DeviceNode n;
  // Typed reads that would pass the end return -1 for signed widths and 0 for unsigned ones: 7613
  // + 4 and 7615 + 2 both exceed 7616.
  EXPECT_EQ(n.i32(7613), -1);
  EXPECT_EQ(n.u32(7613), 0u);
  EXPECT_EQ(n.i16(7615), -1);
  EXPECT_EQ(n.u8(7616), 0);
  n.putU32(7614, 0xFFFFFFFF);  // ignored
  n.putU32(248, 0x12345678);   // a pointer slot: ignored
  const uint8_t four[4] = {1, 2, 3, 4};
  // writeBytes refuses any span that overlaps a pointer slot or runs past the end: 6655 to 6658
  // overlaps the block slots from 6656, and 7614 to 7617 runs past 7615.
  EXPECT_FALSE(n.writeBytes(6655, four));  // reaches into the block slots
  EXPECT_FALSE(n.writeBytes(7614, four));
  EXPECT_TRUE(n.writeBytes(6688, four));
  const auto img = n.wireImage();
  EXPECT_EQ(u32At(img, 248), 0u);
  EXPECT_EQ(u16At(img, 7614), 0u);
  // Bytes 1, 2, 3, 4 read back as the little-endian word 0x04030201.
  EXPECT_EQ(u32At(img, 6688), 0x04030201u);
}

TEST(DeviceNode, AlarmStateArraysAtTheirOffsets) {
  struct Case {
    AlarmArray array;
    size_t base;
    size_t width;
    int64_t value;
  };
  // Each array holds 200 elements of its width, laid end to end: 1456 + 4 * 200 = 2256 starts the
  // next array. The 2-byte audio-repeat array from 6256 ends at 6656, where the block slots begin.
  const Case cases[] = {
      {AlarmArray::kDelayLeft, 1456, 4, -5000},     {AlarmArray::kDelayTick, 2256, 4, 0xFFFFFFF0LL},
      {AlarmArray::kDelayLeftExt, 3056, 4, 12},     {AlarmArray::kDelayTickExt, 3856, 4, 34},
      {AlarmArray::kDelayRunning, 4656, 1, 1},      {AlarmArray::kConfirmed, 4856, 1, 1},
      {AlarmArray::kDelayRunningExt, 5056, 1, 1},   {AlarmArray::kConfirmedExt, 5256, 1, 1},
      {AlarmArray::kReactionActive, 5456, 1, 1},    {AlarmArray::kSoundPlayed, 5656, 1, 1},
      {AlarmArray::kReactionActiveExt, 5856, 1, 1}, {AlarmArray::kSoundPlayedExt, 6056, 1, 1},
      {AlarmArray::kAudioRepeat, 6256, 2, -1},
  };
  for (const Case& c : cases) {
    DeviceNode n;
    // Element 199 is the last one. The tick array reads 0xFFFFFFF0 back unsigned, while the
    // delay-left and audio-repeat arrays read -5000 and -1 back signed.
    n.setAlarmState(c.array, 199, c.value);
    EXPECT_EQ(n.alarmState(c.array, 199), c.value) << c.base;
    const auto img = n.wireImage();
    // The element's first byte is non-zero and the byte before it, the last byte of element 198,
    // is still zero, which places element 199 at base + width * 199.
    EXPECT_NE(img[c.base + c.width * 199], 0) << c.base;
    EXPECT_EQ(img[c.base + c.width * 199 - 1], 0) << c.base;
    n.setAlarmState(c.array, 200, 1);  // outside: nothing
    EXPECT_EQ(n.alarmState(c.array, 200), 0);
  }
  DeviceNode n;
  n.setAlarmState(AlarmArray::kReactionActive, 3, 1);
  n.setAlarmState(AlarmArray::kReactionActiveExt, 4, 1);
  n.setAlarmState(AlarmArray::kSoundPlayed, 3, 1);
  // Clearing the reaction flags covers both the main and the extended reaction arrays but leaves
  // the sound-played flags alone.
  n.clearReactionActive();
  EXPECT_EQ(n.alarmState(AlarmArray::kReactionActive, 3), 0);
  EXPECT_EQ(n.alarmState(AlarmArray::kReactionActiveExt, 4), 0);
  EXPECT_EQ(n.alarmState(AlarmArray::kSoundPlayed, 3), 1);
}

// The alarm scan's copy reads and writes the same elements as the node's
// accessors; a node is idle only with nothing counting, active, played or
// repeating in the table asked about.
TEST(DeviceNode, AlarmStatesCopyAndIdle) {
  DeviceNode n;
  // After the reset every audio-repeat element reads -1, which the idle check treats as not
  // repeating.
  n.resetAudioRepeat();
  n.setAlarmState(AlarmArray::kDelayLeft, 7, -5000);
  n.setAlarmState(AlarmArray::kDelayTickExt, 199, 0xFFFFFFF0LL);
  AlarmStates st;
  // readAlarmStates copies the node's arrays into st; changed() is false right after the copy and
  // true once set() writes element 3.
  n.readAlarmStates(st);
  EXPECT_EQ(st.get(AlarmArray::kDelayLeft, 7), -5000);
  EXPECT_EQ(st.get(AlarmArray::kDelayTickExt, 199), 0xFFFFFFF0LL);
  EXPECT_EQ(st.get(AlarmArray::kAudioRepeat, 0), -1);
  EXPECT_FALSE(st.changed());
  st.set(AlarmArray::kConfirmed, 3, 1);
  st.set(AlarmArray::kAudioRepeat, 200, 9);  // outside: nothing
  EXPECT_TRUE(st.changed());
  // Writing back leaves the elements st did not change, as the delay value -5000 shows.
  n.writeAlarmStates(st);
  EXPECT_EQ(n.alarmState(AlarmArray::kConfirmed, 3), 1);
  EXPECT_EQ(n.alarmState(AlarmArray::kDelayLeft, 7), -5000);

  struct Case {
    const char* name;
    std::vector<std::pair<AlarmArray, int64_t>> set;  // element 5 of each
    bool idleMain, idleExt;
  };
  const std::vector<Case> cases = {
      {"fresh", {}, true, true},
      {"delay used up", {{AlarmArray::kDelayRunning, 1}, {AlarmArray::kDelayLeft, -1}}, true, true},
      {"delay counting", {{AlarmArray::kDelayRunning, 1}, {AlarmArray::kDelayLeft, 0}}, false, true},
      {"extended delay counting",
       {{AlarmArray::kDelayRunningExt, 1}, {AlarmArray::kDelayLeftExt, 300}}, true, false},
      {"reaction active", {{AlarmArray::kReactionActive, 1}}, false, true},
      {"extended sound played", {{AlarmArray::kSoundPlayedExt, 1}}, true, false},
      {"sound repeating", {{AlarmArray::kAudioRepeat, 4}}, false, false},
      {"confirmed only", {{AlarmArray::kConfirmed, 1}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceNode node;
    node.resetAudioRepeat();
    // Each case writes only element 5, so alarmsIdle must notice a single busy element inside its
    // table.
    for (const auto& [array, value] : c.set) node.setAlarmState(array, 5, value);
    // false asks about the main table and true about the extended one. A running delay is busy at
    // 0 or more remaining and idle at -1. Any audio repeat other than -1 makes both tables busy,
    // and a confirmed flag alone does not.
    EXPECT_EQ(node.alarmsIdle(false), c.idleMain);
    EXPECT_EQ(node.alarmsIdle(true), c.idleExt);
  }
}

TEST(DeviceNode, UnionRegionFields) {
  DeviceNode n;
  // Event suppression: event 17 is bit 1 of the second PLC.UPSID word.
  n.setEventSuppressionBit(17, true);
  // Event 17 is word 17 / 16 = 1 and bit 17 % 16 = 1, giving 0x0002 in the second 16-bit word at
  // 7164.
  EXPECT_EQ(n.u16(7164), 0x0002);
  EXPECT_EQ(n.plcUpsId(1), 2);
  EXPECT_TRUE(n.eventSuppressionBit(17));
  EXPECT_FALSE(n.eventSuppressionBit(16));
  n.setEventSuppressionBit(17, false);
  EXPECT_EQ(n.u16(7164), 0);
  // The PLC tables.
  n.setPlcYupsAlarm(31, -3);
  // The yups-alarm entries are 16-bit from 7418, so entry 31 sits at 7418 + 62 = 7480.
  EXPECT_EQ(n.i16(7418 + 62), -3);
  n.setPlcXtpcTrip(32, 9);  // outside: nothing
  EXPECT_EQ(n.i16(7290), 0);
  // Rating power and the tray's view of the GroupTotals share the area.
  n.setRatingPower(5000);
  // Rating power and GroupTotal kS0 are the same bytes, at 7184 per the offsets below.
  EXPECT_EQ(n.groupTotal(GroupTotal::kS0), 5000);
  const std::pair<GroupTotal, size_t> tray[] = {{GroupTotal::kS0, 7184}, {GroupTotal::kS1, 7164},
                                                {GroupTotal::kS2, 7160}, {GroupTotal::kS3, 7188},
                                                {GroupTotal::kS6, 7192}, {GroupTotal::kA0, 7168},
                                                {GroupTotal::kA1, 7172}};
  // These offsets overlap the PLC.UPSID words: kS1 is 7164, the same word that holds event 17's
  // suppression bit above.
  for (const auto& [which, off] : tray) EXPECT_EQ(GroupTotalOffset(which), off);
}

TEST(DeviceNode, ChildrenKeepTheCountAndRefuseThe301st) {
  DeviceNode g;
  for (int i = 0; i < kMaxChildren; ++i) {
    auto c = std::make_unique<DeviceNode>();
    c->setId(static_cast<int16_t>(i + 1));
    // addChild takes the unique_ptr by reference and moves from it only when it accepts, returning
    // the raw pointer; a refusal returns nullptr and leaves ownership with the caller.
    ASSERT_NE(g.addChild(c), nullptr);
  }
  auto extra = std::make_unique<DeviceNode>();
  EXPECT_EQ(g.addChild(extra), nullptr);
  EXPECT_NE(extra, nullptr);  // still the caller's
  EXPECT_EQ(g.i16(node_off::kChildCount), 300);
  // Detaching hands the node back owned, with its parent cleared, and shifts later children down
  // one place: the node with id 2 becomes child 0 and index 299 no longer exists.
  auto out = g.detachChild(0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->parent(), nullptr);
  EXPECT_EQ(g.child(0)->id(), 2);
  EXPECT_EQ(g.i16(node_off::kChildCount), 299);
  EXPECT_EQ(g.detachChild(299), nullptr);
}

TEST(DeviceNode, BlocksByKindAndCommType) {
  struct Case {
    uint8_t kind;
    int16_t commType;
    bool has;
    BlockKind primary;
  };
  const Case cases[] = {
      {kNodeSerial, kCommAscii, true, BlockKind::kAscii},
      {kNodeSerial, kCommThreePhase, true, BlockKind::kBinary},
      {kNodeSerial, kCommModbusUps, true, BlockKind::kModbus},
      {kNodeSerial, kCommModbusTrv5200, true, BlockKind::kModbus},
      {kNodeSerial, kCommPlc, true, BlockKind::kAscii},
      {kNodeSerial, kCommModbus9315, true, BlockKind::kModbus},
      {kNodeSerial, kCommInverter, true, BlockKind::kModbus},
      {kNodeSerial, kCommSensor, true, BlockKind::kSensor},
      {kNodeSerial, kCommMeter, true, BlockKind::kMeter},
      {kNodeSerial, kCommMeterSum, true, BlockKind::kMeterSum},
      {kNodeSerial, 10, false, BlockKind::kAscii},
      {kNodeSnmp, 0, true, BlockKind::kSnmp},
      {kNodeGprs, 0, true, BlockKind::kGprs},
      {kNodeGroup, 0, false, BlockKind::kAscii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << "/" << c.commType);
    DeviceNode n;
    n.setNodeKind(c.kind);
    n.setCommType(c.commType);
    // For a serial node, allocation creates all six serial blocks whatever its comm type, and
    // neither the SNMP nor the GPRS block, as the node checked at the end shows.
    AllocateNodeBlocks(n);
    bool has = false;
    // For serial nodes the primary kind follows the comm type. Four comm types share the Modbus
    // block and PLC uses the ASCII block. Comm type 10 and group nodes have none, which is
    // reported through has.
    const BlockKind k = PrimaryBlockKind(n, &has);
    EXPECT_EQ(has, c.has);
    if (has) {
      EXPECT_EQ(k, c.primary);
      ASSERT_NE(PrimaryBlock(n), nullptr);
    }
    // Trimming frees every block except the primary one, or all of them when there is no primary.
    KeepOnlyCommTypeBlock(n);
    for (size_t i = 0; i < kBlockKindCount; ++i) {
      const auto bk = static_cast<BlockKind>(i);
      EXPECT_EQ(n.block(bk) != nullptr, c.has && bk == c.primary) << BlockKindName(bk);
    }
  }
  DeviceNode serial;
  serial.setNodeKind(kNodeSerial);
  AllocateNodeBlocks(serial);
  for (BlockKind k : {BlockKind::kAscii, BlockKind::kBinary, BlockKind::kModbus, BlockKind::kSensor,
                      BlockKind::kMeter, BlockKind::kMeterSum}) {
    EXPECT_NE(serial.block(k), nullptr);
  }
  EXPECT_EQ(serial.block(BlockKind::kSnmp), nullptr);
  EXPECT_EQ(serial.block(BlockKind::kGprs), nullptr);
}

}  // namespace
}  // namespace lark
