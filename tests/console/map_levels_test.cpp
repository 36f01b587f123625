// Alarm levels of the console's tree, the support mask and the node queries.
#include "console/map/map_levels.h"

#include <gtest/gtest.h>

#include "tests/support/tree_fixtures.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// Builds a detached node with the given kind, CommType and MibType, then keeps only the block for
// that CommType. This is why changing the CommType later, as the group test does, leaves the node
// with no block for the new type.
std::unique_ptr<DeviceNode> Device(uint8_t kind, int16_t commType, uint8_t mib) {
  auto n = std::make_unique<DeviceNode>();
  n->setNodeKind(kind);
  n->setCommType(commType);
  n->setMibType(mib);
  KeepOnlyCommTypeBlock(*n);
  return n;
}

// One row of the level table: who the node is, what is written into its primary block, its
// exclusion word, the event levels the fake action table knows, and the level that must come back.
struct LevelCase {
  const char* name;
  uint8_t kind;
  int16_t commType;
  uint8_t mib;
  uint64_t events;    // the first mask
  uint64_t ext;       // the second mask (CommType 0, 1, 2)
  uint16_t excluded;  // the node's event mask, first word
  // Each triple gives a level to one event number in one family. Listing several families shows
  // which one the node reads. For "snmp inverter table", MibInverter reads the inverter row (1),
  // not snmpv4 (0), so 1 comes back even though bit 3 is excluded.
  std::vector<std::tuple<const char*, int, uint8_t>> rows;  // family, event, level
  // 2 is what every row with no reported, unexcluded event expects, including "meter sum" with no
  // rows at all.
  uint8_t want;
};

TEST(ConsoleAlarmLevelTest, LevelTable) {
  // Some rows show one bit masking another. For SNMP, bit 23 masks 16, so 16 (level 0) is dropped
  // and 23 gives 1. GPRS and ASCII use the reverse order, and three-phase lets 6 mask 12. "snmp
  // inverter past 16" shows that bit 20 is not read for that MIB. "plc event 1 row" maps mask 2
  // (bit 1) to the row for event 1.
  const LevelCase cases[] = {
      {"no event", kNodeSnmp, 0, kMibMakerUps, 0, 0, 0, {{"snmpv4", 3, 0}}, 2},
      {"snmp event", kNodeSnmp, 0, kMibMakerUps, 1u << 3, 0, 0, {{"snmpv4", 3, 0}}, 0},
      {"snmp 23 hides 16", kNodeSnmp, 0, kMibMakerUps, (1u << 16) | (1u << 23), 0, 0,
       {{"snmpv4", 16, 0}, {"snmpv4", 23, 1}}, 1},
      {"snmp 16 alone", kNodeSnmp, 0, kMibMakerUps, 1u << 16, 0, 0, {{"snmpv4", 16, 0}}, 0},
      {"snmp excluded", kNodeSnmp, 0, kMibMakerUps, 1u << 3, 0, 1u << 3, {{"snmpv4", 3, 0}}, 2},
      {"snmp inverter table", kNodeSnmp, 0, kMibInverter, 1u << 3, 0, 1u << 3,
       {{"inverter", 3, 1}, {"snmpv4", 3, 0}}, 1},
      {"snmp inverter past 16", kNodeSnmp, 0, kMibInverter, 1u << 20, 0, 0, {{"inverter", 20, 0}}, 2},
      {"gprs 16 hides 23", kNodeGprs, 0, 0, (1u << 16) | (1u << 23), 0, 0,
       {{"gprs", 23, 0}, {"gprs", 16, 1}}, 1},
      {"ascii 16 hides 23", kNodeSerial, kCommAscii, 0, (1u << 16) | (1u << 23), 0, 0,
       {{"regular", 23, 0}, {"regular", 16, 1}}, 1},
      {"modbus ups extended", kNodeSerial, kCommModbusUps, 0, 0, 1u << 5, 0, {{"regularplus", 5, 1}}, 1},
      {"three-phase 6 hides 12", kNodeSerial, kCommThreePhase, 0, (1u << 6) | (1u << 12), 0, 0,
       {{"3phase", 12, 0}, {"3phase", 6, 1}}, 1},
      {"three-phase extended", kNodeSerial, kCommThreePhase, 0, 0, uint64_t{1} << 40, 0,
       {{"3phaseplus", 40, 0}}, 0},
      {"mge excluded", kNodeSerial, kCommModbusTrv5200, 0, 1u, 0, 1u, {{"mge", 0, 0}}, 2},
      {"mge", kNodeSerial, kCommModbusTrv5200, 0, 1u, 0, 0, {{"mge", 0, 0}}, 0},
      {"plc event 0 row", kNodeSerial, kCommPlc, 0, 1u, 0, 0, {{"plc", 0, 0}, {"plc", 1, 2}}, 0},
      {"plc event 1 row", kNodeSerial, kCommPlc, 0, 2u, 0, 0, {{"plc", 0, 0}, {"plc", 1, 1}}, 1},
      {"pw", kNodeSerial, kCommModbus9315, 0, uint64_t{1} << 40, 0, 0, {{"pw", 40, 1}}, 1},
      {"inverter", kNodeSerial, kCommInverter, 0, 1u << 16, 0, 0, {{"inverter", 16, 0}}, 0},
      {"sensor bit 6 is no event", kNodeSerial, kCommSensor, 0, 1u << 6, 0, 0, {{"sensor", 6, 0}}, 2},
      {"sensor", kNodeSerial, kCommSensor, 0, 1u << 5, 0, 0, {{"sensor", 5, 0}}, 0},
      {"meter", kNodeSerial, kCommMeter, 0, 1u, 0, 0, {{"meter", 0, 1}}, 1},
      {"meter sum", kNodeSerial, kCommMeterSum, 0, 0, 0, 0, {}, 2},
  };
  // Each case gets a fresh node. Masks are written only into words its primary block has, the
  // exclusion word goes into PLC UPS-id slot 0, and both the returned and the stored level are
  // checked.
  for (const LevelCase& c : cases) {
    auto n = Device(c.kind, c.commType, c.mib);
    LiveDataBlock* b = PrimaryBlock(*n);
    // The null and hasMask checks let blocks without a reported or extended word share this loop;
    // those words are simply left unset.
    if (b && b->hasMask(MaskWord::kReported)) b->setMask(MaskWord::kReported, c.events);
    if (b && b->hasMask(MaskWord::kExtReported)) b->setMask(MaskWord::kExtReported, c.ext);
    // The same field serves as the MGE node's event mask in the loader test; a set bit there
    // suppresses that event ("snmp excluded", "mge excluded").
    n->setPlcUpsId(0, static_cast<int16_t>(c.excluded));
    test::FakeActionLevels levels;
    for (const auto& [family, event, level] : c.rows) levels.setEventLevel(family, event, level);
    EXPECT_EQ(UpdateAlarmLevel(*n, levels), c.want) << c.name;
    EXPECT_EQ(n->alarmLevel(), c.want) << c.name;
  }
}

// Builds root > outer > {inner > ASCII UPS, "Empty"}, so a level must climb two group levels to
// reach the root.
TEST(ConsoleAlarmLevelTest, GroupsSummaryBitsAndMissingBlocks) {
  DeviceTree tree;
  DeviceNode& outer = test::AddGroup(tree, tree.root());
  DeviceNode& inner = test::AddGroup(tree, outer);
  test::AddGroup(tree, outer, "Empty");
  DeviceNode& ups = test::AddSerial(tree, inner, kCommAscii);
  test::FakeActionLevels levels;
  levels.setEventLevel("regularplus", 3, 1);
  // Extended event 3 in the "regularplus" family at level 1 must surface as kAlarmWarning at the
  // root.
  ups.block(BlockKind::kAscii)->setMask(MaskWord::kExtReported, 1u << 3);
  EXPECT_EQ(UpdateAlarmLevel(tree.root(), levels), kAlarmWarning);
  EXPECT_EQ(outer.alarmLevel(), kAlarmWarning);
  // child(1) of outer is the "Empty" group, which has no devices and so stays at none.
  EXPECT_EQ(outer.child(1)->alarmLevel(), kAlarmNone);
  // While the extended word holds an event, bit 25 of the current word is set; once the word is
  // zeroed, the next update clears it.
  EXPECT_TRUE(ups.block(BlockKind::kAscii)->mask(MaskWord::kCurrent) & (1u << 25));
  ups.block(BlockKind::kAscii)->setMask(MaskWord::kExtReported, 0);
  UpdateAlarmLevel(tree.root(), levels);
  EXPECT_FALSE(ups.block(BlockKind::kAscii)->mask(MaskWord::kCurrent) & (1u << 25));

  // A CommType changed without its block: read as no alarm, never through null.
  KeepOnlyCommTypeBlock(ups);
  ups.block(BlockKind::kAscii)->setMask(MaskWord::kExtReported, 1u << 3);
  // Only the ASCII block survives the switch to three-phase, which reads the binary block, so the
  // update must find null and report none.
  ups.setCommType(kCommThreePhase);
  ASSERT_EQ(ups.block(BlockKind::kBinary), nullptr);
  EXPECT_EQ(UpdateAlarmLevel(ups, levels), kAlarmNone);
}

TEST(NodeSupportMaskTest, MaskTable) {
  struct Case {
    const char* name;
    uint8_t kind;
    int16_t commType;
    uint8_t mib;
    int slot;  // a value set in this slot, -1 none
    int16_t sensorType;
    uint64_t want;
  } cases[] = {
      {"snmp inverter", kNodeSnmp, 0, kMibInverter, -1, 0, 0x1FFFF},
      {"snmp sensor", kNodeSnmp, 0, kMibSensor, -1, 0, 0x3},
      {"snmp ups nothing", kNodeSnmp, 0, kMibMakerUps, -1, 0, 0},
      {"snmp slot 28", kNodeSnmp, 0, kMibMakerUps, 28, 0, 1},
      {"snmp slot 67", kNodeSnmp, 0, kMibMakerUps, 67, 0, uint64_t{1} << 38},
      {"snmp slot 37 unlisted", kNodeSnmp, 0, kMibMakerUps, 37, 0, 0},
      {"gprs slot 42", kNodeGprs, 0, 0, 42, 0, 1},
      {"ascii slot 30", kNodeSerial, kCommAscii, 0, 30, 0, uint64_t{1} << 53},
      {"modbus ups slot 89", kNodeSerial, kCommModbusUps, 0, 89, 0, uint64_t{1} << 44},
      {"three-phase slot 35", kNodeSerial, kCommThreePhase, 0, 35, 0, uint64_t{1} << 47},
      {"mge", kNodeSerial, kCommModbusTrv5200, 0, -1, 0, (uint64_t{1} << 56) - 1},
      {"pw", kNodeSerial, kCommModbus9315, 0, -1, 0, (uint64_t{1} << 34) - 1},
      {"inverter", kNodeSerial, kCommInverter, 0, -1, 0, 0x1FFFF},
      {"sensor type 0", kNodeSerial, kCommSensor, 0, -1, 0, 0x7F},
      {"sensor type 1", kNodeSerial, kCommSensor, 0, -1, 1, 0},
      {"meter", kNodeSerial, kCommMeter, 0, -1, 0, 0x3FF},
      {"meter sum", kNodeSerial, kCommMeterSum, 0, -1, 0, 0xF},
      {"plc", kNodeSerial, kCommPlc, 0, -1, 0, 0},
      {"group", kNodeGroup, 0, 0, -1, 0, 0},
  };
  // The sensor type and one optional slot value (5) are set before the mask is read. Slot 28 maps
  // to bit 0 and slot 67 to bit 38, while slot 37 maps to nothing. Inverter, sensor-type-0, meter
  // and MGE nodes get fixed masks whatever their slots hold.
  for (const Case& c : cases) {
    auto n = Device(c.kind, c.commType, c.mib);
    n->setSensorType(c.sensorType);
    if (c.slot >= 0) {
      // setSlot reports whether the block has that slot; the assertion stops the test rather than
      // checking a mask for a value never written.
      ASSERT_TRUE(PrimaryBlock(*n)->setSlot(c.slot, 5)) << c.name;
    }
    EXPECT_EQ(NodeSupportMask(*n), c.want) << c.name;
  }
}

TEST(NodeQueriesTest, InverterOrSensorAndAddressSearch) {
  EXPECT_EQ(IsInverterOrSensor(*Device(kNodeSerial, kCommInverter, 0)), 1);
  EXPECT_EQ(IsInverterOrSensor(*Device(kNodeSerial, kCommSensor, 0)), 1);
  EXPECT_EQ(IsInverterOrSensor(*Device(kNodeSerial, kCommMeter, 0)), 0);
  // SNMP nodes are judged by MibType, serial nodes by CommType.
  EXPECT_EQ(IsInverterOrSensor(*Device(kNodeSnmp, 0, kMibSensor)), 1);
  EXPECT_EQ(IsInverterOrSensor(*Device(kNodeSnmp, 0, kMibMakerUps)), 0);

  DeviceTree tree;
  test::SampleTree s = test::BuildSampleTree(tree);
  s.field->setIp("10.0.0.1");  // groups never count
  EXPECT_EQ(FindDeviceByIp(0, "10.0.0.1", tree.root()), s.snmp);
  // The first argument is an id to pass over, so the SNMP device does not find its own address.
  EXPECT_EQ(FindDeviceByIp(s.snmp->id(), "10.0.0.1", tree.root()), nullptr);
  s.gprs->setIp("Host.Example");
  // The address comparison ignores case.
  EXPECT_EQ(FindDeviceByIp(0, "host.EXAMPLE", tree.root()), s.gprs);
}

}  // namespace
}  // namespace lark
