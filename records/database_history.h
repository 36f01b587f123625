// The history recorder's database: rows and day totals go through the
// database thread; the history thread waits for each answer (bounded), so a
// row is either stored or its sample goes to the month file, never both.
//
// Threads: called on the history thread (dropLink also on the loop); the
// rows themselves are written on the database thread.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "records/database_thread.h"
#include "records/history_database.h"

namespace lark {

class DatabaseHistory final : public HistoryDatabase {
 public:
  struct Hooks {
    // Devices in the tree: that many failed rows in a row drop the link.
    std::function<int()> deviceCount;
    // The rows began to fail (once a spell), with the driver's message.
    std::function<void(const std::string& reason)> insertsFailing;
    // A row went in again after a spell: how many were not stored in it.
    std::function<void(uint64_t notStored)> insertsBack;
    // The monthly backup, run on the database thread.
    std::function<void(DatabaseSession&)> exportLogs;
  };
  static constexpr auto kAnswerWait = std::chrono::seconds(20);
  // While rows keep failing the link is dropped (and made again) after
  // growing gaps: a full disk is not cured by reconnecting once a second.
  static constexpr uint32_t kFirstDropGapMs = 2000;
  static constexpr uint32_t kMaxDropGapMs = 60000;

  DatabaseHistory(DatabaseThread& thread, const Clock& clock, Hooks hooks)
      : thread_(thread), clock_(clock), hooks_(std::move(hooks)) {}

  bool connected() const override { return thread_.linkState() == kDbConnected; }
  void dropLink() override { thread_.setLinkState(kDbNotConnected); }
  // The database thread owns the connection; the history thread only waits
  // for its turn.
  bool takeToken(int) override { return connected(); }
  void releaseToken() override {}
  bool insertSample(const HistorySample& sample, bool lost) override;
  // One job and one transaction for the period; the history thread waits
  // once, not once per row.
  std::vector<bool> insertPeriod(
      std::shared_ptr<const std::vector<HistoryPeriodRow>> rows) override;
  void updateAccumulator(const HistorySample& sample, bool inverter, const WallTime& day) override;
  void exportLogs() override;

  // A new connection starts the count afresh.
  void resetFailures() { failures_.store(0); }
  // Rows are failing: a reconnect in the spell is not announced (any thread).
  bool failing() const { return failing_.load(std::memory_order_acquire); }
  // Rows and day-totals updates not stored since the last that were (any
  // thread; whole once the history thread has ended): what a stop tells.
  uint64_t rowsNotStored() const { return notStored_.load(std::memory_order_acquire); }
  uint64_t accumulatorsNotStored() const { return accNotStored_.load(std::memory_order_acquire); }

 private:
  // Counts a row that was not stored; past the device count the first time
  // one line and a dropped link, then a drop after each growing gap.
  void countFailure(const HistorySample& sample, const std::string& reason);
  void countStored();

  DatabaseThread& thread_;
  const Clock& clock_;
  Hooks hooks_;
  std::atomic<int> failures_{0};
  std::atomic<bool> failing_{false};       // written on the history thread
  int limit_ = 0;                          // history thread only
  std::atomic<uint64_t> notStored_{0};     // rows since the last stored one; history thread
  std::atomic<uint64_t> accNotStored_{0};  // updates since the last stored one; history thread
  uint32_t droppedAt_ = 0;                 // tick of the last drop in a spell; history thread only
  uint32_t dropGapMs_ = 0;                 // history thread only
};

}  // namespace lark
