#pragma once

// The parts of a file joined from one part per schema (an SQL entry's
// all.sql) that a run may copy from the last run's file instead of making
// them again. The run that writes such a file notes where each part lies
// (base/part_layout.h) in a file of its own below the lock's folder
// (`.plivex/cache`, which git is told to ignore), through the run's
// transaction. A later run trusts the note only as far as it trusts the
// files the Go targets keep (KeptSinceRecord): the note and the file are
// older than the record, the note's digest is that of the file as it
// stands (ContentDigest), the file is the size the note says, and the note
// was made
// under the same context (the dialect and what else the parts are made
// under). A schema's part is then copied only when the schema is not made
// again (KeptSinceRecord::remade).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/fs.h"
#include "base/output.h"
#include "base/part_layout.h"
#include "lock/output_record.h"
#include "project/generate/kept_outputs.h"
#include "schema/definition.h"

namespace plivex::project {

// The folder the notes go to, beside the lock at `lock_path`.
std::string PartsNotesDir(std::string_view lock_path);

// Whether a name is one a run gives a file of the notes' folder.
bool IsPartsNotesName(std::string_view name);

// The note of `file` (a name of the output's folder) of `key`'s output in
// `notes_dir`: a name made from the key alone, so that no configured path
// can lead the note elsewhere.
std::string PartsNotePath(std::string_view notes_dir, const lock::OutputKey& key, std::string_view file);

class KeptParts {
 public:
  // The parts of the file at `path` noted at `note_path`, when they may be
  // trusted (above); none otherwise.
  static std::optional<KeptParts> Read(const std::string& note_path, const std::string& path,
                                       const KeptSinceRecord& kept, std::string_view context);

  // The schema's part as the last run wrote it, unless the schema is made
  // again. Safe to call from several threads.
  std::optional<std::string_view> Of(const schema::LoadedSchema& schema) const;

 private:
  KeptParts() = default;

  const KeptSinceRecord* kept_ = nullptr;
  // The file mapped, not read: a fresh copy of megabytes costs its first
  // touch, dear on some machines. Held apart so that the views stay valid
  // when the object moves; a run replaces the file by another, never in
  // place, so the mapping keeps the bytes the note describes.
  std::shared_ptr<const FileBytes> text_;
  std::unordered_map<std::string, std::string_view> parts_;
};

// A digest of a file, cheap enough to take of a file of megabytes on every
// run; it only tells one text from another, and is no defence against a
// text made to match (whoever can write the file can write the note).
std::string ContentDigest(std::string_view text);

// Notes where the parts of `text` (what `path` now holds, of `key`'s
// output) lie, for the next run; the folder gets a .gitignore that keeps
// the notes out of version control.
Status NoteParts(Output& outputs, std::string_view notes_dir, const lock::OutputKey& key, std::string_view file,
                 std::string_view text, const PartLayout& layout, std::string_view context);

}  // namespace plivex::project
