// The command line's words: a command, its options and its files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillock::cli {

enum class Command { kNone, kEncrypt, kDecrypt, kCheck, kInfo, kRecover, kRepair, kMount };

enum class Verbosity { kQuiet, kNormal, kVerbose };

// The most jobs -j takes.
constexpr int kMostJobs = 64;

struct Arguments {
  Command command = Command::kNone;
  bool help = false;     // -h, --help: of the command, or of the program without one
  bool version = false;  // -V, --version
  uint8_t level = 1;
  std::optional<uint32_t> seed;              // decrypt --seed
  std::optional<std::string> passwordFile;   // -k, --password-file; "-" is standard input
  int maxCandidates = 5;                     // recover --max
  bool write = false;                        // recover --write
  bool force = false;                        // -f, --force
  bool recursive = false;                    // -r, --recursive
  bool toStdout = false;                     // -c, --stdout
  bool dryRun = false;                       // repair -n, --dry-run
  bool recoverSeeds = false;                 // mount --recover
  bool foreground = false;                   // mount -f, --foreground
  Verbosity verbosity = Verbosity::kNormal;  // -q, -v: the last one given counts
  std::optional<int> jobs;                   // -j, --jobs; unset: decided by the machine
  std::string outputDir;                     // -o, --output-dir: results there; empty: in place
  bool json = false;                         // --json: one JSON object per file on stdout
  // Views of argv, which lives as long as the process: a command line of
  // many files costs no copy of each.
  std::vector<std::string_view> files;

  // "-" as the only FILE: standard input to standard output.
  bool Filter() const { return files.size() == 1 && files.front() == "-"; }
};

struct ParsedArguments {
  Arguments arguments;
  std::string error;  // a usage error when not empty
  bool ok() const { return error.empty(); }
};

// argv[0] is the program; argv[1] the command word, or -h/--help, -V/--version.
// Options may stand before, between or after the files, short ones combined
// (-rf) or with their value glued on (-l2), long ones abbreviated or as
// --name=value; "--" ends them.
ParsedArguments ParseArguments(int argc, const char* const* argv);

const char* CommandName(Command command);

}  // namespace quillock::cli
