#include "platform/option_scan.h"

#include <getopt.h>

#include <algorithm>

namespace quillock::platform {
namespace {

// getopt_long reports long options by these values, so that they never
// collide with a short option's character.
constexpr int kLongBase = 256;

std::string_view LongNameOf(std::string_view word) {
  word.remove_prefix(2);
  return word.substr(0, word.find('='));
}

}  // namespace

void ScanOptions(int argc, const char* const* argv, int first, std::span<const OptionSpec> specs,
                 const std::function<void(ScannedWord&)>& take) {
  // "-" first: operands come back in place, in order, whatever POSIXLY_CORRECT
  // says; ":" next: a missing value is told apart from an unknown option.
  std::string shortOptions = "-:";
  std::vector<option> longOptions;
  for (size_t i = 0; i < specs.size(); ++i) {
    const OptionSpec& s = specs[i];
    if (s.shortName != 0) {
      shortOptions += s.shortName;
      if (s.takesValue) shortOptions += ':';
    }
    if (s.longName != nullptr) {
      longOptions.push_back({s.longName, s.takesValue ? required_argument : no_argument, nullptr,
                             kLongBase + static_cast<int>(i)});
    }
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt wants argv[0] before the words it scans; it does not write into
  // the words themselves.
  std::vector<char*> words;
  words.reserve(static_cast<size_t>(std::max(argc - first, 0)) + 2);
  words.push_back(const_cast<char*>("quillock"));
  for (int i = first; i < argc; ++i) words.push_back(const_cast<char*>(argv[i]));
  words.push_back(nullptr);
  const int count = static_cast<int>(words.size()) - 1;

  auto specOfShort = [&](int c) -> const OptionSpec* {
    for (const OptionSpec& s : specs) {
      if (s.shortName != 0 && s.shortName == c) return &s;
    }
    return nullptr;
  };
  auto specOfValue = [&](int value) -> const OptionSpec* {
    if (value >= kLongBase && value - kLongBase < static_cast<int>(specs.size())) {
      return &specs[static_cast<size_t>(value - kLongBase)];
    }
    return specOfShort(value);
  };
  // A long option always starts a word of its own: the one getopt was at
  // before the call. Short ones are named by their character.
  int before = 1;
  auto typed = [&](int value) -> std::string {
    if (value >= kLongBase)
      return "--" + std::string(LongNameOf(words[static_cast<size_t>(before)]));
    return std::string("-") + static_cast<char>(value);
  };

  optind = 0;  // glibc: start afresh, whatever an earlier scan left
  opterr = 0;
  for (;;) {
    before = optind < 1 ? 1 : optind;
    const int c =
        getopt_long(count, words.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (c == -1) break;
    ScannedWord w;
    if (c == 1) {
      w.kind = ScanKind::kOperand;
      w.value = optarg;
    } else if (c == ':') {
      w.kind = ScanKind::kMissingValue;
      const OptionSpec* s = specOfValue(optopt);
      w.code = s != nullptr ? s->code : 0;
      w.word = typed(optopt);
    } else if (c == '?') {
      if (optopt >= kLongBase) {
        w.kind = ScanKind::kUnexpectedValue;
        w.code = specOfValue(optopt)->code;
        w.word = typed(optopt);
      } else if (optopt != 0) {
        w.kind = ScanKind::kUnknown;
        w.word = std::string("-") + static_cast<char>(optopt);
      } else {
        // An unknown or ambiguous long option.
        const std::string_view word = words[static_cast<size_t>(before)];
        const std::string_view name = word.starts_with("--") ? LongNameOf(word) : word;
        int matches = 0;
        for (const OptionSpec& s : specs) {
          if (s.longName != nullptr && !name.empty() &&
              std::string_view(s.longName).starts_with(name))
            ++matches;
        }
        w.kind = matches > 1 ? ScanKind::kAmbiguous : ScanKind::kUnknown;
        w.word = word.starts_with("--") ? "--" + std::string(name) : std::string(word);
      }
    } else {
      const OptionSpec* s = specOfValue(c);
      w.kind = ScanKind::kOption;
      w.code = s != nullptr ? s->code : 0;
      w.word = typed(c);
      if (s != nullptr && s->takesValue && optarg != nullptr) w.value = optarg;
    }
    take(w);
  }
  // Everything after "--" is an operand.
  for (int i = optind; i < count; ++i) {
    ScannedWord w;
    w.value = words[static_cast<size_t>(i)];
    take(w);
  }
}

}  // namespace quillock::platform
