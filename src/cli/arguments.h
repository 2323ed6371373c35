// The command line's words: a command, its options and its files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillock::cli {

enum class Command { kNone, kEncrypt, kDecrypt, kInfo, kRecover };

struct Arguments {
  Command command = Command::kNone;
  bool help = false;     // --help: of the command, or of the program without one
  bool version = false;  // --version
  uint8_t level = 1;
  std::optional<uint32_t> seed;             // decrypt --seed
  std::optional<std::string> passwordFile;  // --password-file; "-" is standard input
  int maxCandidates = 5;                    // recover --max
  bool write = false;                       // recover --write
  std::vector<std::string> files;
};

struct ParsedArguments {
  Arguments arguments;
  std::string error;  // a usage error when not empty
  bool ok() const { return error.empty(); }
};

// argv[0] is the program; argv[1] the command word or --help / --version.
// Options may stand before, between or after the files; "--" ends them.
ParsedArguments ParseArguments(int argc, const char* const* argv);

const char* CommandName(Command command);

}  // namespace quillock::cli
