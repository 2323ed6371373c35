/*
 * Builds the failure statuses and their text. An errno goes through two separate tables, one for
 * the kind callers branch on and one for the DOS number, while a failure without an errno can get
 * its kind from the DOS number. The builders all end in the IoFailure that takes a kind, so the
 * common fields are filled in one place, and IoMessage later joins them into a line.
 */
#include "platform/io_status.h"

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace quillock::platform {

namespace {

// `missing` answers ENOENT, `other` the errnos DosCodeForErrno has no case for.
struct StepCodes {
  int missing;
  int other;
};

StepCodes CodesFor(IoStep step) {
  switch (step) {
    case IoStep::kFile:
      return {dos_error::kFileNotFound, dos_error::kAccessDenied};
    case IoStep::kPath:
      return {dos_error::kPathNotFound, dos_error::kAccessDenied};
    case IoStep::kListing:
      return {dos_error::kPathNotFound, dos_error::kPathNotFound};
    case IoStep::kRead:
      return {dos_error::kReadError, dos_error::kReadError};
    case IoStep::kWrite:
      return {dos_error::kWriteError, dos_error::kWriteError};
  }
  return {dos_error::kAccessDenied, dos_error::kAccessDenied};
}

// A failure found without a system call says what it is by its DOS number.
IoKind KindForDosCode(int dosCode) {
  switch (dosCode) {
    case dos_error::kNone:
      return IoKind::kOk;
    case dos_error::kFileNotFound:
    case dos_error::kPathNotFound:
    case dos_error::kNoMoreFiles:
      return IoKind::kNotFound;
    case dos_error::kAccessDenied:
      return IoKind::kAccess;
    case dos_error::kFileExists:
      return IoKind::kExists;
    case dos_error::kReadError:
    case dos_error::kWriteError:
      return IoKind::kIo;
    // Numbers such as 4 or 17 end here; a caller needing a finer kind passes it to IoFailure
    // itself.
    default:
      return IoKind::kOther;
  }
}

}  // namespace

IoKind KindForErrno(int err) {
  switch (err) {
    case 0:
      return IoKind::kOk;
    case ENOENT:
    case ENOTDIR:
      return IoKind::kNotFound;
    case EEXIST:
      return IoKind::kExists;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoKind::kAccess;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return IoKind::kNoSpace;
    case EIO:
      return IoKind::kIo;
    case EINTR:
      return IoKind::kInterrupted;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return IoKind::kBusy;
    case ENOSYS:
    case EOPNOTSUPP:
      return IoKind::kUnsupported;
    default:
      return IoKind::kOther;
  }
}

// The step matters only for ENOENT and errnos without a case: ENOENT gives 2 for kFile but 3 for
// kPath, and EIO under kWrite gives 101, while EACCES gives 5 even under kRead.
int DosCodeForErrno(int err, IoStep step) {
  const StepCodes codes = CodesFor(step);
  switch (err) {
    case ENOENT:
      return codes.missing;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    // A taken name becomes 5 here, not 80; the kind, kExists, still tells it apart from a refusal.
    case EEXIST:
    case EBUSY:
    case ENOTEMPTY:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case ENOMEM:
      return dos_error::kOutOfMemory;
    case EXDEV:
      return dos_error::kNotSameDevice;
    // A full disk is 101 under any step, even kFile.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kWriteError;
    default:
      return codes.other;
  }
}

IoStatus IoFailure(IoKind kind, int dosCode, std::string_view operation, std::string_view path,
                   std::string_view reason) {
  // sysErrno stays 0 here, so the builders for system calls set it afterwards.
  IoStatus status;
  status.kind = kind;
  status.dosCode = dosCode;
  status.operation = operation;
  status.path = path;
  status.reason = reason;
  return status;
}

IoStatus IoFailure(int dosCode, std::string_view operation, std::string_view path,
                   std::string_view reason) {
  return IoFailure(KindForDosCode(dosCode), dosCode, operation, path, reason);
}

IoStatus IoErrnoFailure(int err, IoStep step, std::string_view operation, std::string_view path) {
  IoKind kind = KindForErrno(err);
  // An errno of 0 from a call that failed all the same is still a failure.
  if (kind == IoKind::kOk) kind = IoKind::kOther;
  // For errno 0 the DOS number is the step's `other`, since 0 has no case in that table.
  IoStatus status =
      IoFailure(kind, DosCodeForErrno(err, step), operation, path, std::strerror(err));
  status.sysErrno = err;
  return status;
}

IoStatus IoInterrupted(std::string_view operation, std::string_view path) {
  // The kind is given outright, because 5 alone would be turned into kAccess.
  IoStatus status = IoFailure(IoKind::kInterrupted, dos_error::kAccessDenied, operation, path,
                              std::strerror(EINTR));
  status.sysErrno = EINTR;
  return status;
}

std::string IoMessage(const IoStatus& status) {
  if (status.Ok()) return {};
  if (status.operation.empty()) return Printable(status.reason);
  // WriteAll reports without a path, which gives texts such as "cannot write: No space left on
  // device".
  if (status.path.empty()) return Printable(status.operation) + ": " + Printable(status.reason);
  return Printable(status.operation) + " " + Printable(status.path) + ": " +
         Printable(status.reason);
}

}  // namespace quillock::platform
