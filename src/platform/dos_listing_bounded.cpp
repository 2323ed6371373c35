// The first entries of a large directory in DOS name order without a listing
// of all of it. The aliases are decided over the whole directory, so the
// directory is read several times: once for what decides them (the stems of
// the names that need one, with counts; the 8.3 names, hashed, to find two
// that differ in case; the aliases taken beforehand), then for the smallest
// names a batch at a time, and, when aliases are among them, for the names of
// their stems that precede them. Without two names in different cases and
// without two stems whose aliases could meet, the lowest free number a name
// gets from AssignDosNames is its rank among the names of its stem, past the
// numbers taken beforehand, so the alias needs no other name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos_listing.h"
#include "platform/dos_names.h"

namespace quillock::platform {

namespace {

using detail::DirEntry;

class DirectoryReader {
 public:
  DirectoryReader(int dirFd, std::size_t passes) : passesLeft_(passes) {
    const int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
      stream_ = fdopendir(fd);
      if (stream_ == nullptr) close(fd);
    }
  }
  ~DirectoryReader() {
    if (stream_ != nullptr) closedir(stream_);
  }
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;
  bool Ok() const { return stream_ != nullptr; }
  std::size_t PassesLeft() const { return passesLeft_; }

  // One reading of every entry but "." and "..". False when the reading
  // failed or saw another number of entries than the first one did.
  template <typename Visit>
  bool Pass(Visit&& visit) {
    if (passesLeft_ == 0) return false;  // a whole listing costs less by now
    --passesLeft_;
    rewinddir(stream_);
    std::size_t count = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(stream_);
      if (entry == nullptr) break;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      ++count;
      visit(std::string_view(name), entry->d_type);
    }
    if (errno != 0) return false;
    if (count_ == kUncounted) count_ = count;
    return count == count_;
  }

 private:
  static constexpr std::size_t kUncounted = ~std::size_t{0};
  DIR* stream_ = nullptr;
  std::size_t count_ = kUncounted;
  std::size_t passesLeft_;
};

std::string StemKey(const AliasStem& stem) {
  std::string key = stem.base;
  key += '.';
  key += stem.ext;
  return key;
}

std::size_t Digits(uint32_t number) {
  std::size_t d = 1;
  while (number >= 10) {
    number /= 10;
    ++d;
  }
  return d;
}

uint32_t FirstWithDigits(std::size_t d) {
  uint32_t n = 1;
  while (--d > 0) n *= 10;
  return n;
}

// The base an alias of `d` digits keeps of its stem, with the extension and
// the digit count: two stems whose aliases of some number are equal have the
// same key at that number's digit count.
std::string MeetingKey(const AliasStem& stem, std::size_t d) {
  std::string key = stem.ext;
  key += '.';
  key.append(stem.base, 0, std::min(stem.base.size(), 7 - d));
  key += static_cast<char>('0' + d);
  return key;
}

struct Stem {
  AliasStem stem;
  uint32_t count = 0;             // names that get a new alias of this stem
  std::vector<uint32_t> blocked;  // numbers whose alias was taken beforehand, sorted
  uint32_t last = 0;              // the number of its last name
};

// Calls `each(rank, number)` for the numbers of a stem's names in rank order.
template <typename Each>
void ForEachNumber(const Stem& s, Each&& each) {
  uint32_t number = 1;
  std::size_t b = 0;
  for (uint32_t rank = 0; rank < s.count; ++rank, ++number) {
    while (b < s.blocked.size() && s.blocked[b] == number) {
      ++b;
      ++number;
    }
    each(rank, number);
  }
}

bool IsFileType(unsigned char type) {
  return type == DT_REG || type == DT_LNK || type == DT_UNKNOWN;
}

// What a search for ordinary files would accept, as far as the name and a stat tell.
bool MayBeFile(int dirFd, const std::string& host, unsigned char type) {
  if (host.empty() || host.front() == '.' || !IsFileType(type)) return false;
  if (type == DT_REG) return true;
  struct stat st {};
  return fstatat(dirFd, host.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

struct Pick {
  std::string dos;
  std::string host;  // empty for an alias until its name is found
  unsigned char type = DT_UNKNOWN;
  uint32_t stem = 0;
  uint32_t rank = 0;
  bool alias = false;
};

struct ByDos {
  bool operator()(const Pick& a, const Pick& b) const { return a.dos < b.dos; }
};

class Walk {
 public:
  Walk(int dirFd, const WalkLimits& limits, const KnownNames& known)
      : dirFd_(dirFd),
        limits_(limits),
        batch_(std::max<std::size_t>(limits.batch, 1)),
        hashBits_(std::max<std::size_t>(limits.hashBits, 1)),
        known_(known),
        reader_(dirFd, limits.passes) {}

  bool Run(const std::function<bool(const DirEntry&)>& visit, KnownNames& shown) {
    if (!reader_.Ok() || !LearnStems() || !NoCaseClash() || !CountSharedStems() || !PlaceNumbers())
      return false;
    std::string after;
    bool first = true;
    for (std::size_t round = 0; round < limits_.rounds; ++round) {
      std::vector<Pick> picks;
      if (!Smallest(first, after, picks) || !NameAliases(picks)) return false;
      for (Pick& p : picks) {
        if (!MayBeFile(dirFd_, p.host, p.type)) continue;
        if (!EqualsIgnoringCase(p.dos, p.host)) shown.emplace_back(p.host, p.dos);
        if (!visit({p.host, p.dos, p.type})) return true;
      }
      if (picks.size() < batch_) return true;
      after = picks.back().dos;
      first = false;
    }
    return false;
  }

 private:
  // The alias a name had and keeps, or null.
  const std::string* Kept(std::string_view host) const {
    const auto at = std::lower_bound(known_.begin(), known_.end(), host,
                                     [](const std::pair<std::string, std::string>& k,
                                        std::string_view h) { return k.first < h; });
    if (at == known_.end() || at->first != host || at->second.find('~') == std::string::npos)
      return nullptr;
    return &at->second;
  }

  // The first reading: stems and their counts, the aliases taken beforehand,
  // and the hashes of the 8.3 forms.
  bool LearnStems() {
    const bool read = reader_.Pass([&](std::string_view host, unsigned char) {
      if (IsValidShortName(host)) {
        const std::string form = UpperAscii(host);
        if (form.find('~') != std::string::npos) taken_.push_back(form);
        NoteForm(std::hash<std::string_view>{}(form));
        return;
      }
      if (const std::string* kept = Kept(host)) {
        taken_.push_back(*kept);
        return;
      }
      CountStem(StemKey(AliasStemOf(host)));
    });
    if (!read) return false;
    std::sort(taken_.begin(), taken_.end());
    // A kept alias that is now an 8.3 name is given anew: the whole listing decides.
    return std::adjacent_find(taken_.begin(), taken_.end()) == taken_.end();
  }

  // Portions of `count` items of which each fits `held`, with room for an
  // uneven spread.
  static std::size_t PortionsFor(std::size_t count, std::size_t held) {
    return count / std::max<std::size_t>(held / 2, 1) + 1;
  }

  static std::size_t Hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

  // Counts the names of each stem exactly while there are few stems. Past
  // that, a bit per hash value marks the stems seen twice, and only those are
  // counted afterwards: most stems of a large directory have one name.
  void CountStem(std::string key) {
    if (stemSeen_.empty()) {
      ++stemCounts_[std::move(key)];
      if (stemCounts_.size() <= limits_.stemsHeld) return;
      stemSeen_.assign(hashBits_, false);
      stemSuspect_.assign(hashBits_, false);
      for (const auto& [k, n] : stemCounts_) {
        const std::size_t bit = Hash(k) % hashBits_;
        if (stemSeen_[bit] || n > 1) {
          stemSuspect_[bit] = true;
          stemRepeats_ += n - (stemSeen_[bit] ? 0 : 1);
        }
        stemSeen_[bit] = true;
      }
      std::unordered_map<std::string, uint32_t>().swap(stemCounts_);
      return;
    }
    const std::size_t bit = Hash(key) % hashBits_;
    if (stemSeen_[bit]) {
      stemSuspect_[bit] = true;
      ++stemRepeats_;
    } else {
      stemSeen_[bit] = true;
    }
  }

  // The stems of two names or more, with their counts; a name of any other
  // stem is the only one of it.
  bool CountSharedStems() {
    if (!stemSeen_.empty()) {
      std::vector<bool>().swap(stemSeen_);
      // The hashes of the stems whose bit was seen twice, counted in
      // portions: each repeat and at most as many first names of its stem.
      std::vector<std::size_t> shared;
      const std::size_t held = std::max<std::size_t>(limits_.hashesHeld, 2);
      // Hashes with their counts, merged whenever the vector is full: a stem
      // of many names takes one place. One vector for every portion, so the
      // memory it takes is taken once.
      std::vector<std::pair<std::size_t, uint32_t>> counts;
      counts.reserve(held);
      const auto merge = [&counts] {
        std::sort(counts.begin(), counts.end());
        std::size_t out = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
          if (out > 0 && counts[out - 1].first == counts[i].first) {
            counts[out - 1].second += counts[i].second;
          } else {
            counts[out++] = counts[i];
          }
        }
        counts.resize(out);
      };
      for (std::size_t portions = PortionsFor(2 * stemRepeats_, held);; portions *= 4) {
        if (portions + 1 >= reader_.PassesLeft()) return false;
        bool fits = true;
        shared.clear();
        for (std::size_t portion = 0; fits && portion < portions; ++portion) {
          counts.clear();
          const bool read = reader_.Pass([&](std::string_view host, unsigned char) {
            if (!fits || IsValidShortName(host) || Kept(host) != nullptr) return;
            const std::size_t h = Hash(StemKey(AliasStemOf(host)));
            if (!stemSuspect_[h % hashBits_] || h / hashBits_ % portions != portion) return;
            if (counts.size() == held) {
              merge();
              fits = counts.size() <= held / 2;
              if (!fits) return;
            }
            counts.emplace_back(h, 1);
          });
          if (!read) return false;
          merge();
          for (const auto& [h, n] : counts)
            if (n > 1) shared.push_back(h);
        }
        if (fits) break;
      }
      std::vector<bool>().swap(stemSuspect_);
      std::vector<std::size_t>().swap(hashes_);
      std::sort(shared.begin(), shared.end());
      // The stems themselves, of those hashes only; two stems of one hash
      // each count their own names here.
      if (!shared.empty()) {
        const bool read = reader_.Pass([&](std::string_view host, unsigned char) {
          if (IsValidShortName(host) || Kept(host) != nullptr) return;
          std::string key = StemKey(AliasStemOf(host));
          if (std::binary_search(shared.begin(), shared.end(), Hash(key)))
            ++stemCounts_[std::move(key)];
        });
        if (!read) return false;
      }
    }
    // The counts become indices into the stems of two names or more.
    for (auto it = stemCounts_.begin(); it != stemCounts_.end();) {
      if (it->second < 2) {
        it = stemCounts_.erase(it);
        continue;
      }
      const std::size_t point = it->first.find('.');
      stems_.push_back(
          {{it->first.substr(0, point), it->first.substr(point + 1)}, it->second, {}, 0});
      it->second = static_cast<uint32_t>(stems_.size() - 1);
      ++it;
    }
    stemIndex_ = std::move(stemCounts_);
    return true;
  }

  // The alias of the one name of a stem: its lowest number not taken
  // beforehand. From ten on it could meet another stem's: empty then.
  std::string SingleAlias(const AliasStem& stem) const {
    for (uint32_t number = 1; number < 10; ++number) {
      std::string alias = AliasOf(stem, number);
      if (!std::binary_search(taken_.begin(), taken_.end(), alias)) return alias;
    }
    return {};
  }

  void NoteForm(std::size_t hash) {
    if (seen_.empty()) {
      // Checked before the push, so the vector never grows past what it holds.
      if (hashes_.size() < limits_.hashesHeld) {
        hashes_.push_back(hash);
        return;
      }
      seen_.assign(hashBits_, false);
      suspect_.assign(hashBits_, false);
      for (std::size_t h : hashes_) NoteForm(h);
      std::vector<std::size_t>().swap(hashes_);
    }
    const std::size_t bit = hash % hashBits_;
    if (seen_[bit]) {
      suspect_[bit] = true;
      ++formRepeats_;
    } else {
      seen_[bit] = true;
    }
  }

  // Two 8.3 names that differ only in case both get aliases; rare enough to
  // leave to the whole listing. Equal hashes count as such a pair.
  bool NoCaseClash() {
    if (seen_.empty()) return Distinct(hashes_);
    std::vector<bool>().swap(seen_);
    for (std::size_t portions = PortionsFor(2 * formRepeats_, limits_.hashesHeld);; portions *= 4) {
      if (portions >= reader_.PassesLeft()) return false;
      bool fits = true;
      for (std::size_t portion = 0; fits && portion < portions; ++portion) {
        hashes_.clear();
        const bool read = reader_.Pass([&](std::string_view host, unsigned char) {
          if (!fits || !IsValidShortName(host)) return;
          const std::size_t h = std::hash<std::string_view>{}(UpperAscii(host));
          if (!suspect_[h % hashBits_] || h / hashBits_ % portions != portion) return;
          fits = hashes_.size() < limits_.hashesHeld;
          if (fits) hashes_.push_back(h);
        });
        if (!read) return false;
        if (fits && !Distinct(hashes_)) return false;
      }
      if (fits) break;
    }
    std::vector<bool>().swap(suspect_);
    std::vector<std::size_t>().swap(hashes_);
    return true;
  }

  static bool Distinct(std::vector<std::size_t>& hashes) {
    std::sort(hashes.begin(), hashes.end());
    return std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end();
  }

  // Which numbers each stem's names get, and whether stems could meet.
  bool PlaceNumbers() {
    std::unordered_map<std::string, std::vector<uint32_t>> meeting;
    for (uint32_t s = 0; s < stems_.size(); ++s) {
      const uint32_t reach = stems_[s].count + static_cast<uint32_t>(taken_.size());
      for (std::size_t d = 1; d <= std::min<std::size_t>(Digits(reach), 7); ++d)
        meeting[MeetingKey(stems_[s].stem, d)].push_back(s);
    }
    for (const std::string& alias : taken_) {
      const std::size_t point = alias.find('.');
      const std::string_view base = std::string_view(alias).substr(0, point);
      const std::size_t tilde = base.rfind('~');
      if (tilde == std::string_view::npos || tilde + 1 == base.size()) continue;
      const std::string_view digits = base.substr(tilde + 1);
      if (digits.front() == '0' || digits.size() > 7 ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      const auto number = static_cast<uint32_t>(std::stoul(std::string(digits)));
      AliasStem shape{std::string(base.substr(0, tilde)),
                      point == std::string::npos ? std::string() : alias.substr(point + 1)};
      const auto at = meeting.find(MeetingKey(shape, digits.size()));
      if (at == meeting.end()) continue;
      for (uint32_t s : at->second)
        if (AliasOf(stems_[s].stem, number) == alias) stems_[s].blocked.push_back(number);
    }
    for (Stem& s : stems_) {
      std::sort(s.blocked.begin(), s.blocked.end());
      s.blocked.erase(std::unique(s.blocked.begin(), s.blocked.end()), s.blocked.end());
      ForEachNumber(s, [&](uint32_t, uint32_t number) { s.last = number; });
      if (s.last > kLastAliasNumber) return false;
    }
    for (const auto& [key, members] : meeting) {
      if (members.size() < 2) continue;
      const uint32_t from = FirstWithDigits(static_cast<std::size_t>(key.back() - '0'));
      const auto reaching = std::count_if(members.begin(), members.end(),
                                          [&](uint32_t s) { return stems_[s].last >= from; });
      if (reaching > 1) return false;
    }
    return true;
  }

  // The `batch_` smallest DOS names past `after` (all when `first`): the
  // names that keep their 8.3 form or a kept alias, which a reading tells,
  // and the aliases of every stem, which need none.
  bool Smallest(bool first, const std::string& after, std::vector<Pick>& picks) {
    std::priority_queue<Pick, std::vector<Pick>, ByDos> heap;
    bool unsure = false;
    const auto wanted = [&](const std::string& dos) {
      return (first || dos > after) && (heap.size() < batch_ || dos < heap.top().dos);
    };
    const auto offer = [&](Pick&& p) {
      heap.push(std::move(p));
      if (heap.size() > batch_) heap.pop();
    };
    const bool read = reader_.Pass([&](std::string_view host, unsigned char type) {
      if (host.front() == '.' || !IsFileType(type)) return;
      std::string dos;
      if (IsValidShortName(host)) {
        dos = UpperAscii(host);
      } else if (const std::string* kept = Kept(host)) {
        dos = *kept;
      } else {
        const AliasStem stem = AliasStemOf(host);
        if (stemIndex_.count(StemKey(stem)) != 0) return;  // offered below
        dos = SingleAlias(stem);
        if (dos.empty()) {
          unsure = true;
          return;
        }
      }
      if (!wanted(dos)) return;
      std::string name(host);
      if (!MayBeFile(dirFd_, name, type)) return;
      offer({std::move(dos), std::move(name), type});
    });
    if (!read || unsure) return false;
    for (uint32_t s = 0; s < stems_.size(); ++s) {
      ForEachNumber(stems_[s], [&](uint32_t rank, uint32_t number) {
        std::string dos = AliasOf(stems_[s].stem, number);
        if (wanted(dos)) offer({std::move(dos), {}, DT_UNKNOWN, s, rank, true});
      });
    }
    picks.resize(heap.size());
    for (std::size_t i = picks.size(); i-- > 0;) {
      picks[i] = heap.top();
      heap.pop();
    }
    return true;
  }

  // Finds the host names of the aliases among `picks`: the name of rank r of
  // a stem is the (r+1)-th smallest of its names. Each reading holds a window
  // of the next names of every stem still wanted, so a high rank costs more
  // readings, not more memory.
  bool NameAliases(std::vector<Pick>& picks) {
    struct Wanted {
      std::vector<std::pair<uint32_t, Pick*>> ranks;  // sorted
      std::size_t next = 0;                           // first rank not yet found
      uint32_t passed = 0;                            // names before the window
      std::string after;                              // the last name before it
    };
    std::unordered_map<uint32_t, Wanted> wanted;
    for (Pick& p : picks)
      if (p.alias) wanted[p.stem].ranks.emplace_back(p.rank, &p);
    for (auto& [stem, w] : wanted) std::sort(w.ranks.begin(), w.ranks.end());
    using Name = std::pair<std::string, unsigned char>;
    while (!wanted.empty()) {
      const std::size_t window = std::max<std::size_t>(limits_.rankNamesHeld / wanted.size(), 1);
      std::unordered_map<uint32_t, std::vector<Name>> smallest;  // heaps, largest first
      const bool read = reader_.Pass([&](std::string_view host, unsigned char type) {
        if (IsValidShortName(host) || Kept(host) != nullptr) return;
        const auto at = stemIndex_.find(StemKey(AliasStemOf(host)));
        if (at == stemIndex_.end()) return;
        const auto w = wanted.find(at->second);
        if (w == wanted.end() || (w->second.passed > 0 && host <= w->second.after)) return;
        std::vector<Name>& heap = smallest[at->second];
        if (heap.size() < window) {
          heap.emplace_back(std::string(host), type);
          std::push_heap(heap.begin(), heap.end());
        } else if (host < heap.front().first) {
          std::pop_heap(heap.begin(), heap.end());
          heap.back() = {std::string(host), type};
          std::push_heap(heap.begin(), heap.end());
        }
      });
      if (!read) return false;
      for (auto it = wanted.begin(); it != wanted.end();) {
        Wanted& w = it->second;
        std::vector<Name>& names = smallest[it->first];
        if (names.empty()) return false;  // a name went while the directory was read
        std::sort_heap(names.begin(), names.end());
        const auto count = static_cast<uint32_t>(names.size());
        for (; w.next < w.ranks.size() && w.ranks[w.next].first < w.passed + count; ++w.next) {
          const Name& name = names[w.ranks[w.next].first - w.passed];
          w.ranks[w.next].second->host = name.first;
          w.ranks[w.next].second->type = name.second;
        }
        w.after = names.back().first;
        w.passed += count;
        it = w.next == w.ranks.size() ? wanted.erase(it) : std::next(it);
      }
    }
    return true;
  }

  int dirFd_;
  WalkLimits limits_;
  std::size_t batch_;
  std::size_t hashBits_;
  const KnownNames& known_;
  DirectoryReader reader_;
  std::vector<std::string> taken_;  // aliases no new alias may be, sorted
  std::vector<std::size_t> hashes_;
  std::vector<bool> seen_;     // by hash value, once there are too many hashes to hold
  std::vector<bool> suspect_;  // hash values seen twice
  std::size_t formRepeats_ = 0;
  std::unordered_map<std::string, uint32_t> stemCounts_;  // while they are counted
  std::vector<bool> stemSeen_;                            // by hash value, past stemsHeld
  std::vector<bool> stemSuspect_;
  std::size_t stemRepeats_ = 0;  // names whose stem's bit was seen before
  std::vector<Stem> stems_;      // those of two names or more
  std::unordered_map<std::string, uint32_t> stemIndex_;
};

}  // namespace

bool WalkFilesInDosOrder(int dirFd, const WalkLimits& limits,
                         const std::function<bool(const DirEntry&)>& visit) {
  detail::DirectoryStamp before;
  if (!detail::StampOf(dirFd, "", before)) return false;
  KnownNames shown;
  bool walked;
  {
    Walk walk(dirFd, limits, KnownNamesOf(before.id));
    walked = walk.Run(visit, shown);
  }
  detail::DirectoryStamp after;
  if (!walked || !detail::StampOf(dirFd, "", after) || !(after == before)) return false;
  if (!shown.empty()) RememberNames(before.id, std::move(shown));
  return true;
}

}  // namespace quillock::platform
