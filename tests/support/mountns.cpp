/*
 * Helpers that give a test its own mount namespace and then a small, read-only or full file system
 * inside it. EnterPrivateMounts must run first, so the tmpfs and bind mounts made by the other
 * helpers stay within this process. Each mount helper reports a failure with perror and returns
 * false.
 */
#include "tests/support/mountns.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/netns.h"

namespace lark::test {

bool EnterPrivateMounts() {
  if (!UnshareAsSelf(CLONE_NEWNS)) {
    std::perror("unshare(CLONE_NEWNS)");
    return false;
  }
  // Without recursive private propagation, mounts made later could still spread to the host's
  // shared mounts.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::perror("making mounts private");
    return false;
  }
  return true;
}

bool MountSmallDisk(const std::string& path, size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0) return true;
  std::perror("mount tmpfs");
  return false;
}

bool MakeReadOnly(const std::string& path) {
  // The first call makes the folder its own mount point, so the read-only remount affects only
  // that folder.
  if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
      mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
    return true;
  }
  std::perror("read-only bind mount");
  return false;
}

// MNT_DETACH lets the unmount succeed even while files below the path are still open.
bool Unmount(const std::string& path) { return umount2(path.c_str(), MNT_DETACH) == 0; }

void FillDisk(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  // Whole blocks use up most of the space quickly; the one-byte loop then fills the last partial
  // block, so not a single byte more fits.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, "f", 1) > 0) {
  }
  ::close(fd);
}

}  // namespace lark::test
