// Name parsing, wildcard matching and alias generation on arbitrary input.
// The first line is a typed path or pattern, the other lines host names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"

using namespace quillock::platform;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Matches(std::string_view pattern, std::string_view name) {
  return MatchesFcb(MakeFcbPattern(pattern), name);
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t firstLine = input.find('\n');
  const std::string_view pattern = input.substr(0, firstLine);

  const DosPath path = ParseDosPath(pattern);
  Check(path.drive == 0 || (path.drive >= 'A' && path.drive <= 'Z'));
  for (const std::string& part : path.directories) {
    Check(!part.empty());
    Check(std::none_of(part.begin(), part.end(), IsSeparator));
  }
  Check(std::none_of(path.name.begin(), path.name.end(), IsSeparator));
  Check(DirectoryPart(pattern).size() <= pattern.size());
  const std::string form = ShortFormOf(pattern);
  Check(form.empty() || IsValidShortName(form));

  // Host names: what a directory can hold.
  std::vector<std::string> hosts;
  if (firstLine != std::string_view::npos) {
    std::string_view rest = input.substr(firstLine + 1);
    while (!rest.empty() && hosts.size() < 64) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      if (!line.empty() && line != "." && line != ".." && line.size() <= 255 &&
          line.find('/') == std::string_view::npos && line.find('\0') == std::string_view::npos)
        hosts.emplace_back(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());

  const std::vector<std::string> dos = AssignDosNames(hosts);
  Check(dos.size() == hosts.size());
  std::set<std::string> seen;
  const FcbPattern fcb = MakeFcbPattern(path.name);
  for (std::size_t i = 0; i < dos.size(); ++i) {
    Check(IsValidShortName(dos[i]));
    Check(dos[i] == UpperAscii(dos[i]));
    Check(seen.insert(dos[i]).second);
    Check(Matches("*.*", dos[i]));
    Check(Matches(dos[i], dos[i]));
    // A name that needed no alias shows as itself in capitals.
    if (dos[i].find('~') == std::string::npos) Check(EqualsIgnoringCase(dos[i], hosts[i]));
  }
  for (const std::string& host : hosts) {
    const bool matches = MatchesFcb(fcb, host);
    Check(!matches || IsValidShortName(host));
    Check(matches == MatchesFcb(fcb, UpperAscii(host)));
  }

  // Names given before stay as they were when nothing changed.
  KnownNames known;
  for (std::size_t i = 0; i < hosts.size(); ++i) known.emplace_back(hosts[i], dos[i]);
  Check(AssignDosNames(hosts, &known) == dos);
  // Dropping the first name moves no other alias when the others are known;
  // a name it clashed with by case may get its plain form back.
  if (!hosts.empty()) {
    const std::vector<std::string> fewer(hosts.begin() + 1, hosts.end());
    const std::vector<std::string> after = AssignDosNames(fewer, &known);
    for (std::size_t i = 0; i < fewer.size(); ++i)
      Check(after[i] == dos[i + 1] || after[i] == UpperAscii(fewer[i]));
  }
  return 0;
}
