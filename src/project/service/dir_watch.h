#pragma once

// What the kernel says of the schemas directories between two looks at
// them (inotify): a server asked again and again about a project nobody
// edits need not stat every file to learn that none changed.
//
// A watch covers the directories a walk read (every folder below a schemas
// directory, and the folders links led it to) and, in each root's parent,
// the root's own entry (a schemas directory replaced or re-pointed). Every
// change of an entry in a watched folder is reported: a file written,
// truncated, created, removed, renamed, or given other attributes.
// It cannot tell the changes the kernel does not see: a network or FUSE
// file system changed from another machine, a file changed through a hard
// link in a folder not watched. Such roots are not trusted (only the local
// file systems of a Linux machine are), and a look that cannot watch every
// folder (no inotify, the watch limit reached) is not either; the caller
// then looks at every file as before.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace plivex::project {

class DirWatch {
 public:
  DirWatch() = default;
  ~DirWatch();
  DirWatch(const DirWatch&) = delete;
  DirWatch& operator=(const DirWatch&) = delete;

  // Reads what the kernel reported since the last call. True when nothing
  // below the watched directories changed since the last Arm, and that Arm
  // watched every folder the look read, from before the look began (so the
  // look saw everything up to its end). False otherwise, and then the
  // caller looks at every file.
  bool Quiet();

  // After a look that read the folders `dirs` below the roots `roots` (the
  // absolute schemas directories, as the walk named them): watches exactly
  // these. Folders watched for the first time now were not watched while
  // the look read them, so the next Quiet is false once more.
  void Arm(const std::vector<std::string>& roots, const std::vector<std::string>& dirs);

  // After a look that could not read every folder: the next Quiet is
  // false.
  void Distrust();

 private:
  struct Target {
    bool whole = false;                   // any change of an entry counts
    std::unordered_set<std::string> names;  // else only these entries'
  };
  bool Open();
  int Add(const std::string& path);

  int fd_ = -1;
  bool failed_ = false;  // inotify cannot be had: never quiet
  bool trusted_ = false;
  bool changed_ = false;  // reported since the last Arm
  std::unordered_map<std::string, int> paths_;   // watched path -> descriptor
  std::unordered_map<int, Target> targets_;      // descriptor -> what counts
};

}  // namespace plivex::project
