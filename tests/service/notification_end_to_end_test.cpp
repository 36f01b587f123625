// The demo installation's alarm as mail and SMS: through a real SMTP server
// (aiosmtpd) and the GSM modem simulator, and a stop while the server and the
// modem stay silent.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/support/netns.h"
#include "tests/support/peer_process.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace lark {
namespace LARK_FILE_LOCAL {

namespace fs = std::filesystem;

using test::Eventually;

class NotificationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP inside SetUp ends the fixture set-up early, and the test body then does not run.
    // Neither the data copy nor the UPS simulator is started.
    if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here";
    fs::copy(test::SourcePath("data"), dir.path(), fs::copy_options::recursive);
    // The copied demo manager.ini is edited in place before any service starts, so the service
    // reads these values on its first load.
    const std::string ini = dir.file("manager.ini");
    // One profile entry to write, as a section, key and value.
    struct Key {
      const char* section;
      const char* key;
      const char* value;
    };
    // Warning reactions send mail and SMS while both broadcast reactions are off. The SMTP server
    // is the loopback address and the modem port COM5 matches the "--com 5" passed to gsm_sim. The
    // contact "Operators" carries the mail address and phone number that the tests search for.
    for (const Key& k : {Key{"Polling", "Serial Polling", "20"}, Key{"SMTP", "Server", "127.0.0.1"},
                         Key{"SMTP", "Sender", "lark@demo.example"}, Key{"GSM Modem", "Port", "COM5"},
                         Key{"Reaction.Warning", "email.Enable", "Yes"},
                         Key{"Reaction.Warning", "SMS.Enable", "Yes"},
                         Key{"Reaction.Warning", "Broadcast.Enable", "No"},
                         Key{"Reaction.Information", "Broadcast.Enable", "No"},
                         Key{"Contactor1", "Name", "Operators"},
                         Key{"Contactor1", "e-mail1", "ops@demo.example"},
                         Key{"Contactor1", "Phone1", "+15550100"}, Key{"Item1", "Name", "Operators"},
                         Key{"Item1", "ID.Index1", "2"}}) {
      // ASSERT_TRUE in a void SetUp returns on the first failed write, so the remaining keys are
      // left unwritten.
      ASSERT_TRUE(WriteProfileString(ini, k.section, k.key, k.value));
    }
    // The simulators create their pseudo-terminals in this folder, so it must exist before any
    // peer starts.
    ASSERT_TRUE(MakeDirs(dir.file("ports")));
    // The alarm is on for 10 status answers, then off for 10.
    ASSERT_TRUE(ups.start({test::BuiltProgram("tools/ups_sim"), "--pty-dir", dir.file("ports"),
                           "--com", "1", "--ups", "1", "--alarm-cycle", "10"}));
  }
  // Starts the GSM modem simulator on COM5, which writes every text it receives to sms.txt. An
  // empty fault adds no "--fault" option and gives a modem that answers normally.
  bool startModem(const std::string& fault) {
    std::vector<std::string> argv = {test::BuiltProgram("tools/gsm_sim"), "--pty-dir",
                                     dir.file("ports"), "--com", "5", "--out", dir.file("sms.txt")};
    if (!fault.empty()) argv.insert(argv.end(), {"--fault", fault});
    return modem.start(argv);
  }

  // Declared before the peers, so the temporary folder is destroyed after all three peer objects.
  test::TempDir dir;
  test::PeerProcess ups;
  test::PeerProcess modem;
  test::PeerProcess smtp;
};

// The modem and the SMTP server are both up before the service starts. Each check then waits up to
// 120 s for the alarm cycle of the UPS simulator.
TEST_F(NotificationEndToEnd, AlarmArrivesAsMailAndSms) {
  ASSERT_TRUE(startModem(""));
  ASSERT_TRUE(smtp.start({"/usr/bin/python3", test::SourcePath("tests/peers/smtp_server.py"),
                          "--out", dir.file("mails.jsonl")}));
  test::ServiceProcess service(dir.path());
  ASSERT_TRUE(service.start());
  // Each call re-reads the whole file. A file that does not exist yet reads as empty, so
  // Eventually keeps polling instead of failing.
  auto mails = [&] { return ReadFile(dir.file("mails.jsonl")).value_or(""); };
  auto texts = [&] { return ReadFile(dir.file("sms.txt")).value_or(""); };
  EXPECT_TRUE(Eventually([&] { return mails().find("Event 1 occurred") != std::string::npos; },
                         120000))
      << service.output();
  // Checked after the subject line arrives. The raw string matches the recipient list exactly as
  // the SMTP peer writes it into its JSON lines.
  EXPECT_NE(mails().find(R"("to": ["ops@demo.example"])"), std::string::npos) << mails();
  // "UPS=UPS 1\nEvent 1 occurred(S/Operators)" in hex, to +15550100.
  EXPECT_TRUE(Eventually(
      [&] { return texts().find("TEXT +15550100 5550533D5550532031") != std::string::npos; },
      120000))
      << texts();
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.output();
}

// Both notification paths face peers that accept nothing useful. The modem runs with the "silence"
// fault, and a bare socket holds the SMTP port.
TEST_F(NotificationEndToEnd, StopWhileServerAndModemAreSilent) {
  ASSERT_TRUE(startModem("silence"));
  // This socket listens with a backlog of 4 but never accepts or reads. A client's TCP connect can
  // complete while no server greeting ever comes.
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(25);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding port 25 relies on the private network namespace entered in SetUp.
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(silent, 4), 0);

  test::ServiceProcess service(dir.path());
  ASSERT_TRUE(service.start());
  // The SMS worker is at the silent modem once the log shows the port open.
  ASSERT_TRUE(Eventually(
      [&] {
        // Waiting for this line ensures the SMS worker is already talking to the silent modem when
        // the stop is sent.
        return ReadFile(dir.file("SMS_Log.txt")).value_or("").find("Open SMS COM5 OK") !=
               std::string::npos;
      },
      120000))
      << service.output();
  // The stop, exit code 0 included, must finish within 5 s even though the workers are blocked on
  // silent peers.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.output();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // The listener is closed only after the service has stopped, so the SMTP side stays silent for
  // the whole shutdown.
  close(silent);
}

}  // namespace
}  // namespace lark
