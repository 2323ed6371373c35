// Encrypting or decrypting as a stream: a file (left as it is) or standard
// input in, standard output out. Nothing is written to the file system.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host_entry.h"

namespace quillock::cli {

struct StreamRequest {
  std::string_view path;  // a host path, or "-" for standard input
  // The file as it was found, when given: read through it, not by `path`.
  const platform::HostEntry* entry = nullptr;
  bool decrypt = false;
  uint8_t level = 1;   // for encrypting; a decryption takes the header's
  uint32_t seed = 0;   // the keystream's seed: the password's hash
  bool force = false;  // encrypt an encrypted input; decrypt despite the guard
  std::string_view signature;
  // Judges the first body bytes of an input to be decrypted (still
  // encrypted) at the header's level: true when the seed plainly does not
  // open them. Empty: no judgement.
  std::function<bool(std::span<const uint8_t> bodyStart, uint8_t level)> wrongKey;
};

enum class StreamEnd {
  kDone,
  kNotEncrypted,      // decrypting an input without the header
  kAlreadyEncrypted,  // encrypting an input with the header, without force
  kWrongKey,          // the guard refused; nothing was written
  kInputFailed,       // `reason` is the system's
  kOutputFailed,      // `reason` is the system's
  kInterrupted,       // a break signal; the output may be cut short
  kSameFile,          // standard output is the input file; nothing was written
};

struct StreamOutcome {
  StreamEnd end = StreamEnd::kDone;
  uint8_t level = 0;  // the header's, or the level encrypted at
  std::string reason;
  uint64_t bytesWritten = 0;
};

StreamOutcome TransformStream(const StreamRequest& request, int outputFd);

}  // namespace quillock::cli
