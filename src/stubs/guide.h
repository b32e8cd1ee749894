#pragma once

#include <span>
#include <string>
#include <string_view>

#include "embed/embed.h"

// The user guide built into the program: one Markdown page per topic at the
// root of the guide tree, named after the topic with ".md" appended, written
// for AI assistants that design schemas. Every function reads the tree
// afresh on each call and is thread-safe.

namespace plivex::stubs {

// The shipped guide tree.
const embed::Tree& GuideTree();

// The fourteen topics in the order the joined guide and the topic lists
// follow.
std::span<const std::string_view> GuideTopics();

// The topic's page trimmed of white space; "" when the tree has no such page,
// which includes every topic that would name a path outside the tree.
std::string Guide(std::string_view topic, const embed::Tree& tree = GuideTree());

// Every page of GuideTopics() in order, "\n\n" before each but the first
// (also before a page that is missing).
std::string GuideAll(const embed::Tree& tree = GuideTree());

}  // namespace plivex::stubs
