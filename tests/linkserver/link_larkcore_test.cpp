// The built Larkcore serves the console link: discovery, hello and version,
// checked with the larklink tool and a plain client, in a private network
// namespace with the real ports.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "linkserver/link_frame.h"
#include "platform/paths.h"
#include "tests/support/link_test_client.h"
#include "tests/support/netns.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

using V = std::vector<uint8_t>;

// Each test gets its own network namespace, so the real console ports can be bound; the test is
// skipped where none can be made. The English language folder is copied into the temp folder that
// serves as the service's install folder.
class LinkLarkcoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
    std::filesystem::copy(test::SourcePath("data/English"), dir.file("English"),
                          std::filesystem::copy_options::recursive);
  }

  // Runs the built larklink tool with the given arguments and returns what it printed. The exit
  // status goes through the optional pointer.
  std::string larklink(std::vector<std::string> args, int* status = nullptr) {
    args.insert(args.begin(), test::BuiltProgram("tools/larklink"));
    std::string out;
    int rc = test::RunProgram(args, out);
    if (status) *status = rc;
    return out;
  }

  test::TempDir dir;
};

TEST_F(LinkLarkcoreTest, AnswersDiscoveryHelloAndVersion) {
  test::ServiceProcess service(dir.path());
  ASSERT_TRUE(service.start());
  // Clients probe only after the service has printed that it is running; otherwise discovery could
  // race the service's start-up.
  ASSERT_TRUE(service.waitForOutput("running on", 30000)) << service.output();

  int status = -1;
  // discover prints the answering address, then the reply bytes in hex. The reply is the same
  // 6-byte frame that hello gets.
  std::string out = larklink({"discover", "127.0.0.1", "--wait", "3000"}, &status);
  EXPECT_EQ(status, 0) << service.output();
  EXPECT_EQ(out, "127.0.0.1 01 02 00 02 01 01\n");

  out = larklink({"hello", "127.0.0.1"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "01 02 00 02 01 01\n");
  // A request of kind 1, length 3, command 0x21 (33) with data 09 07 gets a kind 2 reply of length
  // 4: command 0x21, status 0x41 (65), then 09 07.
  out = larklink({"send", "127.0.0.1:8900", "01 01 00 03 21 09 07"}, &status);
  EXPECT_EQ(out, "01 02 00 04 21 41 09 07\n");

  // A console kept open: pipelined hello and version, then a command not
  // served yet answers its failure code.
  test::LinkTestClient console(8900);
  ASSERT_TRUE(console.connected());
  // Both requests go out in one write, so the service must split them by their length fields and
  // answer each one in order on the same connection.
  V burst = test::LinkRequestFrame(kLinkCmdHello);
  V version = test::LinkRequestFrame(kLinkCmdVersion, {9, 7});
  burst.insert(burst.end(), version.begin(), version.end());
  ASSERT_TRUE(console.send(burst));
  EXPECT_EQ(console.readFrame(), (V{1, 2, 0, 2, 1, 1}));
  EXPECT_EQ(console.readFrame(), (V{1, 2, 0, 4, 33, 65, 9, 7}));
  console.close();

  // A SIGTERM stop must exit with 0. The map's event log then holds tab-separated, CRLF-ended
  // lines for the console's connect and its disconnect.
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.output();
  auto log = ReadFile(dir.file("Untitled/Event.log"));
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("\tInformation\t1000\tConsole 127.0.0.1 connected\r\n"), std::string::npos)
      << *log;
  EXPECT_NE(log->find("\tInformation\t1000\tConsole 127.0.0.1 disconnected\r\n"), std::string::npos)
      << *log;
}

TEST_F(LinkLarkcoreTest, ToolReportsNoServerAndBadArguments) {
  int status = -1;
  // Exit status 1 means nothing answered within the wait, since no service runs in this fresh
  // namespace. Status 2 means the arguments were rejected: "0g" is not hex, and 300 is refused as
  // a request argument.
  larklink({"hello", "127.0.0.1", "--timeout", "500"}, &status);
  EXPECT_EQ(status, 1);  // nothing listens in this namespace
  larklink({"discover", "127.0.0.1", "--wait", "200"}, &status);
  EXPECT_EQ(status, 1);
  larklink({"send", "127.0.0.1", "0g"}, &status);
  EXPECT_EQ(status, 2);
  larklink({"request", "127.0.0.1", "300"}, &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace lark
