#include "cli/info_command.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "cipher/format.h"
#include "cipher/header.h"
#include "cli/json_answers.h"
#include "cli/messages.h"
#include "cli/targets.h"

namespace quillock::cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

std::string LevelNote(uint8_t level) {
  return cipher::IsTransformLevel(level) ? ""
                                         : " (a level without transform: the body is stored as "
                                           "it is, and any password opens it)";
}

}  // namespace

int RunInfo(const Arguments& a) {
  TargetRules rules;
  rules.command = Command::kInfo;
  rules.recursive = a.recursive;
  rules.signature = cipher::kSignature;
  Targets targets = CollectTargets(a.files, rules);
  bool failed = false;
  for (size_t i = 0; i < targets.Size(); ++i) {
    const Target& t = targets.At(i);
    targets.Release(i);
    if (t.state == TargetState::kLink) continue;  // a walk's link: not a file to describe
    if (a.json) {
      std::printf("%s\n", InfoJson(t).c_str());
      failed = failed || t.state == TargetState::kRefused;
      continue;
    }
    if (t.state == TargetState::kRefused) {
      std::fflush(stdout);
      Complain(t.Path(), t.message);
      failed = true;
      continue;
    }
    if (t.header.encrypted) {
      std::printf("%s: encrypted, level %d%s, body %lld bytes\n", Shown(t.Path()).c_str(),
                  t.header.level, LevelNote(t.header.level).c_str(),
                  static_cast<long long>(t.size - static_cast<int64_t>(cipher::kHeaderSize)));
    } else {
      std::printf("%s: not encrypted, %lld bytes\n", Shown(t.Path()).c_str(),
                  static_cast<long long>(t.size));
    }
  }
  std::fflush(stdout);
  return failed ? kFailure : kSuccess;
}

}  // namespace quillock::cli
