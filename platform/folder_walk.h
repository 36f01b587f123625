// Folders below a trusted root, reached one name at a time.
//
// The service writes, often as root, into folders others may write in too (a
// history folder on a shared sticky folder, say). A link planted in place of
// any folder below such a root would take its files elsewhere, and O_NOFOLLOW
// guards only a path's last part. So below a trusted root each folder is
// opened from its parent with O_NOFOLLOW | O_DIRECTORY, a missing one made
// with mkdirat, and the file itself is opened from the last of them. Every
// folder and file met below a root must belong to the service's own user (or
// to root): one another user made first is refused, never written or read.
//
// A root is taken in one of two ways. The install folder, chosen by whoever
// starts the service, is taken as it stands. A folder named by a console or
// by manager.ini is checked: it and every folder above it must belong to root
// or the service's user and be writable by no one else, a sticky folder
// excepted when the folder below it belongs to root or the service's user
// (others cannot move that one away). A checked root's device and inode are
// kept when it is accepted and compared at every walk: a root replaced since
// (by a link, say) is refused. A checked root still to be made is made
// through the same walk from the top.
//
// A path under no trusted root is opened as it stands (its last part still
// never through a link).
//
// Threads: every function here may be called from any thread.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lark {

struct TrustedRoot {
  std::string path;
  bool checked = true;  // false: taken as it stands (the install folder)
};

// A checked root that cannot be used, and why (for a log line).
struct RefusedRoot {
  std::string path;
  std::string why;
};

// The trusted roots; replaces the set given before. The deepest root above a
// path is the one it is walked from. A checked root that was already in the
// set keeps the identity it was accepted with. Returns the checked roots that
// are refused (nothing below them is reached until a later call accepts
// them).
std::vector<RefusedRoot> SetTrustedRoots(std::vector<TrustedRoot> roots);
// The same, every root checked but the first.
std::vector<RefusedRoot> SetTrustedRoots(const std::string& asItStands,
                                         std::vector<std::string> checked);

// Why the folder `dir` and the folders above it cannot be trusted as a
// checked root, or nullopt: the walk from "/" (or from a root taken as it
// stands above it) with no link, and each folder held as said above. `dir`
// must exist.
std::optional<std::string> FolderChainProblem(const std::string& dir);

// Why a refusal was told: a link in the way, a folder or file another user
// made, a checked root that is no longer the one accepted.
inline constexpr const char* kRefusedLink = "is a link";
inline constexpr const char* kRefusedOwner = "belongs to another user";
inline constexpr const char* kRefusedReplaced = "was replaced after it was accepted";

// Told the path met and why (one of the texts above), on the thread that met
// it, which may hold a lock of the caller's: the hook must not block or open
// files itself.
void SetRefusedHook(std::function<void(const std::string& path, const char* why)> hook);

// Opens the folder `dir` (O_DIRECTORY, close-on-exec). Below a trusted root
// no link is followed, "." or ".." parts are refused and every folder must
// be the service's own; missing folders are made with `mode` when `make`
// (the root too: a root taken as it stands as it stands, a checked one
// through the walk from the top). -1 with errno ELOOP when a link stands in
// the way, ENOTDIR for another kind of file, EACCES for a folder of another
// user or a refused root.
int OpenFolder(const std::string& dir, bool make, unsigned mode = 0755);

// The trusted root `path` lies under ("" for none).
std::string TrustedRootOf(const std::string& path);

// Whether an entry with this owner may be used below a trusted root.
bool IsOwnUser(unsigned uid);

// Called by the file openers when a file below a trusted root was refused:
// the hook is told.
void NoteRefused(const std::string& path, const char* why);

}  // namespace lark
