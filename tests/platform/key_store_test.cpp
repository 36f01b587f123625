/*
 * Checks KeyStore, which keeps named values under keys as files in one folder. Key and value names
 * match without regard to case, the key Main lives in main.key beside main.lock, and reads create
 * nothing. The tests walk through writes, removals, appends with an optional size cap,
 * take-and-clear and read-and-empty, then race the same calls across forked processes, where the
 * lock has to make each read-modify-write whole. Further tests cover one group member rewriting
 * another member's key, and how the default folder is chosen from the environment.
 */
#include "platform/key_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

TEST(KeyStore, ValuesRoundTripWithoutCase) {
  test::TempDir tmp;
  std::string dir = tmp.file("state/larkcore");
  // The folder does not exist yet; it must only appear once something is written.
  KeyStore keys(dir);
  EXPECT_EQ(keys.read("Main", "Path"), std::nullopt);
  EXPECT_FALSE(IsDirectory(dir)) << "a read creates nothing";

  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL. The value mixes CR LF, '=', backslashes and a trailing
  // backslash, so the store's encoding has to bring every byte back unchanged.
  const std::string withNul = "line1\r\nline2\\n=x\\\n\0end\\"s;
  ASSERT_TRUE(keys.write("SysTray", "Message", withNul));
  // The value name itself holds '=' and a newline, so it cannot be split naively either.
  ASSERT_TRUE(keys.write("SysTray", "a=b\nc", "v"));
  ASSERT_TRUE(keys.write("Main", "Path", "/opt/lark"));
  EXPECT_EQ(keys.read("systray", "MESSAGE"), withNul);
  EXPECT_EQ(keys.read("SysTray", "a=b\nc"), "v");
  EXPECT_EQ(keys.read("MAIN", "path"), "/opt/lark");

  // Shared with the group whatever the umask: folder 2770, files 0660.
  for (const auto& [path, mode] :
       {std::pair{dir, 02770u}, {dir + "/main.key", 0660u}, {dir + "/main.lock", 0660u}}) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    // The 07777 mask keeps the set-group-id bit, so the folder must read exactly 02770 even though
    // the test sets no umask.
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
  }

  // A name that differs only in case replaces the stored value instead of adding a second one.
  ASSERT_TRUE(keys.write("Main", "PATH", "/srv/lark"));  // replaces, keeps one value
  EXPECT_EQ(keys.read("Main", "Path"), "/srv/lark");
  EXPECT_TRUE(keys.remove("main", "path"));
  // Removing a value that is already gone reports false.
  EXPECT_FALSE(keys.remove("main", "path"));
  EXPECT_EQ(keys.read("Main", "Path"), std::nullopt);

  // A key with no values exists, yet reading any value under it gives nullopt.
  EXPECT_TRUE(keys.createKey("Audio"));
  EXPECT_EQ(keys.read("Audio", "x"), std::nullopt);

  // Key paths stay inside the folder.
  ASSERT_TRUE(keys.write("../../escape", "n", "v"));
  // Backslashes separate key parts like slashes: it reads back as "software/lark". The
  // "../../escape" key above is kept inside the store, so tmp/escape.key, which it would name from
  // state/larkcore, is never made.
  ASSERT_TRUE(keys.write("Software\\Lark", "n", "w"));
  EXPECT_EQ(keys.read("../../escape", "n"), "v");
  EXPECT_EQ(keys.read("software/lark", "n"), "w");
  EXPECT_FALSE(FileExists(tmp.file("escape.key")));
  // An empty key name is refused.
  EXPECT_FALSE(keys.write("", "n", "v"));
}

TEST(KeyStore, TakeAndClearAndCappedAppend) {
  test::TempDir tmp;
  KeyStore keys(tmp.path());
  EXPECT_EQ(keys.takeAndClear("SysTray", "Msg"), std::nullopt);
  ASSERT_TRUE(keys.append("SysTray", "Msg", "one;"));
  ASSERT_TRUE(keys.append("SysTray", "msg", "two;", 8));
  // Cap 8: "one;" and "two;" make 8 bytes, and "x" would make 9, so the append fails and the value
  // stays unchanged.
  EXPECT_FALSE(keys.append("SysTray", "Msg", "x", 8)) << "would pass the cap";
  EXPECT_EQ(keys.read("SysTray", "Msg"), "one;two;");
  EXPECT_EQ(keys.takeAndClear("SysTray", "MSG"), "one;two;");
  // takeAndClear removes the value entirely, so a second take and a read both give nullopt.
  EXPECT_EQ(keys.takeAndClear("SysTray", "Msg"), std::nullopt);
  EXPECT_EQ(keys.read("SysTray", "Msg"), std::nullopt);
}

TEST(KeyStore, ReadAndEmptyCreatesTheValueAndLeavesItEmpty) {
  test::TempDir tmp;
  KeyStore keys(tmp.path());
  // A missing value gives nullopt but is created empty, unlike takeAndClear.
  EXPECT_EQ(keys.readAndEmpty("Audio", "0"), std::nullopt);
  EXPECT_EQ(keys.read("Audio", "0"), "") << "created empty";
  ASSERT_TRUE(keys.append("Audio", "0", "a.wav;"));
  EXPECT_EQ(keys.readAndEmpty("audio", "0"), "a.wav;");
  EXPECT_EQ(keys.readAndEmpty("Audio", "0"), "");
}

// The service appends while a tray empties its value: what each empty step
// takes, together, is everything appended.
TEST(KeyStore, AppendsBetweenReadAndEmptyAreNotLost) {
  test::TempDir tmp;
  KeyStore keys(tmp.path());
  // Creates the value before the child starts appending.
  keys.readAndEmpty("Audio", "0");
  constexpr int kEach = 300;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    KeyStore writer(tmp.path());
    bool ok = true;
    for (int i = 0; i < kEach; ++i) ok = writer.append("Audio", "0", std::to_string(i) + ";") && ok;
    // _exit leaves the child without running the parent's exit handlers or flushing copied stdio
    // buffers.
    _exit(ok ? 0 : 1);
  }
  std::string taken;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) taken += keys.readAndEmpty("Audio", "0").value_or("");
  // One last take collects whatever was appended after the final take in the loop.
  taken += keys.readAndEmpty("Audio", "0").value_or("");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string all;
  for (int i = 0; i < kEach; ++i) all += std::to_string(i) + ";";
  // Equality with "0;1;...;299;" proves nothing was lost, doubled or reordered.
  EXPECT_EQ(taken, all);
}

// Two users of the store's group: one writes a key, the other rewrites it,
// in a folder without the set-group-id bit.
TEST(KeyStore, AnotherUserOfTheGroupRewritesAKey) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as two other users";
  test::TempDir tmp;
  // Other users must be able to pass through the temporary folder to reach the store.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const std::string store = tmp.file("state");
  constexpr unsigned kGroup = 47100;
  ASSERT_EQ(mkdir(store.c_str(), 0770), 0);
  ASSERT_EQ(chown(store.c_str(), 0, kGroup), 0);
  ASSERT_EQ(chmod(store.c_str(), 0770), 0);
  const std::string tool = test::BuiltProgram("tools/larkkey");
  auto runAs = [&](unsigned uid, const char* value) {
    // Both runs share the supplementary group kGroup but have their own primary group.
    std::string cmd = "setpriv --reuid " + std::to_string(uid) + " --regid " + std::to_string(uid) +
                      " --groups " + std::to_string(kGroup) + " " + tool + " " + store +
                      " set SysTray command " + value;
    return system(cmd.c_str());
  };
  ASSERT_EQ(runAs(47101, "0"), 0);
  ASSERT_EQ(runAs(47102, "1"), 0);
  // System returns the shell's wait status, and 0 above means the tool exited 0.
  EXPECT_EQ(KeyStore(store).read("SysTray", "command"), "1");
  struct stat st;
  ASSERT_EQ(stat((store + "/systray.key").c_str(), &st), 0);
  // The file ends owned by the second writer. Its group is still kGroup, not 47102, even though
  // the folder lacks the set-group-id bit.
  EXPECT_EQ(st.st_uid, 47102u);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// Writers in separate processes append at once; the lock makes each
// read-modify-write whole, so none is lost.
TEST(KeyStore, ConcurrentAppendsFromProcessesAreAllKept) {
  test::TempDir tmp;
  constexpr int kWriters = 6;
  constexpr int kEach = 25;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      KeyStore keys(tmp.path());
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        ok = keys.append("Queue", "Items", std::to_string(w) + "." + std::to_string(i) + ";") && ok;
      }
      _exit(ok ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto all = KeyStore(tmp.path()).takeAndClear("Queue", "Items");
  ASSERT_TRUE(all);
  std::set<std::string> seen;
  size_t start = 0;
  // Splits the taken value at each ';'. The set's size drops below 150 (6 writers times 25) if any
  // append was lost.
  for (size_t semi; (semi = all->find(';', start)) != std::string::npos; start = semi + 1) {
    seen.insert(all->substr(start, semi - start));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kEach));
}

TEST(KeyStore, DefaultDirFollowsEnvironment) {
  const char* saved = getenv("LARK_STATE_DIR");
  std::string keep = saved ? saved : "";
  setenv("LARK_STATE_DIR", "/tmp/lark-state-x", 1);
  EXPECT_EQ(KeyStore::DefaultDir(), "/tmp/lark-state-x");
  unsetenv("LARK_STATE_DIR");
  // With LARK_STATE_DIR unset, root gets the system folder and any other user gets
  // $XDG_STATE_HOME/larkcore.
  if (geteuid() == 0) {
    EXPECT_EQ(KeyStore::DefaultDir(), "/var/lib/larkcore");
  } else {
    const char* xdg = getenv("XDG_STATE_HOME");
    std::string keepXdg = xdg ? xdg : "";
    setenv("XDG_STATE_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(KeyStore::DefaultDir(), "/tmp/xdg/larkcore");
    if (xdg) {
      setenv("XDG_STATE_HOME", keepXdg.c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  // An originally unset variable is already unset here, so only a saved value needs putting back.
  if (saved) setenv("LARK_STATE_DIR", keep.c_str(), 1);
}

}  // namespace
}  // namespace lark
