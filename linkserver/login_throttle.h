// Wrong console logins (12/7) slowed and told. After kFreeFailures wrong
// passwords in a row from one address, or for one account, every further
// answer to that address or account is held back by a delay that doubles
// from 1 s up to 60 s; a right password resets both. The failures go to the
// event log at most once a minute per address, with the account and the count.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "core/minute_line_limit.h"

namespace lark {

class LoginThrottle {
 public:
  static constexpr int kFreeFailures = 5;
  static constexpr uint32_t kFirstDelayMs = 1000;
  static constexpr uint32_t kMaxDelayMs = 60000;
  // Entries kept per table; a stranger naming new accounts cannot grow them further.
  static constexpr size_t kMaxEntries = 4096;
  // A count not added to for this long starts afresh.
  static constexpr uint32_t kForgetMs = 60 * 60 * 1000;

  // The delay the answer to a login from `address` for `account` is held by.
  uint32_t delayMs(uint32_t address, const std::string& account, uint32_t now);

  struct Failure {
    int count = 0;       // wrong logins in a row from the address
    bool logIt = false;  // the address's line of this minute may be written
  };
  Failure failed(uint32_t address, const std::string& account, uint32_t now);
  void succeeded(uint32_t address, const std::string& account);

 private:
  struct Count {
    int failures = 0;       // in a row
    uint32_t lastTick = 0;  // of the last failure
  };
  struct AddressCount {
    Count count;
    MinuteLineLimit lines{1};
    bool linesStarted = false;
  };
  template <class Map>
  static void Forget(Map& map, uint32_t now);
  static uint32_t DelayOf(const Count& c, uint32_t now);

  std::map<uint32_t, AddressCount> addresses_;  // loop thread only
  std::map<std::string, Count> accounts_;       // loop thread only
};

}  // namespace lark
