// How the DOS file services report a failure. Inside the services every step
// returns an IoStatus: the DOS error number, the host's errno when a system
// call failed, and the words for a message. The screens' code sees the DOS
// way of it instead: a failed operation leaves its code pending until
// IoResult takes it.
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
  int dosCode = dos_error::kNone;
  int sysErrno = 0;       // set when a system call failed
  std::string operation;  // such as "cannot open"
  std::string path;       // the host path; the name as typed when it led to none
  std::string reason;     // strerror(sysErrno), or words for a failure the services found
  // The attribute flags (immutable, append-only) that refused the step, if any.
  uint32_t protection = 0;
  bool Ok() const { return dosCode == dos_error::kNone; }
};

// A failure the services found themselves: no system call failed.
IoStatus IoFailure(int dosCode, std::string_view operation, std::string_view path,
                   std::string_view reason);
// A failed system call: the code from DosCodeForErrno, the reason from strerror.
IoStatus IoErrnoFailure(int err, IoStep step, std::string_view operation, std::string_view path);
// "cannot open /home/user/notes.txt: Permission denied"; empty for a success.
// Host names pass through the one name filter (Printable): the text reaches a terminal.
std::string IoMessage(const IoStatus& status);

// The pending error code: a failure sets it (a later one replaces it), a
// success leaves it. IoResult takes it and clears it.
int IoResult();
// Makes a failed status the pending one; true for a success.
bool LeavePending(const IoStatus& status);

}  // namespace quillock::platform
