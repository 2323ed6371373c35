// DOS names on the host's directories: directory searches, full names and
// the current directory. Drive C: is the host's root; other drives are
// absent. A typed name resolves to the host entry whose 8.3 form or alias it
// is (see dos_names.h), or, as a convenience, whose host name it equals
// ignoring case. Every DOS name this process has shown keeps leading to the
// same host entry while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/host_entry.h"

namespace quillock::platform {

// Attribute bits of a directory entry, and the two search masks in use.
enum DosAttribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};
constexpr uint8_t kOrdinaryFiles = kAttrArchive;  // files only: no directories, no hidden ones
constexpr uint8_t kAnyEntry = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolume |
                              kAttrDirectory | kAttrArchive;  // every entry

// One directory search. The search state keeps the directory's listing from
// FindFirst, read once and sorted by DOS name; FindNext walks it. A listing
// is read again only when an entry came or went in the directory since the
// last read, so the directories above a file cost a stat each per lookup.
namespace detail {
struct SearchState;
}
struct SearchRec {
  std::string name;  // DOS name, at most 12 characters
  int64_t size = 0;
  uint32_t time = 0;  // packed DOS date and time of the last modification
  uint8_t attr = 0;
  // Where the match stands on the host, for a job that then needs no lookup
  // of its own. Only the file services look inside.
  HostEntry entry;
  std::shared_ptr<detail::SearchState> state;
};
// 0 and the first match, or a DOS error: 18 when nothing matches, 3 for a
// missing path or drive. A name without wildcards finds the entry it
// resolves to. Searches never touch the pending code.
int FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec);
// 0 and the next match, or 18.
int FindNext(SearchRec& rec);
// The same searches with the reason for a code other than 0.
IoStatus TryFindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec);
IoStatus TryFindNext(SearchRec& rec);

// The first `limit` matches, in order and with the same names, of a search
// for every ordinary file of the current directory (FindFirst with "*.*" and
// kOrdinaryFiles, then FindNext), and whether there were more. A directory
// of any size is read without a listing of all of it where that is sure to
// give the same names.
IoStatus FindOrdinaryFiles(std::size_t limit, std::vector<SearchRec>& out, bool& more);

// The host entry of the regular file that `name` denotes, resolved once (one
// listing of its directory) and with links followed: the directory that
// holds the file itself and its exact host name there. Leaves no pending code.
IoStatus TryLocateDosFile(std::string_view name, HostEntry& entry);

// The DOS form of the process's current directory, such as C:\HOME\USER;
// C:\ when the current directory is out of reach.
std::string CurrentDirectory();

}  // namespace quillock::platform
