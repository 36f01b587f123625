/*
 * Hands sample rows, period batches and day-total updates to the database thread as jobs, then
 * waits up to kAnswerWait for each answer. When the wait gives up, a shared flag is set so that a
 * job which has not yet begun stores nothing, and its rows count as not stored. A stored row
 * resets the failure count and ends a failing spell. Failed rows count toward a limit equal to the
 * device count, and passing it drops the link at gaps that grow from 2 s to 60 s.
 */
#include "records/database_history.h"

#include <algorithm>
#include <memory>

#include "records/history_rows.h"

namespace lark {

namespace {

// What a row job answers: which rows went in, and the driver's message
// when one did not.
template <class T>
struct Answer {
  T stored{};
  std::string error;
};

}  // namespace

bool DatabaseHistory::insertSample(const HistorySample& sample, bool lost) {
  // A row whose answer comes too late must not be stored after its line
  // went to the month file.
  auto late = std::make_shared<std::atomic<bool>>(false);
  const WallTime now = clock_.now();
  auto done = thread_.call([sample, lost, now, late](DatabaseSession& s) {
    Answer<bool> a;
    // The flag is checked before touching the database, so a job that begins after the wait ended
    // skips the row.
    if (late->load() || !s.connected()) return a;
    a.stored = HistoryRows(s.db).insert(sample, lost, now);
    if (!a.stored) a.error = s.db.lastError();
    return a;
  });
  Answer<bool> a;
  if (done.wait_for(kAnswerWait) == std::future_status::ready) {
    a = done.get();
  } else {
    late->store(true);
    a.error = "no answer within 20 s";
  }
  if (a.stored) {
    countStored();
    return true;
  }
  countFailure(sample, a.error);
  return false;
}

std::vector<bool> DatabaseHistory::insertPeriod(
    std::shared_ptr<const std::vector<HistoryPeriodRow>> rows) {
  // Rows whose answer comes too late are rolled back: their lines go to the
  // month files.
  auto late = std::make_shared<std::atomic<bool>>(false);
  const WallTime now = clock_.now();
  auto done = thread_.call([rows, now, late](DatabaseSession& s) {
    Answer<std::vector<bool>> a;
    a.stored.assign(rows->size(), false);
    if (late->load() || !s.connected()) return a;
    // The callback tells the row writer whether the history thread is still waiting.
    a.stored = HistoryRows(s.db).insertPeriod(*rows, now, [&late] { return !late->load(); });
    if (std::find(a.stored.begin(), a.stored.end(), false) != a.stored.end())
      a.error = s.db.lastError();
    return a;
  });
  Answer<std::vector<bool>> a;
  if (done.wait_for(kAnswerWait) == std::future_status::ready) {
    a = done.get();
  } else {
    late->store(true);
    a.error = "no answer within 20 s";
  }
  // A late answer may hold fewer entries than there are rows; each missing entry counts as one
  // failure.
  a.stored.resize(rows->size(), false);
  for (size_t i = 0; i < rows->size(); ++i) {
    if (a.stored[i]) {
      countStored();
    } else {
      countFailure((*rows)[i].sample, a.error);
    }
  }
  return a.stored;
}

void DatabaseHistory::countStored() {
  failures_.store(0);
  // The exchange makes sure only one stored row ends the spell and reports how many rows went
  // unstored during it.
  if (failing_.exchange(false, std::memory_order_acq_rel) && hooks_.insertsBack)
    hooks_.insertsBack(notStored_.load());
  notStored_.store(0);
}

void DatabaseHistory::countFailure(const HistorySample& sample, const std::string& reason) {
  // Samples with no family or no recording are not counted at all.
  if (sample.layout.family.empty() || !sample.layout.recorded) return;
  notStored_.fetch_add(1);
  // Rows a stop refused are told by the stop, not as a failing database.
  if (thread_.closing()) return;
  // The limit is read at the start of each count. For example, with 3 devices the fourth failure
  // in a row passes it.
  if (failures_.load() == 0) limit_ = hooks_.deviceCount ? hooks_.deviceCount() : 0;
  if (failures_.fetch_add(1) + 1 <= limit_) return;
  failures_.store(0);
  const uint32_t now = clock_.tickMs();
  // The first drop of a spell announces it. Later drops wait out the gap, which then doubles: 2,
  // 4, 8 s, up to 60 s.
  if (!failing_.load(std::memory_order_acquire)) {
    failing_.store(true, std::memory_order_release);
    dropGapMs_ = kFirstDropGapMs;
    if (hooks_.insertsFailing) hooks_.insertsFailing(reason);
  } else if (TickElapsed(now, droppedAt_) >= dropGapMs_) {
    dropGapMs_ = std::min(dropGapMs_ * 2, kMaxDropGapMs);
  } else {
    // Too soon after the last drop, the count restarts without dropping the link.
    return;
  }
  droppedAt_ = now;
  dropLink();
}

void DatabaseHistory::updateAccumulator(const HistorySample& sample, bool inverter,
                                        const WallTime& day) {
  auto done = thread_.call([sample, inverter, day](DatabaseSession& s) {
    return s.connected() && HistoryRows(s.db).updateAccumulator(sample, inverter, day);
  });
  // A late answer, a false answer or no link each count one update as not stored.
  if (done.wait_for(kAnswerWait) == std::future_status::ready && done.get()) {
    accNotStored_.store(0);
  } else {
    accNotStored_.fetch_add(1);
  }
}

void DatabaseHistory::exportLogs() {
  if (!hooks_.exportLogs) return;
  auto done = thread_.call([this](DatabaseSession& s) {
    hooks_.exportLogs(s);
    return true;
  });
  // Unlike the row jobs, this wait has no bound.
  done.wait();
}

}  // namespace lark
