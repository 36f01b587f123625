/*
 * Tests ApplyDeviceDataForm and ApplyStatusPush against a small tree under one root: a group, an
 * SNMP node and four serial nodes. Each test builds a byte list from node ids and payloads. It
 * then checks the count of entries the call reports as applied, and the bytes that land in each
 * node's live-data block.
 */
#include "console/link/device_data.h"

#include <gtest/gtest.h>

#include "tests/support/tree_fixtures.h"

namespace lark {
namespace LARK_FILE_LOCAL {

using test::AddGroup;
using test::AddSerial;
using test::AddSnmp;

// Two bytes, high byte first, of the node's 16-bit id; an id of 0x0102 gives {0x01, 0x02}, the
// prefix of every list entry below.
std::vector<uint8_t> Id(const DeviceNode& n) {
  return {static_cast<uint8_t>(n.idU16() >> 8), static_cast<uint8_t>(n.idU16() & 0xFF)};
}
// Joins the parts in the given order into one byte list.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Members are initialised in declaration order, so the nodes are added to the root in the order
// listed here.
struct Fixture {
  DeviceTree tree;
  DeviceNode& group = AddGroup(tree, tree.root());
  DeviceNode& snmp = AddSnmp(tree, tree.root());
  DeviceNode& sensor = AddSerial(tree, tree.root(), kCommSensor, "COM1", 1);
  DeviceNode& meter = AddSerial(tree, tree.root(), kCommMeter, "COM1", 2);
  DeviceNode& ascii = AddSerial(tree, tree.root(), kCommAscii, "COM2", 1);
  DeviceNode& sum = AddSerial(tree, tree.root(), kCommMeterSum, "COM3", 1);
};

// Entries: SNMP id plus 8 bytes, sensor id plus 1, meter id plus 1, then a lone 0xEE that cannot
// form an entry, so 3 apply. The eight bytes 1..8 read low byte first give 0x0807060504030201.
TEST(DeviceDataForms, StatusListSnmpSensorMeterTakes8Plus1Plus1) {
  Fixture f;
  const std::vector<uint8_t> words = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto list = Cat({Id(f.snmp), words, Id(f.sensor), {0x41}, Id(f.meter), {0x42}, {0xEE}});
  EXPECT_EQ(ApplyDeviceDataForm(f.tree, f.snmp, kFormStatusList, list), 3);
  EXPECT_EQ(f.snmp.block(BlockKind::kSnmp)->mask(MaskWord::kCurrent), 0x0807060504030201u);
  EXPECT_EQ(f.sensor.block(BlockKind::kSensor)->u8(1), 0x41);
  EXPECT_EQ(f.meter.block(BlockKind::kMeter)->u8(1), 0x42);
}

TEST(DeviceDataForms, StatusListStops) {
  Fixture f;
  const std::vector<uint8_t> w16(16, 0x11);
  struct Case {
    const char* what;
    std::vector<uint8_t> list;
    int applied;
  } cases[] = {
      // An unknown id ends the list: the bytes after it cannot be placed.
      {"unknown id", Cat({{0x7F, 0x00}, Id(f.sensor), {0x41}}), 0},
      {"group", Cat({Id(f.group), Id(f.sensor), {0x41}}), 0},
      {"meter sum", Cat({Id(f.sum), Id(f.sensor), {0x41}}), 0},
      {"entry past the end", Cat({Id(f.ascii), std::vector<uint8_t>(15, 1)}), 0},
      {"serial takes 16", Cat({Id(f.ascii), w16, Id(f.sensor), {0x41}}), 2},
      {"odd byte", {0x01}, 0},
  };
  // Every case but "serial takes 16" stops at its first entry; there the ASCII node's 16 bytes and
  // the sensor's one byte give 2.
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyDeviceDataForm(f.tree, f.snmp, kFormStatusListAll, c.list), c.applied) << c.what;
  }
  // The 16 bytes of 0x11 from the "serial takes 16" case are checked in the extended current word.
  EXPECT_EQ(f.ascii.block(BlockKind::kAscii)->mask(MaskWord::kExtCurrent), 0x1111111111111111u);
}

// A whole-block image replaces the block but leaves both reported words as they were; an image one
// byte short of kAsciiLiveDataSize is refused and byte 500 keeps its value.
TEST(DeviceDataForms, BlockReplacedKeepingTheReportedWords) {
  Fixture f;
  LiveDataBlock& b = *f.ascii.block(BlockKind::kAscii);
  b.setMask(MaskWord::kReported, 0xAAAA);
  b.setMask(MaskWord::kExtReported, 0xBBBB);
  std::vector<uint8_t> image(kAsciiLiveDataSize, 0x5A);
  EXPECT_EQ(ApplyDeviceDataForm(f.tree, f.ascii, kFormBlock, image), 1);
  EXPECT_EQ(b.mask(MaskWord::kReported), 0xAAAAu);
  EXPECT_EQ(b.mask(MaskWord::kExtReported), 0xBBBBu);
  EXPECT_EQ(b.mask(MaskWord::kCurrent), 0x5A5A5A5A5A5A5A5Au);
  EXPECT_EQ(b.u8(500), 0x5A);
  image.pop_back();
  b.putU8(500, 1);
  EXPECT_EQ(ApplyDeviceDataForm(f.tree, f.ascii, kFormBlock, image), 0);  // short: not taken
  EXPECT_EQ(b.u8(500), 1);
}

// An SNMP device past the console's table that the service does not monitor
// either comes with "no response" in both its current and its reported
// words: the console takes both, so its alarm check finds no change to
// raise. Any other image, and the same image of a device in the table (one
// that stopped answering), keeps the console's own reported words.
TEST(DeviceDataForms, NotMonitoredDeviceBringsItsReportedWords) {
  // The "no response" bit.
  constexpr uint64_t kNoResponse = uint64_t{1} << 28;
  struct Case {
    const char* what;
    bool monitored;
    uint64_t current, reported;
    uint64_t kept;  // the console's reported word afterwards
  } cases[] = {
      {"not monitored", false, kNoResponse, kNoResponse, kNoResponse},
      {"in the table, lost", true, kNoResponse, kNoResponse, 0x5},
      {"lost, not yet reported by the service", false, kNoResponse, 0, 0x5},
      {"lost with other events", false, kNoResponse | 1, kNoResponse | 1, 0x5},
      {"answering", false, 0, 0, 0x5},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.snmp.setMonitored(c.monitored);
    LiveDataBlock& b = *f.snmp.block(BlockKind::kSnmp);
    b.setMask(MaskWord::kReported, 0x5);
    // A zeroed image of the SNMP block's size, with only the current and reported words set at
    // that block's own offsets.
    std::vector<uint8_t> image(b.size(), 0);
    putU64(Bytes(image.data(), image.size()), static_cast<size_t>(MaskOffset(BlockKind::kSnmp, MaskWord::kCurrent)),
           c.current);
    putU64(Bytes(image.data(), image.size()), static_cast<size_t>(MaskOffset(BlockKind::kSnmp, MaskWord::kReported)),
           c.reported);
    // A full-list entry: the id, three bytes, then the block image.
    const auto list = Cat({Id(f.snmp), {0, 0, 0}, image});
    EXPECT_EQ(ApplyDeviceDataForm(f.tree, f.group, kFormFullList, list), 1) << c.what;
    EXPECT_EQ(b.mask(MaskWord::kCurrent), c.current) << c.what;
    EXPECT_EQ(b.mask(MaskWord::kReported), c.kept) << c.what;
  }
}

// The group's entry carries only its three bytes. The sensor's three bytes {0, 4, 7} give
// upsTypeCode 4 and mibType 7, followed by its full block.
TEST(DeviceDataForms, FullList) {
  Fixture f;
  const std::vector<uint8_t> sensorBlock(kSensorLiveDataSize, 0x33);
  const auto list = Cat({Id(f.group), {0, 0, 0}, Id(f.sensor), {0, 4, 7}, sensorBlock, Id(f.meter), {0, 1, 1}, {1, 2}});
  EXPECT_EQ(ApplyDeviceDataForm(f.tree, f.group, kFormFullList, list), 1);
  EXPECT_EQ(f.sensor.upsTypeCode(), 4);
  EXPECT_EQ(f.sensor.mibType(), 7);
  EXPECT_EQ(f.sensor.block(BlockKind::kSensor)->u8(40), 0x33);
  // The meter's entry announces a block but only two bytes follow.
  EXPECT_EQ(f.meter.upsTypeCode(), 0);  // its block runs past the frame: not applied
}

// SNMP takes code 0, ASCII 1, sensor 9, meter 10; the meter-sum and group nodes take none of the
// codes tried.
TEST(StatusPush, BlockCodeMustMatchTheNode) {
  Fixture f;
  const std::vector<uint8_t> d(16, 0x77);
  struct Case {
    DeviceNode* node;
    uint8_t code;
    bool applied;
  } cases[] = {{&f.snmp, 0, true},  {&f.snmp, 1, false},   {&f.ascii, 1, true}, {&f.ascii, 2, false},
               {&f.sensor, 9, true}, {&f.meter, 10, true}, {&f.sum, 0, false},  {&f.group, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(ApplyStatusPush(*c.node, c.code, d), c.applied) << int(c.code);
  EXPECT_FALSE(ApplyStatusPush(f.ascii, 1, std::vector<uint8_t>(15, 0)));  // short push
}

}  // namespace
}  // namespace lark
