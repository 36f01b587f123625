/*
 * Tests the migration of old line-format maps. Whole files are written into a temporary map folder
 * and opened through MapStore, or old text is passed straight to ReadOldMapText, and the resulting
 * DeviceTree, backup files and event log are checked. Record builds one old-format record, so each
 * test can choose the version, kind, child count and device fields. MaxDepth measures how deep the
 * built tree goes. The file-level tests expect the old file to survive as a ".bak" copy and the
 * rewritten map to load without being converted again.
 */
#include "core/legacy_maps.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "tests/support/recording_event_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_fixtures.h"

namespace lark {
namespace LARK_FILE_LOCAL {

using test::RecordingEventLog;
using test::TempDir;

// Reads a whole file and gives "<missing>" instead of an empty optional, so a failed read shows up
// as a mismatched string in the assertion message.
std::string Get(const std::string& path) { return ReadFile(path).value_or("<missing>"); }

// Counts the edges on the longest path below n: a leaf gives 0, and a root holding one group that
// holds one leaf gives 2.
int MaxDepth(const DeviceNode& n) {
  int d = 0;
  for (const auto& c : n.children()) d = std::max(d, 1 + MaxDepth(*c));
  return d;
}

// Serial settings written into a device record; when a test passes none of its own, these defaults
// are what it expects back.
struct OldDevice {
  std::string com = "COM1";
  int upsId = 1;
  int baud = 2400;
};

// One record of the old line format (LF line ends).
std::string Record(int version, int id, const std::string& title, int kind,
                   const std::string& picture, int count, const OldDevice* dev = nullptr) {
  // Fields come in a fixed order: id and title, two filler lines from version 2 on, then address,
  // port, community, kind, two rectangles, picture and child count. Device records use a count of
  // -1; a group's count says how many of the following records become its children.
  std::string r = std::to_string(id) + "\n" + title + "\n";
  if (version >= 2) r += "skip\nskip\n";
  r += "10.0.0.1\n161\npublic\n" + std::to_string(kind) + "\n1,2,3,4\n0,0,602,422\n";
  r += picture + "\n" + std::to_string(count) + "\n";
  if (dev) {
    // A device record adds twelve zero lines, then COM, UPS id, three zeros, baud and eight more
    // zeros. Version 3 and later append three PLC values, the first read back as the point count
    // 4, then five values per PLC group: six groups in version 3 and ten after it. Group g holds
    // 100*(g+1)+k, so group 5 starts with 600.
    for (int i = 0; i < 12; ++i) r += "0\n";
    r += dev->com + "\n" + std::to_string(dev->upsId) + "\n0\n0\n0\n" + std::to_string(dev->baud) +
         "\n";
    for (int i = 0; i < 8; ++i) r += "0\n";
    if (version >= 3) {
      r += "4\n5\n6\n";
      for (int g = 0; g < (version == 3 ? 6 : 10); ++g) {
        for (int k = 0; k < 5; ++k) r += std::to_string(100 * (g + 1) + k) + "\n";
      }
    }
  }
  return r;
}

// The map is opened by a lower-case name while the file on disk ends in ".UMF". The test expects
// it to be found anyway, the old text backed up, the file rewritten in the sectioned format and a
// data folder created beside it.
TEST(LegacyMapsTest, Version4FixtureIsConvertedAndKept) {
  TempDir dir;
  const std::string old = Get(test::SourcePath("tests/core/fixtures/plant_v4.UMF"));
  ASSERT_TRUE(WriteFileAtomic(dir.file("plant_v4.UMF"), old));
  RecordingEventLog log;
  DeviceTree tree;
  MapStore store(dir.path(), tree, log);
  std::string name = "plant_v4.umf";
  store.OpenMapFile(name);

  EXPECT_EQ(store.currentMapName(), "plant_v4");
  EXPECT_EQ(Get(dir.file("plant_v4.UMF.bak")), old);
  const std::string converted = Get(dir.file("plant_v4.UMF"));
  EXPECT_EQ(converted.rfind("[Main]\r\n", 0), 0u);
  EXPECT_TRUE(IsDirectory(dir.file("plant_v4")));

  const DeviceNode& root = tree.root();
  EXPECT_EQ(root.title(), "Main");
  EXPECT_EQ(root.picture(), "site.bmp");
  ASSERT_EQ(root.childCount(), 2);
  const DeviceNode& hall = *root.child(0);
  EXPECT_TRUE(hall.isGroup());
  EXPECT_EQ(hall.picture(), "hall.bmp");
  EXPECT_EQ(hall.iconRect(), (NodeRect{10, 20, 50, 60}));
  EXPECT_EQ(hall.groupRect(), (NodeRect{0, 0, 800, 600}));
  ASSERT_EQ(hall.childCount(), 3);

  const DeviceNode& rect = *hall.child(0);  // old kind 3
  EXPECT_EQ(rect.title(), "Rectifier");
  EXPECT_EQ(rect.nodeKind(), kNodeSerial);
  EXPECT_EQ(rect.commType(), kCommThreePhase);
  EXPECT_EQ(rect.baud(), 2400);
  EXPECT_EQ(rect.com(), "COM1");
  EXPECT_TRUE(rect.saveInDatabase());
  EXPECT_NE(rect.block(BlockKind::kBinary), nullptr);

  const DeviceNode& trv = *hall.child(1);  // old kind 4
  EXPECT_EQ(trv.commType(), kCommModbusTrv5200);
  EXPECT_EQ(trv.baud(), 9600);
  EXPECT_EQ(trv.upsId(), 2);

  const DeviceNode& plc = *hall.child(2);  // old kind 5
  EXPECT_EQ(plc.id(), 5);
  EXPECT_EQ(plc.commType(), kCommPlc);
  EXPECT_EQ(plc.baud(), 9600);
  EXPECT_FALSE(plc.saveInDatabase());
  EXPECT_EQ(plc.plcSource(0), "Src A");
  EXPECT_EQ(plc.plcSource(1), "");
  EXPECT_EQ(plc.plcSource(2), "Src C");
  EXPECT_EQ(plc.plcPointNum(), 4);
  EXPECT_EQ(plc.plcBypassUpsId(), 2);
  EXPECT_EQ(plc.plcUpsId(9), 90);
  EXPECT_EQ(plc.plcYupsAlarm(9), 94);

  const DeviceNode& snmp = *root.child(1);
  EXPECT_EQ(snmp.nodeKind(), kNodeSnmp);
  EXPECT_EQ(snmp.ip(), "192.168.1.20");
  EXPECT_EQ(snmp.port(), 161);
  EXPECT_EQ(snmp.community(), "private");
  EXPECT_EQ(snmp.mibType(), kMibMakerUps);
  // The PLC node's id 5 is the highest the fixture uses, so the next free id is 6.
  EXPECT_EQ(tree.nextNodeId(), 6u);
  EXPECT_EQ(tree.currentChildIndex(), 0);

  // The written map reads back as the same tree, without a second conversion.
  DeviceTree again;
  MapStore reader(dir.path(), again, log);
  std::string same = "plant_v4.UMF";
  reader.OpenMapFile(same);
  EXPECT_EQ(BuildMapText(again.root()), converted);
  // No ".bak.1" appears, which shows the rewritten file was not taken for an old map a second
  // time.
  EXPECT_FALSE(FileExists(dir.file("plant_v4.UMF.bak.1")));
}

// A map with an old name is expected to be renamed to "<name>.UMF" in the caller's string, with
// only a backup of the old file left. Old kind 9 becomes an ASCII serial device.
TEST(LegacyMapsTest, AnOldNameIsReplacedByTheNewMapFile) {
  TempDir dir;
  OldDevice dev{"COM4", 3, 1200};
  const std::string old =
      "Version1\n" + Record(1, 0, "Root", 1, "", 1) + Record(1, 7, "Old UPS", 9, "", -1, &dev);
  ASSERT_TRUE(WriteFileAtomic(dir.file("site.map"), old));
  RecordingEventLog log;
  DeviceTree tree;
  MapStore store(dir.path(), tree, log);
  std::string name = "site.map";
  store.OpenMapFile(name);
  EXPECT_EQ(name, "site.UMF") << "the caller's auto-load name follows the map";
  EXPECT_EQ(Get(dir.file("site.map.bak")), old);
  EXPECT_FALSE(FileExists(dir.file("site.map")));
  EXPECT_TRUE(FileExists(dir.file("site.UMF")));
  ASSERT_EQ(tree.root().childCount(), 1);
  const DeviceNode& ups = *tree.root().child(0);
  EXPECT_EQ(ups.commType(), kCommAscii) << "any other old kind is an ASCII serial device";
  EXPECT_EQ(ups.baud(), 1200);
  EXPECT_EQ(ups.com(), "COM4");
}

// All three readers get the same records. Only two things change: where a 33-character title is
// cut (32 in version 1, 31 after it) and whether PLC values exist (version 3 and later).
TEST(LegacyMapsTest, ReadersDifferAsTheVersionsDo) {
  const std::string title33(33, 'T');
  OldDevice dev;
  struct Case {
    int version;
    std::string text;
  } cases[] = {
      {1, Record(1, 0, "Root", 1, "7\nskip\nroot.bmp", 1) + Record(1, 1, title33, 3, "", -1, &dev)},
      {2, Record(2, 0, "Root", 1, "7\nskip\nroot.bmp", 1) + Record(2, 1, title33, 3, "", -1, &dev)},
      {3, Record(3, 0, "Root", 1, "7\nskip\nroot.bmp", 1) + Record(3, 1, title33, 3, "", -1, &dev)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    DeviceTree tree;
    RecordingEventLog log;
    ReadOldMapText(c.version, "Version" + std::to_string(c.version) + "\n" + c.text, tree,
                   MapStoreHooks{}, log);
    // The picture field here spans three lines and starts with a digit; every version is expected
    // to end with "root.bmp" as the root picture.
    EXPECT_EQ(tree.root().picture(), "root.bmp") << "a picture line starting with a digit";
    ASSERT_EQ(tree.root().childCount(), 1);
    const DeviceNode& n = *tree.root().child(0);
    EXPECT_EQ(Tree_FindNodeById(tree, n.id()), &n) << "the id index follows the old reader";
    EXPECT_EQ(n.title(), std::string(c.version == 1 ? 32 : 31, 'T'));
    EXPECT_EQ(n.commType(), kCommThreePhase);
    EXPECT_EQ(n.plcPointNum(), c.version >= 3 ? 4 : 0);
    // plcUpsId(5) is the first value of the sixth group, 100*6+0 = 600. Index 6 would belong to a
    // seventh group, which version 3 does not write.
    EXPECT_EQ(n.plcUpsId(5), c.version >= 3 ? 600 : 0);
    EXPECT_EQ(n.plcUpsId(6), 0) << "version 3 has six PLC groups";
  }
}

// A "Version7" header is not treated as an old map, so the file stays untouched and no backup is
// made. The rejected headers show that the check is case-sensitive, needs a digit and refuses 0
// and 5. The last assertion shows that text after the digit is allowed.
TEST(LegacyMapsTest, UnknownVersionIsLeftToTheNormalLoader) {
  TempDir dir;
  const std::string text = "Version7\n[Main]\nNumber=1\n[ID0]\nTitle=Plain\n";
  ASSERT_TRUE(WriteFileAtomic(dir.file("x.UMF"), text));
  RecordingEventLog log;
  DeviceTree tree;
  MapStore store(dir.path(), tree, log);
  std::string name = "x.UMF";
  EXPECT_FALSE(MigrateOldMap(store, tree, name));
  store.OpenMapFile(name);
  EXPECT_EQ(tree.root().title(), "Plain");
  EXPECT_EQ(Get(dir.file("x.UMF")), text);
  EXPECT_FALSE(FileExists(dir.file("x.UMF.bak")));
  for (const char* t : {"", "Versio", "Version", "version4\n", "Version0\n", "Version5\n"}) {
    EXPECT_EQ(OldMapVersion(t), 0) << t;
  }
  EXPECT_EQ(OldMapVersion("Version4 extra\r\n"), 4);
}

// Each broken input must still produce a tree no deeper than kMaxMapDepth, with only the listed
// number of children under the root.
TEST(LegacyMapsTest, BrokenOldMapsBuildNoPhantomNodes) {
  OldDevice dev;
  // Deep nesting: every group holds the next one.
  std::string deep;
  // 5000 groups, each promising one child, chain into a single path far deeper than kMaxMapDepth;
  // only the first of them stays under the root.
  for (int i = 0; i < 5000; ++i) deep += Record(4, i, "G", 1, "", 1);
  deep += Record(4, 5000, "leaf", 3, "", -1, &dev);
  struct Case {
    const char* name;
    std::string text;
    int children;
  } cases[] = {
      {"a group promising children at the end of the file", Record(4, 0, "Root", 1, "", 100000), 0},
      {"a record cut short", Record(4, 0, "Root", 1, "", 2) + "1\nHalf", 1},
      {"ids out of range or twice",
       Record(4, 0, "Root", 1, "", 3) + Record(4, 0, "zero", 3, "", -1, &dev) +
           Record(4, 2, "a", 3, "", -1, &dev) + Record(4, 2, "again", 3, "", -1, &dev),
       1},
      {"nesting deeper than the tree walks allow", deep, 1},
  };
  // In the id case, the child reusing the root's id 0 and the second record with id 2 are dropped,
  // which leaves one child.
  for (const Case& c : cases) {
    DeviceTree tree;
    RecordingEventLog log;
    ReadOldMapText(4, "Version4\n" + c.text, tree, MapStoreHooks{}, log);
    EXPECT_EQ(tree.root().childCount(), c.children) << c.name;
    EXPECT_LE(MaxDepth(tree.root()), kMaxMapDepth) << c.name;
  }
}

// A group that is read but not kept (a bad id) must take its devices out of
// the port and SNMP tables again: they would point at freed nodes.
TEST(LegacyMapsTest, ASkippedGroupLeavesNoDeviceRegistered) {
  // The root holds "bad id", which reuses id 0 and is dropped only after its two devices were
  // read. It then holds "kept", which reuses id 5 from the dropped SNMP device.
  OldDevice dev;
  const std::string text =
      "Version4\n" + Record(4, 0, "Root", 1, "", 2) + Record(4, 0, "bad id", 1, "", 2) +
      Record(4, 5, "snmp", 0, "", -1, &dev) + Record(4, 6, "serial", 3, "", -1, &dev) +
      Record(4, 5, "kept", 3, "", -1, &dev);
  test::RecordingEndpoints endpoints;
  WorkerPauser pauser;
  DeviceTree tree(pauser, endpoints);
  std::vector<int> attached;
  MapStoreHooks hooks;
  hooks.attachSerialDevice = [&](DeviceNode& n) { attached.push_back(n.id()); };
  RecordingEventLog log;
  ReadOldMapText(4, text, tree, hooks, log);
  // SNMP id 5 is registered and then removed again. Serial id 6 is attached and then detached.
  // "kept" is attached as id 5 only after that id was freed.
  EXPECT_EQ(endpoints.snmpAdded, (std::vector<int>{5}));
  EXPECT_EQ(endpoints.snmpRemoved, (std::vector<int>{5}));
  EXPECT_EQ(attached, (std::vector<int>{6, 5}));
  EXPECT_EQ(endpoints.serialDetached, (std::vector<int>{6}));
  ASSERT_EQ(tree.root().childCount(), 1);
  EXPECT_EQ(tree.root().child(0)->title(), "kept") << "the dropped group's ids are free again";
}

}  // namespace
}  // namespace lark
