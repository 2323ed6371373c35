#include "platform/dos_names.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quillock::platform {

namespace {

constexpr std::string_view kForbidden = "\"*+,./:;<=>?[\\]|";

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// One part of an alias from a part of a host name: DOS characters stay
// (upper-cased), spaces and points go, every other character (a non-ASCII
// character counts once, however many bytes it takes) becomes '_'.
std::string AliasPart(std::string_view part) {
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

std::string_view DirectoryPart(std::string_view path) {
  const std::size_t last = path.find_last_of("\\/:");
  return last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1);
}

bool IsDosNameChar(unsigned char c) {
  return c >= 33 && c <= 126 && kForbidden.find(static_cast<char>(c)) == std::string_view::npos;
}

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
  for (std::size_t i = 0; i < name.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

bool MatchesWildcard(std::string_view pattern, std::string_view dosName) {
  return MatchesFcb(MakeFcbPattern(pattern), dosName);
}

std::vector<std::string> AssignDosNames(const std::vector<std::string>& sortedHostNames,
                                        const KnownNames* known) {
  const std::size_t count = sortedHostNames.size();
  std::vector<std::string> out(count);

  // Every upper-cased 8.3 form is reserved, also the ones that lose it to a
  // case clash, so an alias never reads like a real name of the directory.
  std::unordered_map<std::string, int> shortForms;
  std::vector<bool> valid(count);
  for (std::size_t i = 0; i < count; ++i) {
    valid[i] = IsValidShortName(sortedHostNames[i]);
    if (valid[i]) ++shortForms[UpperAscii(sortedHostNames[i])];
  }
  std::unordered_set<std::string> taken;
  taken.reserve(count * 2);
  for (const auto& [form, uses] : shortForms) taken.insert(form);
  for (std::size_t i = 0; i < count; ++i) {
    if (!valid[i]) continue;
    std::string form = UpperAscii(sortedHostNames[i]);
    if (shortForms[form] == 1) out[i] = std::move(form);
  }

  if (known != nullptr && !known->empty()) {
    // The aliases of names that are gone stay theirs.
    for (const auto& [host, dos] : *known) {
      if (!std::binary_search(sortedHostNames.begin(), sortedHostNames.end(), host))
        taken.insert(dos);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!out[i].empty()) continue;
      const auto it = known->find(sortedHostNames[i]);
      if (it == known->end() || it->second.find('~') == std::string::npos) continue;
      if (taken.insert(it->second).second) out[i] = it->second;
    }
  }

  // New aliases in host-name order, each the lowest free number of its stem.
  std::unordered_map<std::string, uint32_t> nextNumber;
  for (std::size_t i = 0; i < count; ++i) {
    if (!out[i].empty()) continue;
    std::string_view host = sortedHostNames[i];
    while (!host.empty() && host.front() == '.') host.remove_prefix(1);
    const std::size_t point = host.rfind('.');
    std::string base = AliasPart(host.substr(0, point));
    std::string ext =
        point == std::string_view::npos ? std::string() : AliasPart(host.substr(point + 1));
    if (base.empty()) base.push_back('_');
    if (base.size() > 6) base.resize(6);
    if (ext.size() > 3) ext.resize(3);
    const std::string stem = base + '.' + ext;
    uint32_t& number = nextNumber[stem];
    if (number == 0) number = 1;
    for (; number <= 9999999; ++number) {
      const std::string digits = std::to_string(number);
      const std::size_t keep = std::min(base.size(), 7 - digits.size());
      std::string alias = base.substr(0, keep) + '~' + digits;
      if (!ext.empty()) alias += '.' + ext;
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
