#include "linkserver/login_throttle.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <type_traits>

#include "platform/clock.h"

namespace lark {

namespace {

// Databases may match accounts without case or trailing blanks: the count
// is kept for what they would take as one account.
std::string AccountKey(const std::string& account) {
  std::string key = account;
  while (!key.empty() && key.back() == ' ') key.pop_back();
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

uint32_t LoginThrottle::DelayOf(const Count& c, uint32_t now) {
  if (c.failures < kFreeFailures || TickElapsed(now, c.lastTick) >= kForgetMs) return 0;
  const int doublings = std::min(c.failures - kFreeFailures, 6);
  return std::min(kFirstDelayMs << doublings, kMaxDelayMs);
}

// Counts not added to for an hour go; a table still full then loses the
// count idle longest, so the tables stay bounded whatever names come.
template <class Map>
void LoginThrottle::Forget(Map& map, uint32_t now) {
  if (map.size() < kMaxEntries) return;
  auto countOf = [](const auto& entry) -> const Count& {
    if constexpr (std::is_same_v<Map, std::map<uint32_t, AddressCount>>)
      return entry.second.count;
    else
      return entry.second;
  };
  for (auto it = map.begin(); it != map.end();)
    it = TickElapsed(now, countOf(*it).lastTick) >= kForgetMs ? map.erase(it) : std::next(it);
  if (map.size() < kMaxEntries) return;
  auto oldest = std::max_element(map.begin(), map.end(), [&](const auto& a, const auto& b) {
    return TickElapsed(now, countOf(a).lastTick) < TickElapsed(now, countOf(b).lastTick);
  });
  map.erase(oldest);
}

uint32_t LoginThrottle::delayMs(uint32_t address, const std::string& account, uint32_t now) {
  uint32_t delay = 0;
  if (auto a = addresses_.find(address); a != addresses_.end())
    delay = DelayOf(a->second.count, now);
  if (auto u = accounts_.find(AccountKey(account)); u != accounts_.end())
    delay = std::max(delay, DelayOf(u->second, now));
  return delay;
}

LoginThrottle::Failure LoginThrottle::failed(uint32_t address, const std::string& account,
                                             uint32_t now) {
  auto bump = [now](Count& c) {
    if (TickElapsed(now, c.lastTick) >= kForgetMs) c.failures = 0;
    if (c.failures < 1000000) ++c.failures;
    c.lastTick = now;
  };
  if (!addresses_.count(address)) Forget(addresses_, now);
  AddressCount& a = addresses_[address];
  bump(a.count);
  const std::string key = AccountKey(account);
  if (!accounts_.count(key)) Forget(accounts_, now);
  bump(accounts_[key]);
  if (!a.linesStarted) {
    a.lines.start(now);
    a.linesStarted = true;
  }
  a.lines.roll(now);
  return {a.count.failures, a.lines.allow(false)};
}

void LoginThrottle::succeeded(uint32_t address, const std::string& account) {
  // The line limit stays with the address, so a success between failures
  // does not open it again within the minute.
  if (auto a = addresses_.find(address); a != addresses_.end()) a->second.count = Count{};
  accounts_.erase(AccountKey(account));
}

}  // namespace lark
