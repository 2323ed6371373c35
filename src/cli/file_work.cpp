#include "cli/file_work.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cipher/file_job.h"
#include "cipher/format.h"
#include "cipher/header.h"
#include "cli/messages.h"
#include "cli/recover.h"
#include "cli/stream.h"
#include "platform/host_file.h"
#include "platform/host_stream.h"

namespace quillock::cli {
namespace {

// What the guard looks at: the header and the first block of the body.
struct StartLook {
  bool ok = false;
  std::string reason;  // when not ok
  cipher::HeaderCheck header;
  size_t bodyBytes = 0;
  KeyVerdict verdict = KeyVerdict::kUnclear;
};

// The first kSearchSample bytes of the body settle it for real data, which
// is the common case; only output that looks like noise there is judged on
// the whole first block.
StartLook LookAtStart(const Target& target, const WorkSettings& s) {
  StartLook look;
  uint8_t first[cipher::kHeaderSize + kSearchSample];
  const int64_t count = ReadTargetStart(target, first, look.reason);
  if (count < 0) return look;
  look.ok = true;
  const std::span<const uint8_t> start(first, static_cast<size_t>(count));
  look.header = cipher::CheckHeader(start, cipher::kSignature);
  if (!look.header.encrypted) return look;
  std::span<const uint8_t> body = start.subspan(cipher::kHeaderSize);
  look.bodyBytes = body.size();
  look.verdict = JudgeKey(body, look.header.level, s.seed, s.searchThreads).verdict;
  if (look.verdict == KeyVerdict::kOpens || body.size() < kSearchSample) return look;

  std::vector<uint8_t> block(cipher::kHeaderSize + kKeySample);
  const int64_t more = ReadTargetStart(target, block, look.reason);
  if (more < static_cast<int64_t>(cipher::kHeaderSize)) {
    look.ok = false;
    if (more >= 0) look.reason = "changed while it was being read";
    return look;
  }
  const size_t before = body.size();
  body = std::span<const uint8_t>(block).subspan(cipher::kHeaderSize,
                                                 static_cast<size_t>(more) - cipher::kHeaderSize);
  // No more bytes than the first look had: they are judged already.
  if (body.size() <= before) return look;
  look.bodyBytes = body.size();
  look.verdict = JudgeKey(body, look.header.level, s.seed, s.searchThreads).verdict;
  return look;
}

std::string LevelText(int level) {
  return "level " + std::to_string(level);
}

// The line names the file already: a reason that names it again after its
// operation ("cannot open notes.txt: ...") says only the operation.
std::string NamedOnce(std::string reason, std::string_view path) {
  std::string named(1, ' ');
  named += Shown(path);
  named += ": ";
  if (const size_t at = reason.find(named); at != std::string::npos) {
    reason.replace(at, named.size(), ": ");
  }
  return reason;
}

// What a failed step left, in the command line's words.
std::string FailureText(const cipher::JobOutcome& outcome, std::string_view path) {
  std::string text = NamedOnce(Shown(outcome.reason), path);
  switch (outcome.fileLeft) {
    case cipher::FileLeft::kUnchanged:
      text += "; left as it is";
      if (!outcome.temporaryFile.empty()) {
        text += ", a partial result remains in " + Shown(outcome.temporaryFile);
      }
      break;
    case cipher::FileLeft::kReplaced:
      text += "; the file holds the finished result";
      break;
    case cipher::FileLeft::kOnlyInTemporary:
      text +=
          "; the original is erased and the finished result is in " + Shown(outcome.temporaryFile);
      break;
  }
  return text;
}

// Why the job would not start, or stopped before the wipe.
std::string RefusalText(const cipher::JobOutcome& outcome, std::string_view path) {
  std::string text = NamedOnce(Shown(outcome.reason), path) + "; left as it is";
  if (outcome.refusal == cipher::JobRefusal::kOtherLinks) {
    text += " (--force goes ahead, and the wipe then reaches every link)";
  }
  return text;
}

constexpr const char* kWrongKey = "the password does not seem to open it; ";
constexpr const char* kForceDecrypts = " (--force decrypts anyway)";

}  // namespace

FileReport ReportWithoutWork(const Target& target, const WorkSettings& settings) {
  FileReport r;
  switch (target.state) {
    case TargetState::kRefused:
      r.Err(FileLine(target.path, target.message));
      r.failed = true;
      break;
    case TargetState::kRepeated:
      if (settings.verbosity != Verbosity::kQuiet) {
        r.Err(FileLine(target.path, "the same file as " + Shown(target.message) + "; done once"));
      }
      break;
    case TargetState::kLink:
      if (settings.verbosity == Verbosity::kVerbose) {
        r.Err(FileLine(target.path, "a symbolic link; passed over"));
      }
      break;
    case TargetState::kWork:
      break;
  }
  return r;
}

FileReport CryptWork(const Target& target, const WorkSettings& s, cipher::JobReporter& reporter) {
  if (target.state != TargetState::kWork) return ReportWithoutWork(target, s);
  FileReport r;
  const std::string& path = target.path;
  const bool decrypting = s.command == Command::kDecrypt;
  if (decrypting && !s.force && !target.opensWithSeed) {
    // Judged before anything is written: a wrong password would leave
    // garbage without the header, which nothing could then tell apart.
    const StartLook look = LookAtStart(target, s);
    if (!look.ok) {
      r.Err(FileLine(path, look.reason + "; left as it is"));
      r.failed = true;
      return r;
    }
    if (look.header.encrypted && look.verdict == KeyVerdict::kWrong) {
      r.Err(FileLine(path, std::string(kWrongKey) + "left as it is" + kForceDecrypts));
      r.failed = true;
      return r;
    }
  }

  // The job takes the file where it was found, through the directory held
  // since: no DOS names, no path looked up again.
  cipher::JobRequest request;
  if (target.Found()) {
    request.entry = target.Entry();
  } else {
    request.hostPath = path;
  }
  request.seed = s.seed;
  request.direction = decrypting ? cipher::Direction::kDecrypt : cipher::Direction::kEncrypt;
  request.level = s.level;
  request.signature = cipher::kSignature;
  request.force = s.force;
  const cipher::JobOutcome outcome = cipher::FileJob(request, reporter);

  switch (outcome.end) {
    case cipher::JobEnd::Done:
      r.done = true;
      if (s.verbosity == Verbosity::kVerbose) {
        const int level = decrypting ? outcome.headerLevel.value_or(0) : s.level;
        r.Err(FileLine(path, (decrypting ? "decrypted, " : "encrypted, ") + LevelText(level)));
      }
      break;
    case cipher::JobEnd::AccessDenied:
      r.Err(FileLine(path, RefusalText(outcome, path)));
      r.failed = true;
      break;
    case cipher::JobEnd::NotEncrypted:
      r.Err(FileLine(path, "not encrypted; left as it is"));
      r.failed = true;
      break;
    case cipher::JobEnd::UserBreak:
      r.Err(FileLine(path, "interrupted; left as it is"));
      r.failed = true;
      break;
    case cipher::JobEnd::StepFailed:
      r.Err(FileLine(path, FailureText(outcome, path)));
      r.failed = true;
      break;
    case cipher::JobEnd::BreakSignal: {
      std::string text = "interrupted; left as it is";
      if (!outcome.temporaryFile.empty()) {
        text += ", a partial result remains in " + Shown(outcome.temporaryFile);
      }
      r.Err(FileLine(path, text));
      r.failed = true;
      r.stop = true;
      r.interrupted = true;
      break;
    }
  }
  return r;
}

FileReport CheckWork(const Target& target, const WorkSettings& s) {
  if (target.state != TargetState::kWork) return ReportWithoutWork(target, s);
  FileReport r;
  StartLook look;
  if (target.opensWithSeed) {
    look.ok = true;
    look.header = target.header;
    look.bodyBytes = static_cast<size_t>(
        std::max<int64_t>(target.size - static_cast<int64_t>(cipher::kHeaderSize), 0));
    look.verdict = KeyVerdict::kOpens;
  } else {
    look = LookAtStart(target, s);
  }
  if (!look.ok) {
    r.Err(FileLine(target.path, look.reason));
    r.failed = true;
    return r;
  }
  if (!look.header.encrypted) {
    r.Err(FileLine(target.path, "not encrypted"));
    r.failed = true;
    return r;
  }
  std::string answer;
  if (!cipher::IsTransformLevel(look.header.level)) {
    answer = "any password opens it (" + LevelText(look.header.level) + " has no transform)";
  } else if (look.bodyBytes == 0) {
    answer = "any password opens it (the body is empty)";
  } else {
    switch (look.verdict) {
      case KeyVerdict::kOpens:
        answer = "the password opens it";
        break;
      case KeyVerdict::kWrong:
        answer = "the password does not open it";
        r.failed = true;
        break;
      case KeyVerdict::kUnclear:
        answer =
            "cannot tell whether the password opens it (the content looks random, or there is "
            "too little of it)";
        break;
    }
  }
  if (s.verbosity != Verbosity::kQuiet) r.Out(Shown(target.path) + ": " + answer);
  return r;
}

FileReport StreamWork(const Target& target, const WorkSettings& s) {
  if (target.state != TargetState::kWork) return ReportWithoutWork(target, s);
  FileReport r;
  const bool fromInput = target.path == "-";
  const std::string name = fromInput ? "standard input" : target.path;
  const std::string leftAlone = fromInput ? "nothing written" : "left as it is";
  StreamRequest request;
  request.path = target.path;
  const platform::HostEntry entry = target.Entry();
  if (target.Found()) request.entry = &entry;
  request.decrypt = s.command == Command::kDecrypt;
  request.level = s.level;
  request.seed = s.seed;
  request.force = s.force;
  request.signature = cipher::kSignature;
  request.wrongKey = [&s](std::span<const uint8_t> body, uint8_t level) {
    return JudgeKey(body, level, s.seed, s.searchThreads).verdict == KeyVerdict::kWrong;
  };
  const StreamOutcome outcome = TransformStream(request, platform::kStandardOutputFd);
  r.failed = outcome.end != StreamEnd::kDone;
  switch (outcome.end) {
    case StreamEnd::kDone:
      r.done = true;
      if (s.verbosity == Verbosity::kVerbose) {
        r.Err(FileLine(name, std::string(request.decrypt ? "decrypted, " : "encrypted, ") +
                                 LevelText(outcome.level) + ", to standard output"));
      }
      break;
    case StreamEnd::kNotEncrypted:
      r.Err(FileLine(name, "not encrypted; " + leftAlone));
      break;
    case StreamEnd::kAlreadyEncrypted:
      r.Err(FileLine(name, "already encrypted (" + LevelText(outcome.level) + "); " + leftAlone +
                               " (--force encrypts it once more)"));
      break;
    case StreamEnd::kWrongKey:
      r.Err(FileLine(name, kWrongKey + leftAlone + kForceDecrypts));
      break;
    case StreamEnd::kInputFailed:
      r.Err(FileLine(name, outcome.reason));
      break;
    case StreamEnd::kOutputFailed:
      // Nothing more can reach standard output.
      r.Err(FileLine("standard output", outcome.reason));
      r.stop = true;
      break;
    case StreamEnd::kSameFile:
      r.Err(FileLine(name, "standard output is the input file; nothing written"));
      break;
    case StreamEnd::kInterrupted:
      r.Err(FileLine(name, "interrupted"));
      r.stop = true;
      r.interrupted = true;
      break;
  }
  return r;
}

}  // namespace quillock::cli
