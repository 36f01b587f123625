/*
 * Round-trip and rule tests for the sectioned map file. BuildSampleTree creates a tree with every
 * node kind. Saving it through MapStore writes "<name>.UMF" and a data folder. Opening it, or
 * passing text to LoadMapText, rebuilds a DeviceTree, and ExpectSameTree then compares wire
 * images, pictures, blocks and parent links. Table tests feed hand-written text to the loader to
 * pin down its key syntax, order rules, depth limit and refusals. The save tests cover renames,
 * case-insensitive file matching, and an interrupted or failed write leaving the previous file in
 * place.
 */
#include "core/map_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/paths.h"
#include "tests/support/recording_event_log.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

using test::RecordingEventLog;
using test::TempDir;

// Records the id of every SNMP device the loader registers and accepts each one, so a test can
// count the registrations.
class RecordingEndpoints final : public TreeEndpoints {
 public:
  bool addSnmpDevice(DeviceNode& node) override {
    snmp.push_back(node.id());
    return true;
  }
  std::vector<int> snmp;
};

// Derives every stored field from the id, so a field swapped between two nodes shows up as a
// mismatch. commType is kept only for serial nodes, and IP, port, COM and UPS id only for the
// kinds that use them.
DeviceNode* Add(DeviceNode& parent, int16_t id, uint8_t kind, int16_t commType = 0,
                uint8_t mib = 0) {
  auto n = std::make_unique<DeviceNode>();
  n->setId(id);
  n->setNodeKind(kind);
  n->setCommType(kind == kNodeSerial ? commType : 0);
  n->setMibType(mib);
  n->setTitle("Node " + std::to_string(id));
  n->setLocation("Hall " + std::to_string(id));
  n->setIconRect({id, id + 1, id + 40, id + 41});
  n->setGroupRect({0, 0, 602 + id, 422});
  n->setSaveInDatabase(id % 2 == 0);
  n->setLinkStatus(id % 3 == 0 ? kLinkStopped : kLinkUnidentified);
  // 38400 does not fit in int16, so the file holds 38400 - 65536 = -27136; the save test looks for
  // that value.
  n->setBaud(kind == kNodeSerial ? 38400 : 2400);  // above 32767: stored as a signed 16-bit
  n->setCommunity("public");
  if (kind == kNodeSnmp) {
    n->setIp("10.0.0." + std::to_string(id));
    n->setPort(static_cast<uint16_t>(161 + id));
  }
  if (kind == kNodeSerial) {
    n->setCom("COM" + std::to_string(id % 4 + 1));
    n->setUpsId(static_cast<int16_t>(id));
  }
  return parent.addChild(n);
}

// A tree with nested groups, every node kind and CommType, schedules and PLC
// settings, holding only what a map file stores.
void BuildSampleTree(DeviceTree& tree, RecordingEventLog& log) {
  // The ids are: root 0, groups 1, 2 and 3, serial 10 to 19 for CommType 0 to 9, SNMP 20 to 24,
  // and GPRS 25. That makes twenty nodes, the Number in the saved header.
  DeviceNode& root = tree.root();
  root.setPicture("plant.bmp");
  DeviceNode* hall = Add(root, 1, kNodeGroup);
  hall->setPicture("hall 1.jpg");
  DeviceNode* inner = Add(*hall, 2, kNodeGroup);
  int16_t id = 10;
  for (int16_t ct = 0; ct <= 9; ++ct) Add(*inner, id++, kNodeSerial, ct);
  for (uint8_t mib : {0, 5, 6, 7, 8}) Add(*hall, id++, kNodeSnmp, 0, mib);
  Add(root, id++, kNodeGprs);
  Add(root, 3, kNodeGroup);  // an empty group

  DeviceNode* ups = inner->child(0);
  ups->setSyncDateTime(1);
  ups->setWeekEntry(0, {2, 7, 30, 1});
  // Week entry 29 is saved under the 1-based key "Week.Day30" and date entry 4 under
  // "Specific.Year5"; the update-form test clears both.
  ups->setWeekEntry(29, {7, 23, 59, 4});
  ups->setDateEntry(4, {2024, 12, 31, 18, 5, 2});
  ups->setDateEntry(7, {2025, 1, 6, 0, 0, 0});  // no action that Monday: kept through a save
  DeviceNode* plc = inner->child(4);
  plc->setPlcPointNum(12);
  plc->setPlcXBypass(-1);
  plc->setPlcBypassUpsId(3);
  for (int i = 0; i < kPlcPointCount; ++i) {
    plc->setPlcUpsId(i, static_cast<int16_t>(i));
    plc->setPlcXtpcTrip(i, static_cast<int16_t>(100 + i));
    plc->setPlcXucbTrip(i, static_cast<int16_t>(-i));
    plc->setPlcYtpcAlarm(i, static_cast<int16_t>(i * 3));
    plc->setPlcYupsAlarm(i, static_cast<int16_t>(i * 7));
  }
  plc->setPlcSource(0, "Feeder A");
  plc->setPlcSource(31, "Feeder = Z");
  DeviceNode* trv = inner->child(3);
  // Fills the TRV node's first four UPS ids with 0x1111, 0x2222, 0x3333 and 0x4444, all of which
  // stay positive in 16 bits.
  for (int i = 0; i < 4; ++i) trv->setPlcUpsId(i, static_cast<int16_t>(0x1111 * (i + 1)));
  DeviceNode* snmpUps = hall->child(2);  // MibType 5
  snmpUps->setEventSuppressionBit(17, true);
  snmpUps->setEventSuppressionBit(63, true);

  MapStoreHooks hooks;
  std::vector<DeviceNode*> all{&root};
  // The loop uses indexes rather than iterators because push_back can reallocate `all` while it is
  // being walked. It ends once no newly added node is left to expand. Blocks are created before
  // the next free id is computed from the whole tree.
  for (size_t i = 0; i < all.size(); ++i) {
    for (const auto& c : all[i]->children()) all.push_back(c.get());
  }
  for (DeviceNode* n : all) InitNodeBlocks(tree, *n, hooks);
  Tree_ComputeNextFreeId(tree);
}

// Recurses through both trees in step and also checks that every loaded child points back at its
// own parent.
void ExpectSameTree(const DeviceNode& a, const DeviceNode& b) {
  SCOPED_TRACE("node " + std::to_string(a.id()));
  EXPECT_EQ(a.wireImage(), b.wireImage());
  EXPECT_EQ(a.picture(), b.picture());
  for (int i = 0; i < kPlcPointCount; ++i) EXPECT_EQ(a.plcSource(i), b.plcSource(i));
  for (size_t k = 0; k < kBlockKindCount; ++k) {
    EXPECT_EQ(a.block(static_cast<BlockKind>(k)) != nullptr,
              b.block(static_cast<BlockKind>(k)) != nullptr)
        << "block " << k;
  }
  ASSERT_EQ(a.childCount(), b.childCount());
  for (int i = 0; i < a.childCount(); ++i) {
    EXPECT_EQ(b.child(i)->parent(), &b);
    ExpectSameTree(*a.child(i), *b.child(i));
  }
}

std::string Get(const std::string& path) { return ReadFile(path).value_or("<missing>"); }

TEST(MapFileTest, SavedTreeLoadsBackFieldByField) {
  TempDir dir;
  RecordingEventLog log;
  DeviceTree tree;
  BuildSampleTree(tree, log);
  MapStore store(dir.path(), tree, log);
  store.setCurrentMapName("plant");
  ASSERT_TRUE(store.SaveMapFile());
  const std::string text = Get(dir.file("plant.UMF"));
  // The header starts with the root at index 0 and the count of 20, followed by the rest of the
  // order table.
  EXPECT_EQ(text.rfind("[Main]\r\nIndex0.ID=0\r\nNumber=20\r\nIndex1.ID=1\r\nIndex2.ID=2\r\n", 0),
            0u);
  EXPECT_NE(text.find("Baud=-27136\r\n"), std::string::npos) << "16-bit fields written signed";

  RecordingEndpoints endpoints;
  WorkerPauser pauser;
  DeviceTree loaded(pauser, endpoints);
  int attached = 0;
  // The first hook counts serial devices that are given a port slot; the other hooks are left
  // empty.
  MapStore reader(dir.path(), loaded, log,
                  MapStoreHooks{[&](DeviceNode&) { ++attached; }, nullptr, nullptr, nullptr, nullptr});
  std::string name = "PLANT.umf";  // found without case
  // "PLANT.umf" finds plant.UMF. The caller's string stays as typed, while the map name drops the
  // extension.
  reader.OpenMapFile(name);
  EXPECT_EQ(name, "PLANT.umf");
  EXPECT_EQ(reader.currentMapName(), "PLANT");
  ExpectSameTree(tree.root(), loaded.root());
  // The id index built by the loader must agree with a full tree walk for ids 0 to 40, which
  // covers every used id and the gaps between them.
  for (int32_t id = 0; id <= 40; ++id) {
    EXPECT_EQ(Tree_FindNodeById(loaded, id), Tree_FindNodeById(id, &loaded.root())) << id;
  }
  EXPECT_EQ(loaded.nextNodeId(), tree.nextNodeId());
  EXPECT_EQ(endpoints.snmp.size(), 5u);
  // The ten serial nodes minus the meter sum give 9 attachments.
  EXPECT_EQ(attached, 9) << "every serial device but the meter sum takes a port slot";
  EXPECT_TRUE(log.events().empty());

  // Saving what was loaded gives the same bytes.
  reader.setCurrentMapName("again");
  ASSERT_TRUE(reader.SaveMapFile());
  EXPECT_EQ(Get(dir.file("again.UMF")), text);
}

// SaveMapNode rewrites one node's section. Emptied schedule rows must lose their keys, so that a
// reload sees empty entries rather than the rows saved earlier.
TEST(MapFileTest, EmptiedScheduleRowsStayGoneAfterTheUpdateForm) {
  TempDir dir;
  RecordingEventLog log;
  DeviceTree tree;
  BuildSampleTree(tree, log);
  MapStore store(dir.path(), tree, log);
  store.setCurrentMapName("plant");
  ASSERT_TRUE(store.SaveMapFile());

  DeviceNode* ups = Tree_FindNodeById(10, &tree.root());
  ups->setWeekEntry(29, {});
  ups->setDateEntry(4, {});
  ups->setTitle("Renamed");
  ASSERT_TRUE(store.SaveMapNode(*ups));
  const std::string text = Get(dir.file("plant.UMF"));
  EXPECT_EQ(text.find("Week.Day30="), std::string::npos);
  EXPECT_EQ(text.find("Specific.Year5="), std::string::npos);

  DeviceTree loaded;
  MapStore reader(dir.path(), loaded, log);
  std::string name = "plant.UMF";
  reader.OpenMapFile(name);
  DeviceNode* back = Tree_FindNodeById(10, &loaded.root());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->title(), "Renamed");
  EXPECT_EQ(back->weekEntry(0), (ScheduleWeekEntry{2, 7, 30, 1}));
  EXPECT_EQ(back->weekEntry(29), ScheduleWeekEntry{});
  EXPECT_EQ(back->dateEntry(4), ScheduleDateEntry{});
  ExpectSameTree(tree.root(), loaded.root());
}

// Kept behind unique_ptr so that the tree and the log are neither copied nor moved when Load
// returns; read holds the loader's count of node sections read.
struct LoadResult {
  std::unique_ptr<DeviceTree> tree = std::make_unique<DeviceTree>();
  RecordingEventLog log;
  int read = 0;
};
std::unique_ptr<LoadResult> Load(const std::string& text) {
  auto r = std::make_unique<LoadResult>();
  r->read = LoadMapText(text, *r->tree, MapStoreHooks{}, r->log);
  return r;
}

TEST(MapFileTest, LoaderRules) {
  // Defaults, exact "Yes", case-sensitive keys, numbered keys from 1, values
  // after the first '=' and LF-only files.
  auto r = Load(
      "[Main]\nNumber=2\nIndex0.ID=0\nIndex1.ID=4\n"
      "[ID0]\nTitle=Site\n"
      "[ID4]\nPreviousID=0\nupsGroupSNMP=0\nComm.Stop=yes\nSaveInDatabase=yes\n"
      "title=lower case is not a key\nBitmap=a=b.bmp\n"
      "Week.Hour1=5\nWeek.Day1=3\nWeek.Minute1=15\nWeek.Event1=2\n"
      "Week.Day31=1\nWeek.Event31=1\nPLC.UPSID0=9\nPLC.UPSID1=9\nCommType\n"
      // Indexes at the ends of the number range are bad rows, not overflows.
      "Week.Day-2147483648=5\nPLC.UPSID-2147483648=5\nSpecific.Year-2147483648=1\n"
      "Week.Hour2147483648=1\nPLC.Source99999999999=x\n");
  // Week.Hour1 comes before Week.Day1 and is lost when Day starts the row, which gives {3,0,15,2}.
  // A lower-case "title" and a bare "CommType" line are ignored, and lower-case "yes" neither
  // stops polling nor saves to the database. The only child, id 4, makes the next free id 5.
  DeviceNode& root = r->tree->root();
  EXPECT_EQ(root.title(), "Site");
  EXPECT_TRUE(root.isGroup());
  ASSERT_EQ(root.childCount(), 1);
  const DeviceNode& n = *root.child(0);
  EXPECT_EQ(n.title(), "Untitled");
  EXPECT_EQ(n.baud(), 2400);
  EXPECT_EQ(n.community(), "quorel");
  EXPECT_EQ(n.linkStatus(), kLinkUnidentified) << "only \"Yes\" stops polling";
  EXPECT_FALSE(n.saveInDatabase());
  EXPECT_EQ(n.picture(), "a=b.bmp");
  EXPECT_EQ(n.weekEntry(0), (ScheduleWeekEntry{3, 0, 15, 2})) << "Week.Day starts the row";
  EXPECT_EQ(n.plcUpsId(0), 9);
  EXPECT_EQ(r->tree->nextNodeId(), 5u);
  EXPECT_NE(n.block(BlockKind::kAscii), nullptr);
  EXPECT_EQ(n.block(BlockKind::kBinary), nullptr);
  EXPECT_EQ(n.alarmState(AlarmArray::kAudioRepeat, 199), -1);

  // CRLF is read like LF.
  auto crlf = Load("[Main]\r\nNumber=1\r\n[ID0]\r\nTitle=Site\r\nBitmap=x.bmp\r\n");
  EXPECT_EQ(crlf->tree->root().title(), "Site");
  EXPECT_EQ(crlf->tree->root().picture(), "x.bmp");
}

// Between nodes the loader asks stopRequested, which starts answering true once it has been asked
// `allowed` times. The load therefore returns that many nodes and logs one line unless all four
// were read.
TEST(MapFileTest, AStopRequestEndsTheLoadBetweenNodes) {
  const std::string text =
      "[Main]\nNumber=4\nIndex0.ID=0\nIndex1.ID=1\nIndex2.ID=2\nIndex3.ID=3\n[ID0]\n"
      "[ID1]\nupsGroupSNMP=1\n[ID2]\nPreviousID=1\nupsGroupSNMP=1\n[ID3]\nupsGroupSNMP=1\n";
  for (int allowed : {0, 2, 4}) {
    DeviceTree tree;
    RecordingEventLog log;
    int asked = 0;
    MapStoreHooks hooks;
    hooks.stopRequested = [&] { return asked++ >= allowed; };
    EXPECT_EQ(LoadMapText(text, tree, hooks, log), allowed) << allowed;
    EXPECT_EQ(log.events().size(), allowed < 4 ? 1u : 0u) << allowed;
  }
}

TEST(MapFileTest, MissingEntriesAndOrderTable) {
  struct Case {
    const char* name;
    const char* text;
    int reads;
    int children;
  } cases[] = {
      {"no Number loads nothing", "[ID0]\nTitle=x\n", 0, 0},
      {"a missing index names the root, placed already",
       "[Main]\nNumber=3\nIndex0.ID=0\nIndex1.ID=1\n[ID0]\n[ID1]\nPreviousID=0\n", 2, 1},
      {"a missing header skips the place", "[Main]\nNumber=2\nIndex0.ID=0\nIndex1.ID=9\n[ID0]\n", 1,
       0},
      {"a child before its parent ends the load",
       "[Main]\nNumber=4\nIndex0.ID=0\nIndex1.ID=2\nIndex2.ID=1\nIndex3.ID=3\n[ID0]\n"
       "[ID2]\nPreviousID=1\n[ID1]\nPreviousID=0\nupsGroupSNMP=1\n[ID3]\nPreviousID=0\n",
       1, 0},
      {"headers match case-sensitively",
       "[Main]\nNumber=2\nIndex0.ID=0\nIndex1.ID=1\n[ID0]\n[id1]\n", 1, 0},
      {"an id used twice is read once",
       "[Main]\nNumber=3\nIndex0.ID=0\nIndex1.ID=1\nIndex2.ID=1\n[ID0]\n[ID1]\nPreviousID=0\n", 2,
       1},
      {"a huge Number is bounded", "[Main]\nNumber=2147483647\nIndex0.ID=0\n", 0, 0},
  };
  // A missing Index2 defaults to id 0, the root, which is already placed, so 2 reads give 1 child.
  // A header with no matching section skips only its place. A child met before its parent ends the
  // load. A repeated id is read once. A huge Number with no [ID0] section reads nothing.
  for (const Case& c : cases) {
    auto r = Load(c.text);
    EXPECT_EQ(r->read, c.reads) << c.name;
    EXPECT_EQ(r->tree->root().childCount(), c.children) << c.name;
  }
}

// Indexes that would place an id a second time, the root's included, or
// wrap onto it through the 16-bit cast: each refused with a log line before
// its section is looked up, so a hostile map loads in time linear in its size.
TEST(MapFileTest, HostileIndexesAreRefusedTable) {
  // Builds a map that names id 0 at each of `places` indexes, so every index after the first
  // duplicates the root.
  auto rootEverywhere = [](int places) {
    std::string t = "[Main]\nNumber=" + std::to_string(places) + "\n";
    for (int i = 0; i < places; ++i) t += "Index" + std::to_string(i) + ".ID=0\n";
    return t + "[ID0]\nTitle=Site\n";
  };
  struct Case {
    const char* name;
    std::string text;
    int reads;
    int children;
    size_t logLines;
    const char* firstLine;
  } cases[] = {
      {"the root named at every place", rootEverywhere(4), 1, 0, 3, "the id 0 is used twice"},
      {"ids that wrap onto the root",
       "[Main]\nNumber=4\nIndex0.ID=0\nIndex1.ID=65536\nIndex2.ID=131072\nIndex3.ID=-65536\n[ID0]"
       "\n",
       1, 0, 3, "the id 65536 is out of range"},
      {"an id past the largest node id",
       "[Main]\nNumber=2\nIndex0.ID=0\nIndex1.ID=32768\n[ID0]\n[ID-32768]\nPreviousID=0\n", 1, 0, 1,
       "the id 32768 is out of range"},
      {"a child named twice",
       "[Main]\nNumber=3\nIndex0.ID=0\nIndex1.ID=7\nIndex2.ID=7\n[ID0]\n[ID7]\nPreviousID=0\n", 2,
       1, 1, "Map index 2: the id 7 is used twice"},
      // The log takes the first refusals and one line counting the rest.
      {"the root named 65536 times", rootEverywhere(65536), 1, 0, 21,
       "Map index 1: the id 0 is used twice"},
  };
  // 65536, 131072 and -65536 are all 0 modulo 65536, so a plain 16-bit cast would land them on the
  // root; the first of them is logged as out of range. 32768 is one past INT16_MAX, and its
  // section [ID-32768] is not loaded. With 65535 duplicates, the log keeps 20 refusals plus one
  // line counting the rest, 21 in all.
  for (const Case& c : cases) {
    auto r = Load(c.text);
    EXPECT_EQ(r->read, c.reads) << c.name;
    EXPECT_EQ(r->tree->root().childCount(), c.children) << c.name;
    const auto events = r->log.events();
    ASSERT_EQ(events.size(), c.logLines) << c.name;
    EXPECT_NE(events[0].text.find(c.firstLine), std::string::npos)
        << c.name << ": " << events[0].text;
  }
}

// Id 1 has kind 7, id 2 has CommType 12 and id 4 has CommType -1, and each is skipped. Group 3 and
// SNMP node 5 under it are kept. The unknown CommType is logged as a warning.
TEST(MapFileTest, UnknownKindsAreSkippedWithALogLine) {
  auto r = Load(
      "[Main]\nNumber=6\nIndex0.ID=0\nIndex1.ID=1\nIndex2.ID=2\nIndex3.ID=3\nIndex4.ID=4\n"
      "Index5.ID=5\n"
      "[ID0]\n"
      "[ID1]\nPreviousID=0\nupsGroupSNMP=7\n"
      "[ID2]\nPreviousID=0\nupsGroupSNMP=0\nCommType=12\n"
      "[ID3]\nPreviousID=0\nupsGroupSNMP=1\n"
      "[ID4]\nPreviousID=3\nupsGroupSNMP=0\nCommType=-1\n"
      "[ID5]\nPreviousID=3\nupsGroupSNMP=2\nIP=10.1.1.1\n");
  const DeviceNode& root = r->tree->root();
  ASSERT_EQ(root.childCount(), 1);
  EXPECT_EQ(root.child(0)->id(), 3);
  ASSERT_EQ(root.child(0)->childCount(), 1);
  EXPECT_EQ(root.child(0)->child(0)->id(), 5);
  auto events = r->log.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_NE(events[0].text.find("unknown node kind 7"), std::string::npos);
  EXPECT_NE(events[1].text.find("unknown communication type 12"), std::string::npos);
  EXPECT_EQ(events[1].level, kLevelWarning);
}

// Builds a chain of 200 groups, each inside the previous one; the loader keeps only kMaxMapDepth
// levels and logs the cut.
TEST(MapFileTest, NestingIsBoundedForTheTreeWalks) {
  std::string text = "[Main]\nNumber=201\n";
  for (int i = 0; i <= 200; ++i)
    text += "Index" + std::to_string(i) + ".ID=" + std::to_string(i) + "\n";
  text += "[ID0]\n";
  for (int i = 1; i <= 200; ++i) {
    text +=
        "[ID" + std::to_string(i) + "]\nPreviousID=" + std::to_string(i - 1) + "\nupsGroupSNMP=1\n";
  }
  auto r = Load(text);
  int depth = 0;
  for (const DeviceNode* n = &r->tree->root(); n->childCount() > 0; n = n->child(0)) ++depth;
  EXPECT_EQ(depth, kMaxMapDepth);
  EXPECT_FALSE(r->log.events().empty());
}

// Each node kind and CommType gets exactly one block, whose first slot (at the offset in the
// live-data table) reads -1. CommType 0 and 4 take ASCII, 1 takes binary, 2, 3, 5 and 6 take
// Modbus, 7 takes sensor and 8 takes meter.
TEST(MapFileTest, InitNodeBlocksTable) {
  struct Case {
    uint8_t kind;
    int16_t commType;
    BlockKind block;
    size_t minusOneAt;
  } cases[] = {
      {kNodeSnmp, 0, BlockKind::kSnmp, 240},     {kNodeSerial, 0, BlockKind::kAscii, 264},
      {kNodeSerial, 1, BlockKind::kBinary, 280}, {kNodeSerial, 2, BlockKind::kModbus, 264},
      {kNodeSerial, 3, BlockKind::kModbus, 264}, {kNodeSerial, 4, BlockKind::kAscii, 264},
      {kNodeSerial, 5, BlockKind::kModbus, 264}, {kNodeSerial, 6, BlockKind::kModbus, 264},
      {kNodeSerial, 7, BlockKind::kSensor, 16},  {kNodeSerial, 8, BlockKind::kMeter, 4},
      {kNodeGprs, 0, BlockKind::kGprs, 68},
  };
  RecordingEventLog log;
  for (const Case& c : cases) {
    DeviceTree tree;
    DeviceNode* n = Add(tree.root(), 1, c.kind, c.commType);
    InitNodeBlocks(tree, *n, MapStoreHooks{});
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.commType));
    int blocks = 0;
    for (size_t k = 0; k < kBlockKindCount; ++k)
      blocks += n->block(static_cast<BlockKind>(k)) ? 1 : 0;
    EXPECT_EQ(blocks, 1);
    ASSERT_NE(n->block(c.block), nullptr);
    EXPECT_EQ(n->block(c.block)->i32(c.minusOneAt), -1);
  }
  // Some kinds start with preset content: identity strings in the sensor and PLC images, and two
  // 16-bit sensor values. An SNMP node gets 15 at byte 884 and a mib type that reads as
  // kMibMakerUps, while the meter-sum block starts at zero.
  DeviceTree tree;
  DeviceNode* sensor = Add(tree.root(), 1, kNodeSerial, kCommSensor);
  DeviceNode* plc = Add(tree.root(), 2, kNodeSerial, kCommPlc);
  DeviceNode* snmp = Add(tree.root(), 3, kNodeSnmp);
  DeviceNode* sum = Add(tree.root(), 4, kNodeSerial, kCommMeterSum);
  for (DeviceNode* n : {sensor, plc, snmp, sum}) InitNodeBlocks(tree, *n, MapStoreHooks{});
  EXPECT_EQ(sensor->block(BlockKind::kSensor)->text(61, 19), "Norva Sensor");
  EXPECT_EQ(sensor->block(BlockKind::kSensor)->u16(80), 4);
  EXPECT_EQ(sensor->block(BlockKind::kSensor)->u16(84), 6);
  EXPECT_EQ(plc->block(BlockKind::kAscii)->text(994, 17), "Norva");
  EXPECT_EQ(plc->block(BlockKind::kAscii)->text(1011, 16), "PLC");
  EXPECT_EQ(snmp->mibType(), kMibMakerUps);
  EXPECT_EQ(snmp->block(BlockKind::kSnmp)->i16(884), 15);
  ASSERT_NE(sum->block(BlockKind::kMeterSum), nullptr);
  EXPECT_EQ(sum->block(BlockKind::kMeterSum)->i32(0), 0);
}

// A name that is absent or points outside the map folder ("../" or a subfolder) clears the
// caller's string and switches to "Untitled". The loaded tree is left as it is, and an Untitled
// data folder is created.
TEST(MapFileTest, MissingMapStartsUntitledAndClearsTheName) {
  TempDir dir;
  RecordingEventLog log;
  DeviceTree tree;
  Add(tree.root(), 1, kNodeGroup);
  MapStore store(dir.path(), tree, log);
  for (const char* bad : {"absent.UMF", "../etc.UMF", "a/b.UMF"}) {
    std::string name = bad;
    store.OpenMapFile(name);
    EXPECT_EQ(name, "") << bad;
    EXPECT_EQ(store.currentMapName(), "Untitled");
    EXPECT_EQ(tree.root().childCount(), 1) << "the tree is left as it is";
  }
  EXPECT_TRUE(IsDirectory(dir.file("Untitled")));
}

// Save-as to "OTHER.UMF" overwrites the existing "Other.umf" rather than adding a file that
// differs only in case. The data folder moves from Untitled to OTHER, and the old map file stays.
// A name that leaves the folder is refused, and the current name is kept.
TEST(MapFileTest, SaveAsMovesTheMapAndReplacesTheFileFoundWithoutCase) {
  TempDir dir;
  RecordingEventLog log;
  DeviceTree tree;
  BuildSampleTree(tree, log);
  MapStore store(dir.path(), tree, log);
  std::string name;
  store.OpenMapFile(name);  // Untitled
  ASSERT_TRUE(store.SaveMapFile());
  ASSERT_TRUE(WriteFileAtomic(dir.file("Other.umf"), "stale"));

  ASSERT_TRUE(store.SaveMapFile(true, "OTHER.UMF"));
  EXPECT_EQ(store.currentMapName(), "OTHER");
  EXPECT_NE(Get(dir.file("Other.umf")), "stale");
  EXPECT_FALSE(FileExists(dir.file("OTHER.UMF"))) << "no second file beside the old one";
  EXPECT_TRUE(FileExists(dir.file("Untitled.UMF"))) << "the old map stays";
  EXPECT_TRUE(IsDirectory(dir.file("OTHER")));
  EXPECT_FALSE(IsDirectory(dir.file("Untitled"))) << "the data folder follows the map";

  EXPECT_FALSE(store.SaveMapFile(true, "../escape.UMF"));
  EXPECT_EQ(store.currentMapName(), "OTHER");
}

// NewMap empties the tree and writes a one-node map at once. The second call is refused because
// "FRESH.umf" matches the existing fresh.UMF without regard to case.
TEST(MapFileTest, NewMapIsSavedEmptyAndRefusesAnExistingFile) {
  TempDir dir;
  RecordingEventLog log;
  DeviceTree tree;
  BuildSampleTree(tree, log);
  MapStore store(dir.path(), tree, log);
  ASSERT_TRUE(store.NewMap("fresh"));
  EXPECT_EQ(store.currentMapName(), "fresh");
  EXPECT_EQ(tree.root().childCount(), 0);
  EXPECT_EQ(Get(dir.file("fresh.UMF")).rfind("[Main]\r\nIndex0.ID=0\r\nNumber=1\r\n[ID0]\r\n", 0),
            0u);
  EXPECT_FALSE(store.NewMap("FRESH.umf"));
}

// A process killed between writing the temp file and the rename leaves the
// old map whole.
TEST(MapFileTest, KillDuringSaveLeavesTheOldMapOrTheNewOne) {
  TempDir dir;
  RecordingEventLog log;
  DeviceTree tree;
  BuildSampleTree(tree, log);
  MapStore store(dir.path(), tree, log);
  store.setCurrentMapName("plant");
  ASSERT_TRUE(store.SaveMapFile());
  const std::string oldText = Get(dir.file("plant.UMF"));
  tree.root().child(0)->setTitle("Changed before the crash");
  const std::string newText = BuildMapText(tree.root());
  ASSERT_NE(oldText, newText);

  for (bool killFirst : {true, false}) {
    // Each run forks, so the save happens in a child with its own copy of the tree and store. In
    // the first run the hook kills the child before the rename, and the parent expects the old
    // bytes. In the second run the child's completed save must leave the new text.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (killFirst) {
        store.hooks().beforeRename = [] {
          raise(SIGKILL);
          return true;
        };
      }
      _exit(store.SaveMapFile() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (killFirst) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      EXPECT_EQ(Get(dir.file("plant.UMF")), oldText);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(Get(dir.file("plant.UMF")), newText);
    }
    // Either outcome must still load as a whole map with the same number of root children.
    DeviceTree loaded;
    MapStore reader(dir.path(), loaded, log);
    std::string name = "plant.UMF";
    reader.OpenMapFile(name);
    EXPECT_EQ(loaded.root().childCount(), tree.root().childCount());
  }
}

// A beforeRename hook that returns false makes both the single-node save and the full save fail.
// The file keeps its old bytes, and the failure is written to the log.
TEST(MapFileTest, UpdateFormKeepsTheOldFileWhenTheWriteFails) {
  TempDir dir;
  RecordingEventLog log;
  DeviceTree tree;
  BuildSampleTree(tree, log);
  MapStore store(dir.path(), tree, log);
  store.setCurrentMapName("plant");
  ASSERT_TRUE(store.SaveMapFile());
  const std::string oldText = Get(dir.file("plant.UMF"));
  store.hooks().beforeRename = [] { return false; };
  tree.root().child(0)->setTitle("Lost");
  EXPECT_FALSE(store.SaveMapNode(*tree.root().child(0)));
  EXPECT_FALSE(store.SaveMapFile());
  EXPECT_EQ(Get(dir.file("plant.UMF")), oldText);
  EXPECT_FALSE(log.events().empty());
}

}  // namespace
}  // namespace lark
