// Flushes for many files at once. A batch that writes a window of files
// flushes their filesystem once instead of each file on its own, and starts
// each file's writeback as soon as the file is written, so that the one
// flush has less left to wait for.
#pragma once

#include <cstddef>

#include "platform/bound_files.h"
#include "platform/dos_error.h"
#include "platform/dos_file_ops.h"

namespace quillock::platform {

// Starts writing the file's dirty pages to the disk without waiting for
// them. Only a head start for a flush that follows: nothing is reported.
void StartWriteback(DosFile& file);

// Everything written to the filesystem that holds `dir` on the disk, files
// and directories alike (syncfs), with the first writeback error any file
// there met since `dir` was opened.
IoStatus TryFlushFilesystem(const HostDirectory& dir);

// Whether both directories are on one filesystem, so that one flush of the
// filesystem (TryFlushFilesystem) serves both; false when that cannot be told.
bool OnOneFilesystem(const HostDirectory& a, const HostDirectory& b);

// Raises the soft limit of open descriptors to the hard one, and returns the
// soft limit in force after that.
std::size_t RaiseDescriptorLimit();

// Grows the process's table of descriptors to hold `count` of them at once.
// Called before the threads start: once several threads share the table,
// each time it grows the kernel waits for every processor to pass a
// quiescent point, some milliseconds each on a busy machine, and a window
// of a thousand files would grow it six times. Nothing is left open.
void ReserveDescriptors(std::size_t count);

}  // namespace quillock::platform
