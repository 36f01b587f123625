// The settings and control dialogs against the built Larkcore on the demo
// map (the ASCII UPS on COM1, the three-phase UPS on COM2 with its control
// log), in its own network and mount namespaces: what each change leaves in
// the service's files and the simulator's log, and what the console keeps.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "console/dialogs/settings/alarm_manage_dialog.h"
#include "console/dialogs/session/connection_dialog.h"
#include "console/dialogs/settings/history_dialog.h"
#include "console/dialogs/settings/language_dialog.h"
#include "console/dialogs/settings/protection_switch.h"
#include "console/dialogs/settings/stop_all_dialog.h"
#include "console/dialogs/settings/trace_dialogs.h"
#include "console/dialogs/settings/ups_control_dialog.h"
#include "console/link/request_payloads.h"
#include "tests/console/support/larkcore_console.h"

namespace lark {
namespace LARK_FILE_LOCAL {

namespace fs = std::filesystem;

// Runs the settings and control dialogs against a running Larkcore service with private mounts and
// fourteen demo nodes. Before the service starts, two UPS simulators come up on pseudo-terminal
// ports, and the second writes each command it receives to a control log. Linked() then holds each
// test until the link has paged in the last alarm table. Answer() records every message-box text,
// and the tests drive a dialog, wait until it has no request out, and compare its caption with
// manager.ini, other service files, the control log and the console's settings.
class SettingsDialogsLarkcore : public test::LarkcoreConsole {
 protected:
  SettingsDialogsLarkcore() {
    privateMounts = true;
    demoNodes = 14;
  }
  void BeforeServiceStarts() override {
    Simulate("ups_sim", {"--pty-dir", Ports(), "--com", "1", "--ups", "1"});
    Simulate("ups3_sim", {"--pty-dir", Ports(), "--com", "2", "--ups", "1", "--control-log", controlLog()});
    // Both simulated lines are checked here, while the service is not yet running to open them.
    ASSERT_TRUE(LinesUp({1, 2}));
  }
  void ConsoleFiles() override { CopyEnglishFolder(); }
  void Install() override {
    // The Connection checks take a device count, and here it is the number of endpoints the link
    // knows.
    env->networkDevices = [this] { return link->endpoints().entries().size(); };
    RegisterSettingsDialogs(*env);
  }
  // The configuration download pages the alarm tables in.
  void Linked() override {
    // Page 10 is the last alarm-table page, so waiting up to 20 seconds for its full size means
    // every table has arrived before a dialog reads them.
    ASSERT_TRUE(test::Spin([&] { return link->link().session().actionTables[10].size() == kActionTablePageBytes[10]; },
                           20000));
  }
  int Answer(const std::string&, const std::string& text, unsigned flags) override {
    boxes.push_back(text);
    // A box whose flags include the MB_YESNO bit gets IDYES and any other gets IDOK, so no test
    // stops on a question.
    return int(flags & MB_YESNO ? IDYES : IDOK);
  }

  std::string controlLog() const { return service.file("ups3-control.log"); }
  std::string Managed(const char* section, const char* key) const {
    return ReadProfileString(service.file("manager.ini"), section, key, "", 256);
  }
  // Waits until `d` has no request out; false when it still waits after `ms`.
  bool Settled(DialogBase& d, int ms = 15000) {
    return test::Spin([&] { return !d.waiting(); }, ms);
  }

  std::vector<std::string> boxes;
};

TEST_F(SettingsDialogsLarkcore, ConnectionValuesLandInPolling) {
  ConnectionDialog d(*env, nullptr);
  d.Init();
  Type(d, 1010, "1500");
  Type(d, 1013, "4");
  Type(d, 1359, "12");
  d.Ok();
  // If the dialog never starts closing, the caption it shows is printed with the failure.
  ASSERT_TRUE(test::Spin([&] { return d.closing(); }, 15000)) << Caption(d);
  EXPECT_EQ(Caption(d), "Connection - The polling settings have been changed.");
  EXPECT_EQ(Managed("Polling", "SNMP Polling"), "1500");
  EXPECT_EQ(Managed("Polling", "Serial Timeout"), "4");
  EXPECT_EQ(Managed("Polling", "GPRS Timeout"), "12");
  // The console keeps the sent interval once the service has confirmed it.
  EXPECT_EQ(ctx->settings.service.snmpPolling, 1500);
}

TEST_F(SettingsDialogsLarkcore, AlarmManagementWritesTheServicesTablesAndSettings) {
  AlarmManageDialog d(*env, nullptr);
  d.Init();
  // Update is enabled only when the tables paged in at link time are whole.
  ASSERT_TRUE(d.Control(kUpdateEvent)->isEnabled()) << Caption(d);
  dynamic_cast<QRadioButton*>(d.Control(10))->setChecked(true);
  Type(d, 14, "5");
  Type(d, 101, "20000");
  d.UpdateEvent();
  // The maximum goes first, then the table once the service took it.
  ASSERT_TRUE(test::Spin([&] { return d.request().sub == 1; }, 15000)) << Caption(d);
  ASSERT_TRUE(Settled(d));
  EXPECT_EQ(Caption(d), "Alarm Management - The change has been written.");
  // Edit 101 is the event-log maximum, written to manager.ini under Main.
  EXPECT_EQ(Managed("Main", "Max Event Log"), "20000");
  const std::string actions = service.file("English/action-snmpv4.ini");
  // Radio 10 appears here as the level Serious in the file and as level 0 in the console's table,
  // and edit 14 as the delay time.
  EXPECT_EQ(ReadProfileString(actions, "Event1", "Alarm.Level", "", 64), "Serious");
  EXPECT_EQ(ReadProfileString(actions, "Event1", "DelayTime", "", 64), "5");
  EXPECT_EQ(ctx->tables.actions()->table(ActionFamily::Snmpv4)[0].level(), 0);

  // Reactions of the Serious tab.
  dynamic_cast<QCheckBox*>(d.Control(1079))->setChecked(true);
  Type(d, 1109, "45");
  d.UpdateReactions();
  ASSERT_TRUE(Settled(d));
  EXPECT_EQ(ReadProfileString(service.file("manager.ini"), "Reaction.Serious", "SMS.Enable", "", 16), "Yes");
  EXPECT_EQ(ReadProfileString(service.file("manager.ini"), "Reaction.Serious", "Audio.Interval", "", 16), "45");

  // The service cannot write its language folder: refused, and the console's
  // level stays the service's.
  ASSERT_TRUE(test::MakeReadOnly(service.file("English")));
  // Radio 12 is another level, so this update has a change to write.
  dynamic_cast<QRadioButton*>(d.Control(12))->setChecked(true);
  d.UpdateEvent();
  ASSERT_TRUE(Settled(d));
  EXPECT_EQ(Caption(d), "Alarm Management - The change could not be written.");
  EXPECT_TRUE(d.Control(kUpdateEvent)->isEnabled());
  EXPECT_TRUE(d.Control(kUpdateReactions)->isEnabled());
  // Still 0, the level the service accepted earlier.
  EXPECT_EQ(ctx->tables.actions()->table(ActionFamily::Snmpv4)[0].level(), 0);
  // Removes the read-only mount so the folder is writable again.
  test::Unmount(service.file("English"));
}

TEST_F(SettingsDialogsLarkcore, UpsControlReachesTheThreePhaseUpsAndSwitchesProtection) {
  // The dialog acts on the map's selected node, here the three-phase UPS whose simulator keeps the
  // control log.
  ctx->points.mapSelectedNode = [this] { return Node("Three-phase UPS"); };
  ASSERT_TRUE(ctx->points.mapSelectedNode());
  UpsControlDialog d(*env, nullptr);
  d.Init();
  dynamic_cast<QRadioButton*>(d.Control(1615))->setChecked(true);
  d.SendCommand(kSendSelected);
  // The simulator logs the command once it has taken it, so the log is waited on before the
  // dialog's reply.
  ASSERT_TRUE(test::Spin([&] { return ReadFile(controlLog()).value_or("").find("taken") != std::string::npos; }, 5000));
  ASSERT_TRUE(Settled(d));
  EXPECT_EQ(Caption(d), "UPS Control - The command has been sent.");
  // One box reports the sent command, answered OK by Answer().
  EXPECT_EQ(boxes, std::vector<std::string>{"The command has been sent."});
  const std::string log = ReadFile(controlLog()).value();
  // Exactly one line, so one command reached the UPS.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  // An empty shutdown time is refused before anything reaches the UPS.
  dynamic_cast<QRadioButton*>(d.Control(1618))->setChecked(true);
  Type(d, 1624, "");
  d.SendCommand(kSendLayer);
  // Refused before sending, so no request is out and the box names the limit.
  EXPECT_FALSE(d.waiting());
  EXPECT_EQ(boxes.back(), "Enter the time as a whole number of minutes, at most 35791394.");

  // The protection switch, both ways.
  auto* box = d.findChild<ProtectionSwitch*>();
  // The first click turns Password.Enable to Yes and the second back to No, each confirmed before
  // the console's flag follows.
  for (const char* want : {"Yes", "No"}) {
    box->click();
    ASSERT_TRUE(Settled(d));
    EXPECT_EQ(Managed("Control", "Password.Enable"), want);
    EXPECT_EQ(ctx->settings.service.controlPasswordEnabled != 0, std::string(want) == "Yes");
  }
  // The protection switch reaches only the service, so the UPS control log is unchanged.
  EXPECT_EQ(ReadFile(controlLog()).value(), log);
}

TEST_F(SettingsDialogsLarkcore, LanguageChangesBothEndsAndTheManual) {
  // The Russian folder is a copy of English at both ends, with the File menu title changed so the
  // console's reloaded menu bar can be told apart.
  for (const std::string& root : {service.path(), console.path()}) {
    fs::copy(test::SourcePath("data/English"), root + "/Russian", fs::copy_options::recursive);
    ASSERT_TRUE(WriteProfileString(root + "/Russian/language.ini", "File-Menu", "Title", "&Fichier"));
  }
  WriteFileAtomic(console.file("manual.pdf"), "english");
  WriteFileAtomic(console.file("Russian/Corvalune Manager for Windows (Russian).pdf"), "russian");
  LanguageDialog d(*env, nullptr);
  d.Init();
  auto* names = dynamic_cast<QComboBox*>(d.Control(1242));
  names->setCurrentIndex(names->findText("Russian"));
  d.Ok();
  // Result 1 comes only after the language request and all the alarm pages have gone through,
  // which is allowed up to 30 seconds.
  ASSERT_TRUE(test::Spin([&] { return d.result() == 1; }, 30000)) << Caption(d);
  EXPECT_EQ(Managed("Main", "Language"), "Russian");
  EXPECT_EQ(ctx->settings.service.language, "Russian");
  // The first menu shows the Russian folder's title, so the console reloaded its texts.
  EXPECT_EQ(w->menuBar()->actions().front()->text().toStdString(), "&Fichier");
  EXPECT_EQ(ReadFile(console.file("manual.pdf")).value(), "russian");
}

TEST_F(SettingsDialogsLarkcore, TheServiceStoppedMidChainLeavesTheConsolesLanguage) {
  for (const std::string& root : {service.path(), console.path()})
    fs::copy(test::SourcePath("data/English"), root + "/Russian", fs::copy_options::recursive);
  // The tables as paged in at link time, to compare with after the failure.
  const auto before = link->link().session().actionTables;
  LanguageDialog d(*env, nullptr);
  d.Init();
  auto* names = dynamic_cast<QComboBox*>(d.Control(1242));
  names->setCurrentIndex(names->findText("Russian"));
  // The service stops as soon as a later page is asked for, before the console
  // takes another event: pages are taken as they arrive, so the chain could
  // otherwise end between two looks.
  bool stopped = false;
  test::EventSpy spy([&](QObject*, QEvent*) {
    // Sub 4 asks for page 2, so pages 0 and 1 have been accepted when the service stops; stopped
    // is set only if the signal was delivered.
    if (!stopped && d.request().command == kLinkCmdEventTables && d.request().sub >= 4)
      stopped = kill(larkcore->pid(), SIGSTOP) == 0;
  });
  d.Ok();
  ASSERT_TRUE(test::Spin([&] { return stopped; }, 20000));
  // Moves the test clock past the reply time-out so the stalled page request fails.
  clock.advance(10001);
  ASSERT_TRUE(Settled(d, 5000));
  EXPECT_EQ(ctx->settings.service.language, "English");
  // No page was swapped in and the language stays English.
  EXPECT_EQ(link->link().session().actionTables, before);
  // Control 1 is enabled again after the failure.
  EXPECT_TRUE(d.Control(1)->isEnabled());
}

TEST_F(SettingsDialogsLarkcore, HistorySettingsLandAndReopenAsSent) {
  const std::string folder = service.file("History");
  ASSERT_TRUE(MakeDirs(folder));
  {
    HistoryDialog d(*env, nullptr);
    d.Init();
    Type(d, 1196, "120");
    Type(d, 15, "6");
    Type(d, 1498, folder.c_str());
    d.Ok();
    // Result 1 means the dialog closed after the service confirmed.
    ASSERT_TRUE(test::Spin([&] { return d.result() == 1; }, 15000)) << Caption(d);
  }
  EXPECT_EQ(Managed("History", "Period"), "120");
  EXPECT_EQ(Managed("History", "Storage"), "6");
  HistoryDialog again(*env, nullptr);
  again.Init();
  // The reopened dialog shows the folder the service confirmed.
  EXPECT_EQ(dynamic_cast<QLineEdit*>(again.Control(1498))->text().toStdString(), folder);
  // A folder that does not exist is refused by the service, and the console keeps the old one.
  Type(again, 1498, "/no such folder");
  again.Ok();
  ASSERT_TRUE(Settled(again));
  EXPECT_EQ(Caption(again), "Historical Data Management - The history settings could not be changed.");
  EXPECT_EQ(ctx->settings.service.historyDirectory, folder);
}

TEST_F(SettingsDialogsLarkcore, StopAllFromTheMenuClosesItselfAndThePauseIsLogged) {
  InstallMenuCommands(*ctx, *w, *link);
  w->SendCommand(IDM_PAUSE_REACTION);  // returns when the dialog has closed itself
  // The service logs the pause in the demo's Event.log, which is waited on for up to 10 seconds.
  EXPECT_TRUE(test::Spin(
      [&] { return ReadFile(service.file("Demo/Event.log")).value_or("").find("Reactions paused") != std::string::npos; },
      10000));
}

TEST_F(SettingsDialogsLarkcore, TracesStartAndStop) {
  {
    SaveSerialDialog d(*env, nullptr);
    d.Init();
    // Starts a serial trace with index 1 chosen in combo 10.
    dynamic_cast<QComboBox*>(d.Control(10))->setCurrentIndex(1);
    d.Ok();
    ASSERT_TRUE(test::Spin([&] { return d.closing(); }, 15000)) << Caption(d);
  }
  // Finds the serial trace by its SerialMonitor- prefix, and gives an empty path while none exists
  // yet, which value_or reads as empty.
  const auto traceFile = [&]() -> std::string {
    for (const auto& e : fs::directory_iterator(service.path()))
      if (e.path().filename().string().starts_with("SerialMonitor-")) return e.path().string();
    return "";
  };
  // Tx> in the file shows the trace is recording traffic.
  ASSERT_TRUE(test::Spin([&] { return ReadFile(traceFile()).value_or("").find("Tx>") != std::string::npos; }, 5000));
  {
    SaveSerialDialog d(*env, nullptr);
    d.Init();
    // Checkbox 1205 asks for the serial trace to stop.
    dynamic_cast<QCheckBox*>(d.Control(1205))->setChecked(true);
    d.Ok();
    ASSERT_TRUE(test::Spin([&] { return d.closing(); }, 15000)) << Caption(d);
  }
  // Stopped: the file does not grow while the two network traces come and go.
  const size_t stopped = ReadFile(traceFile()).value_or("").size();
  // Each Save Network dialog sends on Init and closes by itself; the first starts the network
  // trace and the second stops it.
  for (int i = 0; i < 2; ++i) {
    SaveNetworkDialog d(*env, nullptr);
    d.Init();
    ASSERT_TRUE(test::Spin([&] { return d.closing(); }, 15000)) << Caption(d);
    EXPECT_EQ(ctx->commands.networkSaving, i == 0);
  }
  // The network trace left its file in the service folder.
  EXPECT_TRUE(FileExists(service.file("NetworkMonitor0.txt")));
  EXPECT_EQ(ReadFile(traceFile()).value_or("").size(), stopped);
}

TEST_F(SettingsDialogsLarkcore, AStoppedServiceTimesEachDialogOutWhileTheWindowRuns) {
  // The service stays stopped for the whole test, so every dialog's request goes unanswered.
  ASSERT_EQ(kill(larkcore->pid(), SIGSTOP), 0);
  int probes = 0;
  // The probe counts 100 ms ticks of the event loop, showing the window keeps running while a
  // dialog waits.
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] { ++probes; });
  probe.start(100);
  struct Case {
    std::function<std::unique_ptr<DialogBase>()> open;
    uint32_t timeoutMs;
    std::string caption;
  };
  ctx->points.mapSelectedNode = [this] { return Node("Three-phase UPS"); };
  // Each case opens a dialog with its request out, and gives the time-out on the test clock and
  // the caption it ends with; Alarm Management waits 10000 ms, the others 5000.
  const Case cases[] = {
      {[&] {
         auto d = std::make_unique<ConnectionDialog>(*env, nullptr);
         d->Init();
         d->Ok();
         return d;
       },
       5000, "Connection - The polling settings could not be changed."},
      {[&] {
         auto d = std::make_unique<HistoryDialog>(*env, nullptr);
         d->Init();
         d->Ok();
         return d;
       },
       5000, "Historical Data Management - The history settings could not be changed."},
      {[&] {
         auto d = std::make_unique<UpsControlDialog>(*env, nullptr);
         d->Init();
         d->SendCommand(kSendAll);
         return d;
       },
       5000, "UPS Control - The command could not be sent."},
      {[&] {
         auto d = std::make_unique<AlarmManageDialog>(*env, nullptr);
         d->Init();
         d->UpdateReactions();
         return d;
       },
       10000, "Alarm Management - The change could not be written."},
      {[&] {
         auto d = std::make_unique<StopAllDialog>(*env, nullptr);
         d->Init();
         return d;
       },
       5000, "Stop All - The reactions could not be stopped."},
      {[&] {
         auto d = std::make_unique<SaveNetworkDialog>(*env, nullptr);
         d->Init();
         return d;
       },
       5000, "Save Network - The trace could not be changed."},
  };
  for (const Case& c : cases) {
    auto d = c.open();
    SCOPED_TRACE(d->prefix());
    ASSERT_TRUE(d->waiting());
    // Advancing exactly the time-out and letting three probe ticks pass shows the dialog does not
    // give up at the limit; one more millisecond must time it out.
    clock.advance(c.timeoutMs);
    const int before = probes;
    ASSERT_TRUE(test::Spin([&] { return probes >= before + 3; }, 5000));
    EXPECT_TRUE(d->waiting());  // not one millisecond early
    clock.advance(1);
    ASSERT_TRUE(Settled(*d, 5000));
    EXPECT_EQ(Caption(*d), c.caption);
  }
}

}  // namespace
}  // namespace lark
