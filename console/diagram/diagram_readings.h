// The Diagram tab of a device that is no UPS (an inverter, a sensor, a meter
// or a meter sum, served locally or by SNMP): no UPS mimic, and its readings
// listed in the Parameters column, one row per value the device reports,
// titled and in the units of the family's parameter titles.
#pragma once
#include <string>

#include "console/diagram/diagram_rows.h"
#include "core/param_tables.h"

namespace lark {

class DeviceNode;

// An inverter, sensor, meter or meter sum: a local device of those CommTypes
// or an SNMP device of the inverter and sensor MIB.
bool IsUpsLessDevice(const DeviceNode& node);

// Whether the value of `slot` is kept in tenths (shown with one decimal): a
// value the history records as it stands; the ones it scales by ten, the
// meters' energy words and values it does not record are whole.
bool ReadingInTenths(const DeviceNode& node, int slot);

// The title of value `slot` from the family's parameter titles (and its unit
// in `unit`); "Parameter n" (counted from 1, as the titles' file counts) when
// the titles give none.
std::string ReadingTitle(const ParamTables* params, ParamFamily family, int slot,
                         std::string* unit);

// A "Readings" caption and a row for each reported (non-negative) value of
// the device's block: its title and unit, the value in tenths where it is
// kept so; the label and value columns as wide as their widest entry, the
// boxes widened for them. Rows that would pass `bottom` go on in a second
// column beside the first.
void DrawReadingRows(RowCursor& rows, const DeviceNode& node, const DiagramEnv& env, int bottom);

}  // namespace lark
