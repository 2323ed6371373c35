// The operations on an open file (read, write, cut, flush, close), and the
// probe of a typed name. A file is opened or created in the directory a job
// holds (bound_files.h). Each returns its failure as an IoStatus and leaves
// the pending code alone; only ProbeTextFile, the screens' DOS form, leaves
// a failure's code pending (dos_error.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace quillock::platform {

// An open file, held where it was opened; the destructor closes a file still open only as a
// safety net (a failure there is not reported): close with TryCloseFile.
struct DosFile {
  int fd = -1;
  std::string hostPath;  // for messages

  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();
  bool IsOpen() const { return fd >= 0; }
};

// Gives `file` the permission bits of `model` and, where the system allows,
// its owner and group; without the group, the group gets no more than others
// have.
IoStatus TryCopyPermissions(DosFile& file, DosFile& model);

// `count` is what was read: n, fewer at the end, 0 there.
IoStatus TryBlockRead(DosFile& file, void* buffer, int64_t n, int64_t& count);

// All n bytes or a failure; a write cut short (full disk, file size limit) is 101.
IoStatus TryBlockWrite(DosFile& file, const void* buffer, int64_t n);

IoStatus TryCloseFile(DosFile& file);

// The file's data on the disk (fdatasync).
IoStatus TryFlushFile(DosFile& file);

// Whether the name opens for reading as a file (closed at once). The empty
// name counts as openable (the console's standard input). A name longer than
// 79 characters is cut to 79 first.
IoStatus TryProbeTextFile(std::string_view name);
bool ProbeTextFile(std::string_view name);

}  // namespace quillock::platform
