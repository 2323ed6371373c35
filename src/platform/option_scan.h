// The words of a command line split into options and operands the way
// getopt_long does it: short options that may be combined (-rf), a value
// glued to a short option or following it (-l2, -l 2), long options with
// unique abbreviations and --name=value, "--" ending the options and "-"
// standing for itself. Operands keep their order among the options.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillock::platform {

struct OptionSpec {
  const char* longName;  // without the leading "--"
  char shortName;        // 0 for a long option only
  bool takesValue;
  int code;  // what a match reports; unique among the specs
};

enum class ScanKind {
  kOption,           // `code` (typed as `word`), with `value` when the option takes one
  kOperand,          // `value` is the word (also every word after "--")
  kUnknown,          // `word` is the option as typed, e.g. "--colour" or "-x"
  kAmbiguous,        // `word` abbreviates more than one long option
  kMissingValue,     // the option `code` (typed as `word`) needs a value
  kUnexpectedValue,  // the option `code` (typed as `word`) takes none: --write=yes
};

struct ScannedWord {
  ScanKind kind = ScanKind::kOperand;
  int code = 0;
  std::string_view value;  // within argv, which lives as long as the process
  std::string word;
};

// Scans argv[first..argc) against `specs`, handing each word to `take` in
// order (none is kept: a command line of many files costs no copy of them
// here). Never prints anything; the caller turns the unknown and faulty
// words into its own messages.
void ScanOptions(int argc, const char* const* argv, int first, std::span<const OptionSpec> specs,
                 const std::function<void(ScannedWord&)>& take);

}  // namespace quillock::platform
