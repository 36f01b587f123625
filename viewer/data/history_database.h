// The viewer's database source: the device's history table read day by day
// ("order by occurdt ASC"), each row parsed as it is fetched and packed, up
// to kMaxMonthSamples a view (the caption says when it stopped there; the
// fetch ends at once). Each day's select asks for kDayRows rows at most, the
// viewer's one sample a second, so a driver that buffers a whole result
// (the SQLite driver does) never holds more of a day than the graph keeps. Login and each statement
// are limited to 5 seconds; a lost connection (SQLSTATE 08..., or 57P... when the server shut down)
// ends the read at once and is told.
#pragma once
#include <cstddef>
#include <string>

#include "common/odbc.h"
#include "viewer/data/history_month.h"

namespace lark {

struct ViewerArgs;

class HistoryDbSource {
 public:
  static constexpr unsigned kTimeoutSeconds = 5;
  static constexpr size_t kDayRows = 86400;  // one sample a second

  // An empty data source is the service's own SQLite file, ups.db in the
  // program folder.
  bool Connect(const ViewerArgs& args, std::string* error);
  // Days `firstDay` to `lastDay` of the month, cut to its real days.
  MonthData ReadDays(const ViewerArgs& args, int year, int month, int firstDay, int lastDay);
  OdbcConnection& connection() { return db_; }

 private:
  OdbcConnection db_;
};

}  // namespace lark
