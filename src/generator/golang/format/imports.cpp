/*
 * Reorders the import entries of a parsed file and keeps their positions, the file's comment list
 * and the line table in step with the new order. SortImports cuts each parenthesized block into
 * runs and passes them to SortEntries, which records the source slots, sorts, drops duplicates and
 * then writes the slots back onto the entries in their new order. Old positions are needed up to
 * that last write, so these steps cannot trade places.
 */
#include "generator/golang/format/imports.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plivex::generator::golang::format {
namespace {

ImportEntry* AsImport(Entry* entry) { return static_cast<ImportEntry*>(entry); }

std::string_view ImportPath(const ImportEntry* entry) {
  std::string_view value = entry->path->value;
  return value.substr(1, value.size() - 2);
}

std::string_view ImportName(const ImportEntry* entry) {
  return entry->name != nullptr ? entry->name->name : std::string_view{};
}

std::string ImportComment(const ImportEntry* entry) {
  std::string text;
  if (entry->comment == nullptr) return text;
  for (const Comment& c : entry->comment->list) text += c.text;
  return text;
}

// Only prev gets dropped, so only prev must be free of a comment that would be lost; next may have
// one.
bool Collapse(const ImportEntry* prev, const ImportEntry* next) {
  return ImportPath(next) == ImportPath(prev) && ImportName(next) == ImportName(prev) &&
         prev->comment == nullptr;
}

struct Span {
  Pos start;
  Pos end;
};

std::vector<Entry*> SortEntries(File& file, LineTable& lines, std::vector<Entry*> entries) {
  // An empty run must stop here too, since pos.front() and pos.back() below need an entry.
  if (entries.size() <= 1) return entries;

  std::vector<Span> pos;
  for (Entry* s : entries) pos.push_back({NodePos(s), NodeEnd(s)});

  // The comments on the lines of the run.
  Pos beg = lines.LineStart(lines.Line(pos.front().start));
  int end_line = lines.Line(pos.back().end);
  Pos end = end_line == lines.LineCount() ? pos.back().end : lines.LineStart(end_line + 1);
  std::size_t first = file.comments.size();
  std::size_t last = 0;
  bool any = false;
  for (std::size_t i = 0; i < file.comments.size(); ++i) {
    const CommentGroup* g = file.comments[i];
    // The list is in position order, so the first group reaching past the run ends the search.
    if (g->end() >= end) break;
    if (beg <= g->pos()) {
      first = std::min(first, i);
      last = std::max(last, i);
      any = true;
    }
  }

  // Each comment belongs to the entry it follows.
  std::map<const ImportEntry*, std::vector<CommentGroup*>> import_comments;
  if (any) {
    std::size_t entry_index = 0;
    for (std::size_t i = first; i <= last; ++i) {
      CommentGroup* g = file.comments[i];
      // Advances to the last entry that starts at or before the comment; a comment ahead of them
      // all goes to the first entry.
      while (entry_index + 1 < entries.size() && pos[entry_index + 1].start <= g->pos())
        ++entry_index;
      import_comments[AsImport(entries[entry_index])].push_back(g);
    }
  }

  // Comparing comments last puts an uncommented import ahead of its commented duplicate, where
  // Collapse can drop it and the commented one survives.
  std::stable_sort(entries.begin(), entries.end(), [](Entry* a, Entry* b) {
    const ImportEntry* x = AsImport(a);
    const ImportEntry* y = AsImport(b);
    if (ImportPath(x) != ImportPath(y)) return ImportPath(x) < ImportPath(y);
    if (ImportName(x) != ImportName(y)) return ImportName(x) < ImportName(y);
    return ImportComment(x) < ImportComment(y);
  });

  std::vector<Entry*> deduped;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == entries.size() - 1 || !Collapse(AsImport(entries[i]), AsImport(entries[i + 1]))) {
      deduped.push_back(entries[i]);
    } else {
      // The entry still has its original position here, so the line it was read from is the one
      // merged.
      lines.MergeLine(lines.Line(NodePos(entries[i])));
    }
  }

  // Survivors fill the slots from the top: if three entries shrink to two, slots 0 and 1 are used
  // and slot 2 is left over.
  for (std::size_t i = 0; i < deduped.size(); ++i) {
    ImportEntry* s = AsImport(deduped[i]);
    if (s->name != nullptr) s->name->name_pos = pos[i].start;
    s->path->value_pos = pos[i].start;
    s->end_pos = pos[i].end;
    for (CommentGroup* g : import_comments[s]) {
      for (Comment& c : g->list) c.slash = pos[i].end;
    }
  }
  // The moved comments may be out of order now; sorting the same index range restores the order
  // that the search above relies on in the next run.
  if (any) {
    std::stable_sort(
        file.comments.begin() + static_cast<std::ptrdiff_t>(first),
        file.comments.begin() + static_cast<std::ptrdiff_t>(last) + 1,
        [](const CommentGroup* a, const CommentGroup* b) { return a->pos() < b->pos(); });
  }
  return deduped;
}

}  // namespace

void SortImports(File& file, LineTable& lines) {
  for (Decl* decl : file.decls) {
    if (decl->kind != NodeKind::kGenDecl) break;
    auto* d = static_cast<GenDecl*>(decl);
    if (d->tok != Tok::kImport) break;
    if (d->lparen == kNoPos) continue;

    std::vector<Entry*> sorted;
    std::size_t run_start = 0;
    for (std::size_t j = 0; j < d->entries.size(); ++j) {
      if (j > run_start &&
          lines.Line(NodePos(d->entries[j])) > 1 + lines.Line(NodeEnd(d->entries[j - 1]))) {
        std::vector<Entry*> run(d->entries.begin() + static_cast<std::ptrdiff_t>(run_start),
                                d->entries.begin() + static_cast<std::ptrdiff_t>(j));
        for (Entry* s : SortEntries(file, lines, std::move(run))) sorted.push_back(s);
        run_start = j;
      }
    }
    std::vector<Entry*> run(d->entries.begin() + static_cast<std::ptrdiff_t>(run_start),
                            d->entries.end());
    for (Entry* s : SortEntries(file, lines, std::move(run))) sorted.push_back(s);
    d->entries = std::move(sorted);

    // A dropped duplicate can leave a blank line before the ")".
    if (!d->entries.empty()) {
      int last_line = lines.Line(NodePos(d->entries.back()));
      int rparen_line = lines.Line(d->rparen);
      while (rparen_line > last_line + 1) {
        --rparen_line;
        lines.MergeLine(rparen_line);
      }
    }
  }
}

}  // namespace plivex::generator::golang::format
