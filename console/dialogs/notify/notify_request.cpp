/*
 * Turns the reply to a pending notification request into an outcome. PollNotifyRequest reports
 * timed out, done or failed from byte 5 of the reply frame. NotifyOutcome::block cuts the
 * fixed-size block out of that frame. PollReadOrWrite adds the dialog's messages for a read or a
 * write sub-command.
 */
#include "console/dialogs/notify/notify_request.h"

#include "console/dialogs/console_dialogs.h"
#include "console/dialogs/dialog_base.h"
#include "console/link/service_link.h"
#include "linkserver/link_replies.h"

namespace lark {

namespace {
constexpr size_t kBlockOff = 7;  // after the code and the echoed sub-command
}  // namespace

CBytes NotifyOutcome::block() const {
  // A frame too short for the whole block yields an empty view rather than a partial one; the view
  // points into this outcome's frame.
  if (frame.size() < kBlockOff + kNotificationBlockSize) return {};
  return CBytes(frame).subspan(kBlockOff, kNotificationBlockSize);
}

std::optional<NotifyOutcome> PollNotifyRequest(DialogBase& d) {
  // The time-out is checked before any reply, and a timed-out outcome carries an empty frame.
  if (d.TimedOut()) return NotifyOutcome{NotifyOutcome::kTimedOut, {}};
  if (!d.TakeReply()) return std::nullopt;
  std::vector<uint8_t> frame = d.env().link.pending().reply;
  // A frame of five bytes or fewer counts as failed, as does any byte 5 other than kNotifyDone.
  const bool done = frame.size() > 5 && frame[5] == kNotifyDone;
  return NotifyOutcome{done ? NotifyOutcome::kDone : NotifyOutcome::kFailed, std::move(frame)};
}

std::optional<NotifyOutcome> PollReadOrWrite(DialogBase& d, uint8_t readSub) {
  std::optional<NotifyOutcome> out = PollNotifyRequest(d);
  if (!out) return std::nullopt;
  const bool read = d.request().sub == readSub;
  // A done read that brought no whole block is treated as a failure; a done write needs no block.
  // Time-outs also take the failure path below.
  if (out->kind == NotifyOutcome::kDone && (!read || !out->block().empty())) return out;
  d.ShowMessage(read ? "MSG4" : "MSG1");
  // Only a failed write gets controls 1015 and 2 back; either way the caller sees nullopt, the
  // same as while no reply has come.
  if (!read) d.EnableControls({1015, 2}, true);
  return std::nullopt;
}

}  // namespace lark
