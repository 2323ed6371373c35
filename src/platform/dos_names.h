// DOS names and how host names map onto them: parsing a typed path, the 8.3
// test, wildcard matching and the aliases that non-8.3 host names get. This is
// pure text work; the file services apply it to real directories, and nothing
// else in the program needs to know how host names look.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillock::platform {

// A typed path split into its parts. Both '\' and '/' separate; empty
// components (doubled separators) are dropped.
struct DosPath {
  char drive = 0;                        // upper-case drive letter, 0 when none was given
  bool absolute = false;                 // starts at the drive's root
  std::vector<std::string> directories;  // as typed; may hold "." and ".."
  std::string name;  // the last component as typed; empty when the path ends in a separator
};

DosPath ParseDosPath(std::string_view path);

// Everything up to and including the last drive colon or directory separator.
std::string_view DirectoryPart(std::string_view path);

// A character a DOS name may hold that the line editor can type:
// codes 33..126 without "*+,./:;<=>?[\]| (space is below 33).
bool IsDosNameChar(unsigned char c);

// True for a host name that is a valid 8.3 name in any case: base 1 to 8
// characters, no point or one point followed by 1 to 3 characters, all of
// them DOS name characters.
bool IsValidShortName(std::string_view name);

std::string UpperAscii(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// A typed name without its trailing points ("README." names README).
std::string_view StripTrailingPoints(std::string_view name);

// The DOS form of a typed name: upper-cased 8.3, trailing points dropped;
// empty when the name is no valid 8.3 name.
std::string ShortFormOf(std::string_view typed);

// Splits a DOS name at its first point: base and extension (empty when none).
struct NameParts {
  std::string_view base;
  std::string_view extension;
};
NameParts SplitDosName(std::string_view name);

bool HasWildcard(std::string_view text);

// A pattern as DOS expands it: an 8-character base field and a 3-character
// extension field, '?' for any character (including a missing one at the end
// of a field, which is a space here), '*' filling the rest of its field.
using FcbPattern = std::array<char, 11>;
FcbPattern MakeFcbPattern(std::string_view pattern);
bool MatchesFcb(const FcbPattern& pattern, std::string_view dosName);

// The parts an alias is made of: the host name's characters before its last
// point (leading points dropped), at most 6, '_' when none is left, and those
// after it, at most 3, as DOS characters.
struct AliasStem {
  std::string base;
  std::string ext;
  friend bool operator==(const AliasStem&, const AliasStem&) = default;
};
AliasStem AliasStemOf(std::string_view host);
// Alias number `number` (1 to kLastAliasNumber) of a stem: BASE~N.EXT, the
// base cut so that the whole stays within 8 characters.
std::string AliasOf(const AliasStem& stem, uint32_t number);
inline constexpr uint32_t kLastAliasNumber = 9999999;

// DOS names this program has already given in one directory, as pairs of
// host name and DOS name sorted by host name.
using KnownNames = std::vector<std::pair<std::string, std::string>>;

// The DOS names of one directory. `sortedHostNames` holds every host name of
// the directory in byte order (no "." or ".."); the result holds, in the same
// order, each name's DOS name: the upper-cased form of a valid 8.3 name that
// no other name equals ignoring case, otherwise an alias BASE~N.EXT that
// equals no upper-cased 8.3 form there and no other alias. Without `known` the
// aliases depend only on the set of names, so the same directory gives the
// same aliases every time it is read. With `known`, a name keeps the alias it
// had, and the alias of a name that is gone stays reserved for it, so other
// names coming and going never move an alias. An entry is empty only if no
// alias is left (millions of similar names).
std::vector<std::string> AssignDosNames(const std::vector<std::string>& sortedHostNames,
                                        const KnownNames* known = nullptr);

}  // namespace quillock::platform
