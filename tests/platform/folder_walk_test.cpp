#include "platform/folder_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// Below a trusted root, every way the service makes, writes, reads or removes
// a file refuses a link at any folder on the way, and the link is told; the
// linked folder's files stay as they were and nothing new appears there.
TEST(FolderWalk, NoLinkBelowATrustedRootIsFollowed) {
  test::TempDir dir;
  const std::string root = dir.file("history");
  ASSERT_TRUE(MakeDirs(root));
  EXPECT_TRUE(SetTrustedRoots("", {dir.file("unrelated"), root}).empty());
  std::vector<std::string> told;
  SetRefusedHook([&](const std::string& path, const char* why) {
    told.push_back(path + (why == std::string(kRefusedLink) ? "" : std::string(" ") + why));
  });

  const struct {
    const char* what;
    std::function<bool(const std::string&)> write;
  } writes[] = {
      {"open, making folders",
       [](const std::string& p) {
         const int fd = OpenRegularFileIn(p, O_RDWR | O_CREAT, 0644, true);
         if (fd >= 0) close(fd);
         return fd >= 0;
       }},
      {"read", [](const std::string& p) { return ReadRegularFile(p).has_value(); }},
      {"whole-file write", [](const std::string& p) { return WriteFileAtomic(p, "ours"); }},
      {"folders", [](const std::string& p) { return MakeDirs(p + ".d/x"); }},
      {"remove", [](const std::string& p) { return RemoveRegularFile(p); }},
  };
  // The link, and the rest of the way from it to the file: another user's
  // file that a followed link would reach.
  const struct {
    const char* link;
    const char* rest;
  } plantings[] = {{"Map", "7/2026/12.DAT"}, {"Map/7", "2026/12.DAT"}, {"Map/7/2026", "12.DAT"}};
  int n = 0;
  for (const auto& p : plantings) {
    const std::string theirs = dir.file("theirs" + std::to_string(++n));
    const std::string file = theirs + "/" + p.rest;
    ASSERT_TRUE(MakeDirs(file.substr(0, file.rfind('/'))));
    ASSERT_TRUE(WriteFileAtomic(file, "theirs"));
    const std::string link = root + "/" + p.link;
    ASSERT_TRUE(MakeDirs(link.substr(0, link.rfind('/'))));
    ASSERT_EQ(symlink(theirs.c_str(), link.c_str()), 0);
    for (const auto& w : writes) {
      told.clear();
      EXPECT_FALSE(w.write(link + "/" + p.rest)) << p.link << ": " << w.what;
      EXPECT_EQ(told, std::vector<std::string>{link}) << p.link << ": " << w.what;
    }
    EXPECT_EQ(ReadFile(file), "theirs") << p.link;
    size_t entries = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(theirs);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      ++entries;
    EXPECT_EQ(entries, static_cast<size_t>(std::count(p.rest, p.rest + strlen(p.rest), '/') + 1))
        << p.link;
    std::filesystem::remove_all(root + "/Map");
  }

  // Plain folders: the missing ones are made one at a time; ".." is refused.
  told.clear();
  const std::string file = root + "/Map/7/2026/12.DAT";
  const int fd = OpenRegularFileIn(file, O_RDWR | O_CREAT, 0644, true);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  EXPECT_TRUE(WriteFileAtomic(file, "ours"));
  EXPECT_EQ(ReadRegularFile(file), "ours");
  EXPECT_TRUE(RemoveRegularFile(file));
  EXPECT_FALSE(MakeDirs(root + "/Map/../escape"));
  EXPECT_FALSE(FileExists(root + "/escape"));
  EXPECT_TRUE(told.empty());
  SetRefusedHook({});
  SetTrustedRoots({});
}

// Another user, for folders and files the service must not take as its own.
constexpr uid_t kNobody = 65534;

// A folder named by a console or manager.ini is trusted only when it and
// every folder above it belong to root or the service's user and no one else
// can write there; a shared sticky folder on the way counts only when the
// folder below it is the service's or root's.
TEST(FolderWalk, ACheckedRootAndTheFoldersAboveItBelongToTheServiceAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's folders need root to be made";
  test::TempDir dir;
  auto folder = [&](const std::string& name, mode_t mode, uid_t owner = 0) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(MakeDirs(path)) << name;
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << name;
    EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << name;
    return path;
  };
  folder("own/hist", 0755);
  folder("theirs", 0755, kNobody);
  folder("theirs/hist", 0755);
  folder("group", 0775);
  folder("others", 0757);
  folder("sticky", 01777);
  folder("sticky/hist", 0755);
  folder("sticky/u", 0755, kNobody);
  folder("sticky/u/hist", 0755);
  ASSERT_EQ(symlink(dir.file("own").c_str(), dir.file("link").c_str()), 0);
  const struct {
    const char* dir;
    const char* problem;  // "" when trusted
  } cases[] = {
      {"own/hist", ""},
      {"sticky/hist", ""},
      {"sticky", ""},  // a shared sticky history folder: what lies below is checked
      {"theirs", "belongs to another user"},
      {"theirs/hist", "lies in <dir>/theirs, which belongs to another user"},
      {"group", "can be written by others and has no sticky bit"},
      {"others", "can be written by others and has no sticky bit"},
      {"sticky/u/hist",
       "lies in <dir>/sticky, which is a shared sticky folder and the folder below it belongs to "
       "another user"},
      {"link/hist", "lies in <dir>/link, which is a symbolic link"},
      {"own/missing", "does not exist"},
  };
  for (const auto& c : cases) {
    std::string want = c.problem;
    if (const size_t at = want.find("<dir>"); at != std::string::npos)
      want.replace(at, 5, dir.path());
    EXPECT_EQ(FolderChainProblem(dir.file(c.dir)).value_or(""), want) << c.dir;
  }
  // Refused as roots: nothing is made or written below them.
  const std::vector<RefusedRoot> refused =
      SetTrustedRoots("", {dir.file("own/hist"), dir.file("theirs/hist"), dir.file("group")});
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].path, dir.file("theirs/hist"));
  EXPECT_EQ(refused[1].path, dir.file("group"));
  for (const char* root : {"own/hist", "theirs/hist", "group"}) {
    const std::string file = dir.file(root) + "/Map/Event.log";
    const int fd = OpenRegularFileIn(file, O_RDWR | O_CREAT, 0644, true);
    EXPECT_EQ(fd >= 0, root == std::string("own/hist")) << root;
    if (fd >= 0) close(fd);
  }
  // A root still to be made is made through the walk from the top.
  EXPECT_TRUE(SetTrustedRoots("", {dir.file("own/new/backup")}).empty());
  EXPECT_TRUE(MakeDirs(dir.file("own/new/backup/2026")));
  SetTrustedRoots({});
}

// A checked root keeps the identity it was accepted with: replaced by a link
// or by another folder, it is refused at the next walk and said; below a
// root, a folder or file another user made is neither written nor read.
TEST(FolderWalk, AReplacedRootAndOtherUsersEntriesBelowARootAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's files need root to be made";
  test::TempDir dir;
  const std::string root = dir.file("hist"), victim = dir.file("victim");
  ASSERT_TRUE(MakeDirs(root + "/Map"));
  ASSERT_TRUE(MakeDirs(victim + "/Map"));
  ASSERT_TRUE(SetTrustedRoots("", {root}).empty());
  std::vector<std::string> told;
  SetRefusedHook(
      [&](const std::string& path, const char* why) { told.push_back(path + " " + why); });
  auto write = [](const std::string& file) {
    const int fd = OpenRegularFileIn(file, O_WRONLY | O_CREAT | O_APPEND, 0644, true);
    const bool ok = fd >= 0 && WriteAll(fd, "line\n");
    if (fd >= 0) close(fd);
    return ok;
  };
  ASSERT_TRUE(write(root + "/Map/Event.log"));

  const struct {
    const char* what;
    std::function<void()> replace;
  } replacements[] = {
      {"a link",
       [&] {
         ASSERT_EQ(rename(root.c_str(), (root + ".old").c_str()), 0);
         ASSERT_EQ(symlink(victim.c_str(), root.c_str()), 0);
       }},
      {"another folder",
       [&] {
         std::filesystem::remove_all(root);  // (the link itself, not what it leads to)
         ASSERT_TRUE(std::filesystem::create_directories(root + "/Map"));
       }},
  };
  for (const auto& r : replacements) {
    r.replace();
    told.clear();
    EXPECT_FALSE(write(root + "/Map/Event.log")) << r.what;
    EXPECT_FALSE(ReadRegularFile(root + "/Map/Event.log").has_value()) << r.what;
    EXPECT_FALSE(FindNoCase(root, "map").has_value()) << r.what;
    EXPECT_FALSE(IsDirectory(root + "/Map")) << r.what;
    ASSERT_FALSE(told.empty()) << r.what;
    EXPECT_EQ(told[0], root + " " + kRefusedReplaced) << r.what;
  }
  // Set again, the root keeps the identity it was first accepted with.
  EXPECT_EQ(SetTrustedRoots("", {root}).size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(victim + "/Map"));

  // Below a fresh root: a map folder and an event log another user made first.
  const std::string fresh = dir.file("fresh");
  ASSERT_TRUE(MakeDirs(fresh + "/Theirs"));
  ASSERT_TRUE(MakeDirs(fresh + "/Ours"));
  ASSERT_TRUE(WriteFileAtomic(fresh + "/Theirs/Event.log", "forged\r\n"));
  ASSERT_TRUE(WriteFileAtomic(fresh + "/Ours/Event.log", "forged\r\n"));
  ASSERT_EQ(chown((fresh + "/Theirs").c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chown((fresh + "/Ours/Event.log").c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  ASSERT_TRUE(SetTrustedRoots("", {fresh}).empty());
  const struct {
    const char* file;
    const char* told;
  } theirs[] = {{"Theirs/Event.log", "Theirs"}, {"Ours/Event.log", "Ours/Event.log"}};
  for (const auto& t : theirs) {
    const std::string file = fresh + "/" + t.file;
    told.clear();
    EXPECT_FALSE(write(file)) << t.file;
    EXPECT_FALSE(ReadRegularFile(file).has_value()) << t.file;
    EXPECT_FALSE(WriteFileAtomic(file + ".new", "x") && t.file[0] == 'T') << t.file;
    ASSERT_FALSE(told.empty()) << t.file;
    EXPECT_EQ(told[0], fresh + "/" + t.told + " " + kRefusedOwner) << t.file;
    EXPECT_EQ(ReadFile(file), "forged\r\n") << t.file;
  }
  EXPECT_FALSE(IsDirectory(fresh + "/Theirs"));
  EXPECT_FALSE(FindNoCase(fresh, "theirs/event.log").has_value());
  SetRefusedHook({});
  SetTrustedRoots({});
}

}  // namespace
}  // namespace lark
