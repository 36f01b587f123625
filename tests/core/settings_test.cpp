/*
 * Exercises SettingsStore, which loads manager.ini and the database settings into a
 * ServiceSettings. Each load rewrites manager.ini with sanitised values and defaults, and the Save
 * methods write settings back. Loading also detects an old line-per-value manager.ini, converts it
 * and backs it up without replacing an earlier backup. Old .dat list files are imported into
 * manager.ini and then deleted. The last tests cover the parsing helpers and the operator's
 * [Serial Ports] section.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/paths.h"
#include "tests/support/recording_event_log.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

using test::TempDir;

// A failed ASSERT here returns only from this helper; the calling test carries on, and its later
// checks fail instead.
void Put(const std::string& path, const std::string& text) {
  ASSERT_TRUE(WriteFileAtomic(path, text));
}
// A missing file reads as <missing>, so it never equals an expected text, not even an empty one.
std::string Get(const std::string& path) { return ReadFile(path).value_or("<missing>"); }

// Turns each \n into \r\n, so "a\nb" becomes "a\r\nb", matching the CRLF line ends the store
// writes.
std::string Crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Builds the exact bytes that an empty folder's first load must write; only the history directory
// depends on where the store is rooted.
std::string DefaultIni(const std::string& install) {
  std::string reactions;
  // Levels go in index order 0 to 2, the order reactionMasks and audioCycle use; only Information
  // defaults to One Time, which reads back as cycle 0.
  for (const char* level : {"Serious", "Warning", "Information"}) {
    reactions += std::string("[Reaction.") + level +
                 "]\n"
                 "Broadcast.Enable=Yes\n"
                 "email.Enable=No\n"
                 "Audio.Enable=Yes\n"
                 "Audio.Interval=60\n"
                 "Audio.Cycle=" +
                 (std::string(level) == "Information" ? "One Time" : "Periodically") +
                 "\n"
                 "SMS.Enable=No\n";
  }
  return Crlf(
      "[Main]\nLanguage=English\nLoad File=\nMax Event Log=10000\n"
      "[Control]\nPassword.Enable=No\nPassword.Password=\n"
      "[Polling]\nSNMP Polling=1000\nSNMP Timeout=60\nSerial Polling=300\n"
      "Serial Timeout=3\nGPRS Polling=5\nGPRS Timeout=10\n"
      "[History]\nPeriod=60\nStorage=12\nDirectory=" +
      install +
      "\n"
      "[SMTP]\nServer=\nSender=\nPassword=\n"
      "[GSM Modem]\nPort=\nBaud=9600\n" +
      reactions);
}

TEST(SettingsTest, EmptyFolderGivesEveryDefaultAndASecondStartChangesNothing) {
  TempDir dir;
  ServiceSettings s;
  SettingsStore store(dir.path());
  store.LoadManagerIni(s);
  const std::string first = Get(dir.file("manager.ini"));
  EXPECT_EQ(first, DefaultIni(dir.path()));
  EXPECT_EQ(s.historyDirectory, dir.path());
  EXPECT_EQ(s.reactionMasks[0], kReactBroadcast | kReactAudio);
  EXPECT_EQ(s.audioCycle[2], 0);
  EXPECT_EQ(s.levelColors[0], 0x0000ffu);
  EXPECT_EQ(s.illuminationMin, 15);

  // A fresh store reads the file the first one wrote; equal bytes show that a load of defaults
  // rewrites them unchanged.
  ServiceSettings again;
  SettingsStore(dir.path()).LoadManagerIni(again);
  EXPECT_EQ(Get(dir.file("manager.ini")), first);
}

TEST(SettingsTest, ValuesAreConvertedAsRead) {
  TempDir dir;
  Put(dir.file("manager.ini"),
      "[Main]\r\nLoad File=C:\\Maps\\plant.UMF\r\nLanguage=Russian\r\n"
      "[Control]\r\nPassword.Enable=yEs\r\n"
      "[Polling]\r\nSerial Polling=0\r\nSNMP Polling=-5\r\nSerial Timeout=abc\r\n"
      "GPRS Polling=12x\r\nSNMP Timeout=99999999999\r\n"
      "[History]\r\nDirectory=/data/hist\r\nStorage=0\r\n"
      "[Color]\r\nSerious=0x123abc\r\nWarning=zz\r\n"
      "[Reaction.Warning]\r\nemail.Enable=YES\r\nAudio.Enable=1\r\nAudio.Cycle=one time\r\n"
      "SMS.Enable=Yes\r\n"
      "[Inverter]\r\nIllumination.MinValue=40\r\n");
  ServiceSettings s;
  SettingsStore(dir.path()).LoadManagerIni(s);
  // Only the name after the last backslash is kept from the Load File path.
  EXPECT_EQ(s.autoLoadMap, "plant.UMF");
  EXPECT_EQ(s.language, "Russian");
  EXPECT_EQ(s.controlPasswordEnabled, 1);
  EXPECT_EQ(s.serialPolling, 300) << "a zero divisor takes the default";
  // A negative SNMP Polling and an unparsable Serial Timeout also fall back to their defaults,
  // 1000 and 3.
  EXPECT_EQ(s.snmpPolling, 1000);
  EXPECT_EQ(s.serialTimeout, 3);
  // A number followed by other characters keeps its leading digits, so 12x reads as 12.
  EXPECT_EQ(s.gprsPolling, 12);
  EXPECT_EQ(s.snmpTimeout, 999999999) << "cut to the read size of 10";
  EXPECT_EQ(s.historyDirectory, "/data/hist");
  EXPECT_EQ(s.historyStorage, 0) << "0 means no recording";
  EXPECT_EQ(s.levelColors[0], 0x123abcu);
  EXPECT_EQ(s.levelColors[1], 0x00a0a0u) << "a colour that does not scan keeps its default";
  // Warning's mask keeps the default Broadcast and adds email and SMS, whose values are yes in any
  // case. Audio is left out because 1 is not yes.
  EXPECT_EQ(s.reactionMasks[1], kReactBroadcast | kReactEmail | kReactSms);
  // The lower-case "one time" still maps to cycle 0.
  EXPECT_EQ(s.audioCycle[1], 0);
  EXPECT_EQ(s.illuminationMin, 40);

  // The rewrite keeps the sanitised values, not the bad ones.
  std::string text = Get(dir.file("manager.ini"));
  // The rewrite stores the default 300 in place of the 0 that was read, and the bare map name in
  // place of the path.
  EXPECT_NE(text.find("Serial Polling=300\r\n"), std::string::npos);
  EXPECT_NE(text.find("Load File=plant.UMF\r\n"), std::string::npos);
  // [Color] is not among the default sections, yet it stays in the rewritten file with its value
  // spelled as written.
  EXPECT_NE(text.find("[Color]\r\nSerious=0x123abc"), std::string::npos) << "kept, not rewritten";

  // "1" is not "Yes".
  Put(dir.file("manager.ini"), "[Control]\nPassword.Enable=1\n[History]\nStorage=-3\n");
  ServiceSettings t;
  SettingsStore(dir.path()).LoadManagerIni(t);
  EXPECT_EQ(t.controlPasswordEnabled, 0);
  // Unlike zero, a negative storage count falls back to the default 12.
  EXPECT_EQ(t.historyStorage, 12);
}

TEST(SettingsTest, UnsafeAutoLoadNamesAreDropped) {
  TempDir dir;
  // Each name ends in a .. step after a backslash, a slash or nothing, and the test expects no
  // auto-load map for any of them.
  for (const char* bad : {"..", "C:\\maps\\..", "a/b/.."}) {
    Put(dir.file("manager.ini"), std::string("[Main]\nLoad File=") + bad + "\n");
    ServiceSettings s;
    SettingsStore(dir.path()).LoadManagerIni(s);
    EXPECT_EQ(s.autoLoadMap, "") << bad;
  }
}

TEST(SettingsTest, LongPasswordsSurviveSaveAndRestart) {
  TempDir dir;
  SettingsStore store(dir.path());
  ServiceSettings s;
  store.LoadManagerIni(s);
  s.controlPassword = "abcdefghijklmnopqrstuvwxyz01234";  // 31, the dialog's limit
  s.controlPasswordEnabled = 1;
  s.odbcPassword = "0123456789abcdefghijklmnopqrstuv";  // 32
  s.odbcSource = "ups";
  // Both saves must succeed before a second store reads them back, so nothing comes from the first
  // store's memory.
  ASSERT_TRUE(store.SaveManagerIni(s));
  ASSERT_TRUE(store.SaveDatabaseIni(s));

  ServiceSettings r;
  SettingsStore again(dir.path());
  again.LoadManagerIni(r);
  again.LoadDatabaseIni(r);
  EXPECT_EQ(r.controlPassword, s.controlPassword);
  EXPECT_EQ(r.controlPasswordEnabled, 1);
  EXPECT_EQ(r.odbcPassword, s.odbcPassword);
  // s never loaded the database settings, so the save wrote its own logTableName; the test expects
  // log here, where a load from an empty folder gives obj_log.
  EXPECT_EQ(r.logTableName, "log");
}

TEST(SettingsTest, DatabaseDefaults) {
  TempDir dir;
  ServiceSettings s;
  SettingsStore(dir.path()).LoadDatabaseIni(s);
  EXPECT_EQ(s.logTableName, "obj_log");
  EXPECT_EQ(s.historyDelete, 1);
  EXPECT_EQ(s.upsLogDelete, 0);
  EXPECT_EQ(s.upsLogMonths, 1);
  // Both backup folders sit under the store's root and end in a slash.
  EXPECT_EQ(s.upsLogBackupDir, dir.path() + "/Backup/upslog/");
  EXPECT_EQ(s.historyBackupDir, dir.path() + "/Backup/histval/");
}

TEST(SettingsTest, OldFormatFileIsConvertedAndKept) {
  TempDir dir;
  const std::string old = Get(test::SourcePath("tests/core/fixtures/old_manager.ini"));
  Put(dir.file("Manager.ini"), old);
  test::RecordingEventLog log;
  ServiceSettings s;
  SettingsStore store(dir.path(), &log);
  // The store keeps the capitalised name of the file already there rather than switching to lower
  // case.
  EXPECT_EQ(store.iniPath(), dir.file("Manager.ini"));
  store.LoadManagerIni(s);

  EXPECT_EQ(Get(dir.file("Manager.ini.bak")), old);
  EXPECT_EQ(s.autoLoadMap, "plant.UMF");
  EXPECT_EQ(s.snmpTimeout, 45);
  EXPECT_EQ(s.maxEventLog, 5000);
  EXPECT_EQ(s.snmpPolling, 500);
  EXPECT_EQ(s.smtpServer, "smtp.example.net");
  EXPECT_EQ(s.smtpSender, "ups@example.net");
  EXPECT_EQ(s.smtpPassword, "mail-secret");
  EXPECT_EQ(s.gsmPort, "COM3");
  EXPECT_EQ(s.gsmBaud, 19200);
  EXPECT_EQ(s.serialPolling, 250);
  EXPECT_EQ(s.controlPassword, "Control-Pass-1234567890x");
  EXPECT_EQ(s.controlPasswordEnabled, 1);

  // The new file is fresh: it starts with [Main] and holds none of the old lines.
  std::string fresh = Get(dir.file("Manager.ini"));
  // The rewritten file must start at [Main] and carry none of the old header text.
  EXPECT_EQ(fresh.rfind("[Main]\r\n", 0), 0u);
  EXPECT_EQ(fresh.find("Gridwarden Manager 3"), std::string::npos);

  // The 24-character control password survives the restart.
  ServiceSettings r;
  SettingsStore(dir.path()).LoadManagerIni(r);
  EXPECT_EQ(r.controlPassword, "Control-Pass-1234567890x");
  EXPECT_EQ(r.snmpPolling, 500);
  EXPECT_EQ(Get(dir.file("Manager.ini")), fresh);
}

TEST(SettingsTest, ConversionNeverReplacesAnEarlierBackup) {
  TempDir dir;
  Put(dir.file("manager.ini"), "old\nformat\n");
  Put(dir.file("manager.ini.bak"), "earlier backup");
  ServiceSettings s;
  SettingsStore(dir.path()).LoadManagerIni(s);
  // With a .bak already present, the conversion backs up to .bak.1 and leaves the earlier backup
  // as it was.
  EXPECT_EQ(Get(dir.file("manager.ini.bak")), "earlier backup");
  EXPECT_EQ(Get(dir.file("manager.ini.bak.1")), "old\nformat\n");
  EXPECT_EQ(Get(dir.file("manager.ini")).rfind("[Main]", 0), 0u);
}

TEST(SettingsTest, OldFormatTestTable) {
  struct Case {
    const char* text;
    bool old;
  } cases[] = {
      {"", false},
      {"[Main]\nLanguage=English\n", false},
      {"\n; comment\n  [Main]\n", false},
      {"\xEF\xBB\xBF[Main]\n", false},
      {"1\n2\n3\n", true},
      {"value only", true},
  };
  // Blank lines, a ; comment, leading spaces or a UTF-8 byte order mark before a section still
  // count as the current format. Text with no section header counts as old, and an empty file does
  // not.
  for (const Case& c : cases) {
    TempDir dir;
    Put(dir.file("manager.ini"), c.text);
    ServiceSettings s;
    EXPECT_EQ(SettingsStore(dir.path()).ConvertOldManagerIni(s), c.old) << c.text;
  }
}

TEST(SettingsTest, ShortOldFileStopsWhereItEnds) {
  TempDir dir;
  std::string text;
  // Every line holds its own number except the 41st, which holds 5; the file ends there.
  for (int i = 1; i <= 41; ++i) text += (i == 41 ? "5" : std::to_string(i)) + "\n";
  Put(dir.file("manager.ini"), text);
  ServiceSettings s;
  s.smtpServer = "kept";
  // Expected: polling 200, the seventh line as the map name, a zero SNMP timeout, and the SMTP
  // server left as set because the file ends before its line.
  ASSERT_TRUE(SettingsStore(dir.path()).ConvertOldManagerIni(s));
  EXPECT_EQ(s.snmpPolling, 200) << "below 10 becomes 200";
  EXPECT_EQ(s.autoLoadMap, "7");
  EXPECT_EQ(s.snmpTimeout, 0);
  EXPECT_EQ(s.smtpServer, "kept");
}

TEST(SettingsTest, ListsKeepTheirRows) {
  TempDir dir;
  Put(dir.file("manager.ini"),
      "[e-mail]\nAddress3=c@example.net\n"
      "[SMS]\nPhone1=+100\nPhone20=+120\nPhone21=+121\n"
      "[Broadcast]\nDomain=yes\nHost2=pc2\n"
      "[Item2]\nName=Night shift\nID.Index1=7\nID.Index50=-3\n"
      "[Contactor20]\nName=Ann\nRemark=on call\n");
  ServiceSettings s;
  SettingsStore store(dir.path());
  store.LoadAll(s);
  // Keys are one-based and rows keep their place: Address3 fills index 2 while index 0 stays
  // empty, and count gives the number of filled rows.
  EXPECT_EQ(s.emailList.count, 1);
  EXPECT_EQ(s.emailList.addresses[0], "");
  EXPECT_EQ(s.emailList.addresses[2], "c@example.net");
  // Phone21 is dropped, so only Phone1 and Phone20 are counted.
  EXPECT_EQ(s.smsList.count, 2);
  EXPECT_EQ(s.smsList.phones[19], "+120");
  EXPECT_EQ(s.broadcastList.wholeDomain, 1);
  EXPECT_EQ(s.broadcastList.hosts[1], "pc2");
  EXPECT_EQ(s.recipients[1].name, "Night shift");
  EXPECT_EQ(s.recipients[1].nodeIds[0], 7);
  // Node ids that are not given read as -1, while Index50 lands at index 49 and keeps -3.
  EXPECT_EQ(s.recipients[1].nodeIds[1], -1);
  EXPECT_EQ(s.recipients[1].nodeIds[49], -3);
  EXPECT_EQ(s.recipients[1].outgoingSlot, -1);
  EXPECT_EQ(s.contactors[19].name, "Ann");

  // Written back and read again, every list is the same.
  ASSERT_TRUE(store.SaveEmailList(s));
  ASSERT_TRUE(store.SaveSmsPhoneList(s));
  ASSERT_TRUE(store.SaveBroadcastList(s));
  ASSERT_TRUE(store.SaveRecipientItems(s));
  ASSERT_TRUE(store.SaveContactors(s));
  ServiceSettings r;
  SettingsStore(dir.path()).LoadAll(r);
  EXPECT_EQ(r.emailList.addresses, s.emailList.addresses);
  EXPECT_EQ(r.smsList.phones, s.smsList.phones);
  EXPECT_EQ(r.broadcastList.hosts, s.broadcastList.hosts);
  EXPECT_EQ(r.recipients[1].nodeIds, s.recipients[1].nodeIds);
  EXPECT_EQ(r.contactors[19].remark, "on call");
}

TEST(SettingsTest, OldListFilesAreWrittenToTheSettingsThenDeleted) {
  TempDir dir;
  std::string mail;
  for (int i = 1; i <= 25; ++i) mail += "user" + std::to_string(i) + "@example.net\r\n";
  Put(dir.file("MEmail.dat"), mail);
  Put(dir.file("msms.dat"), "+111\n\n+333");  // an empty row counts; no final line break
  Put(dir.file("MBroad.dat"), "1\npc-a\n" + std::string(80, 'x') + "\n");
  // manager.ini also lists an address, but the test expects the .dat import to take its place.
  Put(dir.file("manager.ini"), "[e-mail]\nAddress1=ignored@example.net\n");

  ServiceSettings s;
  SettingsStore(dir.path()).LoadAll(s);
  // Only the first 20 of the 25 addresses are taken.
  EXPECT_EQ(s.emailList.count, 20);
  EXPECT_EQ(s.emailList.addresses[0], "user1@example.net") << "CRLF removed, nothing more";
  EXPECT_EQ(s.emailList.addresses[19], "user20@example.net");
  EXPECT_EQ(s.smsList.count, 3);
  EXPECT_EQ(s.smsList.phones[1], "");
  EXPECT_EQ(s.smsList.phones[2], "+333") << "a last line without a line break keeps its end";
  EXPECT_EQ(s.broadcastList.wholeDomain, 1);
  EXPECT_EQ(s.broadcastList.count, 2);
  // A host line of 80 characters is cut to 63.
  EXPECT_EQ(s.broadcastList.hosts[1], std::string(63, 'x'));

  // The .dat files are removed once their rows are in manager.ini.
  EXPECT_FALSE(FileExists(dir.file("MEmail.dat")));
  EXPECT_FALSE(FileExists(dir.file("msms.dat")));
  EXPECT_FALSE(FileExists(dir.file("MBroad.dat")));

  // The imported lists are in manager.ini now.
  ServiceSettings r;
  SettingsStore(dir.path()).LoadAll(r);
  EXPECT_EQ(r.emailList.addresses, s.emailList.addresses);
  EXPECT_EQ(r.smsList.phones[2], "+333");
  EXPECT_EQ(r.broadcastList.hosts[0], "pc-a");
}

TEST(SettingsTest, OldListsSurviveTheConversionOfAnOldSettingsFile) {
  TempDir dir;
  // An old-format manager.ini and an old broadcast list arrive in one load, so both the conversion
  // and the list import have to land in the rewritten file.
  Put(dir.file("Manager.ini"), Get(test::SourcePath("tests/core/fixtures/old_manager.ini")));
  Put(dir.file("MBroad.dat"), "0\npc-a\n");
  ServiceSettings s;
  SettingsStore(dir.path()).LoadAll(s);
  EXPECT_EQ(s.smtpServer, "smtp.example.net") << "appended sections are not old values";
  // A second load from the result must keep both the imported host and the converted SMTP server.
  ServiceSettings r;
  SettingsStore(dir.path()).LoadAll(r);
  EXPECT_EQ(r.broadcastList.hosts[0], "pc-a");
  EXPECT_EQ(r.smtpServer, "smtp.example.net");
}

TEST(SettingsTest, OldListStaysWhenTheSettingsCannotBeWritten) {
  TempDir dir;
  // The upper-case file name is still found by the load.
  Put(dir.file("MSMS.DAT"), "+1\n");
  // A folder where manager.ini should be: every write of it fails.
  ASSERT_TRUE(MakeDirs(dir.file("manager.ini")));
  ServiceSettings s;
  SettingsStore(dir.path()).LoadSmsPhoneList(s);
  EXPECT_EQ(s.smsList.phones[0], "+1");
  // The list is still loaded from the old file, but with nowhere to write it, the file is kept.
  EXPECT_TRUE(FileExists(dir.file("MSMS.DAT")));
}

TEST(SettingsTest, HelpersTable) {
  // LeadingInt skips leading spaces, takes a sign and digits, and stops at the first other
  // character. Out-of-range values clamp to the int32 limits, and text with no leading digit gives
  // 0.
  EXPECT_EQ(LeadingInt("  -42abc"), -42);
  EXPECT_EQ(LeadingInt(""), 0);
  EXPECT_EQ(LeadingInt("x1"), 0);
  EXPECT_EQ(LeadingInt("99999999999999999999"), INT32_MAX);
  EXPECT_EQ(LeadingInt("-99999999999999999999"), INT32_MIN);
  // IsYes accepts yes in any letter case, but nothing with extra characters.
  EXPECT_TRUE(IsYes("yes"));
  EXPECT_FALSE(IsYes("Yes "));
  EXPECT_FALSE(IsYes("No"));
  struct {
    const char* text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r", {"a\r"}},
      {"\n\n", {"", ""}},
      {"", {}},
  };
  // Lines split at \n, and a \r is dropped only just before it. A final line break adds no empty
  // line, and a lone trailing \r stays.
  for (const auto& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text;
  TempDir dir;
  EXPECT_EQ(PathExists(dir.path(), 0), 1);
  EXPECT_EQ(PathExists(dir.path(), 1), 0);
  EXPECT_EQ(PathExists("", 0), 0);
}

}  // namespace
}  // namespace lark

namespace lark {
namespace LARK_FILE_LOCAL {

// [Serial Ports] maps COM numbers to device paths. Key case and spaces around = do not matter, and
// COMx, COM0 and COM256 are left out of the map.
TEST(SettingsTest, SerialPortPathsAreReadAndKeptAcrossTheRewrite) {
  test::TempDir dir;
  const std::string ini = dir.file("manager.ini");
  ASSERT_TRUE(
      WriteFileAtomic(ini,
                      "[Serial Ports]\r\nCOM1=/dev/ttyUSB0\r\ncom12 = /dev/serial/by-id/x\r\n"
                      "COMx=/dev/a\r\nCOM256=/dev/b\r\nCOM0=/dev/c\r\n"));
  ServiceSettings s;
  SettingsStore store(dir.path());
  store.LoadManagerIni(s);
  EXPECT_EQ(s.serialPortPaths,
            (std::map<int, std::string>{{1, "/dev/ttyUSB0"}, {12, "/dev/serial/by-id/x"}}));
  // The load rewrites the file; the section is the operator's and stays.
  ServiceSettings again;
  store.LoadManagerIni(again);
  EXPECT_EQ(again.serialPortPaths, s.serialPortPaths);
}

}  // namespace
}  // namespace lark
