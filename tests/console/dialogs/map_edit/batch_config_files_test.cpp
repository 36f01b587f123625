// The batch configuration's texts: which firmware offers FTP, the refusals
// that keep the script's words words, the script itself, and what the
// downloaded file and the client's log are taken to say.
#include "console/dialogs/map_edit/batch_config_files.h"

#include <gtest/gtest.h>

namespace lark {
namespace LARK_FILE_LOCAL {

// The cases show that the part after the dot compares as a decimal fraction, so "1.2" and "1.140"
// pass while "1.139" and "1.1" do not. A leading blank or zero is allowed, but any other leading
// or embedded character fails.
TEST(BatchConfigFiles, FirmwareFromOneFourteenOffersFtp) {
  struct Case {
    std::string field;
    bool offers;
  };
  // The last two cases fill all 16 bytes with no NUL, and stop the text at a NUL with a "9" after
  // it.
  const Case cases[] = {
      {"1.14", true},
      {"2.1c", true},
      {"1.2", true},
      {"10.0", true},
      {"2", true},
      {" 1.14", true},
      {"01.14", true},
      {"1.140", true},
      {"1.99", true},
      {"1.13", false},
      {"1.139", false},
      {"1.1", false},
      {"1", false},
      {"1.", false},
      {"0.99", false},
      {"", false},
      {"v1.14", false},
      {".5", false},
      {"1.1x4", false},
      {"abc", false},
      // The 16-byte field full (no NUL), and text after a NUL.
      {"1.14567890123456", true},
      {std::string("1.13\0"
                   "9",
                   6),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The field goes in as raw bytes with its own length, so an embedded NUL and a field without a
    // NUL both reach the check.
    EXPECT_EQ(
        FirmwareOffersFtp(CBytes(reinterpret_cast<const uint8_t*>(c.field.data()), c.field.size())),
        c.offers);
  }
}

TEST(BatchConfigFiles, FieldsThatCouldLeaveTheirPlaceInTheScriptAreRefused) {
  // The password starts with "!" and holds a blank. The install folder holds no quote. Each case
  // changes one field of this transfer, so its refusal code points at that field alone.
  const FtpTransfer good{false, ConfigFile::kSystem, "127.0.0.2", "admin", "!touch z", "/opt/lark"};
  struct Case {
    const char* name;
    void (*change)(FtpTransfer&);
    int refusal;
  };
  // Blanks, single quotes, backslashes, "$" and ";" pass because the script wraps login words in
  // double quotes. A double quote, CR, LF, tab or DEL in the login is refused, as is an empty
  // account. An address is refused when empty, holding a blank or colon, starting with "-", or
  // holding a line end.
  const Case cases[] = {
      {"as it stands", [](FtpTransfer&) {}, 0},
      {"host name", [](FtpTransfer& t) { t.address = "card-3.example"; }, 0},
      {"empty password", [](FtpTransfer& t) { t.password = ""; }, 0},
      {"blanks, quotes of one kind, backslash", [](FtpTransfer& t) { t.password = "a b'c\\d;$e"; },
       0},
      {"empty account", [](FtpTransfer& t) { t.account = ""; }, kRefuseFtpLogin},
      {"quote in account", [](FtpTransfer& t) { t.account = "ad\"min"; }, kRefuseFtpLogin},
      {"quote in password", [](FtpTransfer& t) { t.password = "x\" \"y"; }, kRefuseFtpLogin},
      {"line end in password", [](FtpTransfer& t) { t.password = "x\n!sh"; }, kRefuseFtpLogin},
      {"CR in account", [](FtpTransfer& t) { t.account = "a\rb"; }, kRefuseFtpLogin},
      {"tab in password", [](FtpTransfer& t) { t.password = "a\tb"; }, kRefuseFtpLogin},
      {"DEL in password", [](FtpTransfer& t) { t.password = "a\x7f"; }, kRefuseFtpLogin},
      {"empty address", [](FtpTransfer& t) { t.address = ""; }, kRefuseCardAddress},
      {"address with a blank", [](FtpTransfer& t) { t.address = "127.0.0.2 21"; },
       kRefuseCardAddress},
      {"address as an option", [](FtpTransfer& t) { t.address = "-d"; }, kRefuseCardAddress},
      {"address with a line end", [](FtpTransfer& t) { t.address = "1.2.3.4\n!sh"; },
       kRefuseCardAddress},
      {"IPv6 address", [](FtpTransfer& t) { t.address = "::1"; }, kRefuseCardAddress},
      {"quote in the install folder", [](FtpTransfer& t) { t.installDir = "/opt/a\"b"; },
       kRefuseInstallPath},
      {"line end in the install folder", [](FtpTransfer& t) { t.installDir = "/opt/a\nb"; },
       kRefuseInstallPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of the good transfer, so an earlier change never carries
    // into the next case.
    FtpTransfer t = good;
    c.change(t);
    // Zero means the transfer is accepted; otherwise the code names the refused field.
    EXPECT_EQ(CheckFtpTransfer(t), c.refusal);
  }
}

TEST(BatchConfigFiles, ScriptLogsInOnOneLineAndNamesBothFiles) {
  FtpTransfer t{false, ConfigFile::kSystem, "127.0.0.2", "admin", "!touch z", "/opt/lark dir"};
  // A get saves the remote file under the install folder's "Ftp" subfolder, quoted as one word
  // because the folder holds a blank.
  EXPECT_EQ(FtpScript(t),
            "open 127.0.0.2\n"
            "user \"admin\" \"!touch z\"\n"
            "binary\n"
            "get configure.ini \"/opt/lark dir/Ftp/configure.ini\"\n"
            "bye\n");
  // A put flips the order of the words: the local path comes first, then the remote name.
  t.put = true;
  t.file = ConfigFile::kSnmp;
  t.password = "";
  // With an empty password, the user line carries only the account, and an empty line follows it.
  EXPECT_EQ(FtpScript(t),
            "open 127.0.0.2\n"
            "user \"admin\"\n"
            "\n"
            "binary\n"
            "put \"/opt/lark dir/Ftp/snmp.ini\" snmp.ini\n"
            "bye\n");
}

TEST(BatchConfigFiles, PutIsConfirmedOnlyByATransferReplyAfterItsFiles) {
  struct Case {
    const char* name;
    const char* log;
    bool confirmed;
  };
  // Only a 226 or 250 reply that starts a line after the "local: ... remote:" line confirms the
  // put. An earlier 226, a 226 in the middle of a line, an error reply or no put line at all
  // leaves the put unconfirmed. CRLF line ends are accepted.
  const Case cases[] = {
      {"sent",
       "230 Login successful.\nlocal: /x/Ftp/snmp.ini remote: snmp.ini\n150 ok\n226 Transfer "
       "complete.\n221 Goodbye.\n",
       true},
      {"250, CRLF", "local: a remote: b\r\n250 Done.\r\n", true},
      {"refused",
       "230 Login successful.\nlocal: /x/Ftp/snmp.ini remote: snmp.ini\n550 Not enough "
       "privileges.\n221 Goodbye.\n",
       false},
      {"not logged in",
       "530 Login incorrect.\nlocal: a remote: b\n530 Please login with USER and PASS.\n", false},
      {"226 only before the put", "226 earlier\nlocal: a remote: b\n451 aborted\n", false},
      {"no put at all", "ftp: Can't connect to `127.0.0.5:21'\nNot connected.\n", false},
      {"226 inside a line", "local: a remote: b\n150 226 \n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PutConfirmed(c.log), c.confirmed);
  }
}

TEST(BatchConfigFiles, TextsKeepEveryLineWholeAndSaveNoEmptyOnes) {
  // A 5000-character line shows that neither conversion splits or cuts long lines.
  const std::string longLine(5000, 'x');
  // For editing, CRLF becomes LF and the last line end is dropped, but empty lines are kept.
  EXPECT_EQ(EditTextOf("[System]\r\nName=" + longLine + "\r\n\r\n[End]\r\n"),
            "[System]\nName=" + longLine + "\n\n[End]");
  EXPECT_EQ(EditTextOf("a\nb"), "a\nb");
  EXPECT_EQ(EditTextOf(""), "");
  // For saving, empty lines are dropped, every line ends in CRLF, and text made only of empty
  // lines becomes "".
  EXPECT_EQ(FileTextOf("[System]\n\n\nName=" + longLine + "\r\n\n[End]"),
            "[System]\r\nName=" + longLine + "\r\n[End]\r\n");
  EXPECT_EQ(FileTextOf("\n\r\n"), "");
  EXPECT_TRUE(DownloadComplete("a\r\n[End]\r\n"));
  // The download counts as complete only with an exact-case "[End]" line.
  EXPECT_FALSE(DownloadComplete("a\r\n[end]\r\n"));
}

}  // namespace
}  // namespace lark
