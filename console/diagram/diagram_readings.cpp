#include "console/diagram/diagram_readings.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/views/canvas.h"
#include "core/device_node.h"
#include "core/history_family.h"
#include "core/live_data.h"

namespace lark {
namespace {

// Values the inverter maps fill (device MIB and Modbus registers); the UPS
// slots beyond them stay unknown for these devices.
constexpr int kInverterSlots = 30;

struct ReadingSource {
  BlockKind kind;
  int count;  // values listed, from slot 0
  ParamFamily titles;
};

std::optional<ReadingSource> SourceOf(const DeviceNode& n) {
  if (n.nodeKind() == kNodeSnmp) {
    if (n.mibType() == kMibInverter)
      return ReadingSource{BlockKind::kSnmp, kInverterSlots, ParamFamily::Inverter};
    if (n.mibType() == kMibSensor)
      return ReadingSource{BlockKind::kSnmp, static_cast<int>(kSensorSlotCount),
                           ParamFamily::Sensor};
    return std::nullopt;
  }
  if (n.nodeKind() != kNodeSerial) return std::nullopt;
  switch (n.commType()) {
    case kCommInverter:
      return ReadingSource{BlockKind::kModbus, kInverterSlots, ParamFamily::Inverter};
    case kCommSensor:
      return ReadingSource{BlockKind::kSensor, static_cast<int>(kSensorSlotCount),
                           ParamFamily::Sensor};
    case kCommMeter:
      return ReadingSource{BlockKind::kMeter, 10, ParamFamily::Meter};
    case kCommMeterSum:
      return ReadingSource{BlockKind::kMeterSum, 4, ParamFamily::Metergrp};
    default:
      return std::nullopt;
  }
}

// One row as it is shown.
struct Reading {
  std::string label;
  std::string value;
  std::string unit;
  int32_t raw = 0;
  bool tenths = false;
};

std::string ValueText(int32_t v, bool tenths) {
  if (!tenths) return std::to_string(v);
  return std::to_string(v / 10) + "." + std::to_string(v % 10);
}

}  // namespace

bool IsUpsLessDevice(const DeviceNode& node) {
  return !node.isGroup() && SourceOf(node).has_value();
}

bool ReadingInTenths(const DeviceNode& node, int slot) {
  const HistoryLayout l = HistoryLayoutOf(node.nodeKind(), node.commType(), node.mibType());
  if (!l.recorded || l.column(slot) < 0) return false;
  // The meters' energy is a count in two words, not a measured value.
  if ((l.family == "meter" || l.family == "metergrp") && (slot == 1 || slot == 2)) return false;
  // The history scales the whole values by ten, so that it holds tenths of
  // every value; the others the device already reports in tenths.
  return !l.x10(slot);
}

std::string ReadingTitle(const ParamTables* params, ParamFamily family, int slot,
                         std::string* unit) {
  const size_t i = static_cast<size_t>(slot);
  std::string title;
  if (params != nullptr) {
    const ParamTable& t = params->table(family);
    title = std::string(t.title(i));
    if (unit != nullptr) *unit = std::string(t.unit(i));
  }
  if (title.find_first_not_of(' ') == std::string::npos) {
    title = "Parameter " + std::to_string(slot + 1);
    if (unit != nullptr) unit->clear();
  }
  return title;
}

void DrawReadingRows(RowCursor& rows, const DeviceNode& node, const DiagramEnv& env, int bottom) {
  const std::optional<ReadingSource> s = SourceOf(node);
  if (!s) return;
  const LiveDataBlock* b = node.block(s->kind);
  const int count = b == nullptr ? 0 : std::min(s->count, b->slotCount());
  std::vector<Reading> list;
  for (int i = 0; i < count; ++i) {
    const int32_t v = b->slot(i);
    if (v < 0) continue;
    Reading r;
    r.label = ReadingTitle(env.params.get(), s->titles, i, &r.unit);
    r.raw = v;
    r.tenths = ReadingInTenths(node, i);
    r.value = ValueText(v, r.tenths);
    list.push_back(std::move(r));
  }

  // The columns as wide as their widest entry: a label, its value (never cut)
  // and the unit share the row's box. The boxes widen for them as far as two
  // columns fit side by side on the page; a label that still does not fit
  // gives way to the value.
  Canvas& c = rows.canvas();
  int labelWidth = 0, valueWidth = 0, unitWidth = 20;
  c.SelectFont(env.label);
  for (const Reading& r : list) labelWidth = std::max(labelWidth, c.TextWidth(r.label) + 4);
  c.SelectFont(env.value);
  for (const Reading& r : list) {
    valueWidth = std::max(valueWidth, c.TextWidth(r.value) + 10);
    unitWidth = std::max(unitWidth, c.TextWidth(r.unit));
  }
  const int left = rows.left(), top = rows.top();
  const int need = labelWidth + valueWidth + unitWidth + 20;
  const int half = (env.area.right - left) / 2 - 15;
  const int width = std::max(rows.right() - left, std::min(need, half));
  rows.SetRight(left + width);
  labelWidth = std::max(0, std::min(labelWidth, width - 20 - valueWidth - unitWidth));
  rows.SetColumnWidths(labelWidth, valueWidth);
  RowCursor more(c, env, left + width + 30, top, left + 2 * width + 30, rows.gap(), labelWidth,
                 valueWidth);

  rows.Caption("Readings");
  RowCursor* at = &rows;
  for (const Reading& r : list) {
    if (at == &rows && rows.bottom() > bottom) {
      at = &more;
      more.Caption("Readings");
    }
    at->Values(r.label, r.raw, -1, -1, r.tenths ? RowFormat::kTenths : RowFormat::kWhole, r.unit);
  }
}

}  // namespace lark
