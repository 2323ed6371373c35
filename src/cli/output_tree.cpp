/*
 * Works out where each result lands in a separate output tree and writes it there without touching
 * the source. PlanOutputs runs over the whole list first, taking each path from OutputPathFor and
 * refusing a target whose path is already claimed. OutputWork then handles one target: early
 * checks, opening the output, streaming the transformed data into it, and a commit that puts the
 * result in place. A failure on the way becomes a message in the FileReport and returns before the
 * commit.
 */
#include "cli/output_tree.h"

#include <map>

#include "cipher/format.h"
#include "cli/messages.h"
#include "cli/recover.h"
#include "cli/stream.h"
#include "platform/output_file.h"

namespace quillock::cli {
namespace {

// A directory that already ends in '/' gets no second one: "out" and "out/" both give "out/a.txt".
// An empty directory yields "/a.txt".
std::string Join(std::string_view directory, std::string_view relative) {
  std::string out(directory);
  if (out.empty() || out.back() != '/') out += '/';
  out += relative;
  return out;
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

constexpr const char* kReplaces = " (--force replaces it)";

}  // namespace

// With "docs" named and the target at "docs/a/b.txt", the part below the root is "a/b.txt", so
// "out" gives "out/a/b.txt". A file named itself has a path no longer than its root, skips that
// branch and goes to its base name.
std::string OutputPathFor(std::string_view directory, const std::vector<std::string_view>& named,
                          const Target& target) {
  // An index beyond the list gives an empty root, which leads to the base name rather than to a
  // read out of bounds.
  const std::string_view root =
      target.named < named.size() ? named[target.named] : std::string_view();
  const std::string path = target.Path();
  // A walk joins the root and the names below it with one '/'.
  if (!root.empty() && path.size() > root.size() && path.starts_with(root)) {
    std::string_view below = std::string_view(path).substr(root.size());
    while (below.starts_with('/')) below.remove_prefix(1);
    return Join(directory, below);
  }
  return Join(directory, BaseName(path));
}

std::vector<std::string> PlanOutputs(std::string_view directory,
                                     const std::vector<std::string_view>& named, Targets& targets) {
  std::vector<std::string> outputs(targets.Size());
  std::map<std::string, std::string> taken;  // result path -> the file it is for
  for (size_t i = 0; i < targets.Size(); ++i) {
    Target& t = targets.At(i);
    if (t.state != TargetState::kWork) continue;
    outputs[i] = OutputPathFor(directory, named, t);
    // emplace keeps an existing entry, so `seen` then points at the earlier target, whose path the
    // message needs. The first in list order wins.
    const auto [seen, fresh] = taken.emplace(outputs[i], t.Path());
    if (fresh) continue;
    t.state = TargetState::kRefused;
    t.message = "its result would go to " + Shown(outputs[i]) + " too, as that of " +
                Shown(seen->second) + "; left as it is";
    // The totals follow the change of state, so a refused target no longer counts as work. An
    // empty file is taken off as 1, which relies on its having been added as 1.
    --targets.workable;
    targets.workBytes -= std::max<int64_t>(t.size, 1);
  }
  return outputs;
}

FileReport OutputWork(const Target& target, const WorkSettings& s, const std::string& outputPath) {
  // Targets refused by PlanOutputs end here too, since their state is no longer kWork.
  if (target.state != TargetState::kWork) return ReportWithoutWork(target, s);
  FileReport r;
  const std::string path = target.Path();
  // Works on `r` by reference and returns a copy of it, so a caller can either return the result
  // at once or go on setting fields in `r`.
  auto fail = [&](const std::string& what) {
    r.Err(FileLine(path, what));
    r.failed = true;
    return r;
  };
  // Looked at first so that no work is wasted; the rename checks again.
  if (!s.force && platform::EntryExists(outputPath)) {
    return fail(Shown(outputPath) + " exists; left as it is" + kReplaces);
  }
  // Taken before the content is read and handed to Commit at the end, so it describes the source
  // as it was when the work began.
  platform::SourceStamp stamp;
  if (platform::IoStatus status = platform::StampOfSource(path, stamp); !status.Ok()) {
    return fail(status.reason + "; left as it is");
  }
  platform::OutputFile out;
  if (platform::IoStatus status = out.Open(outputPath); !status.Ok()) {
    return fail(platform::IoMessage(status) + "; left as it is");
  }

  const bool decrypting = s.command == Command::kDecrypt;
  StreamRequest request;
  request.path = path;
  // Read through the directory the walk holds, never by the path again.
  const platform::HostEntry entry = target.Entry();
  // The request only points at `entry`, which therefore has to be a local that outlives the
  // TransformStream call.
  if (target.Found()) request.entry = &entry;
  request.decrypt = decrypting;
  request.level = s.level;
  request.seed = s.seed;
  request.force = s.force;
  request.signature = cipher::kSignature;
  // The look at the file judged it already when the password opens it.
  // Whether the password gives real data, as decrypting in place judges it.
  OutputVerdict output = OutputVerdict::kOpens;
  if (!target.opensWithSeed) {
    // The callback stores its verdict in `output` as well as answering yes or no, because the
    // kWrongKey case below needs the reason for its message and for `r.guard`.
    request.wrongKey = [&s, &output](std::span<const uint8_t> body, uint8_t level) {
      output = JudgeOutput(body, level, s.seed).verdict;
      return output != OutputVerdict::kOpens;
    };
  }
  const StreamOutcome outcome = TransformStream(request, out.Fd());
  switch (outcome.end) {
    case StreamEnd::kDone:
      break;
    case StreamEnd::kNotEncrypted:
      return fail("not encrypted; left as it is");
    case StreamEnd::kAlreadyEncrypted:
      return fail("already encrypted (level " + std::to_string(outcome.level) +
                  "); left as it is (--force encrypts it once more)");
    case StreamEnd::kWrongKey:
      r.guard = RefusalOf(output);
      return fail(CannotTell(output) + "left as it is" + kForceDecrypts);
    case StreamEnd::kSameFile:
      return fail("the output is the input file; left as it is");
    case StreamEnd::kInputFailed:
      return fail(Shown(outcome.reason) + "; left as it is");
    case StreamEnd::kOutputFailed:
      return fail("cannot write " + Shown(outputPath) + ": " + Shown(outcome.reason) +
                  "; left as it is");
    case StreamEnd::kInterrupted:
      // The returned copy is dropped on purpose: `r` already holds the message, and the two flags
      // set next must be in what is returned.
      fail("interrupted; left as it is");
      r.stop = true;
      r.interrupted = true;
      return r;
  }
  // Reached only after kDone, so a partial stream is never committed. kExists can still come back
  // here although the early check passed, when an entry appeared at the path during the work.
  if (const platform::IoStatus status = out.Commit(stamp, s.force); !status.Ok()) {
    switch (status.kind) {
      case platform::IoKind::kExists:
        return fail(Shown(outputPath) + " exists; left as it is" + kReplaces);
      case platform::IoKind::kSameFile:
        return fail("its result would replace the file itself; left as it is");
      default:
        return fail("cannot write " + Shown(outputPath) + ": " + Shown(status.reason) +
                    "; left as it is");
    }
  }
  // Set only once the commit has succeeded; every earlier return leaves it unset.
  r.done = true;
  if (s.verbosity == Verbosity::kVerbose) {
    r.Err(FileLine(path, std::string(decrypting ? "decrypted, " : "encrypted, ") + "level " +
                             std::to_string(outcome.level) + ", into " + Shown(outputPath)));
  }
  return r;
}

}  // namespace quillock::cli
