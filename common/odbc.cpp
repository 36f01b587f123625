/*
 * Wraps ODBC for one connection with one reused statement handle. connect opens a DSN, or the
 * SQLite driver with a file when no source is given, and notes the dialect. exec runs a statement;
 * query collects the rows as tab-separated text up to OdbcResult::kTextLimit, while queryRows
 * hands each row to a callback. Both read rows through fetchEach, which describes the columns,
 * lays out a buffer for 20 rows with LayOutRow and binds it row-wise. Transactions work by
 * switching autocommit off in begin and back on in commit or rollback, and the refuse_ flag makes
 * calls fail before they reach the driver.
 */
#include "common/odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lark {

namespace {

// Rows per SQLFetch call; the bound buffer holds this many rows of rowSize bytes each.
constexpr size_t kRowsPerFetch = 20;
constexpr uint64_t kMaxCharColumn = 8192;  // bytes bound for one character value
// Set on the statement handle at connect, and changeable later through setQueryTimeout.
constexpr SQLULEN kQueryTimeoutSeconds = 30;
constexpr SQLULEN kLoginTimeoutSeconds = 5;
constexpr SQLLEN kMaxComputeSets = 16;  // bound on the SQL Server compute-row count

// Rounds up to a multiple of 8 so each SQLLEN indicator is aligned, e.g. 13 becomes 16 and 16
// stays 16.
size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }
// A success that carries diagnostics still counts as success.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

}  // namespace

// The checks run in order and the first match wins, so "Microsoft SQL Server" gives kSqlServer and
// an unknown name gives kOther.
SqlDialect DialectFromDbmsName(std::string_view name) {
  if (name.find("SQL Server") != std::string_view::npos) return SqlDialect::kSqlServer;
  if (name.find("PostgreSQL") != std::string_view::npos) return SqlDialect::kPostgreSql;
  if (name.find("SQLite") != std::string_view::npos) return SqlDialect::kSqlite;
  return SqlDialect::kOther;
}

// Only PostgreSQL gets timestamp; every other dialect, kOther included, gets datetime.
const char* DateTimeType(SqlDialect d) {
  return d == SqlDialect::kPostgreSql ? "timestamp" : "datetime";
}

// Integer types bind as 32-bit signed and floating types as double; the rest go to a character
// buffer of the size plus 1 for the NUL, clamped so that size 0 gives 2 bytes and 100000 gives
// 8193.
FetchColumn ColumnForSqlType(int16_t sqlType, uint64_t columnSize) {
  FetchColumn c;
  switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
      c.cType = SQL_C_SLONG;
      c.bufferLength = sizeof(SQLINTEGER);
      break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      c.cType = SQL_C_DOUBLE;
      c.bufferLength = sizeof(double);
      break;
    default:
      // Characters, numerics, dates and whatever else arrive in the
      // driver's character form.
      c.cType = SQL_C_CHAR;
      c.bufferLength = static_cast<size_t>(std::clamp<uint64_t>(columnSize, 1, kMaxCharColumn)) + 1;
      break;
  }
  return c;
}

// Assigns each column's value and indicator offsets inside one row. For a 4-byte SLONG and then an
// 11-byte char column, the first gets value 0 and indicator Align8(4)=8, with size 16; the second
// gets value 16 and indicator Align8(27)=32, with size 40. The returned 40 becomes the row stride
// for row-wise binding.
size_t LayOutRow(std::span<FetchColumn> columns) {
  size_t size = 0;
  for (FetchColumn& c : columns) {
    c.valueOffset = size;
    c.indicatorOffset = Align8(size + c.bufferLength);
    size = c.indicatorOffset + sizeof(SQLLEN);
  }
  return Align8(size);
}

// Writes each column followed by a tab and turns the last tab into a newline; a null or a value
// outside the row gives an empty field. Past limit it truncates text back to its length at entry
// and returns false.
bool AppendRowText(std::span<const FetchColumn> columns, CBytes row, std::string& text,
                   size_t limit) {
  const size_t start = text.size();
  // Written as a subtraction so that off + len cannot overflow.
  auto inside = [&](size_t off, size_t len) {
    return off <= row.size() && len <= row.size() - off;
  };
  for (const FetchColumn& c : columns) {
    // Starts as null, so an indicator lying outside the row reads as a null value.
    SQLLEN indicator = SQL_NULL_DATA;
    if (inside(c.indicatorOffset, sizeof indicator))
      std::memcpy(&indicator, row.data() + c.indicatorOffset, sizeof indicator);
    const bool valueInside = inside(c.valueOffset, c.bufferLength);
    if (indicator != SQL_NULL_DATA && valueInside) {
      const uint8_t* v = row.data() + c.valueOffset;
      char num[64];
      if (c.cType == SQL_C_SLONG && c.bufferLength >= sizeof(SQLINTEGER)) {
        SQLINTEGER n;
        std::memcpy(&n, v, sizeof n);
        snprintf(num, sizeof num, "%d", static_cast<int>(n));
        text += num;
      } else if (c.cType == SQL_C_DOUBLE && c.bufferLength >= sizeof(double)) {
        double d;
        std::memcpy(&d, v, sizeof d);
        // %f always prints six decimals, e.g. 2.5 becomes "2.500000".
        snprintf(num, sizeof num, "%f", d);
        text += num;
      } else if (c.cType == SQL_C_CHAR && c.bufferLength > 0) {
        size_t len = c.bufferLength - 1;  // the driver ends a cut value with its NUL
        // A known byte length shorter than the buffer wins. With bufferLength 9 and indicator 3,
        // len is 3; a negative indicator or one of 8 or more keeps len at 8.
        if (indicator >= 0 && static_cast<uint64_t>(indicator) < len)
          len = static_cast<size_t>(indicator);
        const void* nul = std::memchr(v, 0, len);
        if (nul) len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - v);
        for (size_t i = 0; i < len; ++i) {
          char ch = static_cast<char>(v[i]);
          // Tabs and line ends become spaces so a value cannot split a field or a row.
          text += (ch == '\t' || ch == '\r' || ch == '\n') ? ' ' : ch;
        }
      }
    }
    text += '\t';
    // Stops early once over the limit; the check below then drops the partial row.
    if (text.size() > limit) break;
  }
  // With no columns the row is just "\n".
  if (!columns.empty())
    text.back() = '\n';
  else
    text += '\n';
  if (text.size() > limit) {
    text.resize(start);
    return false;
  }
  return true;
}

OdbcConnection::~OdbcConnection() { disconnect(); }

// Frees the statement, connection and environment handles in that order, skipping any that is
// null, so it also works when nothing is open. It returns true only if every step succeeded, and
// it resets the dialect.
bool OdbcConnection::disconnect() {
  bool clean = true;
  auto check = [&](SQLRETURN rc, int16_t type, void* handle, const char* call) {
    if (Ok(rc)) return true;
    // Only the first failure's diagnostics are kept, and later ones do not overwrite them.
    if (clean) keepError(type, handle, call);
    clean = false;
    return false;
  };
  if (stmt_)
    check(SQLFreeHandle(SQL_HANDLE_STMT, stmt_), SQL_HANDLE_STMT, stmt_, "SQLFreeHandle(STMT)");
  stmt_ = nullptr;
  if (dbc_) {
    // A transaction left open (a commit refused by a full disk) makes the
    // driver refuse to disconnect, and a connection not disconnected cannot
    // be freed: its file or socket would stay open for good.
    if (connected_) {
      // The result of this rollback is not checked; only SQLDisconnect decides whether
      // dropTransaction is needed.
      SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      if (!Ok(SQLDisconnect(dbc_))) {
        dropTransaction();
        check(SQLDisconnect(dbc_), SQL_HANDLE_DBC, dbc_, "SQLDisconnect");
      }
    }
    check(SQLFreeHandle(SQL_HANDLE_DBC, dbc_), SQL_HANDLE_DBC, dbc_, "SQLFreeHandle(DBC)");
  }
  dbc_ = nullptr;
  connected_ = false;
  if (env_) check(SQLFreeHandle(SQL_HANDLE_ENV, env_), SQL_HANDLE_ENV, env_, "SQLFreeHandle(ENV)");
  env_ = nullptr;
  dialect_ = SqlDialect::kOther;
  return clean;
}

// Records the call name and, when the handle has a first diagnostic record, its SQLSTATE and
// message. With a null handle only the call name remains, and lastState_ is empty.
void OdbcConnection::keepError(int16_t handleType, void* handle, const char* call) {
  lastError_ = call;
  lastState_.clear();
  SQLCHAR state[6] = {};
  SQLCHAR message[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (handle &&
      Ok(SQLGetDiagRec(handleType, handle, 1, state, &native, message, sizeof message, &len))) {
    lastError_ += ": ";
    lastState_ = reinterpret_cast<const char*>(state);
    lastError_ += lastState_;
    lastError_ += ' ';
    lastError_ += reinterpret_cast<const char*>(message);
  }
}

// Any earlier connection is closed first. On every failure path the message is copied to *error
// when given, and the object is left fully disconnected.
bool OdbcConnection::connect(std::string_view source, std::string_view user,
                             std::string_view password, const std::string& defaultDatabase,
                             std::string* error) {
  disconnect();
  auto fail = [&](int16_t type, void* h, const char* call) {
    keepError(type, h, call);
    if (error) *error = lastError_;
    // disconnect may record an error of its own, so the connect failure is saved and restored
    // afterwards.
    const std::string kept = lastError_, keptState = lastState_;
    disconnect();
    lastError_ = kept;
    lastState_ = keptState;
    return false;
  };
  if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    env_ = nullptr;
    return fail(0, nullptr, "SQLAllocHandle(ENV)");
  }
  // ODBC requires the version attribute on the environment before a connection handle can be
  // allocated from it.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    dbc_ = nullptr;
    return fail(SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)");
  }
  SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
  SQLRETURN rc;
  if (source.empty()) {
    // The connection-string syntax has no quoting the SQLite driver reads.
    if (defaultDatabase.find_first_of(";{}") != std::string::npos) {
      lastError_ = "database path holds ';', '{' or '}': " + defaultDatabase;
      if (error) *error = lastError_;
      disconnect();
      return false;
    }
    std::string in = "Driver=SQLite3;Database=" + defaultDatabase + ";Timeout=5000";
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                          static_cast<SQLSMALLINT>(in.size()), out, sizeof out, &outLen,
                          SQL_DRIVER_NOPROMPT);
  } else {
    // Copies give NUL-terminated, writable buffers for SQL_NTS; a string_view need not end in a
    // NUL.
    std::string dsn(source), u(user), p(password);
    rc = SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS,
                    reinterpret_cast<SQLCHAR*>(u.data()), SQL_NTS,
                    reinterpret_cast<SQLCHAR*>(p.data()), SQL_NTS);
  }
  if (!Ok(rc)) {
    keepError(SQL_HANDLE_DBC, dbc_, source.empty() ? "SQLDriverConnect" : "SQLConnect");
    if (error) *error = lastError_;
    const std::string kept = lastError_, keptState = lastState_;
    disconnect();  // never connected: no SQLDisconnect
    lastError_ = kept;
    lastState_ = keptState;
    return false;
  }
  // Set before the statement is allocated, so a failure there makes disconnect call SQLDisconnect.
  connected_ = true;
  void* stmt = nullptr;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt)))
    return fail(SQL_HANDLE_DBC, dbc_, "SQLAllocHandle(STMT)");
  stmt_ = stmt;
  SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(kQueryTimeoutSeconds),
                 0);
  SQLCHAR name[128] = {};
  SQLSMALLINT nameLen = 0;
  // If SQLGetInfo fails, the dialect stays kOther, as set by disconnect.
  if (Ok(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &nameLen)))
    dialect_ = DialectFromDbmsName(reinterpret_cast<const char*>(name));
  // Switches SQL Server to the ups database; connect returns true whatever this returns.
  if (dialect_ == SqlDialect::kSqlServer) exec("use ups");
  return true;
}

// Once refuse_ is set, every gated call fails with SQLSTATE HY008 and a stopping message, without
// touching the driver.
bool OdbcConnection::refused() {
  if (!refuse_.load(std::memory_order_acquire)) return false;
  lastError_ = "statement not run: stopping";
  lastState_ = "HY008";
  return true;
}

// Closes any cursor left open from the previous statement so that stmt_ can be reused.
bool OdbcConnection::exec(std::string_view sql) {
  if (!stmt_) {
    lastError_ = "not connected";
    return false;
  }
  if (refused()) return false;
  SQLFreeStmt(stmt_, SQL_CLOSE);
  std::string text(sql);
  SQLRETURN rc = SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(text.data()),
                               static_cast<SQLINTEGER>(text.size()));
  if (Ok(rc)) return true;
  // A statement that changes no row is not a failure of the statement.
  if (rc == SQL_NO_DATA) return true;
  keepError(SQL_HANDLE_STMT, stmt_, "SQLExecDirect");
  return false;
}

// With autocommit off, the statements that follow form one transaction until commit or rollback.
bool OdbcConnection::begin() {
  if (!dbc_) {
    lastError_ = "not connected";
    return false;
  }
  if (refused()) return false;
  SQLRETURN rc = SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                   reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  if (Ok(rc)) return true;
  keepError(SQL_HANDLE_DBC, dbc_, "SQLSetConnectAttr(AUTOCOMMIT)");
  return false;
}

// Closes the cursor first, and always turns autocommit back on, whether or not the end succeeded.
bool OdbcConnection::endTransaction(int16_t completion) {
  if (!dbc_) return false;
  SQLFreeStmt(stmt_, SQL_CLOSE);
  const bool ok = Ok(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion));
  if (!ok) {
    keepError(SQL_HANDLE_DBC, dbc_, "SQLEndTran");
    // A refused commit (a full disk) leaves the transaction open: it is
    // rolled back while autocommit is still off, since switching it on
    // would only try the commit again.
    if (completion == SQL_COMMIT) dropTransaction();
  }
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  return ok;
}

void OdbcConnection::dropTransaction() {
  // A driver ends its transaction only while autocommit is off; and when
  // the engine has already rolled back by itself (SQLite on a full disk),
  // the driver's ROLLBACK fails and it would keep the transaction as open
  // for good: one begun here gives its ROLLBACK something to end.
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  if (Ok(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK))) return;
  // The fallback uses a separate statement handle so stmt_ keeps its state; the results of these
  // calls are not checked.
  SQLHANDLE stmt = nullptr;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) return;
  char begin[] = "begin";
  SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(begin), SQL_NTS);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
}

// When refused, it still rolls back, so no transaction stays open, and it reports failure.
bool OdbcConnection::commit() {
  if (refused()) {
    rollback();
    return false;
  }
  return endTransaction(SQL_COMMIT);
}

void OdbcConnection::rollback() { endTransaction(SQL_ROLLBACK); }

// out is cleared first, so a failed exec leaves an empty result.
bool OdbcConnection::query(std::string_view sql, OdbcResult& out) {
  out = OdbcResult{};
  if (!exec(sql)) return false;
  return fetch(out);
}

// Reads the first result set; only on SQL Server, and only without an overflow, does it go on to
// the compute sets.
bool OdbcConnection::fetch(OdbcResult& out) {
  if (!fetchSet(out)) return false;
  if (dialect_ != SqlDialect::kSqlServer || out.overflow) return true;
  // SQL Server sends compute rows as further result sets; each replaces the
  // text as the layer always did.
  SQLLEN computes = 0;
  SQLColAttribute(stmt_, 1, 1205, nullptr, 0, nullptr, &computes);
  // Keeps a negative or huge count reported by the driver within 0 to 16 passes.
  computes = std::clamp<SQLLEN>(computes, 0, kMaxComputeSets);
  for (SQLLEN i = 0; i < computes; ++i) {
    if (SQLMoreResults(stmt_) != SQL_SUCCESS) break;
    OdbcResult next;
    if (!fetchSet(next)) return false;
    out = std::move(next);
    if (out.overflow) break;
  }
  return true;
}

// On overflow the sink stops fetching; out keeps the rows that fit, with overflow set, and the
// call still returns true. Only a driver error clears out.
bool OdbcConnection::fetchSet(OdbcResult& out) {
  out = OdbcResult{};
  const bool ok = fetchEach([&out](std::span<const FetchColumn> columns, CBytes row) {
    if (!AppendRowText(columns, row, out.text, OdbcResult::kTextLimit)) {
      out.overflow = true;
      return false;
    }
    ++out.rows;
    return true;
  });
  if (!ok) out = OdbcResult{};
  return ok;
}

void OdbcConnection::setQueryTimeout(unsigned seconds) {
  if (stmt_)
    SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{seconds}),
                   0);
}

// There is no text limit, so each row arrives whole as tab-separated fields without the line end.
// When each returns false, fetching stops and the call still returns true.
bool OdbcConnection::queryRows(std::string_view sql,
                               const std::function<bool(std::string_view row)>& each) {
  if (!exec(sql)) return false;
  std::string line;
  return fetchEach([&](std::span<const FetchColumn> columns, CBytes row) {
    line.clear();
    AppendRowText(columns, row, line, std::string::npos);
    if (!line.empty()) line.pop_back();  // the line end
    return each(line);
  });
}

// Calls sink for every fetched row until it returns false or the rows run out. It returns false
// only when describing, binding or fetching fails.
bool OdbcConnection::fetchEach(const RowSink& sink) {
  SQLSMALLINT count = 0;
  // A statement with no result columns counts as a failure here.
  if (!Ok(SQLNumResultCols(stmt_, &count)) || count <= 0) {
    keepError(SQL_HANDLE_STMT, stmt_, "SQLNumResultCols");
    return false;
  }
  std::vector<FetchColumn> columns(static_cast<size_t>(count));
  for (SQLUSMALLINT i = 0; i < static_cast<SQLUSMALLINT>(count); ++i) {
    SQLCHAR name[65];
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!Ok(SQLDescribeCol(stmt_, i + 1, name, sizeof name, &nameLen, &type, &size, &digits,
                           &nullable))) {
      keepError(SQL_HANDLE_STMT, stmt_, "SQLDescribeCol");
      return false;
    }
    // For character and numeric types the column size is already a character count; other types
    // use the driver's display size when it gives a positive one.
    uint64_t chars = size;
    const bool charType =
        type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_NUMERIC || type == SQL_DECIMAL;
    if (!charType) {
      SQLLEN display = 0;
      if (Ok(SQLColAttribute(stmt_, i + 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display)) &&
          display > 0)
        chars = static_cast<uint64_t>(display);
    }
    columns[i] = ColumnForSqlType(type, chars);
  }
  const size_t rowSize = LayOutRow(columns);
  std::vector<uint8_t> rows(rowSize * kRowsPerFetch);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(rowSize), 0);
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowsPerFetch), 0);
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  bool ok = true;
  bool more = true;
  for (SQLUSMALLINT i = 0; i < static_cast<SQLUSMALLINT>(count) && ok; ++i) {
    const FetchColumn& c = columns[i];
    ok = Ok(SQLBindCol(stmt_, i + 1, c.cType, rows.data() + c.valueOffset,
                       static_cast<SQLLEN>(c.bufferLength),
                       reinterpret_cast<SQLLEN*>(rows.data() + c.indicatorOffset)));
  }
  if (!ok) keepError(SQL_HANDLE_STMT, stmt_, "SQLBindCol");
  while (ok && more) {
    SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) break;
    if (!Ok(rc)) {
      keepError(SQL_HANDLE_STMT, stmt_, "SQLFetch");
      ok = false;
      break;
    }
    // Bounds the driver's reported count to the rows the buffer actually holds.
    const size_t n = std::min<size_t>(fetched, kRowsPerFetch);
    for (size_t r = 0; r < n && more; ++r)
      more = sink(columns, CBytes(rows.data() + r * rowSize, rowSize));
  }
  // The buffers go with this call: nothing may stay bound to them.
  SQLFreeStmt(stmt_, SQL_UNBIND);
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
  // Restores single-row, column-wise binding on the statement handle after the row-array settings
  // used here.
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN),
                 0);
  return ok;
}

}  // namespace lark
