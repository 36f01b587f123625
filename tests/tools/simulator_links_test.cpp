// The serial simulators' COMn links: made when the line opens, gone when the
// simulator ends on a stop signal, left alone when another simulator took
// the number meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/background_program.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// lstat, not stat, so a link whose pty target has gone still counts as existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string LinkTarget(const std::string& path) {
  char buf[256];
  // readlink does not add a terminator; the last byte is kept free and n gives the length. Any
  // error, such as a missing link, yields an empty string.
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

TEST(SimulatorLinks, EachSimulatorRemovesItsLinkOnAStopSignal) {
  struct Case {
    const char* program;
    int signo;
  };
  // Each program gets two different signals and each signal is used twice, so every simulator is
  // tried with every stop signal.
  const Case cases[] = {{"ups_sim", SIGTERM}, {"ups3_sim", SIGINT},  {"plc_sim", SIGHUP},
                        {"ups_sim", SIGHUP},  {"ups3_sim", SIGTERM}, {"plc_sim", SIGINT}};
  test::TempDir dir;
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " signal " + std::to_string(c.signo));
    // Every case reuses COM7 in the same folder; a link a case failed to remove already fails that
    // case's own check before the next case starts.
    const std::string link = dir.file("COM7");
    test::Child sim({test::BuiltProgram(std::string("tools/") + c.program), "--pty-dir", dir.path(),
                     "--com", "7"},
                    dir.file("sim" + std::to_string(++run) + ".log"));
    // The link is checked only after the simulator reports ready, once it has opened its line.
    ASSERT_TRUE(sim.waitFor("ready")) << sim.output();
    EXPECT_TRUE(Exists(link));
    sim.stop(c.signo);
    EXPECT_FALSE(Exists(link)) << LinkTarget(link);
  }
}

TEST(SimulatorLinks, ALinkTakenOverByAnotherSimulatorStays) {
  test::TempDir dir;
  const std::string link = dir.file("COM3");
  auto start = [&](const char* program, const char* log) {
    return std::make_unique<test::Child>(
        std::vector<std::string>{test::BuiltProgram(std::string("tools/") + program), "--pty-dir",
                                 dir.path(), "--com", "3"},
        dir.file(log));
  };
  auto first = start("ups_sim", "first.log");
  ASSERT_TRUE(first->waitFor("ready")) << first->output();
  const std::string firstPty = LinkTarget(link);
  auto second = start("plc_sim", "second.log");
  ASSERT_TRUE(second->waitFor("ready")) << second->output();
  const std::string secondPty = LinkTarget(link);
  // Different targets show that the second simulator replaced the link rather than reusing the
  // first one's pty.
  ASSERT_NE(secondPty, firstPty);
  first->stop(SIGTERM);
  // The first simulator's stop must leave the link alone, because the link now points at another
  // pty.
  EXPECT_EQ(LinkTarget(link), secondPty);
  second->stop(SIGTERM);
  EXPECT_FALSE(Exists(link));
}

}  // namespace
}  // namespace lark
