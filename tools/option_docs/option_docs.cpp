/*
 * Turns the command line's option table and command help into the man page's options and three
 * shell completion scripts, all as text in memory. GeneratedDocs drives it: it reads the committed
 * man page, has the part between the marks replaced, then collects the scripts. Each generator
 * walks the same two tables in table order, so a new row reaches every output without a change
 * here. Takes, ConditionOf and Forms answer the questions the outputs share, while each target has
 * its own escaping, because roff, zsh and fish quote differently. No state is kept between calls.
 */
#include "option_docs.h"

#include <fstream>
#include <sstream>

#include "cli/arguments.h"
#include "cli/help_text.h"
#include "cli/option_table.h"

namespace quillock::tools {
namespace {

using cli::CommandHelpEntry;
using cli::OptionEntry;
using cli::ValueKind;

// Each script puts this after "# ", so it must stay a single line: a line break would leave the
// rest outside the comment.
constexpr std::string_view kNotice =
    "Written by make regen-docs from src/cli/option_table.cpp and src/cli/help_text.cpp.";

std::string Word(const CommandHelpEntry& c) {
  return cli::CommandName(c.command);
}

// Both sides are bit masks. The man page and the scripts all decide through this test which
// commands an option is listed under.
bool Takes(const CommandHelpEntry& c, const OptionEntry& o) {
  return (cli::CommandsOf(o) & cli::Bit(c.command)) != 0;
}

// The help line of `o` for `c`: where it says which other option it works with.
std::string_view ConditionOf(const OptionEntry& o, const CommandHelpEntry& c) {
  // The first help line whose mask covers the command wins. Callers read an empty result as "works
  // without another option", whether no line matched or the line has no condition.
  for (const cli::OptionHelp& h : o.help) {
    if (h.commands & cli::Bit(c.command)) return h.condition;
  }
  return {};
}

// "-l", "--level": the forms the option is typed in.
std::vector<std::string> Forms(const OptionEntry& o) {
  std::vector<std::string> forms;
  // A shortName of 0 means the option has only its long form. The short form comes first, and the
  // scripts list the forms in that order.
  if (o.shortName != 0) forms.push_back(std::string("-") + o.shortName);
  forms.push_back("--" + std::string(o.longName));
  return forms;
}

// `excludes` holds long names without dashes, parted by blanks. Whole words are compared, so "key"
// does not match "key-file". It looks at the row of `o` only; ZshSpec asks in both directions.
bool Excludes(const OptionEntry& o, std::string_view longName) {
  std::istringstream words{std::string(o.excludes)};
  for (std::string w; words >> w;) {
    if (w == longName) return true;
  }
  return false;
}

// Changes only a first letter from a to z ('a' is 97, 97 - 32 = 65 is 'A'); text that starts with
// anything else, or is empty, stays as it is.
std::string Capitalized(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

// `words` after `start`, broken before a line would pass 90 columns, each
// line a quoted shell word: "a b" \ "c d".
std::string QuotedLines(const std::vector<std::string>& words, std::string_view start,
                        std::string_view indent) {
  std::string out(start);
  out += '"';
  size_t column = out.size();
  bool first = true;
  for (const std::string& w : words) {
    // The 1 is the blank before the word, the 3 the closing quote, blank and backslash of a broken
    // line. At column 80 a word of 6 gives 90 and stays; one of 7 gives 91 and moves down. A word
    // is never split, and the first of a line goes in whatever its length.
    if (!first && column + 1 + w.size() + 3 > 90) {
      out += "\" \\\n";
      out += indent;
      out += '"';
      column = indent.size() + 1;
      // The new line starts without a blank: echo puts one between its arguments, so the break
      // itself stands for it.
      first = true;
    }
    if (!first) {
      out += ' ';
      ++column;
    }
    out += w;
    column += w.size();
    first = false;
  }
  out += '"';
  return out;
}

// ---- the man page ----

std::string Roff(std::string_view name) {
  std::string out;
  for (char c : name) {
    // A bare hyphen may be typeset as a hyphen character; "\-" gives the minus that can be copied
    // into a shell. "--level" becomes "\-\-level".
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

// The macros switch fonts from argument to argument and join them without blanks, so any blank to
// be printed sits inside quotes. With -l, --level and a value N the result is: .BR \-l ", "
// \-\-level " \fIN\fP". As .BR knows only bold and roman, the value is set italic by hand there,
// while .BI does it for an option without a short form.
std::string ManHead(const OptionEntry& o) {
  const std::string longForm = Roff("--" + std::string(o.longName));
  if (o.shortName == 0) {
    if (o.valueName.empty()) return ".B " + longForm;
    return ".BI " + longForm + " \" " + std::string(o.valueName) + "\"";
  }
  std::string head = ".BR " + Roff(std::string("-") + o.shortName) + " \", \" " + longForm;
  if (!o.valueName.empty()) head += " \" \\fI" + std::string(o.valueName) + "\\fP\"";
  return head;
}

// ".RB ( encrypt ", " "recover \-\-write" )": the commands that take it.
std::string ManCommands(const OptionEntry& o) {
  std::vector<std::string> names;
  for (const CommandHelpEntry& c : cli::CommandHelpTable()) {
    if (!Takes(c, o)) continue;
    const std::string_view condition = ConditionOf(o, c);
    // A name with its condition is quoted to stay one argument. As two, it would lose its blank,
    // and every font after it would be swapped.
    names.push_back(condition.empty() ? Word(c) : "\"" + Word(c) + " " + Roff(condition) + "\"");
  }
  std::string out = ".RB (";
  for (size_t i = 0; i < names.size(); ++i) {
    // The separator is an argument of its own, which keeps names on the bold turns of .RB and
    // commas and parentheses on the roman ones.
    out += i == 0 ? " " : " \", \" ";
    out += names[i];
  }
  return out + " )";
}

// ---- zsh ----

// A description inside the brackets of an _arguments spec, in single quotes.
std::string ZshText(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Two readers take this text. For the shell, a single quote closes the string, adds an escaped
    // quote and opens it again; for the spec, a backslash keeps "]" and ":" from ending the field.
    // "it's a:b" becomes "it'\''s a\:b".
    if (c == '\'') {
      out += "'\\''";
    } else {
      if (c == ']' || c == '\\' || c == ':') out += '\\';
      out += c;
    }
  }
  return out;
}

// Gives ":title:action", or nothing for an option without a value. For kAny the action stays
// empty, so zsh can show the title but has no matches to offer. The result has no closing quote;
// ZshSpec adds it.
std::string ZshValue(const OptionEntry& o) {
  if (o.valueName.empty()) return {};
  std::string out = ":" + ZshText(o.valueTitle) + ":";
  switch (o.valueKind) {
    case ValueKind::kAny:
      break;
    case ValueKind::kWords:
      out += "(" + std::string(o.values) + ")";
      break;
    case ValueKind::kFile:
      out += "_files";
      break;
    case ValueKind::kDirectory:
      out += "_files -/";
      break;
  }
  return out;
}

// One spec of _arguments: '(excluded)'{-l+,--level=}'[text]:title:action'.
std::string ZshSpec(const OptionEntry& o, const CommandHelpEntry& c) {
  std::string excluded;
  if (o.standsAlone) {
    // In an exclusion list "-" stands for all other options and "*" for the operands: after an
    // option that stands alone, nothing more is offered.
    excluded = "- *";
  } else {
    for (const OptionEntry& other : cli::OptionTable()) {
      // The option excludes itself too, so neither of its forms is offered twice. Exclusion counts
      // from either side, so the table need name it in one of the two rows only. Identity is by
      // address: `o` must refer to the row in the table, not to a copy.
      const bool apart = &other == &o || Excludes(o, other.longName) || Excludes(other, o.longName);
      if (!apart || !Takes(c, other)) continue;
      for (const std::string& form : Forms(other)) {
        if (!excluded.empty()) excluded += ' ';
        excluded += form;
      }
    }
  }
  // "+" lets the value follow the short form in the same word or the next; "=" lets it follow the
  // long form after an equals sign or as the next word.
  const std::string shortValue = o.valueName.empty() ? "" : "+";
  const std::string longValue = o.valueName.empty() ? "" : "=";
  std::string text(o.summary);
  if (const std::string_view condition = ConditionOf(o, c); !condition.empty()) {
    text += " (with " + std::string(condition) + ")";
  }
  const std::string tail = "[" + ZshText(text) + "]" + ZshValue(o) + "'";
  const std::string longForm = "--" + std::string(o.longName) + longValue;
  if (o.shortName == 0) return "'(" + excluded + ")" + longForm + tail;
  // The quotes close around the braces so that the shell expands them into two specs, one for each
  // form, with the same exclusions and text. Inside quotes the braces would be literal.
  return "'(" + excluded + ")'{-" + std::string(1, o.shortName) + shortValue + "," + longForm +
         "}'" + tail;
}

// The leading "*" makes a spec hold for any number of operands. Source and mount point are two
// specs without it, one position each, so the first of them must carry the line's backslash.
std::string ZshOperands(const CommandHelpEntry& c) {
  switch (c.operands) {
    case cli::Operands::kFiles:
      return "'*:file:_files'";
    case cli::Operands::kDirectories:
      return "'*:directory:_files -/'";
    case cli::Operands::kSourceAndMountPoint:
      return "':source directory:_directories' \\\n        ':mount point:_directories'";
  }
  return {};
}

// ---- bash ----

std::string BashValueCase(const OptionEntry& o) {
  // Makes one branch of the script's "case $prev", reached when the word before the cursor is this
  // option. Every branch ends in return, so operands are not offered where a value belongs; for
  // kAny the return is all there is.
  std::string out = "      ";
  if (o.shortName != 0) out += std::string("-") + o.shortName + " | ";
  out += "--" + std::string(o.longName) + ")\n        ";
  switch (o.valueKind) {
    case ValueKind::kAny:
      break;
    case ValueKind::kWords:
      out += "COMPREPLY=($(compgen -W \"" + std::string(o.values) + "\" -- \"$cur\"))\n        ";
      break;
    case ValueKind::kFile:
      out += "_quillock_files \"$cur\"\n        ";
      break;
    case ValueKind::kDirectory:
      out += "_quillock_directories \"$cur\"\n        ";
      break;
  }
  return out + "return ;;\n";
}

// ---- fish ----

std::string FishText(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Inside single quotes fish takes a backslash before a quote or a backslash, so the string
    // need not be closed and reopened as in ZshText.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// -x asks for a value and shuts out file names, leaving what -a lists; -r -F asks for one and
// brings file names in even where another rule has turned them off with -f. An option without a
// value gets no flag.
std::string FishValue(const OptionEntry& o) {
  if (o.valueName.empty()) return {};
  switch (o.valueKind) {
    case ValueKind::kAny:
      return " -x";
    case ValueKind::kWords:
      return " -x -a " + FishText(o.values);
    case ValueKind::kFile:
      return " -r -F";
    case ValueKind::kDirectory:
      return " -x -a '(__fish_complete_directories)'";
  }
  return {};
}

// Sets `error` and leaves `text` alone when the file cannot be opened. An empty file gives empty
// text and true; WithManOptions then refuses it for its missing marks.
bool ReadFile(const std::filesystem::path& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path.string();
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

}  // namespace

std::string ManOptions() {
  std::string out;
  for (const OptionEntry& o : cli::OptionTable()) {
    // .TP takes the very next line as the paragraph's tag, so the head must follow it directly.
    // The manual text goes in unescaped and has to be roff already.
    out += ".TP\n" + ManHead(o) + "\n";
    if (!o.standsAlone) out += ManCommands(o) + "\n";
    out += std::string(o.manual) + "\n";
  }
  return out;
}

bool WithManOptions(std::string_view page, std::string& out, std::string& error) {
  const size_t begin = page.find(kManBegin);
  // The end mark is sought only after the begin mark, so marks in the wrong order count as
  // missing. A missing begin mark passes its npos on, and one test covers both.
  const size_t end = begin == std::string_view::npos ? begin : page.find(kManEnd, begin);
  if (end == std::string_view::npos) {
    error = "the man page lacks the marks around its options";
    return false;
  }
  // Both marks are kept, so the result can be fed in again and gives the same page while the table
  // is unchanged. `out` is set only on success.
  out = std::string(page.substr(0, begin + kManBegin.size())) + ManOptions() +
        std::string(page.substr(end));
  return true;
}

std::string ZshCompletion() {
  std::string out =
      "#compdef quillock\n"
      "# zsh completion for quillock; installed as share/zsh/vendor-completions/_quillock by "
      "the\n"
      "# package and as share/zsh/site-functions/_quillock under another prefix.\n"
      "# " +
      std::string(kNotice) +
      "\n\n"
      "_quillock() {\n"
      "  local -a common\n"
      "  common=(\n";
  // ZshSpec needs a command, but for options that stand alone it uses it only to look up a
  // condition, so the first one serves. The command table must not be empty.
  const CommandHelpEntry& any = cli::CommandHelpTable().front();
  for (const OptionEntry& o : cli::OptionTable()) {
    if (o.standsAlone) out += "    " + ZshSpec(o, any) + "\n";
  }
  out +=
      "  )\n\n"
      "  if (( CURRENT == 2 )); then\n"
      "    local -a commands\n"
      "    commands=(\n";
  for (const CommandHelpEntry& c : cli::CommandHelpTable()) {
    // _describe splits each entry at its first plain colon into name and description; ZshText
    // escapes those in the summary.
    out += "      '" + Word(c) + ":" + ZshText(c.summary) + "'\n";
  }
  // Dropping the first word and lowering CURRENT together make the command name the first word for
  // _arguments, which then counts operands from behind it. One without the other would shift every
  // position.
  out +=
      "    )\n"
      "    _describe -t commands 'quillock command' commands\n"
      "    _arguments $common\n"
      "    return\n"
      "  fi\n\n"
      "  local command=$words[2]\n"
      "  shift words\n"
      "  (( CURRENT-- ))\n"
      "  case $command in\n";
  for (const CommandHelpEntry& c : cli::CommandHelpTable()) {
    // Each line of this call ends in a backslash, so the operands, which have none, must come
    // last. -s allows short options to be stacked, and -S ends options at "--".
    out += "    " + Word(c) + ")\n      _arguments -s -S $common \\\n";
    for (const OptionEntry& o : cli::OptionTable()) {
      if (!o.standsAlone && Takes(c, o)) out += "        " + ZshSpec(o, c) + " \\\n";
    }
    out += "        " + ZshOperands(c) + "\n      ;;\n";
  }
  out +=
      "  esac\n"
      "}\n\n"
      "_quillock \"$@\"\n";
  return out;
}

std::string BashCompletion() {
  std::string out =
      "# bash completion for quillock                              -*- shell-script -*-\n"
      "# Installed as share/bash-completion/completions/quillock; loaded on demand.\n"
      "# " +
      std::string(kNotice) +
      "\n\n"
      "_quillock_options() {\n"
      "  case $1 in\n";
  std::vector<std::string> words;
  std::vector<std::string> alone;
  std::vector<std::string> directoryCommands;
  for (const CommandHelpEntry& c : cli::CommandHelpTable()) {
    std::vector<std::string> forms;
    for (const OptionEntry& o : cli::OptionTable()) {
      if (!Takes(c, o)) continue;
      // The forms of one option stay on one line.
      std::string both;
      // Joined into a single word, "-l --level" cannot be parted by QuotedLines.
      for (const std::string& f : Forms(o)) both += (both.empty() ? "" : " ") + f;
      forms.push_back(both);
    }
    out += "    " + Word(c) + ")\n" + QuotedLines(forms, "      echo ", "        ") + " ;;\n";
    words.push_back(Word(c));
    if (c.operands != cli::Operands::kFiles) directoryCommands.push_back(Word(c));
  }
  for (const OptionEntry& o : cli::OptionTable()) {
    if (!o.standsAlone) continue;
    for (const std::string& f : Forms(o)) alone.push_back(f);
  }
  auto joined = [](const std::vector<std::string>& list, std::string_view between) {
    std::string text;
    for (const std::string& w : list) {
      if (!text.empty()) text += between;
      text += w;
    }
    return text;
  };
  // The order of the script matters: first word, known command, "--", value of the previous
  // option, option names, operands. The loop stops before cword, so a "--" still being typed does
  // not count. The -s splits "--name=value", so that prev holds the option there too.
  out +=
      "  esac\n"
      "}\n\n"
      "_quillock() {\n"
      "  local cur prev words cword\n"
      "  if declare -F _init_completion >/dev/null 2>&1; then\n"
      "    _init_completion -s || return\n"
      "  else\n"
      "    words=(\"${COMP_WORDS[@]}\")\n"
      "    cword=$COMP_CWORD\n"
      "    cur=${COMP_WORDS[COMP_CWORD]}\n"
      "    prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  fi\n\n"
      "  if ((cword == 1)); then\n"
      "    if [[ $cur == -* ]]; then\n"
      "      COMPREPLY=($(compgen -W \"" +
      joined(alone, " ") +
      "\" -- \"$cur\"))\n"
      "    else\n"
      "      COMPREPLY=($(compgen -W \"" +
      joined(words, " ") +
      "\" -- \"$cur\"))\n"
      "    fi\n"
      "    return\n"
      "  fi\n\n"
      "  local command=${words[1]} i\n"
      "  case $command in\n"
      "    " +
      joined(words, " | ") +
      ") ;;\n"
      "    *) return ;;\n"
      "  esac\n\n"
      "  # After \"--\" every word is a file.\n"
      "  local ended=\n"
      "  for ((i = 2; i < cword; i++)); do\n"
      "    [[ ${words[i]} == -- ]] && ended=1\n"
      "  done\n\n"
      "  if [[ -z $ended ]]; then\n"
      "    case $prev in\n";
  for (const OptionEntry& o : cli::OptionTable()) {
    // An option without a value gets no branch; the word after it is completed as another option
    // or an operand.
    if (!o.valueName.empty()) out += BashValueCase(o);
  }
  out +=
      "    esac\n"
      "    if [[ $cur == -* ]]; then\n"
      "      COMPREPLY=($(compgen -W \"$(_quillock_options \"$command\")\" -- \"$cur\"))\n"
      "      return\n"
      "    fi\n"
      "  fi\n";
  // With no such command the whole block is left out, as a case branch with an empty pattern would
  // be a syntax error.
  if (!directoryCommands.empty()) {
    out += "  case $command in\n    " + joined(directoryCommands, " | ") +
           ")\n"
           "      _quillock_directories \"$cur\"\n"
           "      return ;;\n"
           "  esac\n";
  }
  // Files are the last resort, once every earlier step has passed. Where _filedir is absent, IFS
  // is cut to a newline so that compgen's output splits between names and not at blanks in them.
  out +=
      "  _quillock_files \"$cur\"\n"
      "}\n\n"
      "# Files and directories, names with spaces kept whole.\n"
      "_quillock_files() {\n"
      "  if declare -F _filedir >/dev/null 2>&1; then\n"
      "    _filedir\n"
      "  else\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    local IFS=$'\\n'\n"
      "    COMPREPLY=($(compgen -f -- \"$1\"))\n"
      "  fi\n"
      "}\n\n"
      "# Directories only.\n"
      "_quillock_directories() {\n"
      "  if declare -F _filedir >/dev/null 2>&1; then\n"
      "    _filedir -d\n"
      "  else\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    local IFS=$'\\n'\n"
      "    COMPREPLY=($(compgen -d -- \"$1\"))\n"
      "  fi\n"
      "}\n\n"
      "complete -F _quillock quillock\n";
  return out;
}

std::string FishCompletion() {
  std::string out =
      "# fish completion for quillock; installed as "
      "share/fish/vendor_completions.d/quillock.fish.\n"
      "# " +
      std::string(kNotice) + "\n\nset -l commands";
  std::string directoryCommands;
  for (const CommandHelpEntry& c : cli::CommandHelpTable()) {
    out += ' ';
    out += Word(c);
    // Every name brings its own leading blank, so the list can follow __fish_seen_subcommand_from
    // directly below.
    if (c.operands != cli::Operands::kFiles) directoryCommands.append(" ").append(Word(c));
  }
  out += "\n\n";
  for (const CommandHelpEntry& c : cli::CommandHelpTable()) {
    // Fish fills in $commands inside the double quotes while it reads the script, so the condition
    // holds the names themselves and does not depend on the local variable later.
    out += "complete -c quillock -f -n \"not __fish_seen_subcommand_from $commands\" -a " +
           Word(c) + " -d " + FishText(Capitalized(c.summary)) + "\n";
  }
  out += "\n";
  for (const OptionEntry& o : cli::OptionTable()) {
    if (!o.standsAlone) continue;
    // There is no condition, so these are offered before and after a command. The short letter
    // goes in without a test for 0: an option that stands alone needs one.
    out += "complete -c quillock -s " + std::string(1, o.shortName) + " -l " +
           std::string(o.longName) + " -d " + FishText(Capitalized(o.summary)) + "\n";
  }
  out += "\n";
  for (const OptionEntry& o : cli::OptionTable()) {
    if (o.standsAlone) continue;
    std::string commands;
    for (const CommandHelpEntry& c : cli::CommandHelpTable()) {
      if (!Takes(c, o)) continue;
      if (!commands.empty()) commands += ' ';
      commands += Word(c);
    }
    // One line serves all commands that take the option, where zsh gets a spec for each command.
    out += "complete -c quillock -n \"__fish_seen_subcommand_from " + commands + "\"";
    if (o.shortName != 0) out += " -s " + std::string(1, o.shortName);
    out += " -l " + std::string(o.longName) + FishValue(o) + " -d " +
           FishText(Capitalized(o.summary)) + "\n";
  }
  if (!directoryCommands.empty()) {
    out += "\n# What these commands work on are directories.\n";
    // The test on the current word keeps directories out of the way while an option is being
    // typed; -f shuts out plain files.
    out += "complete -c quillock -f -n \"__fish_seen_subcommand_from" + directoryCommands +
           "; and not string match -q -- '-*' (commandline -ct)\" -a "
           "'(__fish_complete_directories (commandline -ct))'\n";
  }
  return out;
}

bool GeneratedDocs(const std::filesystem::path& sourceDir, std::vector<DocFile>& files,
                   std::string& error) {
  const std::filesystem::path man = "doc/quillock.1";
  std::string page;
  std::string generated;
  // The man page comes first because only this step can fail. The second call runs only if the
  // read succeeded, whichever fails sets `error`, and `files` is still untouched then.
  if (!ReadFile(sourceDir / man, page, error) || !WithManOptions(page, generated, error)) {
    return false;
  }
  files = {
      {man, generated},
      {"completions/quillock.bash", BashCompletion()},
      {"completions/_quillock", ZshCompletion()},
      {"completions/quillock.fish", FishCompletion()},
  };
  return true;
}

}  // namespace quillock::tools
