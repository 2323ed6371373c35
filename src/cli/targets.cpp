#include "cli/targets.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/file_job.h"
#include "cipher/format.h"
#include "cli/messages.h"
#include "cli/recover.h"
#include "platform/host_file.h"
#include "platform/host_walk.h"

namespace quillock::cli {
namespace {

struct FileIdentity {
  uint64_t device;
  uint64_t inode;
  auto operator<=>(const FileIdentity&) const = default;
};

// The judgement's quick part alone: output that is real data beyond doubt
// opens, as JudgeKey would open it without a search. Anything else is left
// to the full judgement, which may search every seed.
bool OpensAtOnce(std::span<const uint8_t> body, uint8_t level, uint32_t seed) {
  if (!cipher::IsTransformLevel(level) || body.empty()) return true;
  std::vector<uint8_t> plain(body.begin(), body.end());
  cipher::BlockCipher(level, true, seed).Transform(plain);
  const std::span<const uint8_t> all(plain);
  return JudgePlain(all.first(std::min(all.size(), kFirstSample))).bits >= kFarBeyondChance ||
         JudgePlain(all).bits >= kFarBeyondChance;
}

class Collector {
 public:
  explicit Collector(const TargetRules& rules) : rules_(rules) {}

  void Named(const std::string& path, size_t index) {
    named_ = index;
    const platform::HostFile file = platform::InspectHostFile(path, directories_);
    if (rules_.recursive && file.kind == platform::HostFileKind::kDirectory) {
      // Each file is looked at as the walk reaches it, while its directory is held.
      platform::WalkTree(path, [this](platform::WalkEntry& entry) {
        if (entry.kind == platform::WalkKind::kProblem) {
          Refuse(entry.path, entry.reason);
        } else if (entry.kind == platform::WalkKind::kLink) {
          targets_.list.push_back(
              {entry.path, TargetState::kLink, {}, {}, 0, false, named_, {}, {}});
        } else if (entry.kind == platform::WalkKind::kFile &&
                   !cipher::IsTemporaryName(entry.entry.name)) {
          Consider(entry.path, platform::InspectEntry(entry.entry), true);
        }
        // Special files are not the walk's business.
      });
      return;
    }
    Consider(path, file, false);
  }

  Targets Take() {
    MarkRepeated();
    return std::move(targets_);
  }

 private:
  void Refuse(const std::string& path, std::string reason) {
    targets_.list.push_back(
        {path, TargetState::kRefused, std::move(reason), {}, 0, false, named_, {}, {}});
  }

  void Consider(const std::string& path, const platform::HostFile& file, bool walked) {
    using platform::HostFileKind;
    switch (file.kind) {
      case HostFileKind::kMissing:
      case HostFileKind::kUnreadable:
        return Refuse(path, file.reason);
      case HostFileKind::kDirectory:
        return Refuse(path, "Is a directory (--recursive walks it)");
      case HostFileKind::kOther:
        return Refuse(path, "not a regular file");
      case HostFileKind::kRegular:
        break;
    }
    // With the seed known, the start of the body is read in the same go and
    // judged: a right password then costs the guard no second read.
    uint8_t start[cipher::kHeaderSize + kSearchSample];
    const size_t wanted = rules_.judgeSeed ? sizeof start : cipher::kHeaderSize;
    int64_t count = 0;
    if (const platform::IoStatus status =
            platform::ReadEntryStart(file.entry, std::span<uint8_t>(start, wanted), count);
        !status.Ok()) {
      return Refuse(path, status.reason);
    }
    // A walk's file keeps no path of its own: Path() makes it again.
    const bool joined =
        walked && file.entry.found != nullptr && platform::WalkPathOf(file.entry) == path;
    Target target{joined ? std::string() : path,
                  TargetState::kWork,
                  {},
                  {},
                  file.size,
                  false,
                  named_,
                  file.entry.found,
                  file.entry.name};
    const std::span<const uint8_t> read(start, static_cast<size_t>(count));
    target.header = cipher::CheckHeader(read, rules_.signature);
    if (rules_.judgeSeed && target.header.encrypted) {
      target.opensWithSeed =
          OpensAtOnce(read.subspan(cipher::kHeaderSize), target.header.level, *rules_.judgeSeed);
    }

    const bool encrypting = rules_.command == Command::kEncrypt;
    const bool wantsEncrypted =
        rules_.command == Command::kDecrypt || rules_.command == Command::kCheck;
    if (encrypting && target.header.encrypted && !rules_.force) {
      if (walked) return PassOver();
      return Refuse(path, "already encrypted (level " + std::to_string(target.header.level) +
                              "); left as it is (--force encrypts it once more)");
    }
    if (wantsEncrypted && !target.header.encrypted) {
      if (walked) return PassOver();
      return Refuse(path, rules_.command == Command::kCheck ? "not encrypted"
                                                            : "not encrypted; left as it is");
    }
    if (rules_.inPlace) {
      if (file.readOnly) return Refuse(path, "read-only; left as it is");
      if (!file.directoryWritable) {
        // The system's own reason, or the directory's attribute by name.
        if (file.directoryAttribute) {
          return Refuse(path, "its directory " + Shown(file.directory) + " " +
                                  file.directoryReason + "; left as it is");
        }
        return Refuse(path, "cannot make a temporary file in " + Shown(file.directory) + ": " +
                                file.directoryReason + "; left as it is");
      }
    }
    // A file named twice, or reached through a link, is done once: told
    // apart once every file is known (Take).
    identities_.push_back({{file.device, file.inode}, targets_.list.size()});
    targets_.list.push_back(std::move(target));
  }

  void PassOver() { ++targets_.passedOver; }

  // Every file after the first of the same identity is a repetition of it.
  void MarkRepeated() {
    std::sort(identities_.begin(), identities_.end());
    for (size_t i = 0; i < identities_.size(); ++i) {
      const bool repeated = i > 0 && identities_[i].id == identities_[i - 1].id;
      if (!repeated) {
        ++targets_.workable;
        continue;
      }
      size_t first = i - 1;
      while (first > 0 && identities_[first - 1].id == identities_[i].id) --first;
      Target& target = targets_.list[identities_[i].index];
      target.state = TargetState::kRepeated;
      target.message = targets_.list[identities_[first].index].Path();
    }
    identities_ = {};
  }

  const TargetRules& rules_;
  platform::NamedDirectories directories_;
  Targets targets_;
  struct Seen {
    FileIdentity id;
    size_t index;  // in the list
    auto operator<=>(const Seen&) const = default;
  };
  // A deque: grown without doubling, as a batch of many files would.
  std::deque<Seen> identities_;
  size_t named_ = 0;  // the FILE at hand
};

}  // namespace

std::string Target::Path() const {
  if (!typed.empty() || !found) return typed;
  return platform::WalkPathOf(Entry());
}

int64_t ReadTargetStart(const Target& target, std::span<uint8_t> buffer, std::string& reason) {
  int64_t count = 0;
  const platform::IoStatus status = platform::ReadEntryStart(target.Entry(), buffer, count);
  if (status.Ok()) return count;
  reason = status.reason;
  return -1;
}

Targets CollectTargets(const std::vector<std::string>& files, const TargetRules& rules) {
  Collector collector(rules);
  for (size_t i = 0; i < files.size(); ++i) collector.Named(files[i], i);
  return collector.Take();
}

}  // namespace quillock::cli
