// What a healthy maker UPS answers to the maker's UPS MIB: a 3000 VA
// single-phase unit on mains, in the units its live data keeps. The SNMP
// simulator (tools/snmp_sim) serves these values; tests check them.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace lark {

// The INTEGER of maker group `group`, item `item` (groups 1..10); 0 where the
// unit has nothing to report and for every alarm word.
int32_t MakerSampleValue(int group, int item);

// The text objects: group 7 item 10 the date the battery was last replaced,
// item 11 the date it is due, both YYYYMMDD as the unit keeps them; "" for
// other objects.
std::string_view MakerSampleText(int group, int item);

// The unit on battery: its alarm word (group 9 item 2) set, the load carried
// from the battery (output source 1), the battery discharging (3), the input
// gone, the battery current and time left following the `seconds` spent on
// battery so far. The objects that differ from the healthy unit's:
struct MakerItem {
  int group, item;
};
std::span<const MakerItem> MakerOnBatteryItems();
int32_t MakerOnBatteryValue(int group, int item, int32_t seconds);

}  // namespace lark
