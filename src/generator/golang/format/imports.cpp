#include "generator/golang/format/imports.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plivex::generator::golang::format {
namespace {

ImportSpec* AsImport(Spec* spec) { return static_cast<ImportSpec*>(spec); }

std::string_view ImportPath(const ImportSpec* spec) {
  std::string_view value = spec->path->value;
  return value.substr(1, value.size() - 2);
}

std::string_view ImportName(const ImportSpec* spec) {
  return spec->name != nullptr ? spec->name->name : std::string_view{};
}

std::string ImportComment(const ImportSpec* spec) {
  std::string text;
  if (spec->comment == nullptr) return text;
  for (const Comment& c : spec->comment->list) text += c.text;
  return text;
}

bool Collapse(const ImportSpec* prev, const ImportSpec* next) {
  return ImportPath(next) == ImportPath(prev) && ImportName(next) == ImportName(prev) &&
         prev->comment == nullptr;
}

struct Span {
  Pos start;
  Pos end;
};

std::vector<Spec*> SortSpecs(File& file, LineTable& lines, std::vector<Spec*> specs) {
  if (specs.size() <= 1) return specs;

  std::vector<Span> pos;
  for (Spec* s : specs) pos.push_back({NodePos(s), NodeEnd(s)});

  // The comments on the lines of the run.
  Pos beg = lines.LineStart(lines.Line(pos.front().start));
  int end_line = lines.Line(pos.back().end);
  Pos end = end_line == lines.LineCount() ? pos.back().end : lines.LineStart(end_line + 1);
  std::size_t first = file.comments.size();
  std::size_t last = 0;
  bool any = false;
  for (std::size_t i = 0; i < file.comments.size(); ++i) {
    const CommentGroup* g = file.comments[i];
    if (g->end() >= end) break;
    if (beg <= g->pos()) {
      first = std::min(first, i);
      last = std::max(last, i);
      any = true;
    }
  }

  // Each comment belongs to the spec it follows.
  std::map<const ImportSpec*, std::vector<CommentGroup*>> import_comments;
  if (any) {
    std::size_t spec_index = 0;
    for (std::size_t i = first; i <= last; ++i) {
      CommentGroup* g = file.comments[i];
      while (spec_index + 1 < specs.size() && pos[spec_index + 1].start <= g->pos()) ++spec_index;
      import_comments[AsImport(specs[spec_index])].push_back(g);
    }
  }

  std::stable_sort(specs.begin(), specs.end(), [](Spec* a, Spec* b) {
    const ImportSpec* x = AsImport(a);
    const ImportSpec* y = AsImport(b);
    if (ImportPath(x) != ImportPath(y)) return ImportPath(x) < ImportPath(y);
    if (ImportName(x) != ImportName(y)) return ImportName(x) < ImportName(y);
    return ImportComment(x) < ImportComment(y);
  });

  std::vector<Spec*> deduped;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (i == specs.size() - 1 || !Collapse(AsImport(specs[i]), AsImport(specs[i + 1]))) {
      deduped.push_back(specs[i]);
    } else {
      lines.MergeLine(lines.Line(NodePos(specs[i])));
    }
  }

  for (std::size_t i = 0; i < deduped.size(); ++i) {
    ImportSpec* s = AsImport(deduped[i]);
    if (s->name != nullptr) s->name->name_pos = pos[i].start;
    s->path->value_pos = pos[i].start;
    s->end_pos = pos[i].end;
    for (CommentGroup* g : import_comments[s]) {
      for (Comment& c : g->list) c.slash = pos[i].end;
    }
  }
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

    std::vector<Spec*> sorted;
    std::size_t run_start = 0;
    for (std::size_t j = 0; j < d->specs.size(); ++j) {
      if (j > run_start &&
          lines.Line(NodePos(d->specs[j])) > 1 + lines.Line(NodeEnd(d->specs[j - 1]))) {
        std::vector<Spec*> run(d->specs.begin() + static_cast<std::ptrdiff_t>(run_start),
                               d->specs.begin() + static_cast<std::ptrdiff_t>(j));
        for (Spec* s : SortSpecs(file, lines, std::move(run))) sorted.push_back(s);
        run_start = j;
      }
    }
    std::vector<Spec*> run(d->specs.begin() + static_cast<std::ptrdiff_t>(run_start),
                           d->specs.end());
    for (Spec* s : SortSpecs(file, lines, std::move(run))) sorted.push_back(s);
    d->specs = std::move(sorted);

    // A dropped duplicate can leave a blank line before the ")".
    if (!d->specs.empty()) {
      int last_line = lines.Line(NodePos(d->specs.back()));
      int rparen_line = lines.Line(d->rparen);
      while (rparen_line > last_line + 1) {
        --rparen_line;
        lines.MergeLine(rparen_line);
      }
    }
  }
}

}  // namespace plivex::generator::golang::format
