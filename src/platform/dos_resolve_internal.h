// How the file operations of this folder reach the host entry that a DOS
// name denotes. Only dos_resolve.cpp knows how host names look; the file
// operations get a host path to act on and tell it what they did, so that
// the names it has shown keep leading where they led. Nothing outside
// src/platform includes this.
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
    kMissing,    // nothing of that name: `host` is the name to create
    kLive,       // an entry on the disk
    kGone,       // one this program deleted or renamed away: `host` was its name
    kAmbiguous,  // several host names equal it ignoring case, none exactly
    kDots,       // "." or "..": a directory
  };
  State state = kMissing;
  std::string dir;   // host path of the directory that holds the entry
  std::string host;  // its host name (as typed when missing)
  std::string dos;   // its DOS name when it has one
  std::string Path() const;
};

// Resolves the directory part of `name` and looks the last part up there.
// Fails only when the directory part leads nowhere (a missing directory or
// drive); what the last part leads to is in `resolved.state`.
IoStatus ResolveName(std::string_view name, std::string_view operation, ResolvedName& resolved);
// The host directory that the directory part of `name` leads to.
IoStatus ResolveDirectoryOf(std::string_view name, std::string_view operation, std::string& dir);
// The failure for a name that led to no entry that can be used as a file.
IoStatus UnresolvedFailure(const ResolvedName& resolved, std::string_view operation,
                           std::string_view name);
// True when `resolved` is a name that may be created: something to name, and
// no wildcard in a name as typed. A name this program removed itself comes
// back as it was, with whatever characters the host allowed.
bool CreatableName(const ResolvedName& resolved);

// A write past RLIMIT_FSIZE must come back as a write error, not end the
// process: every operation that opens a file for writing calls this first.
void IgnoreFileSizeSignal();

// The failure of an operation on a file that is not open.
IoStatus NotOpen(std::string_view operation);
// Closes the file, if open, and forgets it.
void Release(DosFile& file);
// Blocking again after an open that must not wait for a FIFO's other end.
void ClearNonBlocking(int fd);

// After this program deleted the entry or renamed it away.
void NoteRemoved(const ResolvedName& resolved);
// After this program created the entry or renamed something to it.
void NoteCreated(const ResolvedName& resolved);

}  // namespace quillock::platform
