/*
 * Turns the command tree into completion scripts for four shells. Collect flattens the tree,
 * parents before children, into one Entry per command path, and each generator writes those
 * entries in its shell's syntax. The scripts share one scheme: they walk the words before the
 * cursor, skip flags and their values, extend the command path whenever the longer path is known,
 * and offer what belongs to the path reached. The program is not asked again at completion time,
 * so a script mirrors the tree it was printed from.
 */
#include "cli/completion.h"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace plivex::cli {
namespace {

// What a shell needs to know of one flag.
struct FlagInfo {
  std::string name;        // long form without dashes
  char shorthand = '\0';
  bool takes_value = false;
  std::string help;
};

// The completions at one command path ("plivex add"): its visible
// subcommands and every flag it accepts.
struct Entry {
  std::string path;
  std::vector<std::pair<std::string, std::string>> commands;  // name, short help
  std::vector<FlagInfo> flags;
};

FlagInfo InfoOf(const Flag& flag) { return {flag.name, flag.shorthand, flag.TakesValue(), flag.help}; }

// Appends the entry of `command`, then those of its descendants, depth first. A hidden child is
// left out of its parent's list but still gets an entry, so its flags are offered once its name is
// typed.
void Collect(const Command& command, std::vector<Entry>& entries) {
  Entry entry{command.Path(), {}, {}};
  for (const auto& child : command.children()) {
    if (!child->hidden()) entry.commands.emplace_back(std::string(child->Name()), child->short_help());
  }
  // Inherited flags are copied into each entry, so a script can answer for a path without looking
  // at its parents.
  for (const Flag* flag : command.InheritedFlags()) entry.flags.push_back(InfoOf(*flag));
  for (const Flag& flag : command.PersistentFlags().flags()) entry.flags.push_back(InfoOf(flag));
  for (const Flag& flag : command.Flags().flags()) entry.flags.push_back(InfoOf(flag));
  // Added by hand for every entry; a flag set that declared help itself would make it appear
  // twice.
  entry.flags.push_back({"help", 'h', false, fmt::format("help for {}", command.Name())});
  entries.push_back(std::move(entry));
  for (const auto& child : command.children()) Collect(*child, entries);
}

std::vector<Entry> Entries(const Command& root) {
  std::vector<Entry> entries;
  Collect(root, entries);
  return entries;
}

// "--config" and "-c" of every flag anywhere in the tree that takes a value;
// the word after one of them is its value, not a command name.
std::vector<std::string> ValueFlagWords(const std::vector<Entry>& entries) {
  // The set drops repeats, since an inherited flag turns up in the entry of every command that
  // accepts it, and gives the words a stable order.
  std::set<std::string> words;
  for (const Entry& entry : entries) {
    for (const FlagInfo& flag : entry.flags) {
      if (!flag.takes_value) continue;
      words.insert("--" + flag.name);
      // Braces build the two characters, such as "-c"; parentheses would ask for 45 copies of the
      // shorthand, 45 being the code of '-'.
      if (flag.shorthand != '\0') words.insert(std::string{'-', flag.shorthand});
    }
  }
  return {words.begin(), words.end()};
}

std::vector<std::string> FlagWords(const FlagInfo& flag) {
  std::vector<std::string> words{"--" + flag.name};
  if (flag.shorthand != '\0') words.push_back(std::string{'-', flag.shorthand});
  return words;
}

// Applies `each` to every item and puts the separator between the results. With "|" and
// DoubleQuoted, two paths become "plivex add"|"plivex list", a shell case pattern.
std::string Join(const std::vector<std::string>& items, std::string_view separator,
                 const std::function<std::string(const std::string&)>& each) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += each(item);
  }
  return out;
}

std::string Same(const std::string& s) { return s; }
std::string DoubleQuoted(const std::string& s) { return "\"" + s + "\""; }

// Single-quoted text for bash and zsh.
std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single-quoted shell string cannot hold a quote, so it is closed, an escaped quote is
      // added and it is opened again: Don't becomes 'Don'\''t'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Single-quoted text for fish, where backslash and quote are escaped.
std::string FishQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // The backslash goes in ahead of the character itself: Don't becomes 'Don\'t'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Single-quoted text for PowerShell, which reads the typographic single
// quotes U+2018..U+201B as quotes too; each quote is doubled.
std::string PowerShellQuote(std::string_view text) {
  static constexpr std::string_view kQuotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out = "'";
  while (!text.empty()) {
    // Other text is copied byte by byte, which leaves multi-byte characters intact; a typographic
    // quote, three bytes in UTF-8, is taken whole.
    std::size_t length = 1;
    for (std::string_view quote : kQuotes) {
      if (text.starts_with(quote)) {
        // The quote goes out here and once more through the copy below, which doubles it: Don't
        // becomes 'Don''t'. At most one entry of kQuotes can match at a position.
        out += quote;
        length = quote.size();
      }
    }
    out += text.substr(0, length);
    text.remove_prefix(length);
  }
  return out + "'";
}

// The command paths below the root: "<path> <word>" steps into a subcommand
// exactly when it is one of these.
std::vector<std::string> Paths(const std::vector<Entry>& entries) {
  std::vector<std::string> paths;
  for (const Entry& entry : entries) {
    // The root's path is a single word, so a space marks the paths below it. Hidden commands are
    // included, as they have entries too.
    if (entry.path.find(' ') != std::string::npos) paths.push_back(entry.path);
  }
  return paths;
}

}  // namespace

std::string BashCompletion(const Command& root) {
  std::vector<Entry> entries = Entries(root);
  std::string name(root.Name());
  // Shell braces are doubled for fmt; {1} is the pattern of value flags and {2} that of the known
  // paths. The value flags must stand before -* because the first matching branch wins; otherwise
  // a flag's value could be read as a command. For "plivex -c skills.yaml skills" the loop meets
  // -c, jumps over skills.yaml and reaches the path "plivex skills".
  std::string out = fmt::format(
      "# bash completion for {0}\n"
      "# Load it in the current shell with: source <({0} completion bash)\n"
      "\n"
      "_{0}() {{\n"
      "    local cur prev word cmd_path commands flags i\n"
      "    COMPREPLY=()\n"
      "    cur=\"${{COMP_WORDS[COMP_CWORD]}}\"\n"
      "    prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"\n"
      "    cmd_path={0}\n"
      "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "        word=\"${{COMP_WORDS[i]}}\"\n"
      "        case \"$word\" in\n"
      "            {1}) i=$((i + 1)) ;;\n"
      "            -*) ;;\n"
      "            *)\n"
      "                case \"$cmd_path $word\" in\n"
      "                    {2}) cmd_path=\"$cmd_path $word\" ;;\n"
      "                esac\n"
      "                ;;\n"
      "        esac\n"
      "    done\n"
      "    case \"$prev\" in\n"
      "        {1}) return 0 ;;\n"
      "    esac\n"
      "    case \"$cmd_path\" in\n",
      name, Join(ValueFlagWords(entries), "|", Same), Join(Paths(entries), "|", DoubleQuoted));
  for (const Entry& entry : entries) {
    std::vector<std::string> commands;
    for (const auto& [command, help] : entry.commands) commands.push_back(command);
    std::vector<std::string> flags;
    for (const FlagInfo& flag : entry.flags) {
      for (std::string& word : FlagWords(flag)) flags.push_back(std::move(word));
    }
    // Each list is one quoted string of words separated by blanks, which compgen -W splits again,
    // so a name must not contain a blank.
    out += fmt::format("        {})\n            commands={}\n            flags={}\n            ;;\n",
                       DoubleQuoted(entry.path), ShellQuote(Join(commands, " ", Same)),
                       ShellQuote(Join(flags, " ", Same)));
  }
  // When COMPREPLY stays empty, as after a value flag, `complete -o default` makes bash fall back
  // to file names.
  out += fmt::format(
      "    esac\n"
      "    if [[ \"$cur\" == -* ]]; then\n"
      "        COMPREPLY=($(compgen -W \"$flags\" -- \"$cur\"))\n"
      "    else\n"
      "        COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
      "    fi\n"
      "}}\n"
      "\n"
      "complete -o default -F _{0} {0}\n",
      name);
  return out;
}

std::string ZshCompletion(const Command& root) {
  std::vector<Entry> entries = Entries(root);
  std::string name(root.Name());
  // Zsh counts words from 1, the program being words[1], so the walk starts at 2 and stops before
  // CURRENT, the word being typed. File names need an explicit call of _files here.
  std::string out = fmt::format(
      "#compdef {0}\n"
      "# zsh completion for {0}\n"
      "# Load it with: {0} completion zsh > \"${{fpath[1]}}/_{0}\"  (or source <({0} completion zsh))\n"
      "\n"
      "_{0}() {{\n"
      "  local cmd_path={0} word i\n"
      "  local -a cmd_list flag_list\n"
      "  for ((i = 2; i < CURRENT; i++)); do\n"
      "    word=${{words[i]}}\n"
      "    case $word in\n"
      "      ({1}) i=$((i + 1)) ;;\n"
      "      (-*) ;;\n"
      "      (*)\n"
      "        case \"$cmd_path $word\" in\n"
      "          ({2}) cmd_path=\"$cmd_path $word\" ;;\n"
      "        esac\n"
      "        ;;\n"
      "    esac\n"
      "  done\n"
      "  case ${{words[CURRENT-1]}} in\n"
      "    ({1}) _files; return ;;\n"
      "  esac\n"
      "  case $cmd_path in\n",
      name, Join(ValueFlagWords(entries), "|", Same), Join(Paths(entries), "|", DoubleQuoted));
  for (const Entry& entry : entries) {
    out += fmt::format("    ({})\n      cmd_list=(", DoubleQuoted(entry.path));
    // _describe splits an item at its first colon: 'schema:Create a new schema file' offers schema
    // with that description.
    for (const auto& [command, help] : entry.commands) out += "\n        " + ShellQuote(command + ":" + help);
    out += ")\n      flag_list=(";
    for (const FlagInfo& flag : entry.flags) {
      for (const std::string& word : FlagWords(flag)) out += "\n        " + ShellQuote(word + ":" + flag.help);
    }
    out += ")\n      ;;\n";
  }
  // The ending serves both ways of loading. Autoloaded from fpath, the file body itself runs as
  // the completion function, so the function just defined must be called at once; when sourced, it
  // is only registered with compdef.
  out += fmt::format(
      "  esac\n"
      "  if [[ ${{words[CURRENT]}} == -* ]]; then\n"
      "    _describe -t flags 'flag' flag_list\n"
      "  elif (( ${{#cmd_list}} )); then\n"
      "    _describe -t commands 'command' cmd_list\n"
      "  else\n"
      "    _files\n"
      "  fi\n"
      "}}\n"
      "\n"
      "if [[ \"$funcstack[1]\" == \"_{0}\" ]]; then\n"
      "  _{0} \"$@\"\n"
      "else\n"
      "  compdef _{0} {0}\n"
      "fi\n",
      name);
  return out;
}

std::string FishCompletion(const Command& root) {
  std::vector<Entry> entries = Entries(root);
  std::string name(root.Name());
  // The path function runs again for each condition check. Its words come from commandline -opc,
  // which stops before the token under the cursor, and the first one, the program, is removed
  // before the walk.
  std::string out = fmt::format(
      "# fish completion for {0}\n"
      "# Load it with: {0} completion fish | source\n"
      "# (or save it as ~/.config/fish/completions/{0}.fish)\n"
      "\n"
      "function __{0}_path\n"
      "    set -l words (commandline -opc)\n"
      "    set -e words[1]\n"
      "    set -l cmd_path {0}\n"
      "    set -l skip 0\n"
      "    for word in $words\n"
      "        if test $skip -eq 1\n"
      "            set skip 0\n"
      "        else if string match -qr -- '^({1})$' $word\n"
      "            set skip 1\n"
      "        else if not string match -q -- '-*' $word\n"
      "            if contains -- \"$cmd_path $word\" {2}\n"
      "                set cmd_path \"$cmd_path $word\"\n"
      "            end\n"
      "        end\n"
      "    end\n"
      "    echo $cmd_path\n"
      "end\n"
      "\n"
      "function __{0}_at\n"
      "    test (__{0}_path) = \"$argv[1]\"\n"
      "end\n"
      "\n"
      "complete -c {0} -f\n",
      name, Join(ValueFlagWords(entries), "|", Same), Join(Paths(entries), " ", FishQuote));
  for (const Entry& entry : entries) {
    // Fish evaluates the condition as code, so the path is double-quoted inside to stay one
    // argument, and the whole is single-quoted for the complete line: '__plivex_at "plivex add"'.
    std::string condition = FishQuote(fmt::format("__{}_at \"{}\"", name, entry.path));
    for (const auto& [command, help] : entry.commands) {
      out += fmt::format("complete -c {} -n {} -a {} -d {}\n", name, condition, command, FishQuote(help));
    }
    for (const FlagInfo& flag : entry.flags) {
      std::string shorthand = flag.shorthand == '\0' ? "" : fmt::format(" -s {}", flag.shorthand);
      // For a flag with a value, -r demands an argument and -F allows file names despite the
      // general -f above.
      out += fmt::format("complete -c {} -n {}{} -l {}{} -d {}\n", name, condition, shorthand, flag.name,
                         flag.takes_value ? " -r -F" : "", FishQuote(flag.help));
    }
  }
  return out;
}

std::string PowerShellCompletion(const Command& root) {
  std::vector<Entry> entries = Entries(root);
  std::string name(root.Name());
  // The walk breaks at the element that ends at or after the cursor, since that one is still being
  // typed. If $skip is set by then, the cursor stands on a flag's value. The -ccontains and
  // -CaseSensitive forms are needed because PowerShell otherwise ignores case and would take -C
  // for -c.
  std::string out = fmt::format(
      "# powershell completion for {0}\n"
      "# Load it with: {0} completion powershell | Out-String | Invoke-Expression\n"
      "\n"
      "Register-ArgumentCompleter -Native -CommandName '{0}' -ScriptBlock {{\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      "\n"
      "    $valueFlags = @({1})\n"
      "    $paths = @({2})\n"
      "    $cmdPath = '{0}'\n"
      "    $skip = $false\n"
      "    foreach ($element in ($commandAst.CommandElements | Select-Object -Skip 1)) {{\n"
      "        if ($element.Extent.EndOffset -ge $cursorPosition) {{ break }}\n"
      "        $word = $element.Extent.Text\n"
      "        if ($skip) {{ $skip = $false; continue }}\n"
      "        if ($valueFlags -ccontains $word) {{ $skip = $true; continue }}\n"
      "        if ($word.StartsWith('-')) {{ continue }}\n"
      "        if ($paths -ccontains \"$cmdPath $word\") {{ $cmdPath = \"$cmdPath $word\" }}\n"
      "    }}\n"
      "    # The value of a flag: leave it to file name completion.\n"
      "    if ($skip) {{ return }}\n"
      "\n"
      "    $commands = @()\n"
      "    $flags = @()\n"
      "    switch -CaseSensitive ($cmdPath) {{\n",
      name, Join(ValueFlagWords(entries), ", ", PowerShellQuote), Join(Paths(entries), ", ", PowerShellQuote));
  for (const Entry& entry : entries) {
    out += fmt::format("        {} {{\n            $commands = @(", PowerShellQuote(entry.path));
    // A view: GCC 12 warns (-Wrestrict, wrongly) on assigning "," to a string.
    std::string_view separator;
    for (const auto& [command, help] : entry.commands) {
      // CompletionResult rejects an empty tooltip, so a command without help shows its name
      // instead.
      out += fmt::format("{}\n                @{{ N = {}; H = {} }}", separator, PowerShellQuote(command),
                         PowerShellQuote(help.empty() ? command : help));
      separator = ",";
    }
    out += ")\n            $flags = @(";
    // Reset after the commands; otherwise a comma would stand before the first flag.
    separator = {};
    for (const FlagInfo& flag : entry.flags) {
      for (const std::string& word : FlagWords(flag)) {
        out += fmt::format("{}\n                @{{ N = {}; H = {} }}", separator, PowerShellQuote(word),
                           PowerShellQuote(flag.help.empty() ? word : flag.help));
        separator = ",";
      }
    }
    out += ")\n        }\n";
  }
  // Appended without fmt, so the braces here are single.
  out +=
      "    }\n"
      "    $candidates = $commands\n"
      "    if ($wordToComplete.StartsWith('-')) { $candidates = $flags }\n"
      "    foreach ($candidate in $candidates) {\n"
      "        if ($candidate.N.StartsWith($wordToComplete)) {\n"
      "            [System.Management.Automation.CompletionResult]::new(\n"
      "                $candidate.N, $candidate.N, 'ParameterValue', $candidate.H)\n"
      "        }\n"
      "    }\n"
      "}\n";
  return out;
}

std::unique_ptr<Command> NewCompletionCmd() {
  // This text spells out plivex, whereas the scripts take root.Name(), so a renamed root needs an
  // edit here too.
  auto cmd = std::make_unique<Command>(
      "completion", "Print a shell completion script",
      "Prints a script that completes the commands and flags of plivex in your shell.\n"
      "Load it with, for example:\n"
      "  source <(plivex completion bash)\n"
      "  plivex completion zsh > \"${fpath[1]}/_plivex\"\n"
      "  plivex completion fish | source\n"
      "  plivex completion powershell | Out-String | Invoke-Expression");
  struct Shell {
    const char* name;
    std::string (*script)(const Command&);
  };
  for (Shell shell : {Shell{"bash", BashCompletion}, Shell{"zsh", ZshCompletion}, Shell{"fish", FishCompletion},
                      Shell{"powershell", PowerShellCompletion}}) {
    auto sub = std::make_unique<Command>(shell.name, fmt::format("Print the completion script for {}", shell.name));
    sub->set_arg_count(ArgCount::None());
    // The function pointer is captured by value because `shell` ends with each turn of the loop,
    // before the action runs.
    sub->set_action([script = shell.script](const Invocation& inv) -> Status {
      // The root is looked up when the action runs, since this command has no parent yet while it
      // is being built. From `plivex completion bash` the climb goes bash, completion, plivex.
      const Command* root = &inv.command;
      while (root->parent() != nullptr) root = root->parent();
      std::fputs(script(*root).c_str(), inv.out);
      return {};
    });
    cmd->AddCommand(std::move(sub));
  }
  return cmd;
}

}  // namespace plivex::cli
