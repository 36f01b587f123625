/*
 * Draws the Output and Battery value panels from two tables of rows. Each PanelRow gives its label
 * component, kind and format, and the byte offsets of up to three values for each data family.
 * PanelColumn picks the column for the node's family, and DrawRows reads the words there and
 * writes them through a RowCursor as values, power, dates or a coloured due date.
 * BatteryPanelPlace and DrawOutputPanelBeside place the panels beside the mimic and move them when
 * the window is too narrow.
 */
#include "console/diagram/mimic_panels.h"

#include <algorithm>
#include <cstdio>

namespace lark {
namespace {

// In the first slot it drops the row; in a later slot that phase stays unknown (-1).
constexpr int16_t kNoOffset = -1;

// Byte offsets of up to three values per family; kNoOffset ends the list.
using Offsets = std::array<int16_t, 3>;

enum class PanelRowKind : uint8_t { kValues, kPower, kDate, kDueDate };

struct PanelRow {
  int label;  // [Component] CP_n
  PanelRowKind kind;
  RowFormat format;
  const char* unit;
  bool binaryTimesTen;                // binary volts and amperes are whole units
  bool secondVoltage;                 // shown only with PanelOptions::secondVoltage
  Offsets snmp, local, binary, gprs;  // local: ASCII, and Modbus of CommType 2
};

// A family without the value: DrawRows skips such a row, except binary power, which is computed
// instead.
constexpr Offsets kNoOffsets{kNoOffset, kNoOffset, kNoOffset};

// clang-format off
constexpr PanelRow kOutputRows[] = {
    {4, PanelRowKind::kValues, RowFormat::kTenths, "Hz", false, false,
     {392, kNoOffset, kNoOffset}, {496, kNoOffset, kNoOffset}, {512, kNoOffset, kNoOffset}, {300, kNoOffset, kNoOffset}},
    {3, PanelRowKind::kValues, RowFormat::kTenths, "V", true, false,
     {400, 416, 432}, {504, 520, 536}, {520, 536, 552}, {308, 324, 340}},
    {48, PanelRowKind::kValues, RowFormat::kTenths, "V", true, true,
     kNoOffsets, {552, 556, 560}, {568, 572, 576}, {356, 360, 364}},
    {6, PanelRowKind::kValues, RowFormat::kTenths, "A", true, false,
     {404, 420, 436}, {508, 524, 540}, {524, 540, 556}, {312, 328, 344}},
    // The binary block's power is volts x amperes of each phase (see below).
    {5, PanelRowKind::kPower, RowFormat::kWhole, "W", false, false,
     {408, 424, 440}, {512, 528, 544}, kNoOffsets, {316, 332, 348}},
    {12, PanelRowKind::kValues, RowFormat::kWhole, "%", false, false,
     {412, 428, 444}, {516, 532, 548}, {532, 548, 564}, {320, 336, 352}},
};
// clang-format on

// clang-format off
constexpr PanelRow kBatteryRows[] = {
    {3, PanelRowKind::kValues, RowFormat::kTenths, "V", true, false,
     {512, kNoOffset, kNoOffset}, {392, 412, kNoOffset}, {408, kNoOffset, kNoOffset}, {196, 216, kNoOffset}},
    {6, PanelRowKind::kValues, RowFormat::kTenths, "A", true, false,
     {516, kNoOffset, kNoOffset}, {396, 416, kNoOffset}, {412, kNoOffset, kNoOffset}, {200, 220, kNoOffset}},
    {14, PanelRowKind::kValues, RowFormat::kWhole, "%", false, false,
     {520, kNoOffset, kNoOffset}, {404, 424, kNoOffset}, kNoOffsets, {208, 228, kNoOffset}},
    {15, PanelRowKind::kValues, RowFormat::kWhole, "min", false, false,
     {508, kNoOffset, kNoOffset}, {384, kNoOffset, kNoOffset}, kNoOffsets, {188, kNoOffset, kNoOffset}},
    {2, PanelRowKind::kValues, RowFormat::kWhole, kDegreeCelsius, false, false,
     {524, kNoOffset, kNoOffset}, {400, 420, kNoOffset}, {416, kNoOffset, kNoOffset}, {204, 224, kNoOffset}},
    {17, PanelRowKind::kDate, RowFormat::kWhole, "", false, false,
     {592, kNoOffset, kNoOffset}, {976, kNoOffset, kNoOffset}, kNoOffsets, {780, kNoOffset, kNoOffset}},
    {16, PanelRowKind::kDueDate, RowFormat::kWhole, "", false, false,
     {601, kNoOffset, kNoOffset}, kNoOffsets, kNoOffsets, kNoOffsets},
};
// clang-format on

// The table column of the node, null when its family gets no rows.
const Offsets* PanelColumn(const PanelRow& row, const DiagramSource& src, PanelOptions options) {
  switch (src.family()) {
    case DiagramFamily::kSnmp:
      return &row.snmp;
    case DiagramFamily::kAscii:
      // ASCII and Modbus nodes use the local column only for CommType ASCII and Modbus UPS
      // respectively; other CommTypes of those families get no rows.
      return src.commType() == kCommAscii ? &row.local : nullptr;
    case DiagramFamily::kModbus:
      return src.commType() == kCommModbusUps ? &row.local : nullptr;
    case DiagramFamily::kBinary:
      // Binary rows appear only when the caller asks for them through PanelOptions.
      return options.binary ? &row.binary : nullptr;
    case DiagramFamily::kGprs:
      return &row.gprs;
    case DiagramFamily::kNone:
      break;
  }
  return nullptr;
}

// Volts x amperes of one binary phase, computed wide and held at INT32_MAX;
// no reading when either is missing.
int32_t PhasePower(const DiagramSource& src, size_t voltOff, size_t ampOff) {
  const int32_t v = src.word(voltOff), a = src.word(ampOff);
  if (v < 0 || a < 0) return -1;
  const int64_t p = static_cast<int64_t>(v) * a;
  // For example, v and a of 50000 each give 2.5e9, which is capped at 2147483647 instead of
  // wrapping.
  return p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
}

std::string Today(const DiagramDate& d) {
  char b[32];
  // Zero-padded to the stored dates' fixed widths, so the string comparison in DrawRows orders
  // them by day.
  std::snprintf(b, sizeof b, "%04d\\%02d\\%02d", d.year, d.month, d.day);
  return b;
}

void DrawRows(RowCursor& rows, const DiagramSource& src, const DiagramEnv& env,
              PanelOptions options, const PanelRow* table, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const PanelRow& row = table[i];
    // Second-voltage rows (CP_48) need PanelOptions::secondVoltage.
    if (row.secondVoltage && !options.secondVoltage) continue;
    const Offsets* col = PanelColumn(row, src, options);
    if (col == nullptr) continue;
    const std::string label = env.component(row.label);
    // Binary power ignores the table column and multiplies volts by amperes at 520/524, 536/540
    // and 552/556, which are the binary voltage and current offsets of kOutputRows, shown in VA or
    // KVA.
    if (row.kind == PanelRowKind::kPower && src.family() == DiagramFamily::kBinary) {
      rows.Power(label, PhasePower(src, 520, 524), PhasePower(src, 536, 540),
                 PhasePower(src, 552, 556), "VA", "KVA");
      continue;
    }
    if ((*col)[0] == kNoOffset) continue;
    if (row.kind == PanelRowKind::kDate || row.kind == PanelRowKind::kDueDate) {
      const std::string date = src.date(static_cast<size_t>((*col)[0]));
      // An empty date hides the row.
      if (date.empty()) continue;
      ColorRef colour = 0;
      // The dates read "YYYY\MM\DD", so text order is date order.
      if (row.kind == PanelRowKind::kDueDate)
        colour = date > Today(env.today) ? env.levels[2] : env.levels[0];
      rows.Text(label, date.c_str(), colour, kDtCenter);
      continue;
    }
    int32_t v[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k) {
      if ((*col)[k] == kNoOffset) continue;
      v[k] = src.word(static_cast<size_t>((*col)[k]));
      // Binary volts and amperes arrive whole, so TimesTen brings them to the tenths that the
      // kTenths format expects.
      if (row.binaryTimesTen && src.family() == DiagramFamily::kBinary) v[k] = TimesTen(v[k]);
    }
    // The power rule switches the whole row to KW in tenths once any known phase reaches 1000.
    if (row.kind == PanelRowKind::kPower)
      rows.Power(label, v[0], v[1], v[2], "W", "KW");
    else
      rows.Values(label, v[0], v[1], v[2], row.format, row.unit);
  }
}

}  // namespace

void DrawOutputPanel(RowCursor& rows, const DiagramSource& src, const DiagramEnv& env,
                     PanelOptions options) {
  // The Output panel is captioned with CP_9; DrawBatteryPanel uses CP_7.
  rows.Caption(env.component(9));
  DrawRows(rows, src, env, options, kOutputRows, std::size(kOutputRows));
}

void DrawBatteryPanel(RowCursor& rows, const DiagramSource& src, const DiagramEnv& env,
                      PanelOptions options) {
  rows.Caption(env.component(7));
  DrawRows(rows, src, env, options, kBatteryRows, std::size(kBatteryRows));
}

CanvasPoint BatteryPanelPlace(const DiagramLayout& l, const DiagramEnv& env, int right, int width, int top) {
  // The panel ends at right when that keeps it at or beyond secondLeft; otherwise it starts at
  // secondLeft, three cells plus 31 plus two panel lines below y0.
  if (right - width >= l.secondLeft) return {right - width, top};
  return {l.secondLeft, l.y0 + 3 * l.u + 31 + 2 * env.panelLineHeight + l.gap};
}

void DrawOutputPanelBeside(Canvas& c, const DiagramSource& src, const DiagramEnv& env,
                           const DiagramLayout& l, int x0, PanelOptions options) {
  // The output panel starts seven cells plus 10 right of x0, and one cell plus 28 plus a panel
  // line below y0.
  int left = x0 + 7 * l.u + 10, right = left + l.secondPanelWidth;
  int top = l.y0 + l.u + 28 + env.panelLineHeight;
  // When the panel plus the property pane would come within 10 pixels of the client's right edge,
  // the panel is pulled left to end there and lowered by half a cell and a line.
  if (right + env.paneRight >= env.clientRight - 10) {
    right = env.clientRight - 10 - env.paneRight;
    // Never over the Parameters column, even in a window too narrow for both.
    left = std::max(right - l.secondPanelWidth, l.secondLeft);
    right = left + l.secondPanelWidth;
    top += l.u / 2 + env.lineHeight();
    // Moved left, the panel must not cover the battery's caption under it.
    const int captionBottom = l.y0 + 3 * l.u + 31 + env.panelLineHeight;
    // Only a panel left of x0 + 4u + 100 that still starts above the caption's bottom is pushed
    // below the caption.
    if (left < x0 + 4 * l.u + 100 && top < captionBottom) top = captionBottom + l.gap;
  }
  RowCursor rows(c, env, left, top, right, l.gap, l.secondLabelWidth, l.valueWidth);
  DrawOutputPanel(rows, src, env, options);
}

}  // namespace lark
