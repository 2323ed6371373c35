// The file job: encrypts or decrypts one file in place. The source is read
// block by block through the cipher into a temporary file beside it; only
// when the result is complete and on the disk is the source wiped and
// deleted, and the temporary file takes its name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cipher/format.h"
#include "cipher/job_reporter.h"

namespace quillock::cipher {

// How a job ended. A failed file step does not return: it ends the program.
enum class JobEnd { AccessDenied, NotEncrypted, UserBreak, Done };

// The one block buffer of the program: every job's blocks and the erasure's
// zeros pass through it.
struct BlockBuffer {
  alignas(64) uint8_t bytes[kBlockSize];
};
extern BlockBuffer blockBuffer;

// Mode 0 encrypts at ProgramState.level, mode 1 (or any other) decrypts at
// the level the header names. Clears ProgramState.jobFailed and sets it only
// for a file to be decrypted that is not encrypted; a decryption stores the
// header's level in ProgramState.level when it is 1 to 5.
JobEnd FileJob(std::string_view name, std::string_view password, uint8_t mode);  // status panel
JobEnd FileJob(std::string_view name, std::string_view password, uint8_t mode,
               JobReporter& reporter);
// The same with the keystream seeded directly (the command line's --seed).
JobEnd FileJobWithSeed(std::string_view name, uint32_t seed, uint8_t mode, JobReporter& reporter);

// Overwrites the closed file with zeros over its full length, then with the
// 14-byte marker (13, "Sorry Charlie"), each flushed to the disk, and
// deletes it. No step is checked: a failure stays pending for the caller.
void OriginalErasure(std::string_view name);  // status panel
void OriginalErasure(std::string_view name, JobReporter& reporter);

// bytesDone / sourceSize x 100, rounded to the nearest with halves up, for
// any 64-bit sizes; 100 when the size is not positive.
int CompletionPercent(int64_t bytesDone, int64_t sourceSize);

// The temporary name in the directory of `realName` (a DOS full name): the
// first of "$$$$$$$$.$$$", "$$$$$$$1.$$$", "$$$$$$$2.$$$", ... that no entry
// there bears; empty when the first kTemporaryNames are all taken.
constexpr int kTemporaryNames = 10000;
// From `firstNumber` on, for a retry after a name was taken meanwhile.
std::string FreeTemporaryName(std::string_view realName, int firstNumber = 0);

}  // namespace quillock::cipher
