/*
 * Publishes each skill pack twice, as a prompt and as a tool, both without arguments and under the
 * same name. The packs are listed once, at registration, while a pack's content is asked for again
 * on each call.
 */
#include "mcp/prompts.h"
#include "skills/skills.h"

namespace plivex::mcp {

void RegisterSkillPrompts(PromptRegistry& prompts) {
  for (skills::SkillSummary& pack : skills::List()) {
    const std::string name = pack.name;
    // Copied before the registration moves the original away, because the prompt's result repeats
    // the description. Name and description are captured by value, as the handler runs long after
    // this loop has ended.
    const std::string description = pack.description;
    prompts.Add(MakePrompt<NoArguments>(skills::PromptName(name), std::move(pack.description),
                                        [name, description](const NoArguments&) -> Result<PromptResult> {
                                          Result<std::string> text = skills::PromptContent(name);
                                          if (!text) return Fail(text.error());
                                          return PromptResult{.description = description,
                                                              .messages = {{.role = "user", .text = std::move(*text)}}};
                                        }));
  }
}

void RegisterSkillTools(ToolRegistry& tools) {
  for (skills::SkillSummary& pack : skills::List()) {
    const std::string name = pack.name;
    tools.Add(MakeTool<NoArguments>(skills::PromptName(name), std::move(pack.description),
                                    [name](const NoArguments&) { return skills::PromptContent(name); }));
  }
}

}  // namespace plivex::mcp
