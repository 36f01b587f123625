#include "platform/folder_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string_view>

namespace lark {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

struct Root {
  std::string path;  // '/'-separated, no trailing '/'
  bool checked = true;
  bool known = false;  // dev and ino hold the identity it was accepted with
  dev_t dev = 0;
  ino_t ino = 0;
  bool refused = false;
};

struct Trust {
  std::mutex mu;
  std::vector<Root> roots;
  std::function<void(const std::string&, const char*)> hook;
};

Trust& TheTrust() {
  static Trust trust;
  return trust;
}

std::string Normal(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsUnder(const std::string& path, const std::string& root) {
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/' || root == "/");
}

bool WritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }
bool Sticky(const struct stat& st) { return (st.st_mode & S_ISVTX) != 0; }

// mkdir -p for a folder outside every root, and for a root taken as it stands.
bool MakeAsItStands(const std::string& dir, mode_t mode) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeAsItStands(dir.substr(0, slash), mode))
    return false;
  if (mkdir(dir.c_str(), mode) == 0) return true;
  return errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens `name` in the folder `at` as a folder, never through a link.
int OpenStep(int at, const std::string& name, bool make, mode_t mode) {
  int fd = openat(at, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT && make) {
    if (mkdirat(at, name.c_str(), mode) != 0 && errno != EEXIST) return -1;
    fd = openat(at, name.c_str(), kFolderFlags | O_NOFOLLOW);
  }
  if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
  struct stat st;
  const bool link = fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  errno = link ? ELOOP : ENOTDIR;
  return -1;
}

// The root taken as it stands that `path` lies under (the deepest), or "".
std::string AsItStandsRootOf(const std::vector<Root>& roots, const std::string& path) {
  std::string best;
  for (const Root& r : roots)
    if (!r.checked && IsUnder(path, r.path) && r.path.size() > best.size()) best = r.path;
  return best;
}

std::string AsItStandsRootOf(const std::string& path) {
  Trust& t = TheTrust();
  std::lock_guard<std::mutex> g(t.mu);
  return AsItStandsRootOf(t.roots, path);
}

struct Walked {
  int fd = -1;
  bool missing = false;  // every folder there was held; the rest is not there yet
  std::string why;       // when refused
};

// The name after the '/' at `start` in `path` (empty between two slashes);
// `start` moves on to the '/' after it, or to the end.
std::string NextName(const std::string& path, size_t& start) {
  size_t end = path.find('/', start + 1);
  if (end == std::string::npos) end = path.size();
  std::string name = path.substr(start + 1, end - start - 1);
  start = end;
  return name;
}

// The walk of a checked root: from "/" (or a root taken as it stands above
// it), each folder opened from the one above without following a link and
// held to the rule of folder_walk.h; missing ones made when `make`. `top`
// is the root taken as it stands above `dir`, or "".
Walked WalkFromTop(const std::string& dirIn, bool make, mode_t mode, const std::string& top) {
  Walked w;
  const std::string dir = Normal(dirIn);
  if (dir.empty() || dir.front() != '/') {
    w.why = "is not an absolute path";
    return w;
  }
  int fd = open(top.empty() ? "/" : top.c_str(), kFolderFlags);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    w.why = "cannot be reached";
    return w;
  }
  bool judged = top.empty();  // a root taken as it stands is not judged
  std::string at = top.empty() ? "/" : top;
  // Why the folder `at` (with `st`) fails, given what lies below it.
  auto problem = [&](const struct stat& s, const struct stat* below) -> std::string {
    if (!IsOwnUser(s.st_uid)) return "belongs to another user";
    if (WritableByOthers(s) && !Sticky(s)) return "can be written by others and has no sticky bit";
    if (WritableByOthers(s) && below != nullptr && !IsOwnUser(below->st_uid))
      return "is a shared sticky folder and the folder below it belongs to another user";
    return std::string();
  };
  auto refuse = [&](const std::string& folder, const std::string& text) {
    w.why = folder == dir ? text : "lies in " + folder + ", which " + text;
  };
  size_t start = top.empty() ? 0 : top.size();  // at the '/' before the next name
  while (start < dir.size()) {
    const std::string name = NextName(dir, start);
    if (name.empty()) continue;
    if (name == "." || name == "..") {
      close(fd);
      w.why = "is not a plain path";
      return w;
    }
    // The folder above is held before anything is made in it.
    if (judged) {
      const std::string p = problem(st, nullptr);
      if (!p.empty()) {
        close(fd);
        refuse(at, p);
        return w;
      }
    }
    const std::string next = dir.substr(0, start);
    const int child = OpenStep(fd, name, make, mode);
    const int why = errno;
    struct stat cs {};
    if (child < 0 || fstat(child, &cs) != 0) {
      close(fd);
      if (child >= 0) close(child);
      if (why == ENOENT) {
        w.missing = true;
      } else {
        refuse(next, why == ELOOP     ? "is a symbolic link"
                     : why == ENOTDIR ? "is not a folder"
                                      : "cannot be reached");
      }
      return w;
    }
    if (judged) {
      const std::string p = problem(st, &cs);
      if (!p.empty()) {
        close(fd);
        close(child);
        refuse(at, p);
        return w;
      }
    }
    close(fd);
    fd = child;
    st = cs;
    at = next;
    judged = true;
  }
  if (judged) {
    const std::string p = problem(st, nullptr);
    if (!p.empty()) {
      close(fd);
      refuse(at, p);
      return w;
    }
  }
  w.fd = fd;
  return w;
}

// Keeps the identity of a checked root met for the first time.
void Remember(const std::string& path, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  Trust& t = TheTrust();
  std::lock_guard<std::mutex> g(t.mu);
  for (Root& r : t.roots) {
    if (r.path != path || !r.checked || r.known) continue;
    r.known = true;
    r.dev = st.st_dev;
    r.ino = st.st_ino;
  }
}

// Opens the root itself, as its kind asks.
int OpenRoot(const Root& root, bool make, mode_t mode) {
  if (!root.checked) {
    if (make && !MakeAsItStands(root.path, mode)) return -1;
    return open(root.path.c_str(), kFolderFlags);
  }
  if (root.refused) {
    errno = EACCES;
    return -1;
  }
  if (root.known) {
    const int fd = open(root.path.c_str(), kFolderFlags | O_NOFOLLOW);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == root.dev && st.st_ino == root.ino) return fd;
    const int why = errno;
    if (fd >= 0) close(fd);
    // Gone (removed by whoever may): made again below when asked.
    if (!(fd < 0 && why == ENOENT && make)) {
      if (fd >= 0 || why != ENOENT) NoteRefused(root.path, kRefusedReplaced);
      errno = fd >= 0 || why != ENOENT ? EACCES : why;
      return -1;
    }
  }
  Walked w = WalkFromTop(root.path, make, mode, AsItStandsRootOf(root.path));
  if (w.fd < 0) {
    errno = w.missing ? ENOENT : EACCES;
    return -1;
  }
  if (root.known) {
    // Made again: the new folder is the one accepted from now on.
    Trust& t = TheTrust();
    std::lock_guard<std::mutex> g(t.mu);
    for (Root& r : t.roots)
      if (r.path == root.path) r.known = false;
  }
  Remember(root.path, w.fd);
  return w.fd;
}

}  // namespace

bool IsOwnUser(unsigned uid) { return uid == 0 || uid == static_cast<unsigned>(geteuid()); }

std::optional<std::string> FolderChainProblem(const std::string& dir) {
  Walked w = WalkFromTop(dir, false, 0755, AsItStandsRootOf(Normal(dir)));
  if (w.fd >= 0) {
    close(w.fd);
    return std::nullopt;
  }
  return w.missing ? std::string("does not exist") : w.why;
}

std::vector<RefusedRoot> SetTrustedRoots(std::vector<TrustedRoot> given) {
  std::vector<Root> roots;
  for (TrustedRoot& g : given) {
    Root r;
    r.path = Normal(std::move(g.path));
    r.checked = g.checked;
    if (r.path.empty()) continue;
    // A folder taken as it stands stays so, named twice or not.
    const auto same =
        std::find_if(roots.begin(), roots.end(), [&](const Root& o) { return o.path == r.path; });
    if (same != roots.end()) {
      same->checked = same->checked && r.checked;
      continue;
    }
    roots.push_back(std::move(r));
  }
  Trust& t = TheTrust();
  {
    std::lock_guard<std::mutex> g(t.mu);
    // The identities already accepted stay; the check is made again below.
    for (Root& r : roots) {
      for (const Root& old : t.roots) {
        if (old.path != r.path || !old.checked || !r.checked) continue;
        r.known = old.known;
        r.dev = old.dev;
        r.ino = old.ino;
      }
    }
  }
  std::vector<RefusedRoot> refused;
  for (Root& r : roots) {
    if (!r.checked) continue;
    r.refused = true;
    Walked w = WalkFromTop(r.path, false, 0755, AsItStandsRootOf(roots, r.path));
    struct stat st {};
    if (w.fd >= 0 && fstat(w.fd, &st) == 0) {
      if (r.known && (st.st_dev != r.dev || st.st_ino != r.ino)) {
        refused.push_back({r.path, kRefusedReplaced});
      } else {
        r.known = true;
        r.dev = st.st_dev;
        r.ino = st.st_ino;
        r.refused = false;
      }
    } else if (w.missing) {
      r.refused = false;  // made through the walk when first needed
    } else {
      refused.push_back({r.path, w.why});
    }
    if (w.fd >= 0) close(w.fd);
  }
  std::lock_guard<std::mutex> g(t.mu);
  t.roots = std::move(roots);
  return refused;
}

std::vector<RefusedRoot> SetTrustedRoots(const std::string& asItStands,
                                         std::vector<std::string> checked) {
  std::vector<TrustedRoot> roots;
  if (!asItStands.empty()) roots.push_back({asItStands, false});
  for (std::string& c : checked) roots.push_back({std::move(c), true});
  return SetTrustedRoots(std::move(roots));
}

void SetRefusedHook(std::function<void(const std::string&, const char*)> hook) {
  Trust& t = TheTrust();
  std::lock_guard<std::mutex> g(t.mu);
  t.hook = std::move(hook);
}

void NoteRefused(const std::string& path, const char* why) {
  std::function<void(const std::string&, const char*)> hook;
  {
    Trust& t = TheTrust();
    std::lock_guard<std::mutex> g(t.mu);
    hook = t.hook;
  }
  if (hook) hook(path, why);
}

std::string TrustedRootOf(const std::string& path) {
  const std::string p = Normal(path);
  Trust& t = TheTrust();
  std::lock_guard<std::mutex> g(t.mu);
  std::string best;
  for (const Root& r : t.roots)
    if (IsUnder(p, r.path) && r.path.size() > best.size()) best = r.path;
  return best;
}

int OpenFolder(const std::string& dir, bool make, unsigned mode) {
  const std::string path = Normal(dir);
  const mode_t m = static_cast<mode_t>(mode);
  std::optional<Root> root;
  {
    Trust& t = TheTrust();
    std::lock_guard<std::mutex> g(t.mu);
    for (const Root& r : t.roots)
      if (IsUnder(path, r.path) && (!root || r.path.size() > root->path.size())) root = r;
  }
  if (!root) {
    if (make && !MakeAsItStands(path, m)) return -1;
    return open(path.c_str(), kFolderFlags);
  }
  int fd = OpenRoot(*root, make, m);
  size_t start = root->path == "/" ? 0 : root->path.size();  // at the '/' before the next name
  while (fd >= 0 && start < path.size()) {
    const std::string name = NextName(path, start);
    if (name.empty()) continue;
    if (name == "." || name == "..") {
      close(fd);
      errno = EACCES;
      return -1;
    }
    int next = OpenStep(fd, name, make, m);
    int why = errno;
    close(fd);
    struct stat st;
    if (next >= 0 && (fstat(next, &st) != 0 || !IsOwnUser(st.st_uid))) {
      close(next);
      next = -1;
      why = EACCES;
      NoteRefused(path.substr(0, start), kRefusedOwner);
    }
    fd = next;
    if (fd < 0 && why == ELOOP) NoteRefused(path.substr(0, start), kRefusedLink);
    errno = why;
  }
  return fd;
}

}  // namespace lark
