// Every option of the command line, described once: its names, its value,
// which commands take it and what their help says of it, its paragraph of the
// manual and what the shell completions offer for it. The parser and the help
// read this table as the program runs; `make regen-docs` writes the man page's
// OPTIONS and the three completion scripts from it.
#pragma once

#include <span>
#include <string_view>

#include "cli/arguments.h"

namespace quillock::cli {

// What a match of an option reports to the parser.
enum Option {
  kHelp,
  kVersion,
  kLevel,
  kSeed,
  kPasswordFile,
  kMax,
  kWrite,
  kForce,
  kRecursive,
  kStdout,
  kQuiet,
  kVerbose,
  kJobs,
  kOutputDir,
  kJson,
  kDryRun,
  kRecoverSeeds,
  kForeground,
};

// A set of commands, one bit each.
constexpr unsigned Bit(Command c) {
  return 1u << static_cast<unsigned>(c);
}
constexpr unsigned kEveryCommand =
    Bit(Command::kEncrypt) | Bit(Command::kDecrypt) | Bit(Command::kCheck) | Bit(Command::kInfo) |
    Bit(Command::kRecover) | Bit(Command::kRepair) | Bit(Command::kMount);

// What the shells offer for an option's value.
enum class ValueKind {
  kAny,        // nothing to offer: a number typed by hand
  kWords,      // the words of `values`
  kFile,       // file names
  kDirectory,  // directory names
};

// What one command's help says of an option, the lines broken where the help
// breaks them; `condition` is another option it works only with ("--write").
struct OptionHelp {
  unsigned commands = 0;
  std::string_view text = {};
  std::string_view condition = {};
};

struct OptionEntry {
  Option code;
  std::string_view longName = {};   // without the leading "--"
  char shortName = 0;               // 0: the long name only
  std::string_view valueName = {};  // "N", "PATH", "DIR"; empty when it takes no value
  ValueKind valueKind = ValueKind::kAny;
  std::string_view values = {};      // kWords: the words, separated by blanks
  std::string_view valueTitle = {};  // what the value is, where a shell names it: "level"
  // Also the whole command line on its own (quillock --help); it goes with nothing else.
  bool standsAlone = false;
  // Options that make no sense together with this one (long names): the completions do not
  // offer them after it. The parser's own refusals are in arguments.cpp.
  std::string_view excludes = {};
  std::string_view summary = {};  // one line, for the completions
  // The commands that take the option are those these lines are for.
  OptionHelp help[6] = {};
  std::string_view manual = {};  // its paragraph in the man page, in roff
};

// In the order the help and the manual list them.
std::span<const OptionEntry> OptionTable();

// The commands that take `option`.
unsigned CommandsOf(const OptionEntry& option);

}  // namespace quillock::cli
