#include "cli/targets.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/file_job.h"
#include "cipher/format.h"
#include "cli/messages.h"
#include "cli/recover.h"
#include "cli/step_pool.h"
#include "platform/host_file.h"
#include "platform/host_walk.h"

namespace quillock::cli {
namespace {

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

// What the look found about each target, one record after another in a
// few bytes: the path as typed is the FILE named, or is made again from the
// directory and the name; the directory is an index into a table held once.
// The first byte says which parts follow.
enum : uint8_t {
  kStateBits = 0x03,        // TargetState
  kTypedOperand = 0x04,     // the path is the FILE named
  kTypedStored = 0x08,      // ... or follows; neither: made from the directory and the name
  kNameAsTyped = 0x10,      // the name is the typed path's last part
  kNameStored = 0x20,       // ... or follows; neither: no name
  kSameDirectory = 0x40,    // the directory is the previous record's
  kDirectoryStored = 0x80,  // ... or its index follows; neither: none
};
// The byte after the size of a file to be worked on.
enum : uint8_t { kLevelBits = 0x0f, kOpensWithSeed = 0x40, kEncrypted = 0x80 };

std::string_view LastPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Where the reading of the records stands, and what a record leaves out
// because the one before has it.
struct Cursor {
  size_t at = 0;  // in the bytes
  size_t named = 0;
  uint32_t directory = 0;
};

}  // namespace

struct Targets::Records {
  const std::vector<std::string_view>* files = nullptr;
  std::deque<char> bytes;  // the records not yet made into targets
  size_t count = 0;        // records written
  std::vector<std::shared_ptr<const platform::FoundDirectory>> directories;
  // Targets after the first of the same file, by their place, and the
  // place of that first one; and the first ones, whose paths the later name.
  std::vector<std::pair<uint32_t, uint32_t>> repeats;
  std::vector<uint32_t> repeated;
  std::vector<Target> firstInEachDirectory;

  // The targets made and not yet let go: those from `base` on.
  std::mutex mutex;
  std::deque<Target> made;
  size_t base = 0;
  Cursor reading;
  size_t nextRepeat = 0;
  std::vector<std::pair<uint32_t, std::string>> firstPaths;

  void PutByte(uint8_t b) { bytes.push_back(static_cast<char>(b)); }
  void PutNumber(uint64_t v) {
    for (; v >= 0x80; v >>= 7) PutByte(static_cast<uint8_t>(v | 0x80));
    PutByte(static_cast<uint8_t>(v));
  }
  void PutText(std::string_view text) {
    PutNumber(text.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
  }

  uint8_t Byte(Cursor& c) const { return static_cast<uint8_t>(bytes[c.at++]); }
  uint64_t Number(Cursor& c) const {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = Byte(c);
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return v;
    }
  }
  std::string Text(Cursor& c) const {
    const size_t size = Number(c);
    std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(c.at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(c.at + size));
    c.at += size;
    return text;
  }

  void Put(const Target& t, Cursor& writing, uint32_t directory) {
    uint8_t head = static_cast<uint8_t>(t.state) & kStateBits;
    const std::string_view operand =
        t.named < files->size() ? (*files)[t.named] : std::string_view();
    if (!t.typed.empty()) head |= t.typed == operand ? kTypedOperand : kTypedStored;
    if (!t.name.empty())
      head |= !t.typed.empty() && LastPart(t.typed) == t.name ? kNameAsTyped : kNameStored;
    if (t.found) {
      head |= writing.directory == directory && count > 0 ? kSameDirectory : kDirectoryStored;
      writing.directory = directory;
    }
    PutByte(head);
    PutNumber(t.named - writing.named);
    writing.named = t.named;
    if ((head & kTypedStored) != 0) PutText(t.typed);
    if ((head & kNameStored) != 0) PutText(t.name);
    if ((head & kDirectoryStored) != 0) PutNumber(directory);
    if (t.state == TargetState::kWork) {
      PutNumber(static_cast<uint64_t>(std::max<int64_t>(t.size, 0)));
      PutByte(static_cast<uint8_t>((t.header.level & kLevelBits) |
                                   (t.header.encrypted ? kEncrypted : 0) |
                                   (t.opensWithSeed ? kOpensWithSeed : 0)));
    } else {
      PutText(t.message);
    }
    ++count;
  }

  Target Get(Cursor& c) const {
    Target t;
    const uint8_t head = Byte(c);
    t.state = static_cast<TargetState>(head & kStateBits);
    c.named += Number(c);
    t.named = c.named;
    if ((head & kTypedOperand) != 0) t.typed = (*files)[t.named];
    if ((head & kTypedStored) != 0) t.typed = Text(c);
    if ((head & kNameAsTyped) != 0) t.name = LastPart(t.typed);
    if ((head & kNameStored) != 0) t.name = Text(c);
    if ((head & kDirectoryStored) != 0) c.directory = static_cast<uint32_t>(Number(c));
    if ((head & (kSameDirectory | kDirectoryStored)) != 0) t.found = directories[c.directory];
    if (t.state == TargetState::kWork) {
      t.size = static_cast<int64_t>(Number(c));
      const uint8_t look = Byte(c);
      t.header.level = look & kLevelBits;
      t.header.encrypted = (look & kEncrypted) != 0;
      t.opensWithSeed = (look & kOpensWithSeed) != 0;
    } else {
      t.message = Text(c);
    }
    return t;
  }

  // The next record as a target, with what is known of its repeats.
  void MakeNext() {
    const size_t index = base + made.size();
    Target t = Get(reading);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(reading.at));
    reading.at = 0;
    if (nextRepeat < repeats.size() && repeats[nextRepeat].first == index) {
      const uint32_t first = repeats[nextRepeat++].second;
      const auto path = std::lower_bound(firstPaths.begin(), firstPaths.end(),
                                         std::pair<uint32_t, std::string>(first, {}));
      t.state = TargetState::kRepeated;
      t.message = path != firstPaths.end() && path->first == first ? path->second : std::string();
    } else if (std::binary_search(repeated.begin(), repeated.end(), index)) {
      firstPaths.emplace_back(static_cast<uint32_t>(index), t.Path());
    }
    made.push_back(std::move(t));
  }
};

namespace {

// The names looked at together, and the fewest regular files among them
// worth the threads.
constexpr size_t kLookBlock = 256;
constexpr size_t kLookedTogether = 32;

class Collector {
 public:
  // What the start of a regular file says (LookAtStart).
  struct Start {
    platform::IoStatus status;
    int64_t count = 0;
    cipher::HeaderCheck header;
    bool opensWithSeed = false;
  };

  Collector(const std::vector<std::string_view>& files, const TargetRules& rules)
      : rules_(rules), records_(std::make_unique<Targets::Records>()) {
    records_->files = &files;
  }

  void Named(const std::string& path, size_t index, const platform::HostFile& file,
             const Start* start) {
    named_ = index;
    if (rules_.recursive && file.kind == platform::HostFileKind::kDirectory) {
      // Each file is looked at as the walk reaches it, while its directory is held.
      platform::WalkTree(path, [this](platform::WalkEntry& entry) {
        if (entry.kind == platform::WalkKind::kProblem) {
          Refuse(entry.path, entry.reason);
        } else if (entry.kind == platform::WalkKind::kLink) {
          Put({entry.path, TargetState::kLink, {}, {}, 0, false, named_, {}, {}});
        } else if (entry.kind == platform::WalkKind::kFile &&
                   !cipher::IsTemporaryName(entry.entry.name)) {
          Consider(entry.path, platform::InspectEntry(entry.entry), true);
        }
        // Special files are not the walk's business.
      });
      return;
    }
    Consider(path, file, false, start);
  }

  // The FILEs named, in order. The start of each file is read (and judged)
  // on several threads, a block of names at a time: for a batch of many small
  // files those reads are most of the look. Everything else stays in order
  // on the calling thread.
  void NamedAll(const std::vector<std::string_view>& files) {
    std::vector<platform::HostFile> block;
    std::vector<std::optional<Start>> starts;
    for (size_t first = 0; first < files.size();) {
      const size_t end = std::min(files.size(), first + kLookBlock);
      block.clear();
      size_t regular = 0;
      for (size_t i = first; i < end; ++i) {
        block.push_back(platform::InspectHostFile(files[i], directories_));
        if (block.back().kind == platform::HostFileKind::kRegular) ++regular;
      }
      starts.assign(block.size(), std::nullopt);
      if (regular >= kLookedTogether) {
        std::atomic<size_t> next = 0;
        Pool().RunOnAll([&] {
          for (size_t k; (k = next++) < block.size();) {
            if (block[k].kind == platform::HostFileKind::kRegular) {
              starts[k] = LookAtStart(block[k]);
            }
          }
        });
      }
      for (size_t k = 0; k < block.size(); ++k) {
        Named(std::string(files[first + k]), first + k, block[k],
              starts[k] ? &*starts[k] : nullptr);
      }
      first = end;
    }
  }

  StepPool& Pool() {
    if (!pool_) pool_.emplace(std::max<size_t>(rules_.threads, 1) - 1);
    return *pool_;
  }

  // Once every file is known: the counts, and the records for the targets.
  std::unique_ptr<Targets::Records> Finish(Targets& targets) {
    MarkRepeated(targets);
    Look(targets);
    return std::move(records_);
  }

 private:
  void Put(const Target& target) {
    uint32_t directory = 0;
    if (target.found) {
      const auto [at, fresh] = directoryIndex_.try_emplace(
          target.found.get(), static_cast<uint32_t>(records_->directories.size()));
      if (fresh) records_->directories.push_back(target.found);
      directory = at->second;
    }
    records_->Put(target, writing_, directory);
  }

  void Refuse(const std::string& path, std::string reason) {
    Put({path, TargetState::kRefused, std::move(reason), {}, 0, false, named_, {}, {}});
  }
  // The start of a regular file, read, and judged with the seed when one is
  // known. On any thread: it reads through the file's held
  // directory and changes nothing of the collector's.
  Start LookAtStart(const platform::HostFile& file) const {
    // With the seed known, the start of the body is read in the same go and
    // judged: a right password then costs the guard no second read.
    uint8_t start[cipher::kHeaderSize + kSearchSample];
    const size_t wanted = rules_.judgeSeed ? sizeof start : cipher::kHeaderSize;
    Start look;
    look.status =
        platform::ReadEntryStart(file.entry, std::span<uint8_t>(start, wanted), look.count);
    if (!look.status.Ok()) return look;
    const std::span<const uint8_t> read(start, static_cast<size_t>(look.count));
    look.header = cipher::CheckHeader(read, rules_.signature);
    if (rules_.judgeSeed && look.header.encrypted) {
      look.opensWithSeed =
          OpensAtOnce(read.subspan(cipher::kHeaderSize), look.header.level, *rules_.judgeSeed);
    }
    return look;
  }

  void Consider(const std::string& path, const platform::HostFile& file, bool walked,
                const Start* looked = nullptr) {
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
    const Start look = looked != nullptr ? *looked : LookAtStart(file);
    if (!look.status.Ok()) return Refuse(path, look.status.reason);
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
    target.header = look.header;
    target.opensWithSeed = look.opensWithSeed;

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
    // apart once every file is known (Finish).
    identities_[DeviceOf(file.device)].push_back({static_cast<uint32_t>(file.inode),
                                                  static_cast<uint32_t>(file.inode >> 32),
                                                  static_cast<uint32_t>(records_->count)});
    ++candidates_;
    Put(target);
  }

  void PassOver() { ++passedOver_; }

  size_t DeviceOf(uint64_t device) {
    const auto at = std::find(devices_.begin(), devices_.end(), device);
    if (at != devices_.end()) return static_cast<size_t>(at - devices_.begin());
    devices_.push_back(device);
    identities_.emplace_back();
    return devices_.size() - 1;
  }

  // Every file after the first of the same identity is a repetition of it.
  void MarkRepeated(Targets& targets) {
    Targets::Records& r = *records_;
    for (std::deque<Seen>& seen : identities_) {
      std::sort(seen.begin(), seen.end());
      for (size_t i = 1; i < seen.size(); ++i) {
        if (!seen[i].SameFile(seen[i - 1])) continue;
        size_t first = i - 1;
        while (first > 0 && seen[first - 1].SameFile(seen[i])) --first;
        r.repeats.emplace_back(seen[i].index, seen[first].index);
        r.repeated.push_back(seen[first].index);
      }
    }
    identities_ = {};
    std::sort(r.repeats.begin(), r.repeats.end());
    std::sort(r.repeated.begin(), r.repeated.end());
    r.repeated.erase(std::unique(r.repeated.begin(), r.repeated.end()), r.repeated.end());
    targets.workable = candidates_ - r.repeats.size();
    targets.passedOver = passedOver_;
  }

  // One reading of the records, before the work: the bytes of the files to
  // be worked on, and the first of them in each directory.
  void Look(Targets& targets) {
    Targets::Records& r = *records_;
    std::vector<bool> seen(r.directories.size());
    size_t nextRepeat = 0;
    Cursor c;
    for (size_t index = 0; index < r.count; ++index) {
      Target t = r.Get(c);
      if (nextRepeat < r.repeats.size() && r.repeats[nextRepeat].first == index) {
        ++nextRepeat;
        continue;
      }
      if (t.state != TargetState::kWork) continue;
      targets.workBytes += std::max<int64_t>(t.size, 1);
      if (t.found) {
        if (seen[c.directory]) continue;
        seen[c.directory] = true;
      }
      r.firstInEachDirectory.push_back(std::move(t));
    }
  }

  const TargetRules& rules_;
  platform::NamedDirectories directories_;
  std::optional<StepPool> pool_;
  std::unique_ptr<Targets::Records> records_;
  Cursor writing_;
  std::unordered_map<const platform::FoundDirectory*, uint32_t> directoryIndex_;
  size_t candidates_ = 0;
  size_t passedOver_ = 0;
  // A file's inode, in two halves so that it packs in 12 bytes, and where it
  // stands among the records; one list of these for each device.
  struct Seen {
    uint32_t inodeLow;
    uint32_t inodeHigh;
    uint32_t index;
    bool SameFile(const Seen& o) const {
      return inodeLow == o.inodeLow && inodeHigh == o.inodeHigh;
    }
    bool operator<(const Seen& o) const {
      if (inodeHigh != o.inodeHigh) return inodeHigh < o.inodeHigh;
      if (inodeLow != o.inodeLow) return inodeLow < o.inodeLow;
      return index < o.index;
    }
  };
  // Deques: grown without doubling, as a batch of many files would.
  std::vector<std::deque<Seen>> identities_;
  std::vector<uint64_t> devices_;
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

Targets::Targets() : records_(std::make_unique<Records>()) {}
Targets::~Targets() = default;
Targets::Targets(Targets&&) noexcept = default;
Targets& Targets::operator=(Targets&&) noexcept = default;

size_t Targets::Size() const {
  return records_->count;
}

Target& Targets::At(size_t index) {
  Records& r = *records_;
  std::lock_guard lock(r.mutex);
  while (r.base + r.made.size() <= index) r.MakeNext();
  return r.made[index - r.base];
}

void Targets::Release(size_t index) {
  Records& r = *records_;
  std::lock_guard lock(r.mutex);
  while (r.base < index && !r.made.empty()) {
    r.made.pop_front();
    ++r.base;
  }
  // The paths of first ones whose repeats have all been made are not asked for again.
  if (r.nextRepeat == r.repeats.size()) r.firstPaths.clear();
}

void Targets::Add(Target target) {
  Records& r = *records_;
  std::lock_guard lock(r.mutex);
  while (r.base + r.made.size() < r.count) r.MakeNext();
  r.made.push_back(std::move(target));
  ++r.count;
}

const std::vector<Target>& Targets::FirstInEachDirectory() const {
  return records_->firstInEachDirectory;
}

Targets CollectTargets(const std::vector<std::string_view>& files, const TargetRules& rules) {
  Collector collector(files, rules);
  collector.NamedAll(files);
  Targets targets;
  targets.records_ = collector.Finish(targets);
  return targets;
}

}  // namespace quillock::cli
