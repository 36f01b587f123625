#include "viewer/data/history_database.h"

#include <algorithm>

#include "common/sql_text.h"
#include "platform/paths.h"
#include "records/history_rows.h"
#include "viewer/data/viewer_args.h"

namespace lark {

namespace {

// The driver's message on one caption line.
std::string CaptionText(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  constexpr size_t kMax = 160;
  if (text.size() > kMax) text = text.substr(0, kMax) + "...";
  return text;
}

// The connection is gone (class 08) or the server ended it (57P: shut down,
// crashed, not accepting).
bool ConnectionLost(const std::string& state) {
  return state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0;
}

// One day's select, asking for no more than kDayRows rows (and one more, to
// know the day was cut) where the engine has a way to say so; elsewhere the
// fetch alone ends at the bound.
std::string DayQuery(SqlDialect dialect, const std::string& table, int year, int month, int day) {
  const std::string rows = std::to_string(HistoryDbSource::kDayRows + 1);
  const std::string where = SqlDayRangeClause({year, month, day}, {year, month, day});
  switch (dialect) {
    case SqlDialect::kSqlServer:
      return "select top " + rows + " * from " + table + " " + where + " order by occurdt ASC";
    case SqlDialect::kSqlite:
    case SqlDialect::kPostgreSql:
      return "select * from " + table + " " + where + " order by occurdt ASC limit " + rows;
    case SqlDialect::kOther:
      break;
  }
  return "select * from " + table + " " + where + " order by occurdt ASC";
}

}  // namespace

bool HistoryDbSource::Connect(const ViewerArgs& args, std::string* error) {
  if (!db_.connect(args.dataSource, args.account, args.password,
                   JoinPath(args.programFolder, "ups.db"), error))
    return false;
  db_.setQueryTimeout(kTimeoutSeconds);
  return true;
}

MonthData HistoryDbSource::ReadDays(const ViewerArgs& args, int year, int month, int firstDay,
                                    int lastDay) {
  MonthData m;
  m.deviceClass = args.deviceClass;
  m.layout = ViewerLayoutOf(args.deviceClass, args.commType, args.mibType);
  m.path = HistoryTableName(m.layout.family, args.nodeId);
  if (m.layout.valueCount == 0) {
    m.error = "no history for this kind of device";
    return m;
  }
  if (!db_.connected()) {
    m.error = "not logged in to the database";
    return m;
  }
  m.opened = true;
  const int count = std::min(m.layout.valueCount, kMaxHistoryValues);
  m.samples.reset(count);
  const int last = std::min(lastDay, DaysInMonth(year, month));
  int failedDays = 0;
  int cutDays = 0;
  bool full = false;
  PlotSample s;
  for (int day = std::max(firstDay, 1); day <= last && !full; ++day) {
    size_t rows = 0;
    bool cut = false;
    const bool ok =
        db_.queryRows(DayQuery(db_.dialect(), m.path, year, month, day), [&](std::string_view row) {
          cut = rows == kDayRows;
          if (cut) return false;
          ++rows;
          bool overflow = false;
          const LineFault fault = ParseHistoryDbRow(row, count, s, &overflow);
          full = !TakeParsedSample(m, fault, s, overflow);
          return !full;
        });
    if (cut) ++cutDays;
    if (ok || full) continue;
    if (ConnectionLost(db_.lastState())) {
      m.note = "the database connection is lost (" + CaptionText(db_.lastError()) + ")";
      break;
    }
    // A server that let one day time out would let every later day wait too
    // (HYT00 from the driver, 57014 when the server cancels the statement).
    if (db_.lastState().rfind("HYT", 0) == 0 || db_.lastState() == "57014") {
      m.note = "the database does not answer (" + CaptionText(db_.lastError()) + ")";
      break;
    }
    ++failedDays;
  }
  if (failedDays > 0 && m.note.empty())
    m.note =
        std::to_string(failedDays) + " days not read from " + m.path + " (" + db_.lastError() + ")";
  if (cutDays > 0 && m.note.empty())
    m.note = "only the first " + std::to_string(kDayRows) + " rows of " + std::to_string(cutDays) +
             (cutDays == 1 ? " day are shown" : " days are shown");
  SetMedianSpacing(m);
  m.samples.shrink();
  return m;
}

}  // namespace lark
