// What `quillock --help`, `quillock COMMAND --help` and `--version` print:
// each command's own words here, its options' from the option table.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "cli/arguments.h"

namespace quillock::cli {

// What a command works on, for the shells to offer.
enum class Operands { kFiles, kDirectories, kSourceAndMountPoint };

struct CommandHelpEntry {
  Command command;
  // After "quillock WORD " in the program's usage.
  std::string_view synopsis = {};
  // After "usage: quillock WORD " in its own help; empty: the synopsis.
  std::string_view usage = {};
  // Under "Commands:" in the program's help, the lines broken where it breaks them.
  std::string_view about = {};
  std::string_view summary = {};  // one line, for the completions
  Operands operands = Operands::kFiles;
  std::string_view description = {};  // the paragraphs before "Options:"
  std::string_view footer = {};       // the paragraph after the options, if any
  size_t optionColumn = 25;           // where the options' descriptions start
};

// In the order of the program's help.
std::span<const CommandHelpEntry> CommandHelpTable();

// "4.01" from the build's version 4.1.x: the product's own way of writing it.
std::string ProductVersion(std::string_view buildVersion);
// "quillock 4.01"
std::string VersionText();

std::string ProgramHelp();
// The program's help for Command::kNone.
std::string CommandHelp(Command command);

}  // namespace quillock::cli
