/*
 * Draws the one-line mimic of the kPw9315 UPS from its reported status mask. The grey lines draw
 * the whole circuit first. Pw9315GreenLines then picks the powered lines drawn green over it, and
 * Pw9315Pictures picks a plain, red or green picture for each source and stage. kBreakers draws
 * the three breakers against the same mask, and DrawPwPanels writes the output, inverter and
 * battery values read at fixed word offsets. Every position is a GridLine point on the grid that
 * OneLineGrid builds from the layout.
 */
#include "console/diagram/mimic_pw9315.h"

#include <algorithm>

#include "console/diagram/diagram_rows.h"
#include "console/views/canvas.h"
#include "console/views/diagram_pictures.h"
#include "console/views/drawing_kit.h"

namespace lark {
namespace {

// Bit n of the mask, counted from the least significant bit; n must be below 64.
bool PwBit(uint64_t mask, int n) { return ((mask >> n) & 1u) != 0; }
// True when any listed bit is set; an empty list gives false.
bool Any(uint64_t mask, std::initializer_list<int> bits) {
  return std::any_of(bits.begin(), bits.end(), [&](int b) { return PwBit(mask, b); });
}

using PwL = PwLine;
// clang-format off
constexpr GridLine kPwGreyLines[] = {
    {{0, 0, 0, 0}, {13, 0, 0, 0}}, {{13, 0, 0, 0}, {13, 2, 0, 0}}, {{0, 2, 0, 0}, {14, 2, 0, 0}},
    {{6, 2, 13, 0}, {6, 4, 13, 0}},
};
// Indexed by PwLine.
constexpr GridLine kPwLines[] = {
    {{0, 2, 0, 0}, {2, 2, 0, 0}},     // main in
    {{2, 2, 0, 0}, {4, 2, 0, 0}},     // to rectifier
    {{4, 2, 0, 0}, {8, 2, 0, 0}},     // rectifier to inverter
    {{6, 2, 13, 0}, {6, 2, 13, 10}},  // battery tap
    {{6, 2, 13, 10}, {6, 4, 13, 0}},  // battery lead
    {{6, 2, 13, 0}, {8, 2, 0, 0}},    // battery to inverter
    {{8, 2, 0, 0}, {10, 2, 0, 0}},    // inverter out
    {{10, 2, 0, 0}, {14, 2, 0, 0}},   // output line
    {{0, 0, 0, 0}, {6, 0, 0, 0}},     // bypass in
    {{6, 0, 0, 0}, {13, 0, 0, 0}},    // bypass line
    {{13, 0, 0, 0}, {13, 2, 0, 0}},   // bypass drop
    {{13, 2, 0, 0}, {14, 2, 0, 0}},   // bypass out
};
// DrawPw9315Mimic hands each breaker to DrawOneLineSwitch together with the mask, and
// Pw9315Breakers returns this same list.
const std::vector<OneLineSwitch> kBreakers = {
    {"CB1", 22, {{2, 2, 1, 0}, {2, 2, 20, 0}},
      false, {2, 2, 0, -14}, {2, 2, -100, 5}, {2, 2, 126, 0}, false},
    {"CB2", 39, {{6, 2, 13, 11}, {6, 2, 13, 33}},
      true, {6, 2, 0, 10}, {6, 2, -105, 15}, {6, 2, 8, 0}, true},
    {"CB3", 10, {{10, 2, 1, 0}, {10, 2, 20, 0}},
      false, {10, 2, 0, -14}, {10, 2, -100, 5}, {10, 2, 126, 0}, false},
};
// clang-format on

void AddPwLines(std::vector<PwLine>& out, std::initializer_list<PwLine> lines) {
  for (const auto& line : lines) out.push_back(line);  // g++ 12 -O3 misreads a range insert here
}

void DrawPwPanels(Canvas& c, const DiagramSource& src, const DiagramEnv& env, const DiagramLayout& l,
                const Grid& g) {
  const int X = g.x, Y = g.y, u = g.u, lw = l.secondLabelWidth, vw = l.valueWidth;
  // All three panels share one top: one cell plus 15 plus a panel line below the grid's y.
  const int top = Y + u + 15 + env.panelLineHeight;
  using F = RowFormat;
  auto w = [&](size_t off) { return src.word(off); };

  const int outLeft = X + 7 * u + 10;
  RowCursor out(c, env, outLeft, top, outLeft + lw + 20 + 4 * vw, l.gap, lw, vw);
  out.Caption(env.component(9));
  out.Values(env.component(4), w(336), -1, -1, F::kTenths, "Hz");
  out.Values(env.component(3), w(312), w(316), w(320), F::kTenths, "V");
  out.Values(env.component(48), w(300), w(304), w(308), F::kTenths, "V");
  out.Values(env.component(6), w(324), w(328), w(332), F::kTenths, "A");
  out.Values(env.component(5), w(340), -1, -1, F::kTenths, "kW");
  out.Values(env.component(12), w(344), -1, -1, F::kTenths, "%");
  // "Factor" is a literal label, not a component title.
  out.Values("Factor", w(348), -1, -1, F::kWhole, "%");

  const int invLeft = X + 3 * u + 36;
  RowCursor inv(c, env, invLeft, top, invLeft + lw + 15 + 4 * vw, l.gap, lw, vw);
  inv.Caption(env.component(18));
  inv.Values(env.component(4), w(380), -1, -1, F::kTenths, "Hz");
  inv.Values(env.component(3), w(368), w(372), w(376), F::kTenths, "V");

  const int batRight = X + 3 * u - 10;
  // The battery panel is right-aligned to end 10 pixels short of grid column 3, so its left edge
  // is worked back from its width.
  RowCursor bat(c, env, batRight - (lw + 15 + 2 * vw), top, batRight, l.gap, lw, vw);
  bat.Caption(env.component(7));
  bat.Values(env.component(3), w(384), -1, -1, F::kTenths, "V");
  bat.Values(env.component(6), w(388), -1, -1, F::kTenths, "A");
  bat.Values(env.component(14), w(392), -1, -1, F::kTenths, "%");
  // Tenths of a minute shown whole; an unknown time hides the row.
  const int32_t remaining = w(396);
  // A word of 125 shows as 12.
  bat.Values(env.component(15), remaining < 0 ? -1 : remaining / 10, -1, -1, F::kWhole, "min");
}

}  // namespace

std::vector<PwLine> Pw9315GreenLines(uint64_t m) {
  std::vector<PwLine> out;
  // With bit 40 set, no line is green.
  if (PwBit(m, 40)) return out;
  // The main path is lit stage by stage, and each set bit stops the green there: a mask with only
  // bit 22 set lights the main input plus the four bypass lines.
  if (!Any(m, {19, 20, 21})) {  // main input
    AddPwLines(out, {PwL::kMainIn});
    if (!PwBit(m, 22)) {
      AddPwLines(out, {PwL::kToRectifier});
      if (!PwBit(m, 32)) {
        AddPwLines(out, {PwL::kRectifierToInverter, PwL::kBatteryTap});
        if (!PwBit(m, 39)) AddPwLines(out, {PwL::kBatteryLead});
        if (!PwBit(m, 11)) {
          AddPwLines(out, {PwL::kInverterOut});
          if (!PwBit(m, 10)) AddPwLines(out, {PwL::kOutputLine});
        }
      }
    }
  }
  if (!Any(m, {12, 13, 14})) {  // bypass
    AddPwLines(out, {PwL::kBypassIn});
    if (!PwBit(m, 15)) AddPwLines(out, {PwL::kBypassLine, PwL::kBypassDrop, PwL::kBypassOut});
  }
  // Bit 0 lights the battery lead, and unless bit 39 is set, the tap and its link to the inverter.
  if (PwBit(m, 0)) {  // battery
    AddPwLines(out, {PwL::kBatteryLead});
    if (!PwBit(m, 39)) {
      AddPwLines(out, {PwL::kBatteryTap, PwL::kBatteryToInverter});
      if (PwBit(m, 11)) {
        AddPwLines(out, {PwL::kInverterOut});
        if (!PwBit(m, 10)) AddPwLines(out, {PwL::kOutputLine});
      }
    }
  }
  // The paths can add the same line twice (battery lead and tap, inverter out, output line); sort
  // and unique keep each line once, in PwLine order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// kPwLines must stay in PwLine's order, because the enum value is the index.
const GridLine& PwLineAt(PwLine line) { return kPwLines[static_cast<size_t>(line)]; }

std::vector<OneLinePicture> Pw9315Pictures(uint64_t m) {
  // Bypass is plain when bit 15 is set, red on bits 12 to 14 or 17, else green; the rectifier and
  // inverter are plain on bits 32 and 11 and red on their own fault bits.
  const int bypass = PwBit(m, 15)                 ? kBmpSource
                     : Any(m, {12, 13, 14, 17}) ? kBmpSourceRed
                                                : kBmpSourceGreen;
  const int rectifier = PwBit(m, 32)   ? kBmpRectifier
                        : PwBit(m, 31) ? kBmpRectifierRed
                                     : kBmpRectifierGreen;
  const int inverter = PwBit(m, 11)          ? kBmpInverter
                       : Any(m, {7, 8, 9}) ? kBmpInverterRed
                                           : kBmpInverterGreen;
  // clang-format off
  return {
      {Any(m, {12, 13, 14}) ? kBmpSourceRed : kBmpSourceGreen, false, {0, 0, -26, -13},
       8, "%s", {0, 0, -113, 18}, {0, 0, 87, 0}},
      {Any(m, {19, 20, 21}) ? kBmpSourceRed : kBmpSourceGreen, false, {0, 2, -26, -13},
       8, "%s", {0, 2, -113, 18}, {0, 2, 87, 0}},
      {Any(m, {24, 25, 26, 27, 28}) ? kBmpSourceRed : kBmpSourceGreen, false, {14, 2, 0, -13},
       9, "%s", {14, 2, -100, 18}, {14, 2, 126, 0}},
      {bypass, false, {6, 0, 0, -13}, 1, "%s", {6, 0, -100, 18}, {6, 0, 126, 0}},
      {rectifier, false, {4, 2, 0, -13}, 24, "%s", {4, 2, -100, 18}, {4, 2, 126, 0}},
      {inverter, false, {8, 2, 0, -13}, 18, "%s", {8, 2, -100, 18}, {8, 2, 126, 0}},
      {Any(m, {35, 36, 37, 38}) ? kIconBatteryFault : kIconBattery, true, {6, 4, 0, 0},
       7, "%s", {6, 4, -100, 31}, {6, 4, 126, 0}},
  };
  // clang-format on
}

const std::vector<OneLineSwitch>& Pw9315Breakers() { return kBreakers; }

void DrawPw9315Mimic(Canvas& c, const DiagramSource& src, const DiagramEnv& env,
                     const DiagramLayout& l) {
  const Grid g = OneLineGrid(l);
  // Every colour choice in this mimic reads this one kReported mask word.
  const uint64_t mask = src.mask(MaskWord::kReported);
  const ColorRef grey = SysColorValue(kColorBtnShadow);
  // Grey goes first, so the green lines, pictures, breakers and panels paint over it in that
  // order.
  for (const GridLine& line : kPwGreyLines) DrawGridLine(c, g, line, grey);
  for (PwLine line : Pw9315GreenLines(mask)) DrawGridLine(c, g, PwLineAt(line), kPoweredGreen);
  for (const OneLinePicture& p : Pw9315Pictures(mask)) DrawOneLinePicture(c, g, env, p);
  for (const OneLineSwitch& s : kBreakers) DrawOneLineSwitch(c, g, env, s, mask);
  DrawPwPanels(c, src, env, l, g);
}

}  // namespace lark
