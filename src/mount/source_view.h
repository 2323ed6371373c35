// What the mount shows of the tree below SOURCE: every entry as it is, but an
// encrypted file that a seed opens is its plain content, at its plain size,
// decrypted on the fly from wherever a read starts. Knows nothing of FUSE;
// the server turns its answers into the kernel's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/read_only_tree.h"

namespace quillock::mount {

// The answer of whoever judges an encrypted body: the seed that opens it,
// or why none does.
struct Opening {
  bool opens = false;
  uint32_t seed = 0;
  std::string why;  // when it does not open
};

// `bodyStart`: the first bytes of the body (after the header), up to
// ViewSettings::sampleBytes; `level` a level with transform.
using JudgeBody = std::function<Opening(std::span<const uint8_t> bodyStart, uint8_t level)>;

struct ViewSettings {
  std::string_view signature;  // of the header
  size_t sampleBytes = 0;      // of the body, for the judge
  JudgeBody judge;
  // Told once per file that stays as it is although it is encrypted.
  std::function<void(std::string_view relative, std::string_view why)> refused;
};

// How one regular file of SOURCE is shown.
struct FileShape {
  bool decrypted = false;  // else byte for byte as in SOURCE
  uint8_t level = 0;
  uint32_t seed = 0;
};

// An open file of the view: the source's descriptor and what it was when opened.
struct OpenFile {
  int fd = -1;
  FileShape shape;
  platform::NodeStat opened;
};

class SourceView {
 public:
  // Takes over `top`, the open descriptor of SOURCE.
  SourceView(int top, ViewSettings settings);
  ~SourceView();
  SourceView(const SourceView&) = delete;
  SourceView& operator=(const SourceView&) = delete;

  // Judges every encrypted file below SOURCE now, so that what cannot be
  // opened is said before the view is up; later changes are judged when seen.
  void JudgeTree();

  // The entry at `relative` ("." for SOURCE itself) as the view shows it.
  int Stat(const std::string& relative, platform::NodeStat& node);
  int Open(const std::string& relative, OpenFile& file);
  // The view's bytes of an open file: -EIO when the source file changed
  // since it was opened, rather than bytes of a content it no longer has.
  int64_t Read(const OpenFile& file, uint8_t* buffer, size_t size, int64_t offset);
  void Close(OpenFile& file);
  int ReadLink(const std::string& relative, std::string& target);
  int List(const std::string& relative,
           const std::function<void(std::string_view, uint64_t, uint32_t)>& each);

 private:
  // Same file, same content as far as the system tells: the judgement holds.
  struct Stamp {
    int64_t size = 0;
    platform::NodeTime modified;
    platform::NodeTime changed;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  static Stamp StampOf(const platform::NodeStat& node);
  FileShape ShapeOf(int fd, const platform::NodeStat& node, const std::string& relative);
  FileShape Judge(int fd, const platform::NodeStat& node, const std::string& relative);
  void JudgeBelow(const std::string& relative);

  int top_;
  ViewSettings settings_;
  std::mutex mutex_;
  std::map<std::pair<uint64_t, uint64_t>, std::pair<Stamp, FileShape>> shapes_;
  std::set<std::pair<uint64_t, uint64_t>> refusedOnce_;
};

// "a/b" from the server's "/a/b", "." from "/".
std::string RelativeOf(std::string_view path);

}  // namespace quillock::mount
