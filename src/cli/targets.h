// The files a command works on: the ones named, and with --recursive the
// regular files of the trees named, each looked at once before anything is
// asked or changed, so that what cannot be done is known up front.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/header.h"
#include "cli/arguments.h"
#include "platform/host_entry.h"

namespace quillock::cli {

enum class TargetState {
  kWork,      // to be worked on
  kRefused,   // named, or a directory the walk could not read: `message` says why
  kRepeated,  // the same file as one before it: `message` names that one
  kLink,      // a symbolic link a walk found: passed over, named with --verbose
};

struct Target {
  // As typed; empty for a file a walk found, whose path Path() joins from
  // its directory and name (a batch of many files holds no path for each).
  std::string typed;
  TargetState state = TargetState::kWork;
  std::string message;
  cipher::HeaderCheck header;
  int64_t size = 0;
  // The seed of TargetRules::judgeSeed opens the file: judged on the start
  // of its body as the file was looked at, so the work on it need not read
  // it again for that.
  bool opensWithSeed = false;
  // Which of the FILEs named it is, or was found below.
  size_t named = 0;
  // Where the file was found, held by descriptor, and its name there: every
  // later step reaches it through these, never by `path` again. (Not a
  // whole HostEntry: a batch of many files holds one of these for each.)
  std::shared_ptr<const platform::FoundDirectory> found = nullptr;
  std::string name = {};

  bool Found() const { return found != nullptr; }
  std::string Path() const;
  platform::HostEntry Entry() const { return {{}, name, found}; }
};

// Reads the start of the target's file, as ReadEntryStart does.
int64_t ReadTargetStart(const Target& target, std::span<uint8_t> buffer, std::string& reason);

struct TargetRules {
  Command command = Command::kNone;
  bool recursive = false;
  bool force = false;  // encrypt: take encrypted files as well
  // The files are to be replaced: they and their directories must be writable.
  bool inPlace = false;
  std::string_view signature;
  // When the password is known already: the seed the encrypted files are
  // judged with, as decrypt's guard and check judge them.
  std::optional<uint32_t> judgeSeed;
};

struct Targets {
  // In the order named, each tree in sorted order. A deque: a batch of many
  // files grows it without copying every target it holds so far.
  std::deque<Target> list;
  size_t workable = 0;  // entries in the kWork state
  // Files of a walk the command has nothing to do with (not encrypted for
  // decrypt and check, already encrypted for encrypt): counted, not listed.
  size_t passedOver = 0;
};

Targets CollectTargets(const std::vector<std::string>& files, const TargetRules& rules);

}  // namespace quillock::cli
