#include "platform/dos_error.h"

#include <cerrno>
#include <cstring>

#include "platform/text.h"

namespace quillock::platform {

namespace {

int pending = dos_error::kNone;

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

}  // namespace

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
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kWriteError;
    default:
      return codes.other;
  }
}

IoStatus IoFailure(int dosCode, std::string_view operation, std::string_view path,
                   std::string_view reason) {
  IoStatus status;
  status.dosCode = dosCode;
  status.operation = operation;
  status.path = path;
  status.reason = reason;
  return status;
}

IoStatus IoErrnoFailure(int err, IoStep step, std::string_view operation, std::string_view path) {
  IoStatus status = IoFailure(DosCodeForErrno(err, step), operation, path, std::strerror(err));
  status.sysErrno = err;
  return status;
}

std::string IoMessage(const IoStatus& status) {
  if (status.Ok()) return {};
  return Printable(status.operation) + " " + Printable(status.path) + ": " +
         Printable(status.reason);
}

int IoResult() {
  const int code = pending;
  pending = dos_error::kNone;
  return code;
}

bool LeavePending(const IoStatus& status) {
  if (status.Ok()) return true;
  pending = status.dosCode;
  return false;
}

}  // namespace quillock::platform
