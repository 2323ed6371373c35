/*
 * Checks how a failed file operation is turned into a DOS-style code, a readable message and a
 * pending result. An errno together with the step that failed selects the code; the resulting
 * status keeps both numbers and the text for IoMessage. LeavePending stores a failure's code until
 * IoResult takes it, and that stored code outlives a single call, so the order of calls matters in
 * the last test.
 */
#include "platform/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quillock::platform {
namespace {

// The order here fixes the meaning of each column in Mapping::codes. A further step also needs a
// larger array and a value in each row, because the loop below indexes codes up to the size of
// this list.
constexpr IoStep kSteps[] = {IoStep::kFile, IoStep::kPath, IoStep::kListing, IoStep::kRead,
                             IoStep::kWrite};

// The codes in the order of kSteps.
struct Mapping {
  // The name is carried along for failure messages, as errno numbers differ between systems.
  int err;
  const char* name;
  int codes[5];
};

// Only ENOENT and EIO depend on the step: ENOENT is kFileNotFound for a file but kReadError during
// a read. The other rows give one code throughout, so ENOSPC is kWriteError even at kRead.
TEST(DosErrorMapping, EveryErrnoThatMattersHasItsCodeAtEveryStep) {
  using namespace dos_error;
  const Mapping cases[] = {
      {ENOENT, "ENOENT", {kFileNotFound, kPathNotFound, kPathNotFound, kReadError, kWriteError}},
      {ENOTDIR,
       "ENOTDIR",
       {kPathNotFound, kPathNotFound, kPathNotFound, kPathNotFound, kPathNotFound}},
      {EACCES,
       "EACCES",
       {kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied}},
      {EPERM, "EPERM", {kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied}},
      {EROFS, "EROFS", {kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied}},
      {EEXIST,
       "EEXIST",
       {kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied, kAccessDenied}},
      {ENOSPC, "ENOSPC", {kWriteError, kWriteError, kWriteError, kWriteError, kWriteError}},
      {EDQUOT, "EDQUOT", {kWriteError, kWriteError, kWriteError, kWriteError, kWriteError}},
      {EFBIG, "EFBIG", {kWriteError, kWriteError, kWriteError, kWriteError, kWriteError}},
      {EIO, "EIO", {kAccessDenied, kAccessDenied, kPathNotFound, kReadError, kWriteError}},
      {EMFILE,
       "EMFILE",
       {kTooManyOpenFiles, kTooManyOpenFiles, kTooManyOpenFiles, kTooManyOpenFiles,
        kTooManyOpenFiles}},
      {ENFILE,
       "ENFILE",
       {kTooManyOpenFiles, kTooManyOpenFiles, kTooManyOpenFiles, kTooManyOpenFiles,
        kTooManyOpenFiles}},
      {EBADF,
       "EBADF",
       {kInvalidHandle, kInvalidHandle, kInvalidHandle, kInvalidHandle, kInvalidHandle}},
      {EXDEV,
       "EXDEV",
       {kNotSameDevice, kNotSameDevice, kNotSameDevice, kNotSameDevice, kNotSameDevice}},
      {ENOMEM, "ENOMEM", {kOutOfMemory, kOutOfMemory, kOutOfMemory, kOutOfMemory, kOutOfMemory}},
  };
  for (const Mapping& c : cases) {
    for (std::size_t step = 0; step < std::size(kSteps); ++step) {
      EXPECT_EQ(DosCodeForErrno(c.err, kSteps[step]), c.codes[step])
          << c.name << " at step " << step;
    }
  }
}

// In the filtered names each bad unit becomes one '?': raw 0x9b, the two-byte C1 character c2 9b
// and the stray ff, while the valid pair c3 a9 stays. The literal is split after \x9b because a
// hex escape would swallow the digits that follow.
TEST(DosErrorMapping, AStatusFromASystemCallKeepsItsErrnoAndNamesPathAndReason) {
  const IoStatus status =
      IoErrnoFailure(EACCES, IoStep::kFile, "cannot open", "/home/user/my notes.txt");
  EXPECT_FALSE(status.Ok());
  EXPECT_EQ(status.dosCode, dos_error::kAccessDenied);
  EXPECT_EQ(status.sysErrno, EACCES);
  EXPECT_EQ(IoMessage(status),
            std::string("cannot open /home/user/my notes.txt: ") + std::strerror(EACCES));

  // Host names may hold control characters; the message reaches a terminal.
  EXPECT_EQ(IoMessage(IoFailure(dos_error::kFileNotFound, "cannot delete", "/tmp/a\x1b[2Jb\x7f",
                                "No such file")),
            "cannot delete /tmp/a?[2Jb?: No such file");
  // The same filter as every other name: C1 raw and in UTF-8, broken UTF-8.
  EXPECT_EQ(IoMessage(IoFailure(dos_error::kFileNotFound, "cannot delete",
                                "/tmp/\x9b"
                                "31m\xc2\x9b"
                                "2J\xff\xc3\xa9",
                                "No such file")),
            "cannot delete /tmp/?31m?2J?\xc3\xa9: No such file");
  EXPECT_EQ(IoFailure(dos_error::kFileNotFound, "cannot delete", "x", "gone").sysErrno, 0);
  EXPECT_TRUE(IoStatus{}.Ok());
  EXPECT_EQ(IoMessage(IoStatus{}), "");
}

TEST(DosErrorPending, AFailedStatusBecomesThePendingCodeAndASuccessLeavesIt) {
  // Empties the pending code first, so a value left by earlier code cannot disturb the checks.
  IoResult();
  EXPECT_TRUE(LeavePending(IoStatus{}));
  EXPECT_EQ(IoResult(), 0);
  const IoStatus missing = IoErrnoFailure(ENOENT, IoStep::kFile, "cannot open", "/x/a.txt");
  EXPECT_FALSE(LeavePending(missing));
  // A success in between must not wipe out the earlier failure, which the next IoResult still
  // reports.
  EXPECT_TRUE(LeavePending(IoStatus{}));
  EXPECT_EQ(IoResult(), dos_error::kFileNotFound);
  EXPECT_EQ(IoResult(), 0) << "taking it clears it";
  EXPECT_FALSE(LeavePending(missing));
  // The same errno at another step yields a different code, which shows that the second failure
  // won.
  EXPECT_FALSE(LeavePending(IoErrnoFailure(ENOENT, IoStep::kPath, "cannot open", "/x/a.txt")));
  EXPECT_EQ(IoResult(), dos_error::kPathNotFound) << "a later failure replaces the code";
}

}  // namespace
}  // namespace quillock::platform
