/*
 * Drives an AlarmDetector over a small device tree with a fake clock, a recording event log and
 * sinks that collect popup texts and sound file names. The tests check which mask-bit changes are
 * logged, when their reactions fire, and what lands in the outgoing mail and SMS slots. The
 * fixture's second() stands in for the service's one-second timer: it advances the clock 1000 ms,
 * runs onSecondTick and scans on every even call. Tests write rows with setEvent, flip bits with
 * setBit as a poller would, and read results counted from the last forgetLog(). AlarmSoundTest
 * adds a detector whose sound sink writes to a real key store and empties the tray value each
 * second, as a tray does.
 */
#include "records/alarm_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "core/device_tree.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/key_store.h"
#include "records/audio_handover.h"
#include "tests/support/recording_event_log.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// One tree, one detector, a fake clock and recorded reactions. Time moves in
// whole seconds like the service's one-second timer, which scans every
// second tick.
class AlarmDetectorTest : public ::testing::Test {
 protected:
  AlarmDetectorTest() {
    // Every regular row starts at kAlarmNone, so only the rows a test sets up itself can log or
    // react.
    for (auto& row : tables.table(ActionFamily::Regular)) row.setLevel(kAlarmNone);
    // The first two reaction masks broadcast and the third does nothing, so events at the levels
    // behind the first two masks show up in popups.
    settings.reactionMasks = {kReactBroadcast, kReactBroadcast, 0};
    // A fixed wall time keeps mail bodies predictable: MailAndSmsTextsLandInTheItemsSlot expects
    // "Tuesday, March 4, 2025 09:00:".
    clock.setWall(Wall());
  }

  static WallTime Wall() {
    WallTime t;
    t.year = 2025;
    t.month = 3;
    t.day = 4;
    // Day of week 2 is the "Tuesday" the mail text expects.
    t.dayOfWeek = 2;
    t.hour = 9;
    return t;
  }

  DeviceNode& addNode(DeviceNode& parent, int16_t id, uint8_t kind, int16_t commType,
                      const char* title) {
    auto n = std::make_unique<DeviceNode>();
    n->setId(id);
    n->setNodeKind(kind);
    n->setCommType(commType);
    n->setTitle(title);
    n->resetAudioRepeat();
    // Blocks are allocated before the node joins the tree, because setBit reaches the masks
    // through PrimaryBlock.
    AllocateNodeBlocks(*n);
    // The tree takes the node, and the returned reference points at the child held by the parent.
    return *parent.addChild(n);
  }
  DeviceNode& addUps(int16_t id = 5) {
    return addNode(tree.root(), id, kNodeSerial, kCommAscii, "UPS-A");
  }

  // Row 2i / 2i+1 of the regular table.
  void setEvent(int event, int32_t occDelay, int32_t recDelay, uint8_t level = kAlarmSerious) {
    // Event e owns rows 2e (occurrence) and 2e+1 (recovery), so event 3 uses rows 6 and 7, and
    // those row numbers are the codes DelayTable expects in the log.
    auto& rows = tables.table(ActionFamily::Regular);
    ActionRow& occ = rows[static_cast<size_t>(2 * event)];
    occ.setTitle("Event " + std::to_string(event));
    occ.setMessage("event " + std::to_string(event) + " occurred");
    occ.setLevel(level);
    // The delay is given in seconds; DelayTable shows that a delay of 4 fires two 2 s scans after
    // the first one.
    occ.setDelayTime(occDelay);
    ActionRow& rec = rows[static_cast<size_t>(2 * event + 1)];
    rec.setTitle("Event " + std::to_string(event) + " ended");
    rec.setMessage("event " + std::to_string(event) + " recovered");
    rec.setLevel(level);
    rec.setDelayTime(recDelay);
  }

  // Stands in for the poller: it changes one bit of the chosen mask word in the node's primary
  // block and leaves the scan to see it.
  static void setBit(DeviceNode& n, int bit, bool on, MaskWord word = MaskWord::kCurrent) {
    if (on) {
      PrimaryBlock(n)->setMaskBits(word, uint64_t{1} << bit);
    } else {
      PrimaryBlock(n)->clearMaskBits(word, uint64_t{1} << bit);
    }
  }

  // One second of the service: repeat counters, then a scan every second tick.
  void second() {
    clock.advance(1000);
    detector.onSecondTick();
    // ticks_ only grows here, so scans happen on ticks 2, 4, 6 and so on, matching the service's
    // scan on every second tick.
    if (++ticks_ % 2 == 0) detector.scan(tree.root());
  }
  // Runs up to and including the next scan.
  void scanNow() {
    // From an even count the first second() lands on an odd tick and the second one scans, so each
    // call moves the clock 2000 ms and ends on a scan.
    second();
    if (ticks_ % 2 != 0) second();
  }

  // Codes logged since the last forgetLog().
  std::vector<int32_t> loggedCodes() const {
    std::vector<int32_t> codes;
    auto events = log.events();
    // Only events after logStart_ count, so a test can ignore the lines an earlier step already
    // logged.
    for (size_t i = logStart_; i < events.size(); ++i) codes.push_back(events[i].code);
    return codes;
  }
  std::vector<test::LoggedEvent> logged() const {
    auto events = log.events();
    return {events.begin() + static_cast<std::ptrdiff_t>(logStart_), events.end()};
  }
  // Marks the current end of the recorded log as the new starting point for loggedCodes() and
  // logged().
  void forgetLog() { logStart_ = log.events().size(); }

  DeviceTree tree;
  ActionTables tables;
  ServiceSettings settings;
  OutgoingMessages outgoing;
  test::RecordingEventLog log;
  // A fake clock starting at 1000 ms.
  FakeClock clock{1000};
  std::vector<std::string> popups;
  std::vector<std::string> sounds;
  // Declared after every member it refers to, so settings, tables, outgoing, log, clock and both
  // sink vectors exist before it is built.
  AlarmDetector detector{
      settings,
      tables,
      outgoing,
      log,
      clock,
      AlarmReactionSinks{[this](std::string_view t) { popups.emplace_back(t); },
                         [this](std::string_view f) { sounds.emplace_back(f); }}};

 private:
  // Counts calls to second(); its parity decides which second scans.
  int ticks_ = 0;
  size_t logStart_ = 0;
};

// Each case shows the log line is written at the scan that first sees the change, while the delay
// only holds back the popup. With delay 10, the bit is set for one scan and cleared for three:
// codes 6 and 7 are logged and no popup is raised.
TEST_F(AlarmDetectorTest, DelayTable) {
  // Each step is the event bit at one scan (2 s apart).
  struct Case {
    const char* name;
    int32_t occDelay, recDelay;
    std::vector<int> steps;
    std::vector<int32_t> codes;          // event-log codes, in order
    std::vector<std::string> reactions;  // popup texts, in order
  } cases[] = {
      {"set then cleared within its delay: two lines, no reaction",
       10,
       0,
       {1, 0, 0, 0},
       {6, 7},
       {}},
      {"delay 0 fires on the same scan, and so does its recovery",
       0,
       0,
       {1, 0},
       {6, 7},
       {"(UPS-A) event 3 occurred", "(UPS-A) event 3 recovered"}},
      {"delay 4 fires after 4 s", 4, 0, {1, 1, 1}, {6}, {"(UPS-A) event 3 occurred"}},
      {"delay 4 not yet after 2 s", 4, 0, {1, 1}, {6}, {}},
      {"recovery only after its occurrence fired", 10, 0, {1, 1, 0, 0, 0}, {6, 7}, {}},
      {"recovery with its own delay",
       0,
       4,
       {1, 0, 0, 0},
       {6, 7},
       {"(UPS-A) event 3 occurred", "(UPS-A) event 3 recovered"}},
      {"negative delay counts as none", -5, 0, {1}, {6}, {"(UPS-A) event 3 occurred"}},
      {"huge delay does not wrap into an instant reaction", INT_MAX, 0, {1, 1, 1}, {6}, {}},
  };
  // Each case starts from a new node and a fresh log start and popup list, so no delay or
  // activation state carries over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's UPS so that only one node is scanned.
    tree.root().detachChild(0);
    DeviceNode& ups = addUps();
    setEvent(3, c.occDelay, c.recDelay);
    forgetLog();
    popups.clear();
    for (int on : c.steps) {
      setBit(ups, 3, on != 0);
      scanNow();
    }
    EXPECT_EQ(loggedCodes(), c.codes);
    EXPECT_EQ(popups, c.reactions);
  }
}

// The tick starts 2500 ms before the 32-bit counter overflows.
TEST_F(AlarmDetectorTest, DelayCountsAcrossTheTickWrap) {
  clock.setTick(0xFFFFFFFFu - 2500);
  DeviceNode& ups = addUps();
  setEvent(0, 4, 0);
  setBit(ups, 0, true);
  // The first scan is at 500 ms before the overflow, and the delay has not run out yet.
  scanNow();
  EXPECT_TRUE(popups.empty());
  // The tick goes from 500 ms before the overflow to 1499 after it, so elapsed time has to be
  // taken across the overflow.
  scanNow();  // the tick wraps here
  // The third scan is 4000 ms after the first, so the delay of 4 fires just as it would without
  // the overflow.
  scanNow();
  EXPECT_EQ(popups.size(), 1u);
}

TEST_F(AlarmDetectorTest, LogLineCarriesNodeLevelAndMessage) {
  // The node id becomes the log line's number.
  DeviceNode& ups = addUps(9);
  setEvent(2, 0, 0, kAlarmWarning);
  setBit(ups, 2, true);
  scanNow();
  auto events = logged();
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  EXPECT_EQ(e.number, 9);
  // kAlarmWarning is logged as level 1.
  EXPECT_EQ(e.level, 1u);
  // Code 4 is row 2*2, the occurrence row of event 2.
  EXPECT_EQ(e.code, 4);
  EXPECT_EQ(e.text, "event 2 occurred");
}

TEST_F(AlarmDetectorTest, CommunicationLossEventIsSilent) {
  // SNMP devices: event 16 follows the link loss (bit 23).
  DeviceNode& snmp = addNode(tree.root(), 7, kNodeSnmp, 0, "Net-UPS");
  // Rows 32 and 33 belong to event 16 and rows 46 and 47 to bit 23, the link loss.
  auto& rows = tables.table(ActionFamily::Snmpv4);
  for (int r : {32, 33, 46, 47}) {
    rows[static_cast<size_t>(r)].setMessage("row " + std::to_string(r));
    rows[static_cast<size_t>(r)].setLevel(kAlarmSerious);
  }
  // The loss and event 16 arrive in one poll and leave in one poll.
  setBit(snmp, 23, true);
  setBit(snmp, 16, true);
  // The loss and event 16 are seen together, but only row 46 is logged.
  scanNow();
  setBit(snmp, 16, false);
  // Event 16 changes while the loss is still active: nothing is logged.
  scanNow();
  setBit(snmp, 16, true);
  scanNow();
  setBit(snmp, 16, false);
  setBit(snmp, 23, false);
  // Both bits clear in one scan, and only the loss's recovery, row 47, is logged.
  scanNow();
  EXPECT_EQ(loggedCodes(), (std::vector<int32_t>{46, 47})) << "only the loss itself is logged";
  EXPECT_EQ(popups, (std::vector<std::string>{"(Net-UPS) row 46", "(Net-UPS) row 47"}));

  // Without the loss bit, event 16 is an ordinary event.
  forgetLog();
  setBit(snmp, 16, true);
  scanNow();
  // With the loss bit clear, event 16 logs its own occurrence row, 32.
  EXPECT_EQ(loggedCodes(), std::vector<int32_t>{32});
}

// The SNMP inverter's and sensor's tables end before the no-response bit:
// its loss and return are read from the SNMP UPS table's rows 56 and 57,
// logged, reacted to (popup, SMS) and sounded as for the SNMP UPS.
TEST_F(AlarmDetectorTest, SilentSnmpInverterAndSensorAreToldLikeTheUps) {
  auto& snmp = tables.table(ActionFamily::Snmpv4);
  snmp[56].setMessage("Communication lost");
  snmp[56].setSmsMessage("lost");
  snmp[56].setAudioFile("lost.wav");
  snmp[57].setMessage("Communication restored");
  for (int r : {56, 57}) snmp[static_cast<size_t>(r)].setLevel(kAlarmSerious);
  // Popup, SMS and audio are turned on for the first mask only, which is the one these serious
  // rows react through.
  settings.reactionMasks = {kReactBroadcast | kReactSms | kReactAudio, 0, 0};
  struct Case {
    uint8_t mib;
    int16_t id;
    std::string title;
  };
  for (const Case& c : {Case{kMibInverter, 11, "Inv"}, Case{kMibSensor, 12, "Sen"}}) {
    SCOPED_TRACE(c.title);
    // The previous case's sounds (its recovery row's too) hold others back.
    for (int s = 0; s < 4 * kSoundRepeatHold; ++s) second();
    popups.clear();
    sounds.clear();
    // Clears the report SMS row so the earlier case's SMS cannot stand in for this one's.
    outgoing.withLock([](OutgoingState& s) { s.reportSmsRow = -1; });
    DeviceNode& n = addNode(tree.root(), c.id, kNodeSnmp, 0, c.title.c_str());
    n.setMibType(c.mib);
    forgetLog();
    // Bit 28 is the no-response bit; it maps to rows 56 and 57 of the SNMP UPS table.
    setBit(n, 28, true);
    scanNow();
    setBit(n, 28, false);
    scanNow();
    auto events = logged();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].number, c.id);
    EXPECT_EQ(events[0].code, 56);
    EXPECT_EQ(events[0].text, "Communication lost");
    EXPECT_EQ(events[1].code, 57);
    EXPECT_EQ(events[1].text, "Communication restored");
    EXPECT_EQ(popups, (std::vector<std::string>{"(" + c.title + ") Communication lost",
                                                "(" + c.title + ") Communication restored"}));
    // Only the loss row has an audio file, so the return plays nothing.
    EXPECT_EQ(sounds, std::vector<std::string>{"lost.wav"});
    EXPECT_EQ(outgoing.withLock([](OutgoingState& s) { return s.reportSmsText; }),
              "UPS:" + c.title + "\nlost");
  }
}

TEST_F(AlarmDetectorTest, ExtendedEventsAreLoggedAfterTheMainRows) {
  DeviceNode& ups = addUps();
  // The test's own comment names this value a model class with the extended alarm word; the check
  // further down shows a different value stops the word from being scanned.
  PrimaryBlock(ups)->putU32(1068, 4);  // a model class with the extended alarm word
  auto& plus = tables.table(ActionFamily::RegularPlus);
  plus[6].setMessage("extended 3 occurred");
  plus[6].setLevel(kAlarmSerious);
  plus[7].setMessage("extended 3 recovered");
  setBit(ups, 3, true, MaskWord::kExtCurrent);
  scanNow();
  setBit(ups, 3, false, MaskWord::kExtCurrent);
  scanNow();
  // Extended rows are logged after the 52 main rows, so row 6 of the RegularPlus table is logged
  // as code 58.
  EXPECT_EQ(loggedCodes(), (std::vector<int32_t>{52 + 6, 52 + 7}));
  EXPECT_EQ(logged()[0].text, "extended 3 occurred");
  EXPECT_EQ(popups, (std::vector<std::string>{"(UPS-A) extended 3 occurred",
                                              "(UPS-A) extended 3 recovered"}));

  // Without the model the extended word is not scanned.
  PrimaryBlock(ups)->putU32(1068, 1);
  forgetLog();
  setBit(ups, 3, true, MaskWord::kExtCurrent);
  scanNow();
  EXPECT_TRUE(logged().empty());
}

TEST_F(AlarmDetectorTest, SuppressedEventsAreSkipped) {
  DeviceNode& mge = addNode(tree.root(), 4, kNodeSerial, kCommModbusTrv5200, "MGE");
  auto& rows = tables.table(ActionFamily::Mge);
  rows[4].setMessage("event 2");
  rows[6].setMessage("event 3");
  // The suppression bit is indexed by event, so event 2 (row 4) is skipped while event 3 (row 6)
  // is still logged.
  mge.setEventSuppressionBit(2, true);
  setBit(mge, 2, true);
  setBit(mge, 3, true);
  scanNow();
  EXPECT_EQ(loggedCodes(), std::vector<int32_t>{6});
}

TEST_F(AlarmDetectorTest, GroupIdMatchesItsDirectChildrenOnly) {
  DeviceNode& group = addNode(tree.root(), 1, kNodeGroup, 0, "Hall");
  addNode(group, 2, kNodeSerial, kCommAscii, "Child");
  DeviceNode& sub = addNode(group, 3, kNodeGroup, 0, "Room");
  addNode(sub, 4, kNodeSerial, kCommAscii, "Grandchild");
  settings.recipients[0].name = "Other";
  // An id that names no node, so this recipient never gets a slot.
  settings.recipients[0].nodeIds[0] = 99;  // names no node
  settings.recipients[1].name = "Ops";
  settings.recipients[1].nodeIds[0] = 1;

  // Node 2 is a direct child of group 1, which "Ops" names, so "Ops" gets slot 0 and the returned
  // flags mark it with 1.
  SlotFlags flags = detector.assignRecipientSlots(tree.root(), 2);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(settings.recipients[1].outgoingSlot, 0);
  // A recipient that matches no node keeps -1 as its slot.
  EXPECT_EQ(settings.recipients[0].outgoingSlot, -1) << "only the containing item gets a slot";
  EXPECT_EQ(outgoing.withLock([](OutgoingState& s) { return s.slots[0].name; }), "Ops");

  flags = detector.assignRecipientSlots(tree.root(), 4);
  // The grandchild lies two levels below group 1 and no recipient names group 3, so no slot is
  // flagged.
  for (int8_t f : flags) EXPECT_EQ(f, -1);
  flags = detector.assignRecipientSlots(tree.root(), 3);
  // Node 3 is a direct child of group 1, so it matches even though it is a group.
  EXPECT_EQ(flags[0], 1) << "the subgroup is itself a direct child";
}

TEST_F(AlarmDetectorTest, SlotTakenOverByAnotherItemIsLeftToIt) {
  addUps(5);
  settings.recipients[0].name = "Ops";
  settings.recipients[0].nodeIds[0] = 5;
  // The recipient remembers slot 0, but that slot now carries another name.
  settings.recipients[0].outgoingSlot = 0;
  outgoing.withLock([](OutgoingState& s) {
    s.slots[0].name = "Night";
    s.slots[0].body = "kept";
  });
  // The detector moves the recipient to slot 1 and leaves slot 0 and its contents to "Night".
  SlotFlags flags = detector.assignRecipientSlots(tree.root(), 5);
  EXPECT_EQ(flags[0], -1);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(settings.recipients[0].outgoingSlot, 1);
  EXPECT_EQ(outgoing.withLock([](OutgoingState& s) { return s.slots[0].body; }), "kept");
}

TEST_F(AlarmDetectorTest, MailAndSmsTextsLandInTheItemsSlot) {
  DeviceNode& ups = addUps(5);
  addNode(tree.root(), 6, kNodeSerial, kCommAscii, "UPS-B");
  // Email and SMS but no popup for the serious default level, which is why no popup is expected at
  // the end.
  settings.reactionMasks[0] = kReactEmail | kReactSms;
  settings.emailList.addresses[0] = "ops@example.org";
  settings.emailList.count = 1;
  settings.recipients[0].name = "Other";
  settings.recipients[0].nodeIds[0] = 6;
  settings.recipients[1].name = "Ops";
  settings.recipients[1].nodeIds[0] = 5;
  setEvent(1, 0, 0);
  tables.table(ActionFamily::Regular)[2].setSmsMessage("on battery");
  setBit(ups, 1, true);
  scanNow();

  // The body starts with the title, message and minute of the fixed wall time; the seconds are
  // left out because the clock has already moved.
  const std::string text =
      "UPS Title: UPS-A\nMessage: event 1 occurred\nTime: Tuesday, March 4, 2025 09:00:";
  outgoing.withLock([&](OutgoingState& s) {
    ASSERT_EQ(settings.recipients[1].outgoingSlot, 0);
    const auto& slot = s.slots[0];
    EXPECT_EQ(slot.name, "Ops");
    EXPECT_TRUE(slot.emailPending);
    // The slot subject is the row title with "(Service/" plus the recipient name and ")" appended.
    EXPECT_EQ(slot.subject, "Event 1(Service/Ops)");
    EXPECT_EQ(slot.body.rfind(text, 0), 0u) << slot.body;
    // The SMS row is the occurrence row of event 1, that is, row 2.
    EXPECT_EQ(slot.smsRow, 2);
    // The slot SMS joins "UPS=", the title, a newline, the row's SMS text and "(S/" plus the
    // recipient name and ")".
    EXPECT_EQ(slot.smsText, "UPS=UPS-A\non battery(S/Ops)");
    EXPECT_TRUE(s.slots[1].name.empty()) << "the other item gets nothing";
    // The report copy repeats the item's texts without the recipient tags.
    EXPECT_EQ(s.reportSubject, "Event 1");
    EXPECT_EQ(s.reportBody.rfind(text, 0), 0u);
    EXPECT_TRUE(s.reportPending);
    EXPECT_EQ(s.reportSmsText, "UPS:UPS-A\non battery");
  });
  EXPECT_TRUE(popups.empty()) << "the level's mask has no popup";
}

TEST_F(AlarmDetectorTest, QueueFullLinesAreBoundedPerMinute) {
  DeviceNode& ups = addUps(5);
  settings.reactionMasks[0] = kReactSms;
  settings.recipients[0].name = "Ops";
  settings.recipients[0].nodeIds[0] = 5;
  setEvent(1, 0, 0);
  tables.table(ActionFamily::Regular)[2].setSmsMessage("on battery");
  tables.table(ActionFamily::Regular)[3].setSmsMessage("back");
  auto queueFullLines = [&] {
    std::vector<std::string> lines;
    for (const auto& e : logged())
      if (e.text.find("SMS queue full") != std::string::npos) lines.push_back(e.text);
    return lines;
  };
  // A hundred changes within the minute: the queue overflows at each after the first few.
  for (int i = 0; i < 100; ++i) {
    setBit(ups, 1, i % 2 == 0);
    // scan is called without onSecondTick and without moving the clock, so all hundred changes
    // fall within the same minute.
    detector.scan(tree.root());
  }
  const std::vector<std::string> inMinute = queueFullLines();
  EXPECT_EQ(inMinute.size(), static_cast<size_t>(kQueueFullLinesPerMinute));
  // Lines about the full queue come on top of the hundred event lines, so logging never gives way
  // to the SMS queue.
  EXPECT_EQ(logged().size() - inMinute.size(), 100u) << "every event is still logged";
  clock.advance(60000);
  // Once a minute has passed, the next second tick logs one summary line for the lines held back.
  detector.onSecondTick();
  const std::vector<std::string> all = queueFullLines();
  ASSERT_EQ(all.size(), inMinute.size() + 1);
  // Of the hundred SMS, kSmsQueueDepth fit in the queue and kQueueFullLinesPerMinute got a line of
  // their own; the summary counts the rest.
  EXPECT_EQ(all.back(), std::to_string(100 - static_cast<int>(kSmsQueueDepth) -
                                       kQueueFullLinesPerMinute) +
                            " more SMS queue full lines");
}

TEST_F(AlarmDetectorTest, ReportBodyDoesNotGrowWithoutRecipients) {
  // No recipient names node 5, so no slot is given.
  DeviceNode& ups = addUps(5);
  settings.reactionMasks[0] = kReactEmail;
  setEvent(1, 0, 0);
  for (int i = 0; i < 5; ++i) {
    setBit(ups, 1, i % 2 == 0);
    scanNow();
  }
  outgoing.withLock([](OutgoingState& s) {
    // With nobody to send to, the report body is not appended to and stays unsent, even after five
    // events.
    EXPECT_TRUE(s.reportBody.empty());
    EXPECT_FALSE(s.reportPending);
  });
}

// Sounds against the real key store, with tray values as the tray creates them.
class AlarmSoundTest : public AlarmDetectorTest {
 protected:
  AlarmSoundTest() {
    // Every level plays sound, and none is sent to a popup.
    settings.reactionMasks = {kReactAudio, kReactAudio, kReactAudio};
    // An empty value under "0" stands for a running tray; HandOverSound only writes values that
    // already exist.
    keys.write(kAudioKey, "0", "");
  }
  test::TempDir dir;
  KeyStore keys{dir.path()};
  // A second detector, this one with no popup sink, whose sounds go to the real key store; the
  // base fixture's detector is never ticked in these tests.
  AlarmDetector soundDetector{settings,
                              tables,
                              outgoing,
                              log,
                              clock,
                              AlarmReactionSinks{nullptr, [this](std::string_view f) { HandOverSound(keys, f); }}};

  // One second; the tray plays and empties its value each second. Returns
  // whether a sound was handed over.
  bool second() {
    clock.advance(1000);
    soundDetector.onSecondTick();
    if (++ticks % 2 == 0) soundDetector.scan(tree.root());
    // Reads and clears the tray value the way a tray plays it, so each returned value holds only
    // that second's handed-over list.
    auto v = keys.read(kAudioKey, "0");
    keys.write(kAudioKey, "0", "");
    if (v && !v->empty()) handed.push_back(*v);
    return v && !v->empty();
  }
  bool handedOver(const std::string& list) const {
    return std::find(handed.begin(), handed.end(), list) != handed.end();
  }
  int ticks = 0;
  std::vector<std::string> handed;  // the tray value's lists, one per second that had one
};

TEST_F(AlarmSoundTest, OneTimePlaysOncePerActivation) {
  // Cycle 0 plays once per activation.
  settings.audioCycle[0] = 0;
  DeviceNode& ups = addUps();
  setEvent(1, 0, 0);
  tables.table(ActionFamily::Regular)[2].setAudioFile("Audio\\serious.wav");
  int plays = 0;
  setBit(ups, 1, true);
  // The bit stays on for thirty seconds but only one sound is handed over.
  for (int s = 0; s < 30; ++s) plays += second();
  EXPECT_EQ(plays, 1);
  setBit(ups, 1, false);  // recovery row has no sound
  // Ten seconds with the bit clear end the activation, so setting it again counts as a new one.
  for (int s = 0; s < 10; ++s) plays += second();
  setBit(ups, 1, true);
  for (int s = 0; s < 30; ++s) plays += second();
  EXPECT_EQ(plays, 2);
}

TEST_F(AlarmSoundTest, PeriodicReHandsAboutEveryInterval) {
  settings.audioCycle[0] = 1;
  // Cycle 1 repeats the sound every 10 seconds while the event lasts.
  settings.audioInterval[0] = 10;
  DeviceNode& ups = addUps();
  setEvent(1, 0, 0);
  tables.table(ActionFamily::Regular)[2].setAudioFile("Audio\\serious.wav");
  setBit(ups, 1, true);
  std::vector<int> at;
  for (int s = 0; s < 60; ++s) {
    if (second()) at.push_back(s);
  }
  ASSERT_GE(at.size(), 4u);
  for (size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 10);
    // Gaps stay between 10 and 14 s, since repeats are handed over on the seconds the fixture
    // runs.
    EXPECT_LE(at[i] - at[i - 1], 14);
  }
  // Cleared (no recovery reaction with a sound): the sound stops.
  setBit(ups, 1, false);
  second();
  // Two seconds, so that a scan sees the cleared bit.
  second();
  int after = 0;
  for (int s = 0; s < 30; ++s) after += second();
  EXPECT_EQ(after, 0);
}

TEST_F(AlarmSoundTest, SecondTrayGetsTheSoundToo) {
  // A second running tray, value "1", alongside "0".
  keys.write(kAudioKey, "1", "");
  settings.audioCycle[0] = 0;
  DeviceNode& ups = addUps();
  setEvent(1, 0, 0);
  tables.table(ActionFamily::Regular)[2].setAudioFile("Audio\\serious.wav");
  setBit(ups, 1, true);
  second();
  second();
  // Tray "1" is not emptied by second(), so it still holds the list with its trailing ';'.
  EXPECT_EQ(keys.read(kAudioKey, "1"), "Audio\\serious.wav;");
}

TEST_F(AlarmSoundTest, SuppressionSilencesBothRowsOfTheSuppressedEventOnly) {
  // The suppression bits are per event; taking the row index instead would
  // silence event 1 for event 2's bit, and miss event 3's own bit.
  settings.audioCycle[0] = 1;
  settings.audioInterval[0] = 4;
  DeviceNode& mge = addNode(tree.root(), 4, kNodeSerial, kCommModbusTrv5200, "MGE");
  auto& rows = tables.table(ActionFamily::Mge);
  // Row 2 is the occurrence row of event 1, and row 6 that of event 3.
  rows[2].setAudioFile("e1.wav");
  rows[6].setAudioFile("e3.wav");
  // Event 2's bit is never set; suppressing it must affect neither event 1 nor event 3.
  mge.setEventSuppressionBit(2, true);
  setBit(mge, 1, true);
  setBit(mge, 3, true);
  for (int s = 0; s < 30; ++s) second();
  EXPECT_TRUE(handedOver("e1.wav;"));
  EXPECT_TRUE(handedOver("e3.wav;"));

  // Event 3 is suppressed while its sound is already repeating every 4 s.
  mge.setEventSuppressionBit(3, true);  // while its sound repeats
  handed.clear();
  for (int s = 0; s < 30; ++s) second();
  EXPECT_TRUE(handedOver("e1.wav;"));
  EXPECT_FALSE(handedOver("e3.wav;"));
}

TEST_F(AlarmSoundTest, SoundsOfTwoDevicesAreSpacedOut) {
  settings.audioCycle[0] = 0;
  DeviceNode& a = addUps(5);
  DeviceNode& b = addNode(tree.root(), 6, kNodeSerial, kCommAscii, "UPS-B");
  setEvent(1, 0, 0);
  tables.table(ActionFamily::Regular)[2].setAudioFile("Audio\\serious.wav");
  setBit(a, 1, true);
  setBit(b, 1, true);
  std::vector<int> at;
  for (int s = 0; s < 20; ++s) {
    if (second()) at.push_back(s);
  }
  ASSERT_EQ(at.size(), 2u) << "the second device's one-time sound waits, it is not lost";
  // The two one-time sounds are handed over at least 4 s apart.
  EXPECT_GE(at[1] - at[0], 4);
}

}  // namespace
}  // namespace lark
