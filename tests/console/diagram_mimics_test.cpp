// The three-phase and single-path mimics: their lighting rules per family,
// the symbols' fault marks, and the painted pipes probed at each segment's
// centre and just inside its walls.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "console/diagram/diagram_source.h"
#include "console/diagram/diagram_tab.h"
#include "console/diagram/mimic_single_path.h"
#include "console/diagram/mimic_three_phase.h"
#include "console/views/diagram_pictures.h"
#include "console/views/image_canvas.h"
#include "console/views/recording_canvas.h"
#include "tests/console/support/diagram_fixture.h"

// g++ 12 at -O3 takes the case tables' vectors for uninitialised or freed.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

namespace lark {
namespace LARK_FILE_LOCAL {

using test::Block;
using test::Env;
using test::MakeNode;
using test::Node;
using test::Texts;
using P = PhaseSegment;
constexpr FlowLevel kG = FlowLevel::kInformation, kR = FlowLevel::kSerious,
                    kA = FlowLevel::kWarning;

// Builds the expected fill list, giving every listed segment the same level in the order listed.
// The tests compare whole vectors with EXPECT_EQ, so this order must match the order in which
// ThreePhaseLit emits its fills.
std::vector<PhaseFill> Lit(std::initializer_list<P> segs, FlowLevel level) {
  std::vector<PhaseFill> out;
  for (P s : segs) out.push_back({s, level});
  return out;
}
// Appends b after a. Because a is taken by value, the shared lists are left untouched. Sums such
// as mark + mainG state that the charging mark's fills come first: two fills, then the four of the
// main path, six in all.
std::vector<PhaseFill> operator+(std::vector<PhaseFill> a, const std::vector<PhaseFill>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A device of one family with its status word, fault word and battery state.
struct Device {
  // Node kind: kNodeSnmp, kNodeGprs or kNodeSerial.
  uint8_t kind;
  // The serial CommType; the SNMP and GPRS rows of the tables leave it at 0.
  int16_t comm;
  // Bit numbers to set in the reported mask; an empty list gives a zero mask.
  std::vector<int> bits;
  // Goes into the extended reported mask, but only when the block has one.
  uint32_t fault;
  // Written at the family's battery-state offset; the tables use -1 where the state is unknown.
  int32_t b;  // BatteryStatus
};

// Turns a Device row into a node. Callers pass code 3 for the three-phase tests and 6 for the
// single-path ones. Only the reported mask, the fault word and the battery state are set; every
// other value keeps whatever MakeNode gives it.
Node Make(const Device& d, uint8_t code) {
  Node n = MakeNode(d.kind, d.comm, code);
  uint64_t mask = 0;
  // The 64-bit one keeps shifts above bit 30 defined. For example, bits {16, 23} give the mask
  // 0x810000.
  for (int bit : d.bits) mask |= uint64_t{1} << bit;
  LiveDataBlock& block = Block(n);
  block.setMask(MaskWord::kReported, mask);
  // A block without the extended mask drops d.fault. A fault-word case therefore only tests
  // families whose block carries that word.
  if (block.hasMask(MaskWord::kExtReported)) block.setMask(MaskWord::kExtReported, d.fault);
  // Battery-state offset by family: 500 for SNMP, 180 for GPRS, 392 for the three-phase CommType,
  // and 376 for the other serial types such as ASCII and Modbus.
  const size_t bOff = d.kind == kNodeSnmp         ? 500
                      : d.kind == kNodeGprs       ? 180
                      : d.comm == kCommThreePhase ? 392
                                                  : 376;
  block.putI32(bOff, d.b);
  return n;
}

constexpr uint8_t kSnmp = kNodeSnmp, kGprs = kNodeGprs, kSerial = kNodeSerial;

// Every case must produce exactly the listed fills, in the same order and at the same levels. An
// empty want means the mimic stays unlit.
TEST(ThreePhaseLitTest, RulesPerFamily) {
  // These lists are shared across the cases below. mainG, for instance, is what a normal SNMP UPS
  // and a normal binary (CommType 1) UPS both expect.
  const auto mainG = Lit({P::kMainLine, P::kLowerRiser, P::kBatteryBranch, P::kOutputStub}, kG);
  const auto battery =
      Lit({P::kBatteryBranch, P::kInverterRun, P::kLowerRiser, P::kOutputStub}, kA);
  const auto staticBypass = Lit({P::kStaticBypassLine, P::kUpperRiser, P::kOutputStub}, kA);
  // The charging mark. In the expected sums it always precedes the other fills, so a painter that
  // draws later fills over earlier ones paints the main path on top of it.
  const auto mark = Lit({P::kMainsInput, P::kBatteryBranch}, kG);
  const auto localNormal = Lit(
      {P::kInverterRunFromJoint, P::kMainsInput, P::kLowerRiser, P::kBatteryBranch, P::kOutputStub},
      kG);
  const struct Case {
    const char* name;
    Device d;
    std::vector<PhaseFill> want;
  } cases[] = {
      // SNMP.
      {"SNMP no response lights nothing, not even the mark", {kSnmp, 0, {28}, 0, 1}, {}},
      {"SNMP bit 0 lights nothing", {kSnmp, 0, {0}, 0, 0}, {}},
      {"SNMP normal", {kSnmp, 0, {}, 0, 0}, mainG},
      {"SNMP normal with bit 23 in Warning",
       {kSnmp, 0, {23}, 0, 0},
       Lit({P::kMainLine, P::kLowerRiser, P::kBatteryBranch, P::kOutputStub}, kA)},
      {"SNMP charging mark first", {kSnmp, 0, {}, 0, 1}, mark + mainG},
      {"SNMP bit 1 shows only the charging mark", {kSnmp, 0, {1}, 0, 1}, mark},
      {"SNMP output off leaves the stub dark",
       {kSnmp, 0, {24}, 0, 0},
       Lit({P::kMainLine, P::kLowerRiser, P::kBatteryBranch}, kG)},
      {"SNMP maintenance bypass",
       {kSnmp, 0, {16}, 0, 0},
       Lit({P::kBypassFeed, P::kMaintenanceBranch, P::kMaintenanceLine, P::kMaintenanceOut}, kR)},
      {"SNMP maintenance bypass, bit 23, output off",
       {kSnmp, 0, {16, 23, 18}, 0, 0},
       Lit({P::kBypassFeed, P::kMaintenanceBranch}, kG)},
      {"SNMP static bypass", {kSnmp, 0, {20, 5}, 0, 0}, staticBypass},
      {"SNMP static bypass blocked", {kSnmp, 0, {20, 5, 19}, 0, 0}, {}},
      {"SNMP on battery", {kSnmp, 0, {}, 0, 3}, battery},
      // CommType 0, 2 and GPRS.
      {"ASCII normal", {kSerial, kCommAscii, {}, 0, 2}, localNormal},
      {"ASCII normal, bit 1 leaves the mains dark",
       {kSerial, kCommAscii, {1}, 0, 2},
       Lit({P::kInverterRunFromJoint, P::kLowerRiser, P::kBatteryBranch, P::kOutputStub}, kG)},
      {"ASCII charging with bit 16 lights the charger link",
       {kSerial, kCommAscii, {16}, 0, 0},
       mark + Lit({P::kChargerLink}, kG) + localNormal},
      {"Modbus charging has no charger link",
       {kSerial, kCommModbusUps, {16}, 0, -1},
       mark + localNormal},
      {"ASCII on battery leaves the mains dark", {kSerial, kCommAscii, {21}, 0, 3}, battery},
      {"ASCII on battery with the inverter stopped", {kSerial, kCommAscii, {21, 8}, 0, 3}, {}},
      {"ASCII bit 24 lights nothing", {kSerial, kCommAscii, {24}, 0, 0}, {}},
      {"Modbus maintenance bypass",
       {kSerial, kCommModbusUps, {23}, 0, 2},
       Lit({P::kMaintenanceBranch, P::kMaintenanceLine, P::kMaintenanceOut, P::kBypassFeed}, kR)},
      {"Modbus maintenance bypass with bit 16: the feed stays Serious",
       {kSerial, kCommModbusUps, {23, 16}, 0, 2},
       Lit({P::kMaintenanceBranch, P::kMaintenanceLine, P::kMaintenanceOut}, kG) +
           Lit({P::kBypassFeed}, kR)},
      {"ASCII maintenance bypass with bit 16, output off",
       {kSerial, kCommAscii, {23, 16, 5}, 0, 2},
       Lit({P::kMaintenanceBranch, P::kMaintenanceLine, P::kBypassFeed}, kG)},
      {"GPRS static bypass", {kGprs, 0, {22}, 0, 2}, staticBypass},
      {"GPRS bypass blocked and resting", {kGprs, 0, {22, 4}, 0, 2}, {}},
      // CommType 1.
      {"binary normal", {kSerial, kCommThreePhase, {}, 0, 0}, mainG},
      {"binary charging", {kSerial, kCommThreePhase, {}, 0, 1}, mark + mainG},
      {"binary maintenance bypass",
       {kSerial, kCommThreePhase, {12}, 0, 0},
       Lit({P::kBypassFeed}, kR) +
           Lit({P::kMaintenanceBranch, P::kMaintenanceLine, P::kMaintenanceOut}, kR)},
      {"binary maintenance bypass, bit 6, output off",
       {kSerial, kCommThreePhase, {12, 6, 3}, 0, 0},
       Lit({P::kBypassFeed}, kR) + Lit({P::kMaintenanceBranch, P::kMaintenanceLine}, kG)},
      {"binary static bypass", {kSerial, kCommThreePhase, {11}, 0, 0}, staticBypass},
      {"binary on battery", {kSerial, kCommThreePhase, {10}, 0, 3}, battery},
      {"binary bit 13 lights nothing", {kSerial, kCommThreePhase, {13}, 0, 1}, {}},
      // Others.
      {"inverter CommType lights nothing", {kSerial, kCommInverter, {}, 0, 1}, {}},
  };
  // SCOPED_TRACE attaches the case name to any failure, since every case runs through the same two
  // lines.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Node n = Make(k.d, 3);
    // DiagramSource reads the node's block, and ThreePhaseLit derives the fills from it. The
    // result is compared in full, so a stray extra fill fails just as a missing one does.
    EXPECT_EQ(ThreePhaseLit(DiagramSource(*n)), k.want);
  }
}

// Checks which of the three symbols each family shows as faulted. ASCII and Modbus read these from
// the fault word; the other cases read them from status bits.
TEST(ThreePhaseLitTest, SymbolFaults) {
  const struct Case {
    const char* name;
    Device d;
    bool rectifier, inverter, battery;
  } cases[] = {
      {"ASCII fault word bit 3: rectifier",
       {kSerial, kCommAscii, {}, 1u << 3, 0},
       true,
       false,
       false},
      {"Modbus fault word bit 12: inverter",
       {kSerial, kCommModbusUps, {}, 1u << 12, 0},
       false,
       true,
       false},
      {"fault word bits 0, 11 and 26 mark nothing",
       {kSerial, kCommAscii, {}, (1u << 0) | (1u << 11) | (1u << 26), 0},
       false,
       false,
       false},
      {"ASCII status bits 7, 17, 20", {kSerial, kCommAscii, {7, 17, 20}, 0, 0}, true, true, true},
      {"SNMP bits 14 and 7", {kSnmp, 0, {14, 7}, 0, 0}, true, false, true},
      {"SNMP bits 21, 13, 2", {kSnmp, 0, {21, 13, 2}, 0, 0}, true, true, true},
      {"SNMP ignores the local bits", {kSnmp, 0, {17, 20}, 0, 0}, false, false, false},
      {"GPRS bit 7", {kGprs, 0, {7}, 0, 0}, true, false, false},
      {"binary bits 1, 7, 9", {kSerial, kCommThreePhase, {1, 7, 9}, 0, 0}, true, true, true},
      {"inverter CommType shows the normal symbols",
       {kSerial, kCommInverter, {7, 17, 20}, 0xFFFFFFFF, 0},
       false,
       false,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Code 3 selects the three-phase mimic, the same code the lighting test uses.
    Node n = Make(k.d, 3);
    const PhaseSymbols s = ThreePhaseSymbols(DiagramSource(*n));
    EXPECT_EQ(s.rectifierFault, k.rectifier);
    EXPECT_EQ(s.inverterFault, k.inverter);
    EXPECT_EQ(s.batteryFault, k.battery);
  }
}

// The single-path mimic, under code 6. Each case checks the lit segments together with the
// converter and battery fault flags. Its segments carry no level, so the expected list is plain
// segments.
TEST(SinglePathLitTest, RulesAndSymbols) {
  using S = PathSegment;
  const struct Case {
    const char* name;
    Device d;
    std::vector<S> want;
    bool converterFault, batteryFault;
  } cases[] = {
      {"normal",
       {kSerial, kCommAscii, {}, 0, 0},
       {S::kInputRun, S::kConverterRun, S::kBatteryBranch},
       false,
       false},
      {"bit 5: the input run only", {kSerial, kCommAscii, {5}, 0, 0}, {S::kInputRun}, false, false},
      {"bit 8: the input run only", {kSerial, kCommAscii, {8}, 0, 2}, {S::kInputRun}, false, false},
      {"on battery",
       {kSerial, kCommAscii, {21}, 0, 3},
       {S::kBatteryRun, S::kBatteryBranch},
       false,
       false},
      {"on battery, output off", {kSerial, kCommAscii, {21, 2}, 0, 3}, {}, false, false},
      {"discharging without bit 21", {kSerial, kCommAscii, {}, 0, 3}, {}, false, false},
      {"bit 21 while charging", {kSerial, kCommAscii, {21}, 0, 1}, {}, false, false},
      {"bit 24", {kSerial, kCommAscii, {24}, 0, 0}, {}, false, false},
      {"ASCII faults",
       {kSerial, kCommAscii, {20}, 1u << 10, 0},
       {S::kInputRun, S::kConverterRun, S::kBatteryBranch},
       true,
       true},
      {"SNMP unlit, its battery by bit 2", {kSnmp, 0, {2}, 0, 0}, {}, false, true},
      {"SNMP bit 20 is no battery fault", {kSnmp, 0, {20}, 0, 0}, {}, false, false},
      {"Modbus fault bit 1", {kSerial, kCommModbusUps, {}, 1u << 1, 0}, {}, true, false},
      {"Modbus fault bit 11 is none", {kSerial, kCommModbusUps, {}, 1u << 11, 0}, {}, false, false},
      {"GPRS battery bit 20", {kGprs, 0, {20}, 0, 0}, {}, false, true},
      {"binary: normal symbols", {kSerial, kCommThreePhase, {1, 2, 20}, 0, 0}, {}, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Code 6 selects the single-path mimic; the three-phase tests above pass 3.
    Node n = Make(k.d, 6);
    const DiagramSource src(*n);
    EXPECT_EQ(SinglePathLit(src), k.want);
    EXPECT_EQ(SinglePathConverterFault(src), k.converterFault);
    EXPECT_EQ(SinglePathBatteryFault(src), k.batteryFault);
  }
}

// A page wide enough that no picture covers a segment's centre.
struct Painted {
  // The fixture's environment. Its area and widths are fixed in the constructor, so the layout,
  // and with it every probe point, is the same on every run.
  Env e;
  std::unique_ptr<ImageCanvas> page;
  // Computed on the same page before painting, so the segment rectangles the probes use are those
  // the painter used.
  DiagramLayout layout;
  // The page is 1200×520. The tab and client widths are set beyond the area, so the output panel
  // stays beside the diagram and off the pipes.
  explicit Painted(const DeviceNode& n) {
    e.env.area = {0, 0, 1200, 520};
    e.env.tabAreaWidth = 1220;
    e.env.clientRight = 1500;
    page = std::make_unique<ImageCanvas>(1200, 520);
    layout = ComputeDiagramLayout(*page, n, e.env);
    // Full flag true, so the page is cleared first and unlit pipes read the window colour.
    PaintDiagramTab(*page, n, true, e.env);
  }
  ColorRef at(int x, int y) const { return page->Pixel(x, y); }
};

// The colour expected at any point no lit fill covers.
constexpr ColorRef kWindow = 0xffffff;

// Every lit segment reads, at its centre, the colour of the last fill that
// covers it, and stays one pixel inside both walls; every other segment's
// centre reads the window colour.
template <typename Seg, typename RectOf>
void ProbeSegments(const Painted& p, const std::vector<std::pair<Seg, ColorRef>>& lit,
                   std::initializer_list<Seg> all, RectOf rectOf, bool horizontal(Seg)) {
  // Walks the fills in order and lets each later one overwrite the colour. The last fill covering
  // a point wins, as in the painter. For example, with the SNMP charging mark under the Warning
  // fills, a shared battery branch reads the Warning colour.
  auto covering = [&](int x, int y) {
    ColorRef c = kWindow;
    for (const auto& [s, colour] : lit) {
      const CanvasRect r = rectOf(s, p.layout);
      if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) c = colour;
    }
    return c;
  };
  // Every segment is probed, lit or not. An unlit segment's centre still reads a fill's colour if
  // a lit segment's rectangle covers it.
  for (Seg s : all) {
    SCOPED_TRACE(static_cast<int>(s));
    const CanvasRect r = rectOf(s, p.layout);
    // Integer midpoints. A rectangle spanning x 100 to 107 is probed at x 103.
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const ColorRef want = covering(cx, cy);
    EXPECT_EQ(p.at(cx, cy), want);
    // Only segments that are themselves lit get the wall probes below.
    const bool isLit = std::any_of(lit.begin(), lit.end(), [&](auto& f) { return f.first == s; });
    if (!isLit) continue;
    // The segment rectangle is the fill area. Its own edge rows carry the fill, the row just above
    // is the button-shadow wall and the row just below is the button-face wall. Vertical segments
    // have the same walls on their left and right.
    if (horizontal(s)) {
      EXPECT_EQ(p.at(cx, r.top), want);
      EXPECT_EQ(p.at(cx, r.bottom), want);
      EXPECT_EQ(p.at(cx, r.top - 1), SysColorValue(kColorBtnShadow));
      EXPECT_EQ(p.at(cx, r.bottom + 1), SysColorValue(kColorBtnFace));
    } else {
      EXPECT_EQ(p.at(r.left, cy), want);
      EXPECT_EQ(p.at(r.right, cy), want);
      EXPECT_EQ(p.at(r.left - 1, cy), SysColorValue(kColorBtnShadow));
      EXPECT_EQ(p.at(r.right + 1, cy), SysColorValue(kColorBtnFace));
    }
  }
}

// Only these four segments run vertically, so only they get their walls probed left and right. A
// new vertical segment must be added here, or its wall probes land along the pipe instead of
// across it.
bool PhaseHorizontal(P s) {
  return s != P::kMaintenanceBranch && s != P::kUpperRiser && s != P::kLowerRiser &&
         s != P::kBatteryBranch;
}

// Paints one device per lighting shape and probes every segment of the three-phase mimic at its
// centre and, where lit, at its walls.
TEST(ThreePhasePaintTest, ProbesAtCentresAndWalls) {
  const struct Case {
    const char* name;
    Device d;
  } cases[] = {
      {"ASCII charging with the charger link", {kSerial, kCommAscii, {16}, 0, 0}},
      {"SNMP normal in Warning over the charging mark", {kSnmp, 0, {23}, 0, 1}},
      {"Modbus maintenance bypass", {kSerial, kCommModbusUps, {23, 16}, 0, 2}},
      {"binary static bypass", {kSerial, kCommThreePhase, {11}, 0, 0}},
      {"GPRS on battery", {kGprs, 0, {21}, 0, 3}},
      {"SNMP no response", {kSnmp, 0, {28}, 0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Node n = Make(k.d, 3);
    const Painted p(*n);
    // Without the mimic there are no segments to probe, so each case stops here rather than
    // reporting a cascade of colour mismatches.
    ASSERT_TRUE(p.layout.mimic);
    std::vector<std::pair<P, ColorRef>> lit;
    // A fill's colour is env.levels indexed by the numeric value of its FlowLevel.
    for (const PhaseFill& f : ThreePhaseLit(DiagramSource(*n)))
      lit.push_back({f.segment, p.e.env.levels[static_cast<size_t>(f.level)]});
    ProbeSegments<P>(
        p, lit,
        {P::kBypassFeed, P::kStaticBypassLine, P::kMaintenanceBranch, P::kMaintenanceLine,
         P::kMaintenanceOut, P::kUpperRiser, P::kMainsInput, P::kChargerLink, P::kInverterRun,
         P::kInverterRunFromJoint, P::kMainLine, P::kLowerRiser, P::kBatteryBranch, P::kOutputStub},
        PhaseSegmentRect, PhaseHorizontal);
  }
}

// Fault-word bit 3 reddens the rectifier and status bit 17 the inverter, as the two symbol probes
// expect. The two putI32 values feed the panels whose captions are counted below.
TEST(ThreePhasePaintTest, SymbolsPanelsAndLabels) {
  Node n = Make({kSerial, kCommAscii, {17}, 1u << 3, 0}, 3);
  Block(n).putI32(552, 2300);  // the output's second voltage
  Block(n).putI32(392, 2710);  // battery voltage
  const Painted p(*n);
  const DiagramLayout& l = p.layout;
  // The three-phase mimic starts kThreePhaseShift to the right of the layout origin. Every probe
  // is a multiple of u from there, so a change to the mimic's grid moves all of them.
  const int x0 = l.x0 + kThreePhaseShift, y0 = l.y0, u = l.u;
  EXPECT_EQ(p.at(x0 + 3 * u - 13, y0 + 2 * u), DiagramPictureColour(kBmpRectifierRed));
  EXPECT_EQ(p.at(x0 + 5 * u + 13, y0 + 2 * u), DiagramPictureColour(kBmpInverterRed));
  EXPECT_EQ(p.at(x0 - 13, y0), DiagramPictureColour(kBmpSource));
  EXPECT_EQ(p.at(x0 - 13, y0 + 2 * u), DiagramPictureColour(kBmpSource));
  EXPECT_EQ(p.at(x0 + 8 * u + 13, y0 + u), DiagramPictureColour(kBmpSource));
  EXPECT_EQ(p.at(x0 + 4 * u + 3, y0 + 3 * u + 16), DiagramPictureColour(kIconBattery));

  // The recording canvas keeps the drawn texts so that captions can be counted, which the pixel
  // page cannot do.
  RecordingCanvas rec;
  PaintDiagramTab(rec, *n, true, p.e.env);
  const auto texts = Texts(rec);
  // CP_7 is expected twice and each of the other captions once.
  for (const char* t : {"CP_19", "CP_20", "CP_21", "CP_22", "CP_48", "CP_7"})
    EXPECT_EQ(std::count(texts.begin(), texts.end(), t), t == std::string("CP_7") ? 2 : 1) << t;
  // A binary device fills the battery panel from its own column.
  Node binary = Make({kSerial, kCommThreePhase, {}, 0, 0}, 3);
  // The binary battery value 400 at offset 408 is expected as "400.0", with one decimal.
  Block(binary).putI32(408, 400);
  RecordingCanvas rec2;
  PaintDiagramTab(rec2, *binary, true, p.e.env);
  const auto texts2 = Texts(rec2);
  EXPECT_NE(std::find(texts2.begin(), texts2.end(), "400.0"), texts2.end());
}

// Only the battery branch of the single path runs vertically.
bool PathHorizontal(PathSegment s) { return s != PathSegment::kBatteryBranch; }

TEST(SinglePathPaintTest, ProbesAtCentresAndWalls) {
  using S = PathSegment;
  // Four devices: ASCII normal, ASCII on battery, ASCII with bit 5 (the input run only) and SNMP,
  // which lights nothing.
  for (const Device& d : std::vector<Device>{{kSerial, kCommAscii, {}, 0, 0},
                                             {kSerial, kCommAscii, {21}, 0, 3},
                                             {kSerial, kCommAscii, {5}, 0, 0},
                                             {kSnmp, 0, {}, 0, 1}}) {
    // The trace is the first bit number, or -1 when the device sets none.
    SCOPED_TRACE(d.bits.empty() ? -1 : d.bits[0]);
    Node n = Make(d, 6);
    const Painted p(*n);
    std::vector<std::pair<S, ColorRef>> lit;
    // SinglePathLit gives segments without levels, so every lit segment is expected in levels[2].
    for (S s : SinglePathLit(DiagramSource(*n))) lit.push_back({s, p.e.env.levels[2]});
    ProbeSegments<S>(p, lit, {S::kInputRun, S::kConverterRun, S::kBatteryRun, S::kBatteryBranch},
                     PathSegmentRect, PathHorizontal);
  }
}

// Fault-word bit 2 with status bit 20 turns the rectifier red and shows the battery-fault icon.
// The right-hand end shows the DC-bus picture.
TEST(SinglePathPaintTest, SymbolsAndPanels) {
  Node n = Make({kSerial, kCommAscii, {20}, 1u << 2, 0}, 6);
  Block(n).putI32(552, 2300);  // a second voltage the single path leaves out
  Block(n).putI32(504, 2300);
  const Painted p(*n);
  const DiagramLayout& l = p.layout;
  const int x0 = l.x0, y0 = l.y0, u = l.u;
  EXPECT_EQ(p.at(x0 + 3 * u - 13, y0 + u), DiagramPictureColour(kBmpRectifierRed));
  EXPECT_EQ(p.at(x0 + 8 * u + 13, y0 + u), DiagramPictureColour(kBmpDcBus));
  EXPECT_EQ(p.at(x0 - 13, y0 + u), DiagramPictureColour(kBmpSource));
  EXPECT_EQ(p.at(x0 + 5 * u + 3, y0 + 2 * u + 16), DiagramPictureColour(kIconBatteryFault));

  RecordingCanvas rec;
  PaintDiagramTab(rec, *n, true, p.e.env);
  const auto texts = Texts(rec);
  // Offset 552 is set above, yet no CP_48 row appears, whereas the three-phase panel shows it.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "CP_48"), 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "CP_23"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "CP_3"), 1);  // the output's voltage
  // A binary device gets no rows in either panel.
  Node binary = Make({kSerial, kCommThreePhase, {}, 0, 0}, 6);
  Block(binary).putI32(408, 400);
  Block(binary).putI32(520, 230);
  RecordingCanvas rec2;
  PaintDiagramTab(rec2, *binary, true, p.e.env);
  const auto texts2 = Texts(rec2);
  EXPECT_EQ(std::count(texts2.begin(), texts2.end(), "CP_3"), 0);
}

}  // namespace
}  // namespace lark
