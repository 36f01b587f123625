/*
 * Tests for the shared outgoing-message state. AppendMailText builds a mail body capped at
 * kMailBodyCap. AddMailReaction and AddSmsReaction fill the report and each flagged, claimed slot.
 * SMS texts queue behind the one being sent and move forward with NextSlotSms and NextReportSms.
 * ClaimSlot and ReleaseSlot hand out slots and clear them. ClearOutgoingSlots prepares the state
 * before any claim.
 */
#include "records/outgoing_messages.h"

#include <gtest/gtest.h>

namespace lark {
namespace LARK_FILE_LOCAL {

// Each text is a little over 220 bytes, so 2000 of them go well past the cap and force old texts
// out.
std::string AlarmText(int n) {
  return "UPS Title: ups" + std::to_string(n) + "\nMessage: " + std::string(200, 'x') +
         "\nTime: now\n";
}

TEST(OutgoingMessages, MailBodyStopsAtTheCapAndKeepsTheNewestWholeTexts) {
  std::string body;
  for (int i = 0; i < 2000; ++i) AppendMailText(body, AlarmText(i));
  EXPECT_LE(body.size(), kMailBodyCap);
  // An rfind at position 0 is a starts-with check: trimming drops whole texts from the front,
  // never half of one.
  EXPECT_EQ(body.rfind("UPS Title: ", 0), 0u) << "the body starts with a whole text";
  EXPECT_NE(body.find(AlarmText(1999)), std::string::npos);
  EXPECT_EQ(body.find(AlarmText(0)), std::string::npos);

  // A single text bigger than the cap still leaves the body at exactly the cap: it is cut rather
  // than refused.
  std::string huge(kMailBodyCap * 2, 'y');
  AppendMailText(body, huge);
  EXPECT_EQ(body.size(), kMailBodyCap);
}

TEST(OutgoingMessages, MailReactionFillsReportOnlyWithRecipientsAndFlaggedSlots) {
  OutgoingState s;
  ClearOutgoingSlots(s);
  ASSERT_EQ(ClaimSlot(s, "Ops"), 0);
  ASSERT_EQ(ClaimSlot(s, "Night"), 1);
  SlotFlags flags;
  flags.fill(-1);
  // One flag per slot, with -1 off and 1 on, so only slot 1 ("Night") takes this reaction.
  flags[1] = 1;

  // Without report recipients the subject is still recorded, but the report body stays empty and
  // is not pending.
  AddMailReaction(s, "On Battery", "text1\n", flags, /*reportHasRecipients=*/false);
  EXPECT_EQ(s.reportSubject, "On Battery");
  EXPECT_TRUE(s.reportBody.empty());
  EXPECT_FALSE(s.reportPending);
  EXPECT_FALSE(s.slots[0].emailPending);
  EXPECT_TRUE(s.slots[0].body.empty());
  EXPECT_TRUE(s.slots[1].emailPending);
  // A slot's subject is the event subject followed by "(Service/" and the slot name.
  EXPECT_EQ(s.slots[1].subject, "On Battery(Service/Night)");
  EXPECT_EQ(s.slots[1].body, "text1\n");

  // Texts append to the bodies, and now that the report has recipients it gets the text too.
  AddMailReaction(s, "Back", "text2\n", flags, true);
  EXPECT_EQ(s.reportBody, "text2\n");
  EXPECT_TRUE(s.reportPending);
  EXPECT_EQ(s.slots[1].body, "text1\ntext2\n");
}

TEST(OutgoingMessages, SmsReactionsQueueBehindThePendingOne) {
  OutgoingState s;
  ClearOutgoingSlots(s);
  ASSERT_EQ(ClaimSlot(s, "Ops"), 0);
  SlotFlags flags;
  flags.fill(-1);
  flags[0] = 1;

  // An empty text queues nothing, so the report SMS row stays -1.
  AddSmsReaction(s, 4, "UPS-A", "", flags);
  EXPECT_EQ(s.reportSmsRow, -1) << "an empty SMS text sends nothing";

  EXPECT_EQ(AddSmsReaction(s, 4, "UPS-A", "mains lost", flags), 0);
  EXPECT_EQ(s.reportSmsRow, 4);
  // The report text uses "UPS:"; the slot text uses "UPS=" and ends with "(S/" and the slot name.
  EXPECT_EQ(s.reportSmsText, "UPS:UPS-A\nmains lost");
  EXPECT_EQ(s.slots[0].smsRow, 4);
  EXPECT_EQ(s.slots[0].smsText, "UPS=UPS-A\nmains lost(S/Ops)");

  // The next ones wait in order; past eight in all the oldest waiting gives way.
  int dropped = 0;
  // Eight more go into the queue behind the pending row 4. The report and the slot each drop their
  // oldest waiting text once, which makes two.
  for (int row = 5; row < 5 + 8; ++row) {
    dropped += AddSmsReaction(s, row, "UPS-A", "event " + std::to_string(row), flags);
  }
  EXPECT_EQ(dropped, 2) << "one for the report, one for the slot";
  EXPECT_EQ(s.slots[0].smsRow, 4) << "the one being sent stays";
  ASSERT_EQ(s.slots[0].smsWaiting.size(), kSmsQueueDepth - 1);
  // Row 5 was the one dropped, so row 6 is first in line.
  EXPECT_EQ(s.slots[0].smsWaiting.front().row, 6);
  // Each Next call moves the first waiting text into the current row and text.
  NextSlotSms(s.slots[0]);
  NextReportSms(s);
  EXPECT_EQ(s.slots[0].smsRow, 6);
  EXPECT_EQ(s.slots[0].smsText, "UPS=UPS-A\nevent 6(S/Ops)");
  EXPECT_EQ(s.reportSmsText, "UPS:UPS-A\nevent 6");

  // Release and reclaim so the slot starts with an empty queue.
  ReleaseSlot(s.slots[0]);
  ASSERT_EQ(ClaimSlot(s, "Ops"), 0);
  // A 200-character title pushes the slot text past kSlotSmsBytes, and it is cut to one byte less.
  AddSmsReaction(s, 6, std::string(200, 'T'), "long", flags);
  EXPECT_EQ(s.slots[0].smsText.size(), kSlotSmsBytes - 1);
}

TEST(OutgoingMessages, ClaimTakesFirstFreeSlotAndReleaseClearsIt) {
  OutgoingState s;
  ClearOutgoingSlots(s);
  // Claims fill the slots in index order, 0 upwards.
  for (int i = 0; i < kOutgoingSlotCount; ++i) ASSERT_EQ(ClaimSlot(s, "item"), i);
  EXPECT_EQ(ClaimSlot(s, "one too many"), -1);
  s.slots[7].body = "pending";
  s.slots[7].emailPending = true;
  s.slots[7].smsRow = 3;
  // Releasing clears the name, the body, the pending flag and the SMS row.
  ReleaseSlot(s.slots[7]);
  EXPECT_TRUE(s.slots[7].name.empty());
  EXPECT_TRUE(s.slots[7].body.empty());
  EXPECT_FALSE(s.slots[7].emailPending);
  EXPECT_EQ(s.slots[7].smsRow, -1);
  // ClaimSlot returns the first free slot, and the only free one is 7.
  EXPECT_EQ(ClaimSlot(s, "again"), 7);
}

}  // namespace
}  // namespace lark
