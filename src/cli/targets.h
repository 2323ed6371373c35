// The files a command works on: the ones named, and with --recursive the
// regular files of the trees named, each looked at once before anything is
// asked or changed, so that what cannot be done is known up front.
#pragma once

#include <cstdint>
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
  // Threads for the look at many files named: the start of each is read on
  // them (the batch's number of jobs).
  size_t threads = 1;
};

// The files of a run in the order named, each tree in sorted order. Every
// file is looked at once up front, but what the look found is kept as a
// short record, not as a Target: a target is made from its record when it
// is first asked for, and goes again once the caller lets it go, so that a
// run of many files holds the targets at work, not every one of them.
class Targets {
 public:
  Targets();
  ~Targets();
  Targets(Targets&&) noexcept;
  Targets& operator=(Targets&&) noexcept;

  size_t workable = 0;  // entries in the kWork state
  // Files of a walk the command has nothing to do with (not encrypted for
  // decrypt and check, already encrypted for encrypt): counted, not listed.
  size_t passedOver = 0;
  // The sizes of the files to be worked on, each counted as at least one byte.
  int64_t workBytes = 0;

  size_t Size() const;
  // The target `index`, from any thread. The reference holds until Release
  // passes it; asking again for a target released is a fault of the caller.
  Target& At(size_t index);
  // The targets before `index` are done with: what they hold goes.
  void Release(size_t index);
  // A target the caller made itself, after those looked at.
  void Add(Target target);
  // The first target to be worked on in each directory, in order (the
  // directories' leftovers are looked for before the work starts).
  const std::vector<Target>& FirstInEachDirectory() const;

  struct Records;

 private:
  friend Targets CollectTargets(const std::vector<std::string_view>& files,
                                const TargetRules& rules);
  std::unique_ptr<Records> records_;
};

// The targets keep a reference to `files`, which must outlive them.
Targets CollectTargets(const std::vector<std::string_view>& files, const TargetRules& rules);
Targets CollectTargets(std::vector<std::string_view>&& files, const TargetRules& rules) = delete;

}  // namespace quillock::cli
