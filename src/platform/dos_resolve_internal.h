// How the file operations of this folder reach the host entry that a DOS
// name denotes. Only dos_resolve.cpp knows how host names look; the file
// operations get a host path to act on. Nothing outside src/platform
// includes this.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_file_ops.h"
#include "platform/host_entry.h"

namespace quillock::platform {

// Where a typed name leads.
struct ResolvedName {
  enum State {
    kMissing,    // nothing of that name
    kLive,       // an entry on the disk
    kAmbiguous,  // several host names equal it ignoring case, none exactly
    kDots,       // "." or "..": a directory
  };
  State state = kMissing;
  std::string dir;   // host path of the directory that holds the entry
  std::string host;  // its host name; empty when missing
  std::string Path() const;
};

// Resolves the directory part of `name` and looks the last part up there.
// Fails only when the directory part leads nowhere (a missing directory or
// drive); what the last part leads to is in `resolved.state`.
IoStatus ResolveName(std::string_view name, std::string_view operation, ResolvedName& resolved);
// The failure for a name that led to no entry that can be used as a file.
IoStatus UnresolvedFailure(const ResolvedName& resolved, std::string_view operation,
                           std::string_view name);

// A write past RLIMIT_FSIZE must come back as a write error, not end the
// process: every operation that opens a file for writing calls this first.
void IgnoreFileSizeSignal();

// The failure of an operation on a file that is not open.
IoStatus NotOpen(std::string_view operation);
// Closes the file, if open, and forgets it.
void Release(DosFile& file);
// Blocking again after an open that must not wait for a FIFO's other end.
void ClearNonBlocking(int fd);

}  // namespace quillock::platform
