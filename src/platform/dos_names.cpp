/*
 * Turns names between their host and DOS forms. A character table and the 8.3 test built on it
 * underlie the rest: a name that passes keeps its upper-cased form, and another gets a stem and a
 * number, joined into an alias such as LONGNA~1. Patterns and names are spread over the same
 * eleven padded places, so matching them is a comparison place by place. AssignDosNames brings the
 * parts together for a whole directory, where the alias of one name depends on the forms, earlier
 * aliases and preceding names around it. Nothing is kept between calls.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quillock::platform {

namespace {

// Spaces, control characters and all bytes from 127 up stay false. The point is forbidden too,
// which IsValidShortName relies on to refuse a second one. Lower-case letters and '~' are allowed.
struct NameCharTable {
  bool allowed[256] = {};
  constexpr NameCharTable() {
    constexpr std::string_view forbidden = "\"*+,./:;<=>?[\\]|";
    for (int c = 33; c <= 126; ++c)
      allowed[c] = forbidden.find(static_cast<char>(c)) == forbidden.npos;
  }
};
constexpr NameCharTable kNameChars;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 character pass through
// intact.
char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// One part of an alias from a part of a host name: DOS characters stay
// (upper-cased), spaces and points go, every other character (a non-ASCII
// character counts once, however many bytes it takes) becomes '_'.
std::string AliasPart(std::string_view part) {
  // "Résumé 1" gives "R_SUM_1": the first byte of each é becomes '_', its second byte and the
  // space go.
  std::string out;
  for (char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsDosNameChar(c)) {
      out += UpperChar(ch);
    } else if (c == ' ' || c == '.') {
      continue;
    } else if ((c & 0xC0) == 0x80) {
      continue;  // UTF-8 continuation byte
    } else {
      out += '_';
    }
  }
  return out;
}

void FillField(std::string_view text, char* field, std::size_t width) {
  std::size_t i = 0;
  for (char c : text) {
    if (i == width) break;
    if (c == '*') {
      while (i < width) field[i++] = '?';
      break;
    }
    field[i++] = UpperChar(c);
  }
  while (i < width) field[i++] = ' ';
}

}  // namespace

// "C:\DIR\FILE.TXT" gives drive C, absolute, directories {DIR} and name FILE.TXT. With a separator
// at the end, as in "C:\DIR\", the name stays empty and DIR is a directory.
DosPath ParseDosPath(std::string_view path) {
  DosPath out;
  if (path.size() >= 2 && path[1] == ':') {
    const char d = UpperChar(path[0]);
    if (d >= 'A' && d <= 'Z') {
      out.drive = d;
      path.remove_prefix(2);
    }
  }
  if (!path.empty() && IsSeparator(path.front())) out.absolute = true;
  std::vector<std::string> parts;
  std::size_t start = 0;
  bool trailingSeparator = false;
  // Runs one step past the last character so that the end of the path closes the last part.
  // Doubled separators give no empty parts.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      trailingSeparator = i > 0 && i == path.size() && IsSeparator(path[i - 1]);
      start = i + 1;
    }
  }
  if (!parts.empty() && !trailingSeparator) {
    out.name = std::move(parts.back());
    parts.pop_back();
  }
  out.directories = std::move(parts);
  return out;
}

// Keeps the separator or colon it ends with, so the rest of the path can be appended directly:
// "C:FILE" gives "C:".
std::string_view DirectoryPart(std::string_view path) {
  const std::size_t last = path.find_last_of("\\/:");
  return last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1);
}

// Takes an unsigned char because a negative char would index before the table; callers cast first.
bool IsDosNameChar(unsigned char c) {
  return kNameChars.allowed[c];
}

// Case doesn't matter here. "A." fails for its empty extension, and "A.B.C" fails because its
// extension "B.C" holds a point.
bool IsValidShortName(std::string_view name) {
  const std::size_t point = name.find('.');
  const std::string_view base = name.substr(0, point);
  const std::string_view ext =
      point == std::string_view::npos ? std::string_view() : name.substr(point + 1);
  if (base.empty() || base.size() > 8) return false;
  if (point != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base)
    if (!IsDosNameChar(static_cast<unsigned char>(c))) return false;
  for (char c : ext)
    if (!IsDosNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

std::string_view StripTrailingPoints(std::string_view name) {
  if (name == "." || name == "..") return name;
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

// An empty result means the typed name has no 8.3 form; "readme.txt." gives "README.TXT".
std::string ShortFormOf(std::string_view typed) {
  const std::string_view name = StripTrailingPoints(typed);
  return IsValidShortName(name) ? UpperAscii(name) : std::string();
}

NameParts SplitDosName(std::string_view name) {
  const std::size_t point = name.find('.');
  if (point == std::string_view::npos) return {name, {}};
  return {name.substr(0, point), name.substr(point + 1)};
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

FcbPattern MakeFcbPattern(std::string_view pattern) {
  FcbPattern out{};
  const NameParts parts = SplitDosName(pattern);
  FillField(parts.base, out.data(), 8);
  FillField(parts.extension, out.data() + 8, 3);
  return out;
}

bool MatchesFcb(const FcbPattern& pattern, std::string_view dosName) {
  if (!IsValidShortName(dosName)) return false;
  const NameParts parts = SplitDosName(dosName);
  FcbPattern name{};
  FillField(parts.base, name.data(), 8);
  FillField(parts.extension, name.data() + 8, 3);
  // A '?' also accepts the padding, so "A?" matches the name "A".
  for (std::size_t i = 0; i < name.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

// Leading points go first; otherwise ".profile" would be all extension. The last point splits the
// name: "My.Long Name.text" gives base MYLONG and extension TEX.
AliasStem AliasStemOf(std::string_view host) {
  while (!host.empty() && host.front() == '.') host.remove_prefix(1);
  const std::size_t point = host.rfind('.');
  AliasStem stem;
  stem.base = AliasPart(host.substr(0, point));
  if (point != std::string_view::npos) stem.ext = AliasPart(host.substr(point + 1));
  if (stem.base.empty()) stem.base.push_back('_');
  if (stem.base.size() > 6) stem.base.resize(6);
  if (stem.ext.size() > 3) stem.ext.resize(3);
  return stem;
}

std::string AliasOf(const AliasStem& stem, uint32_t number) {
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "~%u", number);
  // The base gives way to the digits: LONGNA becomes LONGNA~1 but LONGN~12, so from ten on
  // different stems can produce one alias. The number must have at most seven digits to fit the
  // eight places.
  const std::size_t keepChars = std::min<std::size_t>(stem.base.size(), 8 - length);
  std::string alias(stem.base, 0, keepChars);
  alias.append(digits, static_cast<std::size_t>(length));
  if (!stem.ext.empty()) {
    alias += '.';
    alias += stem.ext;
  }
  return alias;
}

// Both lists must be sorted by host name. Results stand in the order of the input, and one stays
// empty if its stem has no free number up to kLastAliasNumber.
std::vector<std::string> AssignDosNames(const std::vector<std::string>& sortedHostNames,
                                        const KnownNames* known) {
  const std::size_t count = sortedHostNames.size();
  std::vector<std::string> out(count);

  // Valid 8.3 names keep their upper-cased form unless another name has the
  // same form; found by sorting the forms.
  std::vector<std::pair<std::string, std::size_t>> forms;
  for (std::size_t i = 0; i < count; ++i) {
    if (IsValidShortName(sortedHostNames[i])) forms.emplace_back(UpperAscii(sortedHostNames[i]), i);
  }
  std::sort(forms.begin(), forms.end());
  // Only names with a '~' can equal an alias. Every upper-cased 8.3 form is
  // reserved, also one that loses to a case clash, so an alias never reads
  // like a real name of the directory.
  std::unordered_set<std::string> taken;
  for (std::size_t f = 0; f < forms.size(); ++f) {
    // Equal forms are neighbours after the sort, so looking both ways makes every member of a
    // clash lose its form: "README" and "readme" both go on to get aliases.
    const bool clash = (f > 0 && forms[f - 1].first == forms[f].first) ||
                       (f + 1 < forms.size() && forms[f + 1].first == forms[f].first);
    // Must come before the next line, which may move the form away.
    if (forms[f].first.find('~') != std::string::npos) taken.insert(forms[f].first);
    if (!clash) out[forms[f].second] = std::move(forms[f].first);
  }

  if (known != nullptr && !known->empty()) {
    // Walk both lists in host-name order: the aliases of names that are gone
    // stay theirs, and names still there keep the alias they had.
    std::vector<const std::string*> keep(count, nullptr);
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
      while (k < known->size() && (*known)[k].first < sortedHostNames[i])
        taken.insert((*known)[k++].second);
      if (k < known->size() && (*known)[k].first == sortedHostNames[i])
        keep[i] = &(*known)[k++].second;
    }
    while (k < known->size()) taken.insert((*known)[k++].second);
    // A separate loop, because the aliases of all names that are gone must be reserved before a
    // kept one is claimed. If the insertion fails, the name falls through to a new alias below.
    for (std::size_t i = 0; i < count; ++i) {
      if (!out[i].empty() || keep[i] == nullptr || keep[i]->find('~') == std::string::npos)
        continue;
      if (taken.insert(*keep[i]).second) out[i] = *keep[i];
    }
  }

  // New aliases in host-name order, each the lowest free number of its stem.
  std::unordered_map<std::string, uint32_t> nextNumber;
  for (std::size_t i = 0; i < count; ++i) {
    if (!out[i].empty()) continue;
    const AliasStem stem = AliasStemOf(sortedHostNames[i]);
    std::string key = stem.base;
    key += '.';
    key += stem.ext;
    // A reference into the map, so the next name of the stem continues where this one stopped.
    // With LONGNA~1 taken, the first name gets 2 and the next starts at 3. ForEachNumber in the
    // bounded walk reproduces this numbering and must change with it.
    uint32_t& number = nextNumber[key];
    if (number == 0) number = 1;
    for (; number <= kLastAliasNumber; ++number) {
      std::string alias = AliasOf(stem, number);
      if (taken.insert(alias).second) {
        out[i] = std::move(alias);
        ++number;
        break;
      }
    }
  }
  return out;
}

}  // namespace quillock::platform
