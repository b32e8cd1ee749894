/*
 * Checks that a note survives encoding and decoding, that a damaged one is refused, and that a
 * text is cut at the right bytes. The note tests start from one sample, whose encoded form is
 * spoilt in one place per case, so that a refusal points to one rule.
 */
#include "base/part_layout.h"

#include <gtest/gtest.h>

namespace plivex {
namespace {

// The head and parts take 2 + 4 + 3 + 2 = 11 of the 14 bytes, which leaves a tail of 3.
const PartsNote kNote{.context = "mysql\tBigInt",
                      .digest = "0123456789abcdef0123456789abcdef",
                      .size = 14,
                      .layout = {.head = 2, .parts = {{"Post", 4}, {"", 3}, {"Tag", 2}}}};

TEST(PartLayout, ANoteReadsBackAsWritten) {
  const std::string text = EncodePartsNote(kNote);
  EXPECT_EQ(text,
            "plivex-parts 1\ncontext mysql\tBigInt\ndigest 0123456789abcdef0123456789abcdef\nsize 14\nhead 2\n"
            "4 Post\n3\n2 Tag\nend\n");
  const std::optional<PartsNote> read = DecodePartsNote(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->context, kNote.context);
  EXPECT_EQ(read->digest, kNote.digest);
  EXPECT_EQ(read->size, kNote.size);
  EXPECT_EQ(read->layout, kNote.layout);
}

// A name that would not read back as one is noted as no name.
TEST(PartLayout, ANameOnMoreThanOneLineIsNotedAsNone) {
  PartsNote note = kNote;
  note.layout.parts[0].first = "Po\nst";
  const std::optional<PartsNote> read = DecodePartsNote(EncodePartsNote(note));
  ASSERT_TRUE(read);
  // The length stays although the name goes, so the parts after it keep their offsets.
  EXPECT_EQ(read->layout.parts[0], (std::pair<std::string, std::size_t>("", 4)));
}

TEST(PartLayout, ANoteThatDoesNotHoldTogetherIsNone) {
  const std::string good = EncodePartsNote(kNote);
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    // `from` must occur in the note: replace throws when find gives npos.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string name, text;
  };
  // For the parts past the size, 2 + 4 + 3 = 9 bytes are used before the last one, so 6 is one
  // more than the 5 left.
  const Case cases[] = {
      {"another version", replaced("plivex-parts 1", "plivex-parts 2")},
      {"no end", replaced("end\n", "")},
      {"a last line without its break", good.substr(0, good.size() - 1)},
      {"more after the end", good + "1 More\n"},
      {"parts past the size", replaced("2 Tag", "6 Tag")},
      {"a head past the size", replaced("head 2", "head 15")},
      {"a length that is no number", replaced("4 Post", "x Post")},
      {"a negative length", replaced("4 Post", "-4 Post")},
      {"a name left empty", replaced("4 Post", "4 ")},
      {"a size missing", replaced("size 14\n", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodePartsNote(c.text));
  }
}

TEST(PartLayout, NamedPartsAreViewsOfTheirBytes) {
  const std::string text = "h:post___tagtail";
  const auto named = NamedParts(text, {.head = 2, .parts = {{"Post", 4}, {"", 3}, {"Tag", 3}}});
  ASSERT_TRUE(named);
  // The part without a name and the tail after the last part are left out.
  EXPECT_EQ(named->size(), 2u);
  EXPECT_EQ(named->at("Post"), "post");
  EXPECT_EQ(named->at("Tag"), "tag");
  // A layout that runs past the text, or names a part twice, tells nothing.
  EXPECT_FALSE(NamedParts("h:po", {.head = 2, .parts = {{"Post", 4}}}));
  // The second length fits the text, so it is the repeated name that is refused.
  EXPECT_FALSE(NamedParts(text, {.head = 2, .parts = {{"Post", 4}, {"Post", 3}}}));
}

}  // namespace
}  // namespace plivex
