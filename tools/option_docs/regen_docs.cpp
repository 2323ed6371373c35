// quillock_regen_docs SOURCE_DIR writes the man page's options and the three
// completion scripts of the source tree from the option table;
// with --check it writes nothing and fails naming each file that differs.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "option_docs.h"

namespace {

std::string Committed(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s [--check] SOURCE_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path source = argv[argc - 1];
  std::vector<quillock::tools::DocFile> files;
  std::string error;
  if (!quillock::tools::GeneratedDocs(source, files, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  int status = 0;
  for (const quillock::tools::DocFile& f : files) {
    const std::filesystem::path path = source / f.path;
    if (Committed(path) == f.text) continue;
    if (check) {
      std::fprintf(stderr, "%s differs from the option table: run make regen-docs\n",
                   f.path.c_str());
      status = 1;
      continue;
    }
    // Written beside it and renamed, so a failed write leaves the file as it was.
    std::filesystem::path fresh = path;
    fresh += ".new";
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << f.text;
    out.close();
    std::error_code ec;
    if (out) std::filesystem::rename(fresh, path, ec);
    if (!out || ec) {
      std::filesystem::remove(fresh, ec);
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      status = 1;
    } else {
      std::printf("wrote %s\n", f.path.c_str());
    }
  }
  return status;
}
