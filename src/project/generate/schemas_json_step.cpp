/*
 * Builds the schemas.json document, reusing entries of unchanged schemas from the last run's file
 * where the record allows it, and writes it through the run's outputs. The document may have been
 * made ahead of the step; otherwise WriteSchemasDocument makes it on the spot. After the write
 * come the notes on where its parts lie, which a later run needs to reuse them, and then the entry
 * in the next record.
 */
#include "project/generate/schemas_json_step.h"

#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/md5.h"
#include "base/path.h"
#include "generator/jsonexport/export.h"
#include "project/generate/kept_parts.h"
#include "project/generate/recorded_outputs.h"

namespace plivex::project {

namespace {

lock::OutputKey SchemasJsonKey(std::string_view path) {
  return lock::KeyOf(lock::OutputKind::kSchemasJson, {}, path);
}

// Serves both as the name in the note's path and as the context the parts are kept under, so
// reading and noting must use the same value.
constexpr std::string_view kPartsContext = "schemas.json";

// The entries of unchanged schemas as the last run's file holds them, on
// the terms of the Go targets' kept files (KeptRecordedFiles).
std::optional<KeptParts> KeptEntries(const StageContext& context, const lock::OutputKey& key, std::string_view path) {
  const std::set<std::string>* recorded = KeptRecordedFiles(context, key);
  // The null test also covers context.kept, dereferenced below: KeptRecordedFiles returns null
  // without it.
  if (recorded == nullptr || context.parts_notes_dir.empty() || !recorded->contains(key.path)) return std::nullopt;
  return KeptParts::Read(PartsNotePath(context.parts_notes_dir, key, kPartsContext), std::string(path), *context.kept,
                         kPartsContext);
}

}  // namespace

SchemasDocument MakeSchemasDocument(const StageContext& context, std::string_view path, bool with_digest) {
  const lock::OutputKey key = SchemasJsonKey(path);
  std::optional<KeptParts> kept = KeptEntries(context, key, path);
  generator::jsonexport::KeptEntry kept_entry;
  // Holds `kept` by reference, so it may be called only while this function runs. Without kept
  // parts the callback stays empty.
  if (kept) kept_entry = [&kept](const schema::LoadedSchema& schema) { return kept->Of(schema); };
  SchemasDocument document;
  document.bytes = generator::jsonexport::Encode(
      generator::jsonexport::Build(context.schemas, context.config, context.registry, context.packages, kept_entry),
      document.parts);
  if (with_digest && document.bytes) document.digest = Md5Hex(*document.bytes);
  return document;
}

Status WriteSchemasDocument(const StageContext& context, std::string_view path) {
  const lock::OutputKey key = SchemasJsonKey(path);
  if (Status mine = CheckReplacesOnlyRecorded(context, key, "schemasPath", &generator::jsonexport::IsEncoded); !mine) {
    return mine;
  }
  // Made beside the migrations for the run's own path.
  SchemasDocument document;
  // The document made ahead belongs to the configured path; for another path it is made here,
  // since the record key and the kept entries depend on the path.
  if (context.ahead != nullptr && context.ahead->schemas_json.valid() && path == context.config.SchemasJSONPath()) {
    document = context.ahead->schemas_json.get();
  } else {
    // Must come before the write, as the kept entries are read from the file that is about to be
    // replaced.
    document = MakeSchemasDocument(context, path, false);
  }
  const Result<std::string>& bytes = document.bytes;
  const PartLayout& parts = document.parts;
  if (!bytes) return Fail(Error::Wrap("marshaling JSON", bytes.error()));
  // The digest is empty when the outputs name none, and also when the document was made just above
  // without one.
  const OutputFile how{.digest = context.outputs.NamesDigests() ? document.digest : std::string_view()};
  if (Status written = context.outputs.Write(path, *bytes, how); !written) return written;
  if (!context.parts_notes_dir.empty() && !parts.parts.empty()) {
    if (Status noted =
            NoteParts(context.outputs, context.parts_notes_dir, key, kPartsContext, *bytes, parts, kPartsContext);
        !noted) {
      return noted;
    }
  }
  RecordFile(context, key);
  return {};
}

Status SchemasJsonStep(const StageContext& context) {
  const std::string path = context.config.SchemasJSONPath();
  if (Status written = WriteSchemasDocument(context, path); !written) {
    return Fail(Error::Wrap("generating schemas.json", written.error()));
  }
  // The path just written is left out because it has its new entry already. If the configured path
  // moved from a.json to b.json, the entry of a.json is carried over.
  CarryOverRecord(context, lock::OutputKind::kSchemasJson, {SchemasJsonKey(path)});
  context.result.files_written.push_back(path);
  context.reporter.Progress("Schemas: " + path);
  return {};
}

}  // namespace plivex::project
