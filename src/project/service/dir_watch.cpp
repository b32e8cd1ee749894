#include "project/service/dir_watch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/path.h"

namespace plivex::project {
namespace {

// Every change of an entry, and of the folder itself. Reads and opens
// (IN_ACCESS, IN_OPEN, IN_CLOSE_NOWRITE) change nothing.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// The file systems whose every change passes through this kernel, and so
// is reported. A network, FUSE or 9p file system (a Windows folder seen
// from WSL) may be changed where this kernel does not see it.
bool LocalFileSystem(const std::string& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x794C7630UL:  // overlayfs
    case 0x2FC12FC1UL:  // zfs
    case 0xF2F52010UL:  // f2fs
    case 0x52654973UL:  // reiserfs
    case 0x3153464AUL:  // jfs
    case 0xCA451A4EUL:  // bcachefs
      return true;
    default:
      return false;
  }
}

}  // namespace

DirWatch::~DirWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool DirWatch::Open() {
  if (fd_ >= 0) return true;
  if (failed_) return false;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  failed_ = fd_ < 0;
  return !failed_;
}

bool DirWatch::Quiet() {
  if (fd_ < 0) return false;
  alignas(struct inotify_event) std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // EAGAIN: all read. Anything else: what was lost cannot be told.
      if (got == 0 || errno != EAGAIN) changed_ = true;
      break;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer.data() + at);
      at += sizeof(struct inotify_event) + event->len;
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        changed_ = true;
        continue;
      }
      const auto target = targets_.find(event->wd);
      if (target == targets_.end()) continue;  // a watch dropped since
      if ((event->mask & IN_IGNORED) != 0) {
        // The folder is gone, and its watch with it.
        targets_.erase(target);
        changed_ = true;
        continue;
      }
      if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 || target->second.whole) {
        changed_ = true;
        continue;
      }
      if (event->len > 0 && target->second.names.contains(std::string(event->name))) changed_ = true;
    }
  }
  return trusted_ && !changed_;
}

int DirWatch::Add(const std::string& path) { return ::inotify_add_watch(fd_, path.c_str(), kEvents); }

void DirWatch::Arm(const std::vector<std::string>& roots, const std::vector<std::string>& dirs) {
  if (!Open()) return;
  bool complete = true;
  // A folder watched under the descriptor it had is the very folder
  // watched since the last Arm: the kernel hands out a new descriptor for
  // another folder at that path.
  bool fresh = false;
  std::unordered_map<std::string, int> paths;
  std::unordered_map<int, Target> targets;
  const auto watch = [&](const std::string& path) -> Target* {
    const int wd = Add(path);
    if (wd < 0) {
      complete = false;
      return nullptr;
    }
    const auto before = paths_.find(path);
    if (before == paths_.end() || before->second != wd || !targets_.contains(wd)) fresh = true;
    paths.insert_or_assign(path, wd);
    return &targets[wd];
  };
  for (const std::string& dir : dirs) {
    if (!LocalFileSystem(dir)) complete = false;
    if (Target* target = watch(dir)) target->whole = true;
  }
  for (const std::string& root : roots) {
    if (!LocalFileSystem(root)) complete = false;
    if (Target* target = watch(Dir(root))) target->names.insert(Base(root));
  }
  for (const auto& [wd, target] : targets_) {
    if (!targets.contains(wd)) ::inotify_rm_watch(fd_, wd);
  }
  paths_ = std::move(paths);
  targets_ = std::move(targets);
  trusted_ = complete && !fresh;
  changed_ = false;
}

void DirWatch::Distrust() { trusted_ = false; }

}  // namespace plivex::project
