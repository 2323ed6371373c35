// The man page's OPTIONS and the bash, zsh and fish completion scripts, made
// from the command line's option table and its commands' help, so that none
// of them can fall behind the program. `make regen-docs` writes them; a test
// fails while a committed one differs from what the table gives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillock::tools {

// The lines that enclose the generated part of the man page.
inline constexpr std::string_view kManBegin =
    ".\\\" The options up to the end mark are written by make regen-docs from the\n"
    ".\\\" option table, src/cli/option_table.cpp: change them there.\n";
inline constexpr std::string_view kManEnd = ".\\\" End of the options written from the table.\n";

// The roff of every option, one .TP paragraph each, in the table's order.
std::string ManOptions();

// `page` with what lies between its two marks made from the table; false,
// with `error` set, when the marks are missing.
bool WithManOptions(std::string_view page, std::string& out, std::string& error);

std::string BashCompletion();
std::string ZshCompletion();
std::string FishCompletion();

struct DocFile {
  std::filesystem::path path;  // below the source tree
  std::string text;            // what the table makes of it
};

// Every generated file; the man page's other parts are read from the
// committed page under `sourceDir`. False, with `error` set, when it cannot be read.
bool GeneratedDocs(const std::filesystem::path& sourceDir, std::vector<DocFile>& files,
                   std::string& error);

}  // namespace quillock::tools
