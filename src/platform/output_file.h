// A result written into a tree of its own, never over what stands there: the
// bytes go to a temporary file in the result's directory, which is flushed
// and given the source's permissions and times before it takes its name,
// without replacing an entry unless asked to; then the directory is flushed.
// After a crash the name holds nothing or the whole result, and a temporary
// file of the job's name form is all that can be left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_status.h"

namespace quillock::platform {

// What a result takes over from its source, and which file the source is.
struct SourceStamp {
  uint32_t permissions = 0600;  // the nine rwx bits only: never set-id bits
  int64_t accessedSec = 0;
  int64_t accessedNsec = 0;
  int64_t modifiedSec = 0;
  int64_t modifiedNsec = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// The stamp of the file at `path`, links followed, as opening it would.
IoStatus StampOfSource(std::string_view path, SourceStamp& stamp);

// Whether anything (a dangling link too) stands at `path`.
bool EntryExists(std::string_view path);

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file of a result that was not committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the directories leading to `path` that are missing, and a
  // temporary file in the last of them, readable by its owner only.
  IoStatus Open(std::string_view path);
  // Where the bytes of the result go.
  int Fd() const { return fd_; }

  // Flushes the bytes, gives them the stamp's permissions and times, and the
  // result's name: without replacing an entry unless `replace` (and never the
  // source itself); then flushes the directory. Once this returns a success
  // the result is on the disk under its name. The kind is kExists when an
  // entry has the result's name and was not to be replaced, kSameFile when
  // that name is the source itself.
  IoStatus Commit(const SourceStamp& stamp, bool replace);

 private:
  int directoryFd_ = -1;
  int fd_ = -1;
  std::string path_;  // as given, for messages
  std::string name_;
  std::string temporary_;  // empty once it has the result's name, or is gone
};

}  // namespace quillock::platform
