/*
 * Downloads Event.log piece by piece. Start fixes the service-side name, resets the offset, clamps
 * the bound and returns the first request. OnReply checks each piece against the offset asked,
 * writes it into Monitor/Event.log.part, and then either advances the offset for nextRequest or
 * renames the part file over Event.log. Any failure, and Abandon, removes the part file.
 */
#include "console/dialogs/logs/event_log_download.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/paths.h"

namespace lark {

std::optional<CBytes> EventLogPieceOf(CBytes frame, uint32_t offset) {
  // Frames that end before the chunk header is complete carry no piece.
  if (frame.size() < kEventLogPieceReplyOff) return std::nullopt;
  // The header starts right after the sub byte at offset 7; the piece is everything after it.
  const CBytes header = frame.subspan(7, kFileChunkHeaderSize);
  const CBytes piece = frame.subspan(kEventLogPieceReplyOff);
  if (u32At(header, kChunkOffOffset) != offset || u32At(header, kChunkOffLength) != piece.size() ||
      piece.size() > kEventLogPiece)
    return std::nullopt;
  return piece;
}

EventLogDownload::EventLogDownload(std::string monitorDir) : monitorDir_(std::move(monitorDir)) {}

std::string EventLogDownload::path() const { return JoinPath(monitorDir_, "Event.log"); }

void EventLogDownload::Abandon() const { std::remove((path() + ".part").c_str()); }

namespace {
// The service keeps no file below 10 lines; 10,000 is its default.
constexpr int64_t kFileOffBelow = 10, kDefaultLines = 10000;
}  // namespace

uint64_t EventLogDownloadBound(int64_t maxLines) {
  // Worked numbers: maxLines 5 reads as 10,000 lines, giving 16,000,000 bytes; 3,000,000 lines
  // reaches (2^32 - 32768) / 1600 = 2,684,334 and returns the ceiling.
  const uint64_t lines = static_cast<uint64_t>(maxLines < kFileOffBelow ? kDefaultLines : maxLines);
  // Past the ceiling's lines the product could wrap: compare lines first.
  if (lines >= kEventLogDownloadCeiling / kEventLogLineMax) return kEventLogDownloadCeiling;
  return lines * kEventLogLineMax;
}

std::array<uint8_t, kFileChunkHeaderSize> EventLogDownload::Start(const std::string& mapBase, uint64_t bound) {
  name_ = mapBase + "\\Event.log";
  offset_ = 0;
  // Clamping here keeps a bound passed by a caller from letting the u32 offset wrap.
  bound_ = std::min(bound, kEventLogDownloadCeiling);
  return nextRequest();
}

std::array<uint8_t, kFileChunkHeaderSize> EventLogDownload::nextRequest() const {
  std::array<uint8_t, kFileChunkHeaderSize> out{};
  PutChunkHeader(out, 0, FileChunkHeader{offset_, kEventLogPiece, name_});
  return out;
}

EventLogDownload::Step EventLogDownload::OnReply(CBytes frame) {
  const std::optional<CBytes> piece = EventLogPieceOf(frame, offset_);
  const std::string part = path() + ".part";
  if (!piece || !MakeDirs(monitorDir_) ||
      !WriteFileChunk(part, offset_ != 0, *piece, bound_)) {
    std::remove(part.c_str());
    return Step::kFailed;
  }
  // A full piece means more may follow: a file of 70,000 bytes arrives as 32768, 32768 and 4464
  // bytes, and the third completes.
  if (piece->size() == kEventLogPiece) {
    offset_ += kEventLogPiece;  // cannot wrap: the file stops below 4 GiB less a piece
    return Step::kAskNext;
  }
  return std::rename(part.c_str(), path().c_str()) == 0 ? Step::kComplete : Step::kFailed;
}

}  // namespace lark
