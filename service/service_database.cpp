/*
 * Links the service to its database. Connects at start and retries on the one-second and
 * one-minute ticks. Routes event-log and operation-log rows and console requests to the database
 * thread, and builds the monthly export plan. Work runs on the database thread through
 * thread_.submit, and each result comes back to the loop thread through post. post drops a result
 * once alive_ is gone. The fields connecting_, loud_ and loudRetries_ decide when a connect is
 * started and whether its failure is logged.
 */
#include "service/service_database.h"

#include <future>

#include "common/sql_text.h"
#include "core/device_node.h"
#include "core/device_tree.h"
#include "core/event_log_sink.h"
#include "core/history_family.h"
#include "core/language_texts.h"
#include "core/language_texts_store.h"
#include "core/param_tables.h"
#include "core/settings.h"
#include "platform/paths.h"
#include "records/history_rows.h"

namespace lark {

namespace {

// The drop-history request tries table ids 1 through this number for each of three table families,
// so 3000 drop statements in all.
constexpr int kDroppedHistoryIds = 1000;

// A setting's text in a log line: control characters shown as '?'.
std::string PrintableName(std::string_view text) {
  // Keeps at most 64 bytes and turns every byte below 0x20 into '?', so a setting with line breaks
  // cannot split or spoof the log line.
  std::string out(text.substr(0, 64));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return out;
}

// The console's work on the database thread.
LinkDbAnswer Execute(DatabaseSession& s, const LinkDbRequest& q, const WallTime& now,
                     const std::vector<HistoryDevice>& devices, bool* overflow) {
  LinkDbAnswer a;
  OdbcResult r;
  // Copies the fetch outcome, its text and the overflow flag into the answer and the caller's
  // flag. Used by the three select requests.
  auto fetched = [&](bool ok) {
    a.ok = ok;
    a.text = std::move(r.text);
    *overflow = r.overflow;
  };
  switch (q.work) {
    case LinkDbWork::kSelectOpLog:
      fetched(s.tables.SelectOpLog(q.clause, r));
      break;
    case LinkDbWork::kSelectEvents:
      fetched(s.tables.SelectEvents(q.clause, r));
      break;
    case LinkDbWork::kSelectUsers:
      fetched(s.tables.SelectUsers(q.clause, r));
      break;
    case LinkDbWork::kCheckLogin:
      // The account's level comes back as a number, and a negative one means the login failed.
      a.level = s.tables.CheckLogin(q.account, q.password);
      a.ok = a.level >= 0;
      break;
    case LinkDbWork::kUpdatePassword:
      a.ok = s.tables.UpdatePassword(q.account, q.password);
      break;
    case LinkDbWork::kInsertUser:
      a.ok = s.tables.InsertUser({q.account, q.realName, q.password, q.level, q.remark}, now);
      break;
    case LinkDbWork::kUpdateUser:
      a.ok = s.tables.UpdateUser({q.account, q.realName, q.password, q.level, q.remark});
      break;
    case LinkDbWork::kDeleteUser:
      a.ok = s.tables.DeleteUser(q.account);
      break;
    case LinkDbWork::kCreateSchema:
      // When an account already guards the settings, a request marked onlyWithoutAccounts does
      // nothing and returns the answer as constructed.
      if (q.onlyWithoutAccounts && s.tables.HasAccounts()) break;
      // The schema counts as created only when none of the low seven bits of CreateDatabase's
      // result are set. The callback adds each device's history tables.
      a.ok = (s.tables.CreateDatabase(now,
                                      [&] {
                                        HistoryRows rows(s.db);
                                        bool all = true;
                                        for (const HistoryDevice& d : devices)
                                          all = rows.createTables(d) && all;
                                        return all;
                                      }) &
              0x7F) == 0;
      break;
    case LinkDbWork::kDropHistory:
      // Each drop's result is ignored, since most ids have no table, and the answer is always ok.
      for (int id = 1; id <= kDroppedHistoryIds; ++id) {
        for (const char* family : {"histsnmp_", "histregular_", "histmge_"})
          s.db.exec("drop table " + std::string(family) + std::to_string(id));
      }
      a.ok = true;
      break;
  }
  return a;
}

}  // namespace

ServiceDatabase::ServiceDatabase(EventLoop& loop, const Clock& clock,
                                 const ServiceSettings& settings, DeviceTree& tree,
                                 EventLogSink& log, std::string installDir, SystemEvent systemEvent)
    : loop_(loop),
      clock_(clock),
      settings_(settings),
      tree_(tree),
      log_(log),
      installDir_(std::move(installDir)),
      systemEvent_(std::move(systemEvent)),
      thread_([this](DatabaseNotice n) { onNotice(n); }),
      history_(thread_, clock_,
               DatabaseHistory::Hooks{
                   [this] {
                     // The device count is taken under the tree's read lock, which is held only
                     // for this count.
                     auto lock = tree_.readLock();
                     return CountDevices(tree_.root());
                   },
                   [this](const std::string& reason) {
                     // The history hooks run on the database thread. Their messages go to the loop
                     // through post, so systemEvent_ and log_ are used only there.
                     post([this, reason] {
                       systemEvent_(kLevelSerious, kMsgHistoryInsertFailed, false, reason);
                     });
                   },
                   [this](uint64_t notStored) {
                     post([this, notStored] {
                       log_.WriteEventLog(0, kLevelInformation, kSystemEventCode,
                                          "History rows are stored in the database again; " +
                                              std::to_string(notStored) +
                                              " rows were not stored there meanwhile");
                     });
                   },
                   [this](DatabaseSession& s) {
                     // The backup runs only when setBackup has supplied one.
                     if (backup_) backup_(s);
                   }}) {}

void ServiceDatabase::setBackup(std::function<void(DatabaseSession&)> backup) {
  backup_ = std::move(backup);
}

void ServiceDatabase::noteMonthChange() {
  // A month that starts while the database is enabled but not connected marks the backup as
  // pending. onConnected runs it once after the next successful connect.
  if (enabled() && linkState() != kDbConnected) backupPending_ = true;
}

ServiceDatabase::~ServiceDatabase() { stop(); }

void ServiceDatabase::start() { thread_.start(); }

void ServiceDatabase::beginStop() { thread_.beginStop(); }

void ServiceDatabase::tellNotStored() {
  const uint64_t rows = history_.rowsNotStored();
  const uint64_t updates = history_.accumulatorsNotStored();
  if (rows == 0 && updates == 0) return;
  log_.WriteEventLog(0, kLevelWarning, kSystemEventCode,
                     "Stopping: " + std::to_string(rows) + " history rows and " +
                         std::to_string(updates) +
                         " accumulator updates were not stored in the database");
}

void ServiceDatabase::stop() { thread_.stop(); }

void ServiceDatabase::post(std::function<void()> task) {
  // The task holds only a weak reference to alive_. Once this object and its alive_ are destroyed,
  // lock() fails and queued tasks are skipped instead of touching freed members.
  std::weak_ptr<int> alive = alive_;
  loop_.post([alive, task = std::move(task)] {
    if (alive.lock()) task();
  });
}

DatabaseSource ServiceDatabase::source() const {
  return {settings_.odbcSource, settings_.odbcAccount, settings_.odbcPassword,
          settings_.logTableName, JoinPath(installDir_, "ups.db")};
}

void ServiceDatabase::connectAtStart() {
  // The enable switch is read again here because the first onSecond tick has not run yet.
  enabled_.store(settings_.databaseEnabled != 0, std::memory_order_release);
  if (!enabled() || thread_.linkState() != kDbNotConnected || !tableNameUsable()) return;
  // This blocks the loop thread until the database thread answers. The callback may capture the
  // promise by reference because get() waits for it.
  std::promise<std::pair<bool, std::string>> answer;
  thread_.requestConnect(source(), [&answer](bool ok, const std::string& detail) {
    answer.set_value({ok, detail});
  });
  auto [ok, detail] = answer.get_future().get();
  // After a failed start, the next kLoudRetriesAtStart (10) minute retries are logged. A success
  // leaves none.
  loudRetries_ = ok ? 0 : kLoudRetriesAtStart;
  // At start a success is logged without its popup.
  if (ok) {
    thread_.submit([this](DatabaseSession& s) { noteAccounts(s); });
    systemEvent_(kLevelInformation, kMsgDatabaseConnected, false, {});
  } else {
    systemEvent_(kLevelSerious, kMsgDatabaseFailed, true, {});
  }
}

void ServiceDatabase::onMinute() {
  // Runs only for a failed link with no connect in flight. Setting the state to not connected lets
  // the next onSecond start a new attempt. Example: after a start failure, retries at minutes 1 to
  // 10 run with loud_ true, and later ones run with loud_ false.
  if (thread_.linkState() != kDbConnectFailed || connecting_) return;
  loud_ = loudRetries_ > 0;
  if (loudRetries_ > 0) --loudRetries_;
  thread_.setLinkState(kDbNotConnected);
}

void ServiceDatabase::onSecond() {
  enabled_.store(settings_.databaseEnabled != 0, std::memory_order_release);
  // connecting_ stops a second connect from being requested while one is still unanswered.
  if (enabled() && thread_.linkState() == kDbNotConnected && !connecting_) requestConnect();
}

bool ServiceDatabase::tableNameUsable() {
  // A good name clears the flag, so a later bad name is logged again.
  if (IsSqlTableName(settings_.logTableName)) {
    badNameLogged_ = false;
    return true;
  }
  if (!badNameLogged_) {
    log_.WriteEventLog(0, kLevelSerious, kSystemEventCode,
                       "Database not connected: the event table name \"" +
                           PrintableName(settings_.logTableName) + "\" is not a plain table name");
  }
  badNameLogged_ = true;
  return false;
}

void ServiceDatabase::requestConnect() {
  if (!tableNameUsable()) return;
  connecting_ = true;
  // The callback runs on the database thread, and post moves the result to the loop thread.
  thread_.requestConnect(source(), [this](bool ok, const std::string& detail) {
    post([this, ok, detail] { onConnected(ok, detail); });
  });
}

void ServiceDatabase::noteAccounts(DatabaseSession& s) {
  // Publishes to other threads through accountsGuarded(), which uses acquire ordering.
  accountsGuarded_.store(s.tables.HasAccounts(), std::memory_order_release);
}

void ServiceDatabase::onConnected(bool ok, const std::string&) {
  // Cleared first so the next onSecond or onMinute can act whether the attempt failed or
  // succeeded.
  connecting_ = false;
  if (ok) {
    thread_.submit([this](DatabaseSession& s) { noteAccounts(s); });
    // After a success, the next failure is logged again, but the minute retries that follow it are
    // not until loudRetries_ is raised.
    loud_ = true;
    loudRetries_ = 0;
    history_.resetFailures();
    // A reconnect while history rows keep failing is part of that spell,
    // told once when it began and once when rows go in again.
    if (!history_.failing()) systemEvent_(kLevelInformation, kMsgDatabaseConnected, true, {});
    if (backupPending_) {
      backupPending_ = false;
      thread_.submit([this](DatabaseSession& s) {
        if (backup_) backup_(s);
      });
    }
  } else if (loud_) {
    systemEvent_(kLevelSerious, kMsgDatabaseFailed, true, {});
  }
}

void ServiceDatabase::onNotice(DatabaseNotice notice) {
  switch (notice) {
    case DatabaseNotice::kLinkLost:
      // A lost link makes the next failure and two minutes of retries loud.
      post([this] {
        loud_ = true;
        loudRetries_ = kLoudRetriesAfterLoss;
      });
      break;
    case DatabaseNotice::kOutboxDropped:
      // Runs on the thread that logged the row, with no lock held.
      post([this] {
        log_.WriteEventLog(0, kLevelWarning, kSystemEventCode,
                           "Database away too long: the oldest waiting log rows were dropped");
      });
      break;
  }
}

void ServiceDatabase::eventRow(const WallTime& when, int32_t number, uint32_t level, int32_t code,
                               std::string_view text) {
  // Rows reported while the database is disabled are not queued.
  if (enabled()) thread_.queueEvent(when, number, level, code, text);
}

bool ServiceDatabase::opLogReady() const { return enabled(); }

void ServiceDatabase::opLogRow(uint32_t level, std::string_view text) {
  std::string account;
  {
    std::lock_guard<std::mutex> g(accountMu_);
    // The account is copied under the lock so the queue call runs without accountMu_ held.
    account = operatorAccount_;
  }
  thread_.queueOpLog(clock_.now(), account, level, text);
}

void ServiceDatabase::setOperatorAccount(const std::string& account) {
  std::lock_guard<std::mutex> g(accountMu_);
  operatorAccount_ = account;
}

void ServiceDatabase::askReconnect() { thread_.setLinkState(kDbNotConnected); }

void ServiceDatabase::disconnect() {
  thread_.requestDisconnect();
  // With the database still enabled, the next onSecond tick connects again.
  thread_.setLinkState(kDbNotConnected);
}

void ServiceDatabase::run(LinkDbRequest request, std::function<void(LinkDbAnswer)> done) {
  // The time is taken here, on the loop thread, so the request is stamped when asked rather than
  // when the database thread reaches it.
  const WallTime now = clock_.now();
  // The schema's history tables are those of the tree as it is now.
  std::vector<HistoryDevice> devices;
  if (request.work == LinkDbWork::kCreateSchema) {
    auto lock = tree_.readLock();
    // Collects only the non-group nodes, because groups have no history tables.
    for (const TreeMapRow& r : TreeMapRows(tree_.root())) {
      if (r.kind != kNodeGroup)
        devices.push_back({r.objid, static_cast<uint8_t>(r.kind), static_cast<int16_t>(r.commType),
                           static_cast<uint8_t>(r.mibType)});
    }
  }
  thread_.submit([this, request = std::move(request), done = std::move(done), now,
                  devices = std::move(devices)](DatabaseSession& s) {
    bool overflow = false;
    LinkDbAnswer answer = Execute(s, request, now, devices, &overflow);
    // These requests can change whether any account exists, so accountsGuarded is refreshed on the
    // database thread.
    if (request.work == LinkDbWork::kInsertUser || request.work == LinkDbWork::kDeleteUser ||
        request.work == LinkDbWork::kCreateSchema)
      noteAccounts(s);
    // The overflow warning is raised before the caller sees the answer.
    post([this, done, answer = std::move(answer), overflow] {
      if (overflow) systemEvent_(kLevelWarning, kMsgResultOverflow, false, {});
      done(answer);
    });
  });
}

void ServiceDatabase::refillTreeMap() {
  // Does nothing unless connected, because the map is rebuilt whole from the tree at call time.
  if (!enabled() || linkState() != kDbConnected) return;
  std::vector<TreeMapRow> rows;
  {
    auto lock = tree_.readLock();
    // Rows are copied under the lock, and the lock is released before the database work is queued.
    rows = TreeMapRows(tree_.root());
  }
  thread_.submit([rows = std::move(rows)](DatabaseSession& s) {
    // New rows are inserted only after the old map was cleared, so a failed clear leaves the old
    // map untouched.
    if (s.tables.ClearTreeMap()) s.tables.InsertTreeMap(rows);
  });
}

ExportPlan MakeExportPlan(const ServiceSettings& settings, const LanguageSnapshot* language,
                          DeviceTree& tree, const WallTime& now) {
  ExportPlan plan;
  // Every export follows the event log's month setting, as it always did.
  BackupMonth(now.year, now.month, settings.upsLogMonths, plan.year, plan.month);
  plan.logTable = settings.logTableName;
  plan.upsLogDir = settings.upsLogBackupDir;
  plan.opLogDir = settings.opLogBackupDir;
  plan.historyDir = settings.historyBackupDir;
  plan.upsLogDelete = settings.upsLogDelete != 0;
  plan.opLogDelete = settings.opLogDelete != 0;
  plan.historyDelete = settings.historyDelete != 0;
  // Without a language snapshot, the English level names are used.
  const LevelNames names = language ? language->texts.levelNames : EnglishLevelNames();
  for (size_t i = 0; i < plan.levelNames.size(); ++i) plan.levelNames[i] = names[i];
  struct FamilyTitles {
    std::string_view family;
    ParamFamily params;
  };
  // Maps each history family name to the parameter table that supplies its column titles. "gprs"
  // shares the Regular table.
  static constexpr FamilyTitles kTitles[] = {
      {"snmp", ParamFamily::Snmpv4},
      {"regular", ParamFamily::Regular},
      {"gprs", ParamFamily::Regular},
      {"mge", ParamFamily::Mge},
      {"pw", ParamFamily::Pw},
      {"inverter", ParamFamily::Inverter},
      {"sensor", ParamFamily::Sensor},
      {"meter", ParamFamily::Meter},
      {"metergrp", ParamFamily::Metergrp},
  };
  std::function<void(const DeviceNode&)> walk = [&](const DeviceNode& node) {
    if (node.isGroup()) {
      for (const auto& child : node.children()) walk(*child);
      return;
    }
    const HistoryLayout layout = HistoryLayoutOf(node.nodeKind(), node.commType(), node.mibType());
    // Nodes whose layout has no family have no history and are left out of the plan.
    if (layout.family.empty()) return;
    ExportPlan::Device d{node.id(), node.title(), std::string(layout.family), {}};
    // A family absent from kTitles keeps an empty title list. A matched one gets one title per
    // history column, each empty when no language is given.
    for (const FamilyTitles& t : kTitles) {
      if (t.family != layout.family) continue;
      const int columns = HistoryColumnCount(layout.family);
      for (int c = 0; c < columns; ++c) {
        d.titles.emplace_back(language ? language->params.table(t.params).title(c)
                                       : std::string_view());
      }
    }
    plan.devices.push_back(std::move(d));
  };
  // The walk recurses through the tree, so the read lock is held for the whole of it.
  auto lock = tree.readLock();
  walk(tree.root());
  return plan;
}

}  // namespace lark
