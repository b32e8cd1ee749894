/*
 * Turns the print calls made by the node layouts into the text that AlignColumns and then
 * TrimOutput finish. White space is only queued in wsbuf_; a token, identifier or literal goes
 * through WriteItem, which flushes the queue and the comments due before it, adds line breaks the
 * source still has, and then writes the text. pos_ follows the source, out_ follows the output,
 * and last_ holds pos_ after the last written text, so spacing comes from comparing source lines.
 * last_tok_ must be set before WriteItem runs, because the flush uses it as the token about to
 * appear.
 */
#include "generator/golang/format/printer.h"

#include "generator/golang/format/doc_comment.h"
#include "generator/golang/format/layout.h"
#include "generator/golang/format/printer_impl.h"
#include "generator/golang/format/tabwriter.h"

// The printer's output machinery: tokens are written with the white space
// that waits for them, and comments are slotted in by source position
// between the two, the way the reference Go printer does it.
namespace plivex::generator::golang::format {

void Printer::Finish() {
  // Without this, CommentBefore would hold back a trailing comment that contains a line break. The
  // infinite offset then admits each remaining group, and the walk stops when NextComment sets
  // comment_offset to kInfinity too.
  implied_semi_ = false;
  Flush(Position{kInfinity, kInfinity, 0}, Tok::kEof);
}

bool Printer::CommentsHaveNewline(const CommentGroup& group) const {
  int line = LineFor(group.list.front().slash);
  for (std::size_t i = 0; i < group.list.size(); ++i) {
    const Comment& c = group.list[i];
    if (i > 0 && LineFor(c.slash) != line) return true;
    if (c.text.size() >= 2 && (c.text[1] == '/' || c.text.find('\n') != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

void Printer::NextComment() {
  while (info_.cindex < comments_.size()) {
    const CommentGroup* group = comments_[info_.cindex++];
    if (!group->list.empty()) {
      info_.comment = group;
      info_.comment_offset = PosFor(group->list.front().slash).offset;
      info_.comment_newline = CommentsHaveNewline(*group);
      return;
    }
  }
  // Only the offset marks the end; info_.comment still points at the last group, so the offset has
  // to be tested before the pointer is used.
  info_.comment_offset = kInfinity;
}

bool Printer::CommentBefore(const Position& next) const {
  // Printing "// c" right after "return" would force a line break there, and Go would end the
  // statement. Such a group waits until implied_semi_ is cleared.
  return info_.comment_offset < next.offset && (!implied_semi_ || !info_.comment_newline);
}

// Walks ahead with NextComment and then restores info_, so measuring consumes nothing. The sum
// counts bytes of comment text, without separators.
int Printer::CommentSizeBefore(const Position& next) {
  CommentInfo saved = info_;
  int size = 0;
  while (CommentBefore(next)) {
    for (const Comment& c : info_.comment->list) size += static_cast<int>(c.text.size());
    NextComment();
  }
  info_ = saved;
  return size;
}

void Printer::WriteIndent() {
  output_.append(static_cast<std::size_t>(indent_), '\t');
  pos_.offset += indent_;
  pos_.column += indent_;
  out_.column += indent_;
}

void Printer::WriteByte(char ch, int n) {
  if (end_alignment_) {
    if (ch == '\t' || ch == '\v') {
      ch = ' ';
    } else if (ch == '\n' || ch == '\f') {
      ch = '\f';
      end_alignment_ = false;
    }
  }
  // Indentation is written late, by the first output on a line, so indent changes made after a
  // line break still apply to that line.
  if (out_.column == 1) WriteIndent();
  output_.append(static_cast<std::size_t>(n), ch);
  pos_.offset += n;
  if (ch == '\n' || ch == '\f') {
    pos_.line += n;
    out_.line += n;
    pos_.column = 1;
    out_.column = 1;
    return;
  }
  pos_.column += n;
  out_.column += n;
}

void Printer::WriteString(const Position& pos, std::string_view s, bool is_lit) {
  if (out_.column == 1) WriteIndent();
  if (pos.valid()) pos_ = pos;
  // The escape bytes go straight into output_ and are counted in neither offset nor column.
  if (is_lit) output_ += kEscape;
  output_.append(s);
  int nlines = 0;
  std::size_t li = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' || s[i] == '\f') {
      ++nlines;
      li = i;
      // What follows a multi-line literal or comment cannot line up with
      // the lines before it.
      end_alignment_ = true;
    }
  }
  pos_.offset += static_cast<int>(s.size());
  if (nlines > 0) {
    pos_.line += nlines;
    out_.line += nlines;
    // Columns start at 1 and li is the index of the last break. A literal of 6 bytes with its
    // break at index 2 has 3 bytes after it, so the next column is 6 - 2 = 4.
    int c = static_cast<int>(s.size() - li);
    pos_.column = c;
    out_.column = c;
  } else {
    pos_.column += static_cast<int>(s.size());
    out_.column += static_cast<int>(s.size());
  }
  if (is_lit) output_ += kEscape;
  last_ = pos_;
}

void Printer::WriteCommentPrefix(const Position& pos, const Position& next, const Comment* prev,
                                 Tok tok) {
  if (output_.empty()) return;
  if (pos.line == last_.line && (prev == nullptr || prev->text[1] != '/')) {
    // On the line of the previous item: at least one separator.
    bool has_sep = false;
    if (prev == nullptr) {
      std::size_t j = 0;
      for (std::size_t i = 0; i < wsbuf_.size(); ++i) {
        Ws ch = wsbuf_[i];
        if (ch == Ws::kBlank) {
          wsbuf_[i] = Ws::kIgnore;
          continue;
        }
        if (ch == Ws::kVtab) {
          has_sep = true;
          continue;
        }
        if (ch == Ws::kIndent) continue;
        // The first line break or unindent ends the scan. Entries before it are written now and
        // the rest stay queued behind the comment: with {kVtab, kNewline}, the tab goes before the
        // comment and the break after it.
        j = i;
        break;
      }
      WriteWhitespace(j);
    }
    // With the next token on a later line this is a trailing comment, and the tab puts it in a
    // cell of its own.
    if (!has_sep) WriteByte(pos.line == next.line ? ' ' : '\t', 1);
    return;
  }
  // On a line of its own: at least one line break before it.
  bool dropped_linebreak = false;
  std::size_t j = 0;
  for (std::size_t i = 0; i < wsbuf_.size(); ++i) {
    Ws ch = wsbuf_[i];
    if (ch == Ws::kBlank || ch == Ws::kVtab) {
      wsbuf_[i] = Ws::kIgnore;
      continue;
    }
    if (ch == Ws::kIndent) continue;
    if (ch == Ws::kUnindent) {
      // Of several unindents in a row, all but the last are applied before the comment.
      if (i + 1 < wsbuf_.size() && wsbuf_[i + 1] == Ws::kUnindent) continue;
      // A comment in the same source column as the next token takes that token's indentation, as
      // above a case label. Otherwise the unindent stays queued and the comment keeps the inner
      // indentation.
      if (tok != Tok::kRbrace && pos.column == next.column) continue;
    } else if (ch == Ws::kNewline || ch == Ws::kFormfeed) {
      wsbuf_[i] = Ws::kIgnore;
      dropped_linebreak = prev == nullptr;
    }
    j = i;
    break;
  }
  WriteWhitespace(j);
  int n = 0;
  if (pos.valid() && last_.valid()) n = std::max(0, pos.line - last_.line);
  // At the top level a blank line before a comment is kept.
  if (indent_ == 0 && dropped_linebreak) ++n;
  // Canonical doc lines share one source position, so their line difference is 0; this still puts
  // each on its own line.
  if (n == 0 && prev != nullptr && prev->text[1] == '/') n = 1;
  if (n > 0) WriteByte('\f', NLimit(n));
}

void Printer::WriteComment(const Comment& comment) {
  Position pos = PosFor(comment.slash);
  // Block comments are single-line here (the parser rejects the others).
  WriteString(pos, TrimRight(comment.text), true);
}

// Settles the white space left after the last comment. At most one queued line break survives, and
// only if one is needed; indents and unindents still take effect. The dropped form feed is
// reported so that WriteItem can write its own breaks as '\f'.
std::pair<bool, bool> Printer::WriteCommentSuffix(bool needs_linebreak) {
  bool wrote_newline = false;
  bool dropped_ff = false;
  for (Ws& ch : wsbuf_) {
    switch (ch) {
      case Ws::kBlank:
      case Ws::kVtab:
        ch = Ws::kIgnore;
        break;
      case Ws::kNewline:
      case Ws::kFormfeed:
        if (needs_linebreak) {
          needs_linebreak = false;
          wrote_newline = true;
        } else {
          if (ch == Ws::kFormfeed) dropped_ff = true;
          ch = Ws::kIgnore;
        }
        break;
      default:
        break;
    }
  }
  WriteWhitespace(wsbuf_.size());
  if (needs_linebreak) {
    WriteByte('\n', 1);
    wrote_newline = true;
  }
  return {wrote_newline, dropped_ff};
}

bool Printer::ContainsLinebreak() const {
  for (Ws ch : wsbuf_) {
    if (ch == Ws::kNewline || ch == Ws::kFormfeed) return true;
  }
  return false;
}

std::vector<Comment> Printer::DocCommentLines(const CommentGroup& group) {
  if (group.list.front().text.starts_with("/*")) return group.list;
  std::vector<std::string_view> texts;
  for (const Comment& c : group.list) {
    if (!c.text.starts_with("//")) return group.list;
    texts.push_back(c.text);
  }
  std::optional<std::vector<std::string>> canonical = CanonicalDocComment(texts);
  if (!canonical.has_value()) {
    // Only the first failure is kept. The original lines are still printed, but PrintFile returns
    // the error instead of the output.
    if (!error_.has_value()) {
      error_ = SourceError{group.pos(), "doc comment layout is not supported"};
    }
    return group.list;
  }
  std::vector<Comment> out;
  Pos slash = group.list.front().slash;
  for (std::string& text : *canonical) {
    // The comments hold views into owned_, a deque, whose push_back leaves earlier strings where
    // they are.
    owned_.push_back(std::move(text));
    out.push_back({slash, owned_.back()});
  }
  return out;
}

// Call only when CommentBefore(next) holds: the code after the loop dereferences last, which is
// set only by a printed comment.
std::pair<bool, bool> Printer::IntersperseComments(const Position& next, Tok tok) {
  const Comment* last = nullptr;
  Comment last_copy{};
  while (CommentBefore(next)) {
    const CommentGroup& group = *info_.comment;
    bool changed = false;
    std::vector<Comment> rewritten;
    const std::vector<Comment>* list = &group.list;
    Position after = PosFor(group.end() + 1);
    // last_tok_ already names the token being printed, so a comment above "import" keeps its text;
    // for cgo that text can be C code.
    if (last_tok_ != Tok::kImport && PosFor(group.pos()).column == 1 &&
        after.offset == next.offset && after.line == next.line && after.column == next.column) {
      // A comment at the start of a line, directly above the next token:
      // a doc comment, printed in canonical form.
      rewritten = DocCommentLines(group);
      list = &rewritten;
      changed = true;
    }
    for (const Comment& c : *list) {
      WriteCommentPrefix(PosFor(c.slash), next, last, tok);
      WriteComment(c);
      // Copied because rewritten is destroyed at the end of each round while last is still needed.
      last_copy = c;
      last = &last_copy;
    }
    if (changed) {
      // Continue from where the original comment ended.
      last_copy = group.list.back();
      last = &last_copy;
      // The canonical form may have more or fewer lines than the source. Resetting pos_ keeps the
      // line difference in WriteItem a matter of source lines only.
      pos_ = PosFor(last_copy.slash + static_cast<int>(last_copy.text.size()));
      last_ = pos_;
    }
    NextComment();
  }
  bool needs_linebreak = false;
  if ((mode_ & kNoExtraBlank) == 0 && last->text[1] == '*' && LineFor(last->slash) == next.line &&
      tok != Tok::kComma && (tok != Tok::kRparen || prev_open_ == Tok::kLparen) &&
      (tok != Tok::kRbrack || prev_open_ == Tok::kLbrack)) {
    if (ContainsLinebreak() && (mode_ & kNoExtraLinebreak) == 0 && level_ == 0) {
      needs_linebreak = true;
    } else {
      WriteByte(' ', 1);
    }
  }
  if (last->text[1] == '/' || tok == Tok::kEof ||
      (tok == Tok::kRbrace && (mode_ & kNoExtraLinebreak) == 0)) {
    needs_linebreak = true;
  }
  return WriteCommentSuffix(needs_linebreak);
}

void Printer::WriteWhitespace(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    Ws ch = wsbuf_[i];
    switch (ch) {
      case Ws::kIgnore:
        break;
      case Ws::kIndent:
        ++indent_;
        break;
      case Ws::kUnindent:
        --indent_;
        if (indent_ < 0) indent_ = 0;
        break;
      case Ws::kNewline:
      case Ws::kFormfeed:
        // A line break followed by a correcting unindent is swapped with
        // it, so a label lands at the outer indentation.
        if (i + 1 < n && wsbuf_[i + 1] == Ws::kUnindent) {
          wsbuf_[i] = Ws::kUnindent;
          wsbuf_[i + 1] = Ws::kFormfeed;
          // Visits the same slot again. At i = 0 the unsigned index wraps and ++i brings it back
          // to 0. {kNewline, kUnindent} thus becomes {kUnindent, kFormfeed}, and the break moves
          // past each further unindent in the same way.
          --i;
          continue;
        }
        WriteByte(static_cast<char>(ch), 1);
        break;
      default:
        WriteByte(static_cast<char>(ch), 1);
        break;
    }
  }
  wsbuf_.erase(wsbuf_.begin(), wsbuf_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::pair<bool, bool> Printer::Flush(const Position& next, Tok tok) {
  if (CommentBefore(next)) return IntersperseComments(next, tok);
  WriteWhitespace(wsbuf_.size());
  return {false, false};
}

// Must run before last_tok_ changes. kIllegal means white space came last, which leaves the
// remembered bracket in place.
void Printer::UpdatePrevOpen() {
  switch (last_tok_) {
    case Tok::kIllegal:
      break;
    case Tok::kLparen:
    case Tok::kLbrack:
      prev_open_ = last_tok_;
      break;
    default:
      prev_open_ = Tok::kIllegal;
      break;
  }
}

void Printer::PrintMode(int mode) {
  UpdatePrevOpen();
  // Toggles, so a second call with the same mode switches it off again.
  mode_ ^= mode;
}

void Printer::PrintWs(Ws ws) {
  UpdatePrevOpen();
  if (ws == Ws::kIgnore) return;
  wsbuf_.push_back(ws);
  // With a break queued the statement ends anyway, so comments containing line breaks may now be
  // printed.
  if (ws == Ws::kNewline || ws == Ws::kFormfeed) implied_semi_ = false;
  last_tok_ = Tok::kIllegal;
}

void Printer::PrintPos(Pos pos) {
  UpdatePrevOpen();
  // A negative position leaves pos_ alone, so WriteItem finds no source line breaks to add.
  if (pos >= 0) pos_ = PosFor(pos);
}

void Printer::PrintTok(Tok tok) {
  UpdatePrevOpen();
  std::string_view s = TokString(tok);
  if (MayCombine(last_tok_, s[0])) {
    // Keep "a - -b" or "1 ." from fusing into another token.
    wsbuf_.assign(1, Ws::kBlank);
  }
  bool implied_semi = false;
  // After these tokens Go inserts a semicolon at a line end, as it does after identifiers and
  // literals.
  switch (tok) {
    case Tok::kBreak:
    case Tok::kContinue:
    case Tok::kFallthrough:
    case Tok::kReturn:
    case Tok::kInc:
    case Tok::kDec:
    case Tok::kRparen:
    case Tok::kRbrack:
    case Tok::kRbrace:
      implied_semi = true;
      break;
    default:
      break;
  }
  last_tok_ = tok;
  WriteItem(s, false, implied_semi);
}

void Printer::PrintIdent(const Ident* ident) {
  UpdatePrevOpen();
  last_tok_ = Tok::kIdent;
  WriteItem(ident->name, false, true);
}

void Printer::PrintLit(const BasicLit* lit) {
  UpdatePrevOpen();
  last_tok_ = lit->lit_kind;
  if (!raw_ && lit->lit_kind != Tok::kString && lit->lit_kind != Tok::kChar) {
    std::string normalized = NormalizedNumber(lit->value);
    if (normalized != lit->value) {
      owned_.push_back(std::move(normalized));
      WriteItem(owned_.back(), true, true);
      return;
    }
  }
  WriteItem(lit->value, true, true);
}

void Printer::PrintText(std::string_view text, Tok as) {
  UpdatePrevOpen();
  last_tok_ = as;
  WriteItem(text, true, true);
}

void Printer::WriteItem(std::string_view data, bool is_lit, bool implied_semi) {
  Position next = pos_;
  auto [wrote_newline, dropped_ff] = Flush(next, last_tok_);
  if (!implied_semi_) {
    int n = NLimit(next.line - pos_.line);
    if (wrote_newline && n == kMaxNewlines) n = kMaxNewlines - 1;
    if (n > 0) {
      WriteByte(dropped_ff ? '\f' : '\n', n);
      implied_semi = false;
    }
  }
  if (line_ptr_ != nullptr) {
    *line_ptr_ = out_.line;
    line_ptr_ = nullptr;
  }
  WriteString(next, data, is_lit);
  implied_semi_ = implied_semi;
}

std::expected<std::string, SourceError> PrintFile(const File& file, const LineTable& lines) {
  // Keyed by node address, so the cache is valid only for this tree and lives only for this call.
  SizeCache sizes;
  Printer printer(lines, &file.comments, false, sizes);
  printer.PrintFileNode(file);
  if (printer.error().has_value()) return std::unexpected(*printer.error());
  return TrimOutput(AlignColumns(printer.output()));
}

}  // namespace plivex::generator::golang::format
