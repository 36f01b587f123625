/*
 * Keeps kLinkQueueCount ring buffers of link requests. Each ring has kLinkQueueSlots entries, its
 * own mutex, and a head, tail and count. put appends at the tail, or places a priority entry right
 * behind the head. peek copies the head out, markHead and touchHead restamp it, and dropHead
 * removes it. dropQueued removes a queued priority entry from the middle by closing the gap, and
 * clear empties every ring.
 */
#include "console/link/link_queue.h"

namespace lark {

namespace {
uint16_t Next(uint16_t i) { return static_cast<uint16_t>((i + 1) % kLinkQueueSlots); }
uint16_t Prev(uint16_t i) { return static_cast<uint16_t>((i + kLinkQueueSlots - 1) % kLinkQueueSlots); }
}  // namespace

bool LinkQueues::put(uint8_t priority, uint8_t counterpart, uint8_t queue, uint8_t kind, uint8_t command,
                     uint32_t timeoutMs, uint32_t requestId, CBytes data) {
  // A priority entry must have counterpart 0, and a counterpart or queue index at or past
  // kLinkQueueCount is refused.
  if ((priority != 0 && counterpart != 0) || counterpart >= kLinkQueueCount || queue >= kLinkQueueCount)
    return false;
  Ring& r = rings_[queue];
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.count >= kLinkQueueSlots) return false;
  uint16_t slot = r.tail;
  // The head stays in place because it may already be in progress. With 0 or 1 entries the tail is
  // already right behind the head, so nothing moves.
  if (priority != 0 && r.count > 1) {
    // Right behind the head: the others move back one slot, across the wrap.
    const uint16_t behindHead = Next(r.head);
    // Example: with head 3 and tail 6 (entries in 3 to 5), entry 5 moves to 6 and entry 4 moves to
    // 5. The new entry then takes slot 4, and the tail becomes 7.
    for (uint16_t i = r.tail; i != behindHead; i = Prev(i)) r.entries[i] = std::move(r.entries[Prev(i)]);
    slot = behindHead;
  }
  LinkQueueEntry& e = r.entries[slot];
  e = LinkQueueEntry{priority, counterpart, queue, kEntryQueued, clock_.tickMs(), timeoutMs, kind, command,
                     requestId, std::vector<uint8_t>(data.begin(), data.end())};
  r.tail = Next(r.tail);
  ++r.count;
  return true;
}

std::optional<LinkQueueEntry> LinkQueues::peek(uint8_t queue) const {
  if (queue >= kLinkQueueCount) return std::nullopt;
  const Ring& r = rings_[queue];
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.count == 0) return std::nullopt;
  return r.entries[r.head];
}

void LinkQueues::markHead(uint8_t queue, uint8_t state) {
  if (queue >= kLinkQueueCount) return;
  Ring& r = rings_[queue];
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.count == 0) return;
  r.entries[r.head].state = state;
  // Entering progress restamps the tick, so it then records when the head was taken up rather than
  // when it was queued.
  if (state == kEntryInProgress) r.entries[r.head].tick = clock_.tickMs();
}

void LinkQueues::touchHead(uint8_t queue, uint32_t timeoutMs) {
  if (queue >= kLinkQueueCount) return;
  Ring& r = rings_[queue];
  std::lock_guard<std::mutex> lock(r.mu);
  if (r.count == 0) return;
  r.entries[r.head].tick = clock_.tickMs();
  r.entries[r.head].timeoutMs = timeoutMs;
}

bool LinkQueues::dropHead(uint8_t queue) {
  if (queue >= kLinkQueueCount) return false;
  Ring& r = rings_[queue];
  std::lock_guard<std::mutex> lock(r.mu);
  // An empty ring counts as dropped, so only a bad queue index returns false.
  if (r.count == 0) return true;
  r.entries[r.head] = LinkQueueEntry{};
  r.head = Next(r.head);
  --r.count;
  return true;
}

bool LinkQueues::dropQueued(uint8_t queue, uint8_t command, uint32_t requestId) {
  if (queue >= kLinkQueueCount) return false;
  Ring& r = rings_[queue];
  std::lock_guard<std::mutex> lock(r.mu);
  uint16_t at = r.head;
  uint16_t left = r.count;
  for (; left > 0; at = Next(at), --left) {
    const LinkQueueEntry& e = r.entries[at];
    // Only a queued priority entry with the same command and request id matches, so an in-progress
    // head or an ordinary entry is never removed here.
    if (e.priority == 1 && e.state == kEntryQueued && e.command == command && e.requestId == requestId)
      break;
  }
  if (left == 0) return false;
  // Later entries shift forward one slot to close the gap, and the freed last slot is reset.
  for (uint16_t i = at, n = Next(at); n != r.tail; i = n, n = Next(n)) r.entries[i] = std::move(r.entries[n]);
  r.tail = Prev(r.tail);
  r.entries[r.tail] = LinkQueueEntry{};
  --r.count;
  return true;
}

void LinkQueues::clear() {
  for (Ring& r : rings_) {
    std::lock_guard<std::mutex> lock(r.mu);
    for (LinkQueueEntry& e : r.entries) e = LinkQueueEntry{};
    r.head = r.tail = r.count = 0;
  }
}

uint16_t LinkQueues::count(uint8_t queue) const {
  if (queue >= kLinkQueueCount) return 0;
  std::lock_guard<std::mutex> lock(rings_[queue].mu);
  return rings_[queue].count;
}

}  // namespace lark
