#include "cli/stream.h"

#include <algorithm>

#include "cipher/crypt_stage.h"
#include "cipher/format.h"
#include "cli/recover.h"
#include "platform/host_stream.h"
#include "platform/runtime.h"
#include "platform/transfer_buffer.h"

namespace quillock::cli {
namespace {

// Large pieces keep a pipe busy with few system calls; a multiple of the
// cipher's block, though the cipher does not need it.
constexpr size_t kChunk = 256 * cipher::kBlockSize;

StreamEnd EndOf(const platform::IoStatus& status, StreamEnd failed) {
  return status.kind == platform::IoKind::kInterrupted ? StreamEnd::kInterrupted : failed;
}

}  // namespace

StreamOutcome TransformStream(const StreamRequest& request, int outputFd) {
  StreamOutcome outcome;
  platform::HostReader in;
  if (platform::IoStatus s =
          request.entry != nullptr ? in.Open(*request.entry) : in.Open(request.path);
      !s.Ok()) {
    outcome.reason = s.reason;
    outcome.end = EndOf(s, StreamEnd::kInputFailed);
    return outcome;
  }
  // Appended to its own input, the output would be read again and again
  // until the disk is full.
  if (in.SameFileAs(outputFd)) {
    outcome.end = StreamEnd::kSameFile;
    return outcome;
  }
  platform::TransferBuffer memory;
  if (!memory.Allocate(kChunk)) {
    outcome.reason = "out of memory";
    outcome.end = StreamEnd::kInputFailed;
    return outcome;
  }
  const std::span<uint8_t> buffer = memory.span();
  size_t count = 0;

  auto write = [&](std::span<const uint8_t> bytes) {
    const platform::IoStatus s = platform::WriteAll(outputFd, bytes);
    if (!s.Ok()) {
      outcome.reason = s.reason;
      outcome.end = EndOf(s, StreamEnd::kOutputFailed);
      return false;
    }
    outcome.bytesWritten += bytes.size();
    return true;
  };
  auto read = [&]() {
    const platform::IoStatus s = in.Read(buffer, count);
    if (!s.Ok()) {
      outcome.reason = s.reason;
      outcome.end = EndOf(s, StreamEnd::kInputFailed);
      return false;
    }
    return true;
  };

  cipher::CryptStage stage(
      request.decrypt ? cipher::Direction::kDecrypt : cipher::Direction::kEncrypt, request.level,
      request.signature, request.seed);
  if (request.decrypt) {
    uint8_t header[cipher::kHeaderSize];
    size_t got = 0;
    if (platform::IoStatus s = in.Read(header, got); !s.Ok()) {
      outcome.reason = s.reason;
      outcome.end = EndOf(s, StreamEnd::kInputFailed);
      return outcome;
    }
    if (!stage.TakeHeader(std::span<const uint8_t>(header, got))) {
      outcome.end = StreamEnd::kNotEncrypted;
      return outcome;
    }
    outcome.level = stage.Level();
    if (!read()) return outcome;
    // Judged before a byte goes out: a refused input writes nothing.
    if (!request.force && request.wrongKey &&
        request.wrongKey(std::span<const uint8_t>(buffer.data(), std::min(count, kKeySample)),
                         stage.Level())) {
      outcome.end = StreamEnd::kWrongKey;
      return outcome;
    }
  } else {
    if (!read()) return outcome;
    uint8_t found = 0;
    if (stage.Encrypted(buffer.first(count), found) && !request.force) {
      outcome.end = StreamEnd::kAlreadyEncrypted;
      outcome.level = found;
      return outcome;
    }
    outcome.level = stage.Level();
    if (!write(stage.Header())) return outcome;
  }

  while (count > 0) {
    if (platform::BreakSignalPending()) {
      outcome.end = StreamEnd::kInterrupted;
      return outcome;
    }
    stage.Transform(buffer.first(count));
    if (!write(std::span<const uint8_t>(buffer.data(), count))) return outcome;
    if (count < buffer.size()) break;  // the input ended inside this piece
    if (!read()) return outcome;
  }
  outcome.end = StreamEnd::kDone;
  return outcome;
}

}  // namespace quillock::cli
