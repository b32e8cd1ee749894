#pragma once

// Where a generate run keeps the parts of its project-wide files between
// runs (generator/parts/part_cache.h): `cache/parts` in the lock's
// directory, beside a `.gitignore` that keeps the folder out of git. The
// file is no record of the project: a run that finds it missing, damaged
// or of another form renders every part and writes it anew.

#include <memory>
#include <string>
#include <string_view>

#include "generator/parts/part_cache.h"

namespace plivex::project {

// The cache file of the lock at `lock_path`.
std::string PartCachePath(std::string_view lock_path);

// The parts kept by earlier runs; empty when there are none to read (a
// `fresh` run, as --force is, reads none but keeps what it renders).
std::unique_ptr<generator::PartCache> ReadPartCache(std::string_view lock_path, bool fresh);

// Writes the parts this run used or rendered. Nothing is written where a
// link would carry the write out of the project; a write that fails is
// dropped, since the next run renders what it lacks.
void WritePartCache(const generator::PartCache& parts, std::string_view lock_path);

}  // namespace plivex::project
