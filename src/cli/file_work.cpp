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
  OutputVerdict output = OutputVerdict::kLooksRandom;  // what the password gives
  KeyVerdict verdict = KeyVerdict::kUnclear;           // with a search, when asked for
};

// The first kSearchSample bytes of the body settle it for real data, which
// is the common case; only output that looks like noise there is judged on
// the whole first block, read once more. Decrypting needs no more than
// whether the password gives real data; `search` (check) also tries every
// other seed, to tell a wrong password from content that looks random.
StartLook LookAtStart(const Target& target, const WorkSettings& s, bool search) {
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
  look.output = JudgeOutput(body, look.header.level, s.seed).verdict;

  std::vector<uint8_t> block;
  const bool more = body.size() == kSearchSample &&
                    target.size > static_cast<int64_t>(cipher::kHeaderSize + kSearchSample);
  if (look.output != OutputVerdict::kOpens && more) {
    block.resize(cipher::kHeaderSize + kKeySample);
    const int64_t got = ReadTargetStart(target, block, look.reason);
    if (got < static_cast<int64_t>(cipher::kHeaderSize)) {
      look.ok = false;
      if (got >= 0) look.reason = "changed while it was being read";
      return look;
    }
    body = std::span<const uint8_t>(block).subspan(cipher::kHeaderSize,
                                                   static_cast<size_t>(got) - cipher::kHeaderSize);
    look.bodyBytes = body.size();
    look.output = JudgeOutput(body, look.header.level, s.seed).verdict;
  }
  if (look.output == OutputVerdict::kOpens) {
    look.verdict = KeyVerdict::kOpens;
  } else if (search) {
    look.verdict = JudgeKey(body, look.header.level, s.seed, s.searchThreads).verdict;
  }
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
  // Only where it stands for the operation's object: "cannot rename X to
  // notes.txt: ..." needs the name to say where to.
  if (const size_t at = reason.find(named);
      at != std::string::npos && !std::string_view(reason).substr(0, at).ends_with(" to")) {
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
      if (!outcome.temporaryFile.empty()) {
        text += ", and what is left of the original is in " + Shown(outcome.temporaryFile);
      }
      break;
    case cipher::FileLeft::kNameTaken:
      text += "; the original is erased, and another file took its name from the result";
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

}  // namespace

// Why decrypting refuses a file the password's output does not open.
std::string CannotTell(OutputVerdict verdict) {
  return verdict == OutputVerdict::kTooShort
             ? "cannot tell whether the password opens it: the file is too short to judge; "
             : "cannot tell whether the password opens it: what it gives looks random (a wrong "
               "password, or content that looks random anyway); ";
}

GuardRefusal RefusalOf(OutputVerdict verdict) {
  return verdict == OutputVerdict::kTooShort ? GuardRefusal::kTooShort : GuardRefusal::kLooksRandom;
}

FileReport ReportWithoutWork(const Target& target, const WorkSettings& settings) {
  FileReport r;
  switch (target.state) {
    case TargetState::kRefused:
      r.Err(FileLine(target.Path(), target.message));
      r.failed = true;
      break;
    case TargetState::kRepeated:
      if (settings.verbosity != Verbosity::kQuiet) {
        r.Err(FileLine(target.Path(), "the same file as " + Shown(target.message) + "; done once"));
      }
      break;
    case TargetState::kLink:
      if (settings.verbosity == Verbosity::kVerbose) {
        r.Err(FileLine(target.Path(), "a symbolic link; passed over"));
      }
      break;
    case TargetState::kWork:
      break;
  }
  return r;
}

std::optional<FileReport> CryptRequest(const Target& target, const WorkSettings& s,
                                       cipher::JobRequest& request) {
  if (target.state != TargetState::kWork) return ReportWithoutWork(target, s);
  const std::string path = target.Path();
  const bool decrypting = s.command == Command::kDecrypt;
  if (decrypting && !s.force && !target.opensWithSeed) {
    FileReport r;
    // Judged before anything is written: a wrong password would leave
    // garbage without the header, which nothing could then tell apart.
    const StartLook look = LookAtStart(target, s, false);
    if (!look.ok) {
      r.Err(FileLine(path, look.reason + "; left as it is"));
      r.failed = true;
      return r;
    }
    if (look.header.encrypted && look.output != OutputVerdict::kOpens) {
      r.Err(FileLine(path, CannotTell(look.output) + "left as it is" + kForceDecrypts));
      r.failed = true;
      r.guard = RefusalOf(look.output);
      return r;
    }
  }

  // The job takes the file where it was found, through the directory held
  // since: no DOS names, no path looked up again.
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
  request.keepModificationTime = true;
  return std::nullopt;
}

FileReport CryptReport(const Target& target, const WorkSettings& s,
                       const cipher::JobOutcome& outcome) {
  FileReport r;
  const std::string path = target.Path();
  const bool decrypting = s.command == Command::kDecrypt;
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

FileReport CryptWork(const Target& target, const WorkSettings& s, cipher::JobReporter& reporter) {
  cipher::JobRequest request;
  if (std::optional<FileReport> early = CryptRequest(target, s, request)) return *early;
  return CryptReport(target, s, cipher::FileJob(request, reporter));
}

CheckResult CheckFile(const Target& target, const WorkSettings& s) {
  CheckResult c;
  StartLook look;
  if (target.opensWithSeed) {
    look.ok = true;
    look.header = target.header;
    look.bodyBytes = static_cast<size_t>(
        std::max<int64_t>(target.size - static_cast<int64_t>(cipher::kHeaderSize), 0));
    look.verdict = KeyVerdict::kOpens;
  } else {
    look = LookAtStart(target, s, true);
  }
  c.ok = look.ok;
  c.reason = look.reason;
  c.encrypted = look.header.encrypted;
  c.level = look.header.level;
  if (!cipher::IsTransformLevel(look.header.level) || look.bodyBytes == 0) {
    c.answer = CheckAnswer::kAnyPassword;
  } else if (look.verdict == KeyVerdict::kOpens) {
    c.answer = CheckAnswer::kOpens;
  } else if (look.verdict == KeyVerdict::kWrong) {
    c.answer = CheckAnswer::kDoesNotOpen;
  }
  return c;
}

FileReport CheckWork(const Target& target, const WorkSettings& s) {
  if (target.state != TargetState::kWork) return ReportWithoutWork(target, s);
  FileReport r;
  const CheckResult c = CheckFile(target, s);
  if (!c.ok) {
    r.Err(FileLine(target.Path(), c.reason));
    r.failed = true;
    return r;
  }
  if (!c.encrypted) {
    r.Err(FileLine(target.Path(), "not encrypted"));
    r.failed = true;
    return r;
  }
  std::string answer;
  switch (c.answer) {
    case CheckAnswer::kAnyPassword:
      answer = cipher::IsTransformLevel(c.level)
                   ? "any password opens it (the body is empty)"
                   : "any password opens it (" + LevelText(c.level) + " has no transform)";
      break;
    case CheckAnswer::kOpens:
      answer = "the password opens it";
      break;
    case CheckAnswer::kDoesNotOpen:
      answer = "the password does not open it";
      r.failed = true;
      break;
    case CheckAnswer::kCannotTell:
      answer =
          "cannot tell whether the password opens it (the content looks random, or there is "
          "too little of it)";
      break;
  }
  if (s.verbosity != Verbosity::kQuiet) r.Out(Shown(target.Path()) + ": " + answer);
  return r;
}

FileReport StreamWork(const Target& target, const WorkSettings& s) {
  if (target.state != TargetState::kWork) return ReportWithoutWork(target, s);
  FileReport r;
  const std::string path = target.Path();
  const bool fromInput = path == "-";
  const std::string name = fromInput ? "standard input" : path;
  const std::string leftAlone = fromInput ? "nothing written" : "left as it is";
  StreamRequest request;
  request.path = path;
  const platform::HostEntry entry = target.Entry();
  if (target.Found()) request.entry = &entry;
  request.decrypt = s.command == Command::kDecrypt;
  request.level = s.level;
  request.seed = s.seed;
  request.force = s.force;
  request.signature = cipher::kSignature;
  // Whether the password gives real data, as decrypting in place judges it.
  OutputVerdict output = OutputVerdict::kOpens;
  request.wrongKey = [&s, &output](std::span<const uint8_t> body, uint8_t level) {
    output = JudgeOutput(body, level, s.seed).verdict;
    return output != OutputVerdict::kOpens;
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
      r.Err(FileLine(name, CannotTell(output) + leftAlone + kForceDecrypts));
      r.guard = RefusalOf(output);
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
