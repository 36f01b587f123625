// The Diagram tab: layout, value lists and mimic panels (recorded value-box
// calls per family, the layout read back, hostile blocks painted cleanly),
// the power-flow rules and the single-phase pictures (pixel probes).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "console/diagram/diagram_flow.h"
#include "console/diagram/diagram_readings.h"
#include "console/diagram/diagram_rows.h"
#include "console/diagram/diagram_source.h"
#include "console/diagram/diagram_tab.h"
#include "console/diagram/diagram_values.h"
#include "console/diagram/mimic_panels.h"
#include "console/views/diagram_pictures.h"
#include "console/views/image_canvas.h"
#include "console/views/recording_canvas.h"
#include "core/device_node.h"
#include "core/live_data.h"
#include "tests/console/support/diagram_fixture.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

using test::Block;
using test::ColourOf;
using test::Env;
using test::MakeNode;
using test::Node;
using test::Texts;

// The colours the panels are expected to use for the Serious and Information levels, written as
// recorded-op hex by Hex().
constexpr ColorRef kSerious = 0x0000ff, kInformation = 0x00a000;

// Six zero-padded lower-case hex digits, the form the recording canvas uses. For example, 0x00a000
// becomes "00a000".
std::string Hex(ColorRef c) {
  char b[8];
  std::snprintf(b, sizeof b, "%06x", c);
  return b;
}

// Draws the Parameters rows and then the environment rows through one cursor, and returns the
// texts in draw order. The cursor's fixed geometry keeps the lists comparable between cases.
std::vector<std::string> ParameterTexts(const DeviceNode& node) {
  Env e;
  RecordingCanvas rec;
  RowCursor rows(rec, e.env, 10, 40, 200, 3, 60, 35);
  const DiagramSource src(node);
  DrawParameterRows(rows, src, e.env, node.upsTypeCode());
  DrawEnvironmentRows(rows, src, e.env);
  return Texts(rec);
}

using TextList = std::vector<std::string>;

TEST(DiagramRowsTest, ParametersPerFamily) {
  struct Case {
    const char* name;
    uint8_t kind;
    int16_t comm;
    uint8_t code;
    std::vector<std::pair<int, int32_t>> values;
    TextList want;
  } cases[] = {
      {"all unknown: captions only", kNodeSnmp, 0, 0, {}, {"CP_1", "CP_8"}},
      {"SNMP has no CP_48 rows", kNodeSnmp, 0, 0, {{52, 500}, {54, 2300}, {29, 2290}},
       {"CP_1", "CP_4", "50.0", "Hz", "CP_3", "230.0", "V", "CP_8", "CP_3", "229.0", "V"}},
      {"binary x10, no power row", kNodeSerial, kCommThreePhase, 0,
       {{77, 230}, {80, 231}, {83, 229}, {79, 5000}, {75, 500}},
       {"CP_1", "CP_4", "50.0", "Hz", "CP_3", "230.0", "231.0", "229.0", "V", "CP_8"}},
      {"power in KW", kNodeSerial, kCommAscii, 0, {{79, 1500}, {82, 700}, {85, 800}},
       {"CP_1", "CP_5", "1.5", "0.7", "0.8", "KW", "CP_8"}},
      {"power in W", kNodeSerial, kCommModbusUps, 0, {{79, 999}, {82, 999}, {85, 999}},
       {"CP_1", "CP_5", "999", "999", "999", "W", "CP_8"}},
      {"unknown phase stays hidden", kNodeSerial, kCommAscii, 0, {{79, 1500}, {82, -1}, {85, 800}},
       {"CP_1", "CP_5", "1.5", "0.8", "KW", "CP_8"}},
      {"unknown first phase hides the row", kNodeSerial, kCommAscii, 0, {{82, 1500}},
       {"CP_1", "CP_8"}},
      {"code 6 starts with the empty row", kNodeSerial, kCommAscii, 6, {{75, 500}, {42, 499}},
       {"CP_8", "CP_4", "49.9", "Hz"}},
      {"TRV5200", kNodeSerial, kCommModbusTrv5200, 3, {{23, 230}, {0, 12}},
       {"CP_49-2", "CP_3", "230", "V", "CP_49-1", "CP_6", "12", "A"}},
      {"9315", kNodeSerial, kCommModbus9315, 3, {{3, 105}, {8, 95}},
       {"CP_1", "CP_8", "CP_6", "10.5", "10.5", "10.5", "A", "Factor", "95", "%"}},
      {"inverter names no source", kNodeSerial, kCommInverter, 0, {{75, 500}}, {"CP_1", "CP_8"}},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    Node node = MakeNode(k.kind, k.comm, k.code);
    // Slots left unset read as unknown, so their rows vanish; the "all unknown" case keeps only
    // the captions.
    for (auto [slot, v] : k.values) Block(node).setSlot(slot, v);
    EXPECT_EQ(ParameterTexts(*node), k.want);
  }
}

TEST(DiagramRowsTest, EnvironmentAndRelays) {
  Node node = MakeNode(kNodeSnmp, 0);
  LiveDataBlock& b = Block(node);
  // Slots 86 and 87 hold relays 3 and 4, so 84 and 85 are relays 1 and 2, and 85's -1 leaves R2
  // out of the list. Slot 82 is an alarm slot, used again at the end.
  for (auto [slot, v] : std::vector<std::pair<int, int32_t>>{
           {74, 25}, {75, 40}, {82, 0}, {83, 1}, {84, 0}, {85, -1}, {86, 1}, {87, 2}})
    b.setSlot(slot, v);
  Env e;
  RecordingCanvas rec;
  RowCursor rows(rec, e.env, 10, 40, 200, 3, 60, 35);
  const DiagramSource src(*node);
  DrawEnvironmentRows(rows, src, e.env);
  // Order matters: temperature, humidity, then the relays, each relay followed by its state text.
  EXPECT_EQ(Texts(rec), (TextList{"CP_10", "CP_2", "25", "\u2103", "CP_11", "40", "%",
                                "R1 (Door): ", "T_9", "R3 (Smoke): ", "T_8", "R4 (Water): ",
                                "T_8"}));
  EXPECT_EQ(ColourOf(rec, "25"), Hex(kInformation));
  EXPECT_EQ(ColourOf(rec, "40"), Hex(kSerious));
  EXPECT_EQ(ColourOf(rec, "T_9"), Hex(kInformation));
  EXPECT_EQ(ColourOf(rec, "R3 (Smoke): "), Hex(kPanelTextColour));
  // Relay 3 is on (1): Serious; relay 4 reads 2: on, but Information.
  const auto ops = rec.opsNamed("DrawText");
  EXPECT_NE(ops[10].find("colour " + Hex(kSerious)), std::string::npos) << ops[10];
  EXPECT_NE(ops[12].find("colour " + Hex(kInformation)), std::string::npos) << ops[12];

  // Either alarm slot unknown: the empty row only.
  b.setSlot(82, -1);
  RecordingCanvas rec2;
  RowCursor rows2(rec2, e.env, 10, 40, 200, 3, 60, 35);
  DrawEnvironmentRows(rows2, DiagramSource(*node), e.env);
  EXPECT_TRUE(Texts(rec2).empty());
  EXPECT_EQ(rec2.ops().size(), 1u);
}

// Copies exactly eight bytes of a YYYYMMDD string into the block, with no terminator; the panels
// show it as YYYY\MM\DD.
void PutDate(LiveDataBlock& b, size_t off, const char* date) {
  b.writeBytes(off, CBytes(reinterpret_cast<const uint8_t*>(date), 8));
}

// The output panel (battery false) or the battery panel, per family and options. For binary V×I,
// 230 V × 10 A = 2300, shown as "2.3" KVA.
TEST(MimicPanelsTest, OutputAndBatteryRows) {
  struct Case {
    const char* name;
    Node node;
    PanelOptions options;
    bool battery;
    TextList want;
  };
  // A vector, because each case owns its node and has it moved in.
  std::vector<Case> cases;
  {
    Node n = MakeNode(kNodeSerial, kCommThreePhase, 3);
    Block(n).putI32(520, 230);
    Block(n).putI32(524, 10);
    Block(n).putI32(568, 231);
    cases.push_back({"binary V x I in KVA, second voltage", std::move(n), {true, true}, false,
                     {"CP_9", "CP_3", "230.0", "V", "CP_48", "231.0", "V", "CP_6", "10.0", "A",
                      "CP_5", "2.3", "KVA"}});
  }
  {
    Node n = MakeNode(kNodeSerial, kCommThreePhase, 3);
    Block(n).putI32(520, 230);
    cases.push_back({"binary without current: no power", std::move(n), {}, false,
                     {"CP_9", "CP_3", "230.0", "V"}});
  }
  {
    Node n = MakeNode(kNodeSerial, kCommThreePhase, 6);
    Block(n).putI32(520, 230);
    cases.push_back({"single-path mimic serves no binary", std::move(n), {false, false}, false,
                     {"CP_9"}});
  }
  {
    Node n = MakeNode(kNodeSnmp, 0);
    Block(n).putI32(392, 500);
    Block(n).putI32(408, 999);
    Block(n).putI32(424, 999);
    Block(n).putI32(440, 999);
    cases.push_back({"SNMP: W, no second voltage", std::move(n), {true, true}, false,
                     {"CP_9", "CP_4", "50.0", "Hz", "CP_5", "999", "999", "999", "W"}});
  }
  {
    Node n = MakeNode(kNodeSerial, kCommAscii);
    Block(n).putI32(392, 2700);
    Block(n).putI32(412, 2710);
    Block(n).putI32(400, 31);
    // ASCII keeps the battery date at offset 976; "20120531" shows as "2012\05\31".
    PutDate(Block(n), 976, "20120531");
    cases.push_back({"ASCII battery: two strings and the date", std::move(n), {}, true,
                     {"CP_7", "CP_3", "270.0", "271.0", "V", "CP_2", "31", "\u2103", "CP_17",
                      "2012\\05\\31"}});
  }
  {
    Node n = MakeNode(kNodeGprs, 0);
    Block(n).putI32(188, 42);
    // No date is written, so the date bytes start with zero and the row is left out.
    cases.push_back({"GPRS: first date byte 0 gives no row", std::move(n), {}, true,
                     {"CP_7", "CP_15", "42", "min"}});
  }
  {
    Node n = MakeNode(kNodeSerial, kCommInverter);
    Block(n).putI32(392, 2700);
    Block(n).putI32(496, 500);
    cases.push_back({"inverter: captions only", std::move(n), {}, true, {"CP_7"}});
  }
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    Env e;
    RecordingCanvas rec;
    RowCursor rows(rec, e.env, 10, 40, 200, 3, 60, 35);
    const DiagramSource src(*k.node);
    // The flag picks which panel draws. The cursor and source are built the same way for either.
    if (k.battery)
      DrawBatteryPanel(rows, src, e.env, k.options);
    else
      DrawOutputPanel(rows, src, e.env, k.options);
    EXPECT_EQ(Texts(rec), k.want);
  }
}

// A due date before the Env clock's day shows Serious and a later one Information; the first two
// cases sit either side of that boundary. The installation date keeps the plain panel colour
// whatever the due date is.
TEST(MimicPanelsTest, DueDateColourFollowsTheClock) {
  struct Case {
    const char* due;
    ColorRef colour;
  } cases[] = {{"20261211", kSerious}, {"20261212", kInformation}, {"20251231", kSerious},
               {"20270101", kInformation}};
  for (const auto& k : cases) {
    Node n = MakeNode(kNodeSnmp, 0);
    PutDate(Block(n), 592, "20120531");
    PutDate(Block(n), 601, k.due);
    Env e;
    RecordingCanvas rec;
    RowCursor rows(rec, e.env, 10, 40, 200, 3, 60, 35);
    DrawBatteryPanel(rows, DiagramSource(*n), e.env, {});
    // Rebuilds the shown form from the due string; "20270101" becomes "2027\01\01".
    const std::string shown = std::string(k.due, 4) + "\\" + std::string(k.due + 4, 2) + "\\" +
                              std::string(k.due + 6, 2);
    EXPECT_EQ(ColourOf(rec, shown), Hex(k.colour)) << k.due;
    EXPECT_EQ(ColourOf(rec, "2012\\05\\31"), Hex(kPanelTextColour)) << k.due;
  }
}

// From the existing formula: h = 370 gives q = 360 / 20 = 18, and 18 - 13 = 5. h = 270 gives 13 -
// 13 = 0. h = 600 gives 29, which is held at 10. The margin for 9315 with tabArea 100 bottoms out
// at 0 rather than going negative.
TEST(DiagramLayoutTest, GapMarginUnitAndOrigin) {
  struct Case {
    const char* name;
    int16_t comm;
    int w, h, tabArea;
    int gap, margin;
  } cases[] = {
      // q = (h - 10) / 20 against the line height 13.
      {"low page: gap 3", kCommAscii, 760, 200, 780, 3, 20},
      {"gap 0", kCommAscii, 760, 270, 780, 0, 20},
      {"gap 5", kCommAscii, 760, 370, 780, 5, 20},
      {"gap 10", kCommAscii, 760, 470, 780, 10, 20},
      {"gap held at 10", kCommAscii, 760, 600, 780, 10, 20},
      {"margin held at 0", kCommModbus9315, 760, 420, 100, 7, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Env e;
    e.env.area = {0, 0, k.w, k.h};
    e.env.tabAreaWidth = k.tabArea;
    RecordingCanvas rec;
    Node n = MakeNode(kNodeSerial, k.comm);
    const DiagramLayout l = ComputeDiagramLayout(rec, *n, e.env);
    EXPECT_EQ(l.gap, k.gap);
    EXPECT_EQ(l.margin, k.margin);
  }
}

// The unit comes from the height on wide pages and from the width on tall ones. y0 gains 10 extra
// except for TRV5200 and for 9315 on a tall page.
TEST(DiagramLayoutTest, BothBranchesOfTheUnit) {
  struct Case {
    const char* name;
    int16_t comm;
    int w, h;
    bool byHeight;
    int y0Extra;
  } cases[] = {
      {"wide page: by height", kCommAscii, 2000, 300, true, 10},
      {"wide page, TRV5200: no extra", kCommModbusTrv5200, 2000, 300, true, 0},
      {"wide page, 9315 keeps the extra", kCommModbus9315, 2000, 300, true, 10},
      {"tall page: by width", kCommAscii, 700, 900, false, 10},
      {"tall page, TRV5200", kCommModbusTrv5200, 700, 900, false, 0},
      {"tall page, 9315", kCommModbus9315, 700, 900, false, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Env e;
    e.env.area = {0, 0, k.w, k.h};
    RecordingCanvas rec;
    Node n = MakeNode(kNodeSerial, k.comm, 3);
    const DiagramLayout l = ComputeDiagramLayout(rec, *n, e.env);
    const int plh = e.env.panelLineHeight;
    // Recomputes the unit from the expected branch: (h - 2·plh) / 5 by height, or (w - 2·plh -
    // column - 50) / 12 by width.
    const int u = k.byHeight ? (k.h - 2 * plh) / 5 : (k.w - 2 * plh - l.column - 50) / 12;
    EXPECT_EQ(l.u, u);
    EXPECT_EQ(l.y0, u + 2 * plh + k.y0Extra);
    EXPECT_EQ(l.x0, l.secondLeft + 30);
    EXPECT_EQ(l.secondLeft, l.firstLeft + l.column + 20);
    EXPECT_TRUE(l.mimic);
  }
  // A pane dragged nearly shut: no unit, no mimic.
  Env e;
  e.env.area = {0, 0, 300, 900};
  RecordingCanvas rec;
  Node n = MakeNode(kNodeSerial, kCommAscii);
  const DiagramLayout l = ComputeDiagramLayout(rec, *n, e.env);
  EXPECT_LT(l.u, 1);
  EXPECT_FALSE(l.mimic);
  PaintDiagramTab(rec, *n, true, e.env);
  const auto texts = Texts(rec);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Internal"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "CP_9"), 0);
}

// The output panel sits right of the diagram and moves left and down when it
// would leave the window, below the battery's caption when it reaches it.
TEST(DiagramLayoutTest, NarrowWindowMovesTheOutputPanel) {
  // At 3000 the panel fits beside the diagram. At 900 and 600 the branch below moves it.
  for (int clientRight : {3000, 900, 600}) {  // 600: not even room beside the Parameters
    Env e;
    e.env.clientRight = clientRight;
    RecordingCanvas rec;
    Node n = MakeNode(kNodeSnmp, 0);
    const DiagramLayout l = ComputeDiagramLayout(rec, *n, e.env);
    PaintDiagramTab(rec, *n, true, e.env);
    std::string caption;
    for (const auto& op : rec.opsNamed("DrawText"))
      if (op.find("\"CP_9\"") != std::string::npos) caption = op;
    ASSERT_FALSE(caption.empty());
    // Recomputes the output panel's placement. The caption rectangle is then expected at left+10,
    // top+1, left+panel width, top+line height+2·gap.
    int left = l.x0 + 7 * l.u + 10;
    int top = l.y0 + l.u + 28 + e.env.panelLineHeight;
    // If the panel would reach within 10 px of the client's right edge, it moves left, though
    // never past secondLeft, and drops by half a unit plus a line. If it then overlaps the
    // battery's caption area it drops below that, plus a gap.
    if (left + l.secondPanelWidth + e.env.paneRight >= clientRight - 10) {
      left = std::max(clientRight - 10 - e.env.paneRight - l.secondPanelWidth, l.secondLeft);
      top += l.u / 2 + e.env.lineHeight();
      const int batteryCaptionBottom = l.y0 + 3 * l.u + 31 + e.env.panelLineHeight;  // under the battery icon
      if (left < l.x0 + 4 * l.u + 100 && top < batteryCaptionBottom) top = batteryCaptionBottom + l.gap;
    }
    EXPECT_EQ(caption.substr(0, caption.find(" \"")),
              "DrawText " + std::to_string(left + 10) + "," + std::to_string(top + 1) + "," +
                  std::to_string(left + l.secondPanelWidth) + "," +
                  std::to_string(top + e.env.lineHeight() + 2 * l.gap))
        << clientRight;
  }
}

// Blocks a link could send or leave out: the page paints, nothing overflows.
TEST(DiagramTabTest, HostileBlocksPaintCleanly) {
  Env e;
  std::vector<Node> nodes;
  for (auto [kind, comm] : std::vector<std::pair<uint8_t, int16_t>>{
           {kNodeSnmp, 0}, {kNodeGprs, 0}, {kNodeSerial, kCommAscii},
           {kNodeSerial, kCommThreePhase}, {kNodeSerial, kCommModbusUps},
           {kNodeSerial, kCommModbusTrv5200}, {kNodeSerial, kCommModbus9315}}) {
    for (uint8_t code : {0, 1, 3, 6}) {
      Node n = MakeNode(kind, comm, code);
      LiveDataBlock& b = Block(n);
      // Stops at the last whole 4-byte word, so no write runs past the block.
      for (size_t off = 0; off + 4 <= b.size(); off += 4) b.putI32(off, INT32_MAX);
      nodes.push_back(std::move(n));
      nodes.push_back(MakeNode(kind, comm, code));
      // The twin node keeps no blocks, so every reading it offers is missing rather than extreme.
      nodes.back()->freeAllBlocks();
    }
  }
  // Another kind's block only: an SNMP device holding an ASCII block.
  DeviceNode odd;
  odd.setNodeKind(kNodeSnmp);
  odd.ensureBlock(BlockKind::kAscii).setSlot(52, 500);
  for (const Node& n : nodes) {
    ImageCanvas page(e.env.area.width(), e.env.area.height());
    PaintDiagramTab(page, *n, true, e.env);
  }
  RecordingCanvas rec;
  PaintDiagramTab(rec, odd, true, e.env);
  const auto texts = Texts(rec);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "50.0"), 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Parameters"), 1);

  // The binary block's x10 and V x I saturate instead of overflowing.
  Node big = MakeNode(kNodeSerial, kCommThreePhase, 3);
  Block(big).putI32(520, INT32_MAX);
  Block(big).putI32(524, INT32_MAX);
  RecordingCanvas panel;
  RowCursor rows(panel, e.env, 10, 40, 200, 3, 60, 35);
  DrawOutputPanel(rows, DiagramSource(*big), e.env, {});
  EXPECT_EQ(Texts(panel), (TextList{"CP_9", "CP_3", "214748364.7", "V", "CP_6", "214748364.7", "A",
                                  "CP_5", "2147483.6", "KVA"}));
}

// Without the full flag only titles, captions and empty rows clear pixels.
TEST(DiagramTabTest, WithoutFullFlagOldPixelsStay) {
  Env e;
  Node n = MakeNode(kNodeSnmp, 0);
  // Bit 28 stops every power-flow fill, so the two paints differ only in clearing.
  Block(n).setMask(MaskWord::kReported, 1u << 28);  // no power-flow fills
  RecordingCanvas full, part;
  PaintDiagramTab(full, *n, true, e.env);
  PaintDiagramTab(part, *n, false, e.env);
  // The full paint has exactly one more op: the white rectangle that clears the page first.
  ASSERT_EQ(full.ops().size(), part.ops().size() + 1);
  EXPECT_EQ(full.ops()[0], "Rectangle 0,0,761,421 pen null brush ffffff");
  // Each rectangle the partial paint draws is a white, null-pen clear; none is a fill.
  for (const auto& op : part.opsNamed("Rectangle"))
    EXPECT_NE(op.find("pen null brush ffffff"), std::string::npos) << op;  // clearing only
}

using S = FlowSegment;
constexpr FlowLevel kG = FlowLevel::kInformation, kR = FlowLevel::kSerious,
                    kA = FlowLevel::kWarning;

std::vector<FlowFill> Fills(std::initializer_list<S> segs, FlowLevel level) {
  std::vector<FlowFill> out;
  for (S s : segs) out.push_back({s, level});
  return out;
}
std::vector<FlowFill> operator+(std::vector<FlowFill> a, const std::vector<FlowFill>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Events, battery state and size of one device, in its family's bits.
struct FlowCase {
  const char* name;
  uint8_t kind;
  int16_t comm;
  // The flow code passed both to MakeNode and to FlowFills.
  int code;
  std::vector<int> bits;
  int32_t s;     // BatteryStatus
  int32_t size;  // rating compared with 6000
  std::vector<FlowFill> want;
};

// Sets the reported mask from the bit list, the battery state at offset 500 for SNMP, 180 for GPRS
// and 376 otherwise, and the size in slot 0 for SNMP and slot 4 for other families.
void SetFlowInputs(const Node& n, const FlowCase& k) {
  uint64_t mask = 0;
  for (int b : k.bits) mask |= uint64_t{1} << b;
  Block(n).setMask(MaskWord::kReported, mask);
  const bool snmp = k.kind == kNodeSnmp;
  Block(n).putI32(snmp ? 500 : k.kind == kNodeGprs ? 180 : 376, k.s);
  Block(n).setSlot(snmp ? 0 : 4, k.size);
}

// The rules are tried in order and the first match wins. For example, "bypass blocked" (bits 22
// and 4) skips the bypass rule and ends in charging. Size matters too: discharging at 3000 (below
// 6000) gives discharge, while 6000 stays normal.
TEST(FlowFillsTest, RulesInFirstMatchOrder) {
  const auto normalS = Fills({S::kInput, S::kLeftRiserLower, S::kLowerPath, S::kRightRiserLower,
                              S::kOutput, S::kBatteryBranch}, kG);
  const auto charging = Fills({S::kInput, S::kLeftRiserLower, S::kLowerPathLeft,
                               S::kBatteryBranch}, kR);
  const auto discharge = Fills({S::kBatteryBranch, S::kLowerPathRight, S::kRightRiserLower,
                                S::kOutput}, kA);
  const auto upper = Fills({S::kInput, S::kLeftRiserUpper, S::kUpperPath, S::kRightRiserUpper}, kG);
  const auto feed = Fills({S::kBatteryBranch, S::kLowerPathRight, S::kRightRiserLower}, kG);
  // Per code, a state of -1 (unknown) counts as charging for the bypass rule under code 0 but
  // feeds the inverter under code 2 for SNMP.
  const FlowCase cases[] = {
      // Code 0.
      {"SNMP event 28: bare pipes", kNodeSnmp, 0, 0, {28, 5}, 1, 3000, {}},
      {"ASCII event 24: bare pipes", kNodeSerial, kCommAscii, 0, {24}, 1, 3000, {}},
      {"normal", kNodeSerial, kCommAscii, 0, {}, 0, 3000, normalS},
      {"normal, output off", kNodeSerial, kCommAscii, 0, {2}, 0, 3000,
       Fills({S::kInput, S::kLeftRiserLower, S::kLowerPathLeft, S::kBatteryBranch}, kG)},
      {"small and discharging is not normal", kNodeSerial, kCommAscii, 0, {}, 3, 3000, discharge},
      {"large and discharging stays normal", kNodeSerial, kCommAscii, 0, {}, 3, 6000, normalS},
      {"bypass, charging (unknown state)", kNodeSerial, kCommAscii, 0, {22}, -1, 3000,
       Fills({S::kInput, S::kLeftRiserUpper, S::kUpperPath, S::kRightRiserUpper, S::kOutput}, kR) +
           Fills({S::kLeftRiserLower, S::kLowerPathLeft, S::kBatteryBranch}, kR)},
      {"SNMP bypass, state 0 is not charging, output off", kNodeSnmp, 0, 0, {5, 18}, 0, 3000,
       Fills({S::kInput, S::kLeftRiserUpper, S::kUpperPath, S::kRightRiserUpper}, kR)},
      {"bypass blocked falls to the last case", kNodeSerial, kCommAscii, 0, {22, 4}, 1, 3000,
       charging},
      {"battery, small, discharging", kNodeSerial, kCommModbusUps, 0, {21}, 3, 3000, discharge},
      {"battery, inverter stopped, charging", kNodeSerial, kCommAscii, 0, {21, 8}, 1, 6000,
       charging},
      {"battery and bypass, not charging, small discharging", kNodeSnmp, 0, 0, {1, 5}, 3, 100,
       discharge},
      {"GPRS as ASCII", kNodeGprs, 0, 0, {}, 0, 3000, normalS},
      {"inverter CommType: no colouring", kNodeSerial, kCommInverter, 0, {}, 0, 3000, {}},
      // Code 1.
      {"code 1 SNMP floating: no charging set", kNodeSnmp, 0, 1, {}, 0, 0,
       upper + Fills({S::kOutput}, kG)},
      {"code 1 local floating: both", kNodeSerial, kCommAscii, 1, {}, 0, 0,
       upper + Fills({S::kOutput}, kG) + Fills({S::kInput, S::kLeftRiserLower, S::kLowerPathLeft,
                                               S::kBatteryBranch}, kG)},
      {"code 1 bypass bit plays no part", kNodeSerial, kCommModbusUps, 1, {22}, 0, 0,
       upper + Fills({S::kOutput}, kG) + Fills({S::kInput, S::kLeftRiserLower, S::kLowerPathLeft,
                                               S::kBatteryBranch}, kG)},
      {"code 1 battery discharging", kNodeSnmp, 0, 1, {1}, 3, 0, discharge},
      {"code 1 battery, output off", kNodeSnmp, 0, 1, {1, 24}, 3, 0, {}},
      // Code 2.
      {"code 2 SNMP state unknown feeds the inverter", kNodeSnmp, 0, 2, {}, -1, 0,
       upper + Fills({S::kOutput}, kG) + feed},
      {"code 2 SNMP state 0", kNodeSnmp, 0, 2, {20}, 0, 0, upper},
      {"code 2 local resting", kNodeGprs, 0, 2, {}, 2, 0, upper + Fills({S::kOutput}, kG)},
      {"code 2 battery discharging", kNodeSerial, kCommAscii, 2, {21}, 3, 0, discharge},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Node n = MakeNode(k.kind, k.comm, static_cast<uint8_t>(k.code));
    SetFlowInputs(n, k);
    EXPECT_EQ(FlowFills(DiagramSource(*n), k.code), k.want);
  }
}

// A fixed 760×420 page and the layout computed on it.
struct Painted {
  ImageCanvas page{760, 420};
  DiagramLayout layout;
};

// The layout is computed on the same page before painting, so segment rectangles match what was
// drawn.
std::unique_ptr<Painted> Paint(const DeviceNode& n) {
  Env e;
  auto p = std::make_unique<Painted>();
  p->layout = ComputeDiagramLayout(p->page, n, e.env);
  PaintDiagramTab(p->page, n, true, e.env);
  return p;
}

// Integer midpoint of a segment rectangle.
CanvasPoint Centre(FlowSegment s, const DiagramLayout& l) {
  const CanvasRect r = FlowSegmentRect(s, l);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Fills land inside the pipes: the centre of every segment reads its colour,
// or the window colour where nothing flows; ASCII and Modbus draw alike.
TEST(FlowFillsTest, ProbesAtSegmentCentres) {
  // Bypass (bit 22) with battery state 2 should fill the upper route in Serious, from the input to
  // the output.
  Node ascii = MakeNode(kNodeSerial, kCommAscii, 0);
  Block(ascii).setMask(MaskWord::kReported, 1u << 22);  // bypass
  Block(ascii).putI32(376, 2);
  auto p = Paint(*ascii);
  ASSERT_TRUE(p->layout.mimic);
  for (S s : {S::kInput, S::kLeftRiserUpper, S::kUpperPath, S::kRightRiserUpper, S::kOutput}) {
    const CanvasPoint c = Centre(s, p->layout);
    EXPECT_EQ(p->page.Pixel(c.x, c.y), kSerious) << static_cast<int>(s);
  }
  // The lower path's left half, off the rectifier picture.
  const CanvasRect left = FlowSegmentRect(S::kLowerPathLeft, p->layout);
  // Three pixels in from the lower path's left edge stays clear of the rectifier picture. It reads
  // white because state 2 leaves the lower path unlit.
  EXPECT_EQ(p->page.Pixel(left.left + 3, (left.top + left.bottom) / 2), 0xffffffu);

  Node modbus = MakeNode(kNodeSerial, kCommModbusUps, 0);
  Block(modbus).setMask(MaskWord::kReported, 1u << 22);
  Block(modbus).putI32(376, 2);
  // The same inputs on a Modbus UPS must give a pixel-identical page.
  EXPECT_EQ(*Paint(*modbus)->page.image(), *p->page.image());

  // A fill stays one pixel inside both walls.
  const DiagramLayout& l = p->layout;
  // The pipe's walls sit at y0 ± pipe/2. The rows one inside each wall carry the Serious fill, and
  // the wall rows read shadow above and face below.
  const int h = l.pipe / 2;
  EXPECT_EQ(p->page.Pixel((l.x0 + 3 * l.u), l.y0 - h), SysColorValue(kColorBtnShadow));
  EXPECT_EQ(p->page.Pixel((l.x0 + 3 * l.u), l.y0 - h + 1), kSerious);
  EXPECT_EQ(p->page.Pixel((l.x0 + 3 * l.u), l.y0 + h - 1), kSerious);
  EXPECT_EQ(p->page.Pixel((l.x0 + 3 * l.u), l.y0 + h), SysColorValue(kColorBtnFace));
}

// Under code 2 the rectifier's riser and the lower path are not drawn. Their wall positions read
// white.
TEST(FlowFillsTest, CodeTwoHasNoRectifierPath) {
  Node n = MakeNode(kNodeSerial, kCommAscii, 2);
  auto p = Paint(*n);
  const DiagramLayout& l = p->layout;
  const int h = l.pipe / 2, mid = l.y0 + l.u + l.u / 2;
  EXPECT_EQ(p->page.Pixel(l.x0 + l.u - h, mid), 0xffffffu);  // the riser's walls are gone
  EXPECT_EQ(p->page.Pixel(l.x0 + l.u + h, mid), 0xffffffu);
  EXPECT_EQ(p->page.Pixel(l.x0 + 2 * l.u, l.y0 + 2 * l.u - h), 0xffffffu);
  EXPECT_EQ(p->page.Pixel(l.x0 + 2 * l.u, l.y0 + 2 * l.u + h), 0xffffffu);
  // No rectifier or inverter picture either.
  RecordingCanvas rec;
  Env e;
  PaintDiagramTab(rec, *n, true, e.env);
  // Each picture blit recorded for this page must contain " 167".
  for (const auto& op : rec.opsNamed("BitBlt"))
    EXPECT_NE(op.find(" 167"), std::string::npos) << op;
}

// The rectifier and inverter pictures follow their bits; CommType 2 reads as 0.
TEST(SinglePhaseTest, PicturesFollowTheirBits) {
  struct Case {
    const char* name;
    uint8_t kind;
    int16_t comm;
    std::vector<int> bits;
    int rectifier, inverter;  // 0: none
  } cases[] = {
      {"ASCII idle", kNodeSerial, kCommAscii, {}, kBmpRectifier, kBmpInverter},
      {"ASCII faults", kNodeSerial, kCommAscii, {7, 17}, kBmpRectifierRed, kBmpInverterRed},
      {"Modbus as ASCII", kNodeSerial, kCommModbusUps, {7}, kBmpRectifierRed, kBmpInverter},
      {"SNMP faults", kNodeSnmp, 0, {21, 13}, kBmpRectifierRed, kBmpInverterRed},
      {"SNMP ignores local bits", kNodeSnmp, 0, {7, 17}, kBmpRectifier, kBmpInverter},
      {"GPRS", kNodeGprs, 0, {17}, kBmpRectifier, kBmpInverterRed},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Node n = MakeNode(k.kind, k.comm, 1);
    uint64_t mask = 0;
    for (int b : k.bits) mask |= uint64_t{1} << b;
    Block(n).setMask(MaskWord::kReported, mask | (uint64_t{1} << 24) | (uint64_t{1} << 28));
    auto p = Paint(*n);
    const DiagramLayout& l = p->layout;
    // Probes 13 px either side of the rectifier and inverter positions on the 2u row, under code
    // 1.
    const CanvasPoint rect{l.x0 + 3 * l.u - 13, l.y0 + 2 * l.u};
    const CanvasPoint inv{l.x0 + 5 * l.u + 13, l.y0 + 2 * l.u};
    EXPECT_EQ(p->page.Pixel(rect.x, rect.y), DiagramPictureColour(k.rectifier));
    EXPECT_EQ(p->page.Pixel(inv.x, inv.y), DiagramPictureColour(k.inverter));
  }
}

// Inverters, sensors and meters get no UPS mimic: their Parameters column
// lists the values they report under the shipped parameter titles, in their
// units, the values kept in tenths with one decimal, and nothing of a UPS.
TEST(DiagramTab, UpsLessDevicesListTheirReadings) {
  const auto params = std::make_shared<const ParamTables>(
      LoadParamTables(test::SourcePath("data/English"), ParamTables(), nullptr));
  using Row = std::vector<std::string>;  // label, value, unit
  struct Case {
    const char* name;
    uint8_t kind;
    int16_t comm;
    uint8_t mib;
    BlockKind block;
    Row slot0, slot2;
  } cases[] = {
      {"local inverter", kNodeSerial, kCommInverter, 0, BlockKind::kModbus, {"Parameter 1", "500.0", ""},
       {"Power 1", "50", "W"}},
      {"local sensor", kNodeSerial, kCommSensor, 0, BlockKind::kSensor, {"Illumination", "500.0", ""},
       {"Parameter 3", "5.0", ""}},
      {"local meter", kNodeSerial, kCommMeter, 0, BlockKind::kMeter, {"Parameter 1", "500.0", ""},
       {"Energy (high word)", "50", ""}},
      {"SNMP inverter", kNodeSnmp, 0, kMibInverter, BlockKind::kSnmp, {"Parameter 1", "500.0", ""},
       {"Power 1", "50", "W"}},
      {"SNMP sensor", kNodeSnmp, 0, kMibSensor, BlockKind::kSnmp, {"Illumination", "500.0", ""},
       {"Parameter 3", "5.0", ""}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Node n = MakeNode(k.kind, k.comm);
    n->setMibType(k.mib);
    LiveDataBlock& b = n->ensureBlock(k.block);
    b.setSlot(0, 5000);
    b.setSlot(2, 50);
    RecordingCanvas rec;
    Env e;
    e.env.params = params;
    PaintDiagramTab(rec, *n, true, e.env);
    const auto texts = Texts(rec);
    auto has = [&](const char* t) { return std::count(texts.begin(), texts.end(), t) > 0; };
    EXPECT_TRUE(has("Readings"));
    for (const Row& want : {k.slot0, k.slot2}) {
      const auto at = std::find(texts.begin(), texts.end(), want[0]);
      // find returns end for a missing label. Asserting that three texts follow keeps the Row copy
      // in range.
      ASSERT_LE(at + 3, texts.end()) << want[0];
      EXPECT_EQ(Row(at, at + 3), want);
    }
    // Slot 1 is never set, so its title must not appear.
    EXPECT_FALSE(has("Parameter 2"));  // not reported
    for (const char* ups : {"CP_1", "CP_7", "CP_8", "CP_9"}) EXPECT_FALSE(has(ups)) << ups;
    EXPECT_EQ(rec.opsNamed("DrawIcon").size(), 0u);
    EXPECT_EQ(rec.opsNamed("BitBlt").size(), 0u);
  }
  // Thirty readings of an inverter on a short page, some of them ten digits
  // long: the column that does not hold them all goes on beside it, within
  // the page, every row titled, no value, label or unit cut.
  Node inverter = MakeNode(kNodeSerial, kCommInverter);
  // Slots whose index is a multiple of 3 get INT32_MAX - i and the rest get i. Slot 21 then holds
  // 2147483626, shown whole; slot 0 holds INT32_MAX, shown in tenths.
  for (int i = 0; i < 30; ++i) inverter->ensureBlock(BlockKind::kModbus).setSlot(i, i % 3 ? i : INT32_MAX - i);
  RecordingCanvas rec;
  Env e;
  e.env.params = params;
  PaintDiagramTab(rec, *inverter, true, e.env);
  std::vector<std::string> labels;
  // Each drawn text must be unclipped and must end inside the page area.
  for (const TextRun& run : rec.textRuns()) {
    labels.push_back(run.text);
    EXPECT_FALSE(run.clipped) << run.text;
    EXPECT_LE(run.box.bottom, e.env.area.bottom) << run.text;
    EXPECT_LE(run.box.right, e.env.area.right) << run.text;
  }
  for (int i = 0; i < 30; ++i) {
    // Each of the thirty titles appears exactly once, so no reading is dropped or repeated across
    // columns.
    const std::string title = ReadingTitle(params.get(), ParamFamily::Inverter, i, nullptr);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), title), 1) << title;
  }
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "214748364.7"), 1);  // slot 0, in tenths
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "2147483626"), 1);   // slot 21, whole
}

// A UPS that is not heard shows no battery icon: its battery state is unknown.
TEST(DiagramTab, ALostUpsShowsNoBatteryIcon) {
  struct Case {
    const char* name;
    uint8_t kind;
    int16_t comm;
    int lostBit;  // -1: heard
    size_t icons;
  } cases[] = {
      {"ASCII heard", kNodeSerial, kCommAscii, -1, 1},
      {"ASCII lost", kNodeSerial, kCommAscii, 24, 0},
      {"SNMP no response", kNodeSnmp, 0, 28, 0},
      {"SNMP heard", kNodeSnmp, 0, -1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Node n = MakeNode(k.kind, k.comm);
    // Bit 24 marks an ASCII UPS as lost, bit 28 an SNMP UPS with no response; a zero mask means
    // heard.
    Block(n).setMask(MaskWord::kReported, k.lostBit < 0 ? 0 : uint64_t{1} << k.lostBit);
    RecordingCanvas rec;
    Env e;
    PaintDiagramTab(rec, *n, true, e.env);
    EXPECT_EQ(rec.opsNamed("DrawIcon").size(), k.icons);
  }
}

// An ASCII UPS on mains with values in every list, for a person to look at.
// LARK_UPDATE_GOLDEN=1 rewrites it.
TEST(GoldenTest, DiagramSinglePhase) {
  Node n = MakeNode(kNodeSerial, kCommAscii, 0);
  LiveDataBlock& b = Block(n);
  for (auto [slot, v] : std::vector<std::pair<int, int32_t>>{
           {75, 500}, {77, 2300}, {78, 52}, {79, 1180}, {42, 499}, {43, 2290}, {44, 55}})
    b.setSlot(slot, v);
  for (auto [off, v] : std::vector<std::pair<size_t, int32_t>>{
           {496, 500}, {504, 2300}, {508, 50}, {512, 1150}, {516, 38}, {376, 0}, {392, 2710},
           {404, 100}, {384, 45}, {400, 28}})
    b.putI32(off, v);
  PutDate(b, 976, "20250314");
  Env e;
  ImageCanvas page(e.env.area.width(), e.env.area.height());
  PaintDiagramTab(page, *n, true, e.env);
  const std::string golden = test::SourcePath("tests/console/golden/diagram_single_phase.png");
  // With the variable set, the page is saved over the golden and then compared against itself, so
  // the run passes.
  if (std::getenv("LARK_UPDATE_GOLDEN")) {
    ASSERT_TRUE(page.image()->save(QString::fromStdString(golden)));
  }
  QImage want(QString::fromStdString(golden));
  ASSERT_FALSE(want.isNull()) << golden;
  // Both sides go to RGB32, so the PNG's stored format cannot cause a mismatch.
  EXPECT_EQ(page.image()->convertToFormat(QImage::Format_RGB32),
            want.convertToFormat(QImage::Format_RGB32));
}

}  // namespace
}  // namespace lark
