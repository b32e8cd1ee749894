/*
 * Decides whether the parts of a joined file can be copied from the last run, and records what the
 * next run needs to decide the same. NoteParts writes a note with the text's digest, size, layout
 * and context; KeptParts::Read accepts the file only when that note still matches it, and Of then
 * hands out one schema's part.
 */
#include "project/generate/kept_parts.h"

#include <cstdint>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/md5.h"
#include "base/parallel.h"
#include "base/path.h"
#include "project/generate/out_of_step.h"

namespace plivex::project {

std::string PartsNotesDir(std::string_view lock_path) { return Join({Dir(lock_path), "cache"}); }

// Must accept what PartsNotePath produces: the prefix and 16 lower-case hex digits, nothing longer
// or shorter.
bool IsPartsNotesName(std::string_view name) {
  constexpr std::string_view kPrefix = "parts-";
  if (name == ".gitignore") return true;
  if (!name.starts_with(kPrefix) || name.size() != kPrefix.size() + 16) return false;
  return name.substr(kPrefix.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string PartsNotePath(std::string_view notes_dir, const lock::OutputKey& key, std::string_view file) {
  // The line breaks keep neighbouring fields apart: connection "a" with path "bc" differs from
  // "ab" with "c".
  const std::string id = fmt::format("{}\n{}\n{}\n{}", lock::OutputKindName(key.kind), key.connection, key.path, file);
  return Join({notes_dir, fmt::format("parts-{}", Md5Hex(id).substr(0, 16))});
}

std::string ContentDigest(std::string_view text) {
  // A hash of each MiB, side by side, then of those hashes: the same for any
  // number of threads.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  // Rounds up: 2.5 MiB makes 3 chunks, an empty text none.
  const std::size_t chunks = (text.size() + kChunk - 1) / kChunk;
  std::vector<std::uint64_t> hashes(chunks);
  ParallelFor(chunks, [&](std::size_t i) { hashes[i] = std::hash<std::string_view>{}(text.substr(i * kChunk, kChunk)); });
  const std::string_view all(reinterpret_cast<const char*>(hashes.data()), hashes.size() * sizeof(std::uint64_t));
  return fmt::format("h64:{:016x}:{}", std::hash<std::string_view>{}(all), text.size());
}

std::optional<KeptParts> KeptParts::Read(const std::string& note_path, const std::string& path,
                                         const KeptSinceRecord& kept, std::string_view context) {
  // The file times come first, since they need no reading.
  if (!OlderThan(note_path, kept.written_at) || !OlderThan(path, kept.written_at)) return std::nullopt;
  Result<std::string> note_text = ReadFile(note_path);
  if (!note_text) return std::nullopt;
  std::optional<PartsNote> note = DecodePartsNote(*note_text);
  if (!note || note->context != context) return std::nullopt;
  constexpr std::size_t kLargest = std::size_t{4} << 30;
  Result<FileBytes> text = FileBytes::Read(path, kLargest);
  // The size is compared before the digest, so a file of another length is never hashed.
  if (!text || text->view().size() != note->size || note->digest != ContentDigest(text->view())) return std::nullopt;
  KeptParts parts;
  // Borrowed, not copied: the caller's KeptSinceRecord must outlive the result.
  parts.kept_ = &kept;
  // Moved into its final holder before NamedParts runs, because the parts are views into these
  // bytes.
  parts.text_ = std::make_shared<const FileBytes>(std::move(*text));
  std::optional<std::unordered_map<std::string, std::string_view>> named =
      NamedParts(parts.text_->view(), note->layout);
  if (!named) return std::nullopt;
  parts.parts_ = std::move(*named);
  return parts;
}

std::optional<std::string_view> KeptParts::Of(const schema::LoadedSchema& schema) const {
  if (kept_->remade.contains(schema.name)) return std::nullopt;
  const auto it = parts_.find(schema.name);
  if (it == parts_.end()) return std::nullopt;
  return it->second;
}

Status NoteParts(Output& outputs, std::string_view notes_dir, const lock::OutputKey& key, std::string_view file,
                 std::string_view text, const PartLayout& layout, std::string_view context) {
  const OutputFile uncounted{.mode = 0644, .counted = false};
  // Written before the note; the pattern also covers the .gitignore itself.
  if (Status ignored = outputs.Write(Join({notes_dir, ".gitignore"}), "*\n", uncounted); !ignored) return ignored;
  const PartsNote note{.context = std::string(context),
                       .digest = ContentDigest(text),
                       .size = text.size(),
                       .layout = layout};
  return outputs.Write(PartsNotePath(notes_dir, key, file), EncodePartsNote(note), uncounted);
}

}  // namespace plivex::project
