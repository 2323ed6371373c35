// How every call of this layer that can fail reports it: one IoStatus with
// what kind of failure it was (what callers branch on), the errno when a
// system call failed, the operation and the host path, and the reason in
// words. The screens see the DOS error number it carries as well, through
// the pending code of dos_error.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillock::platform {

// DOS error numbers as the pending code, the statuses and the searches report them.
namespace dos_error {
constexpr int kNone = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kOutOfMemory = 8;
constexpr int kNotSameDevice = 17;
constexpr int kNoMoreFiles = 18;
constexpr int kFileExists = 80;
constexpr int kReadError = 100;
constexpr int kWriteError = 101;
}  // namespace dos_error

// What went wrong, as far as a caller decides anything by it. Callers
// branch on this (or on the errno), never on the words.
enum class IoKind {
  kOk,
  kNotFound,     // no such entry, or a directory on the way is none
  kExists,       // an entry has the name already
  kAccess,       // not allowed: permissions, attributes, a read-only filesystem, a link refused
  kNoSpace,      // the data does not fit: disk, quota or file size limit
  kIo,           // the device failed to read or write
  kInterrupted,  // a break signal came while waiting
  kBusy,         // another holds it (a lock, a busy device)
  kUnsupported,  // the filesystem cannot do it this way
  kSameFile,     // the result would replace its own source
  kOther,
};

// The kind of a failed system call's errno.
IoKind KindForErrno(int err);

// What a failed system call was doing, for the errnos that mean different
// things to DOS depending on the step: a missing entry, and anything the
// table does not name.
enum class IoStep {
  kFile,     // an existing entry by its path: missing is 2, the rest 5
  kPath,     // an entry in a directory that may be missing: missing is 3, the rest 5
  kListing,  // reading a directory: missing and the rest are 3
  kRead,     // reading data: missing and the rest are 100
  kWrite,    // writing, cutting, flushing or closing: missing and the rest are 101
};

// The one mapping from the system's errno to a DOS error number.
int DosCodeForErrno(int err, IoStep step);

struct [[nodiscard]] IoStatus {
  IoKind kind = IoKind::kOk;
  int sysErrno = 0;                // set when a system call failed
  std::string operation;           // such as "cannot open"
  std::string path;                // the host path; the name as typed when it led to none
  std::string reason;              // strerror(sysErrno), or words for a failure the services found
  int dosCode = dos_error::kNone;  // what the screens report for it
  // The attribute flags (immutable, append-only) that refused the step, if any.
  uint32_t protection = 0;
  bool Ok() const { return kind == IoKind::kOk; }
};

// A failure the services found themselves: no system call failed. The kind
// follows from the DOS number unless it is given.
IoStatus IoFailure(int dosCode, std::string_view operation, std::string_view path,
                   std::string_view reason);
IoStatus IoFailure(IoKind kind, int dosCode, std::string_view operation, std::string_view path,
                   std::string_view reason);
// A failed system call: the kind from KindForErrno, the code from
// DosCodeForErrno, the reason from strerror.
IoStatus IoErrnoFailure(int err, IoStep step, std::string_view operation, std::string_view path);
// A break signal that ended a wait.
IoStatus IoInterrupted(std::string_view operation, std::string_view path);
// "cannot open /home/user/notes.txt: Permission denied"; empty for a success,
// "operation: reason" without a path, only the reason without an operation.
// Host names pass through the one name filter (Printable): the text reaches a terminal.
std::string IoMessage(const IoStatus& status);

}  // namespace quillock::platform
