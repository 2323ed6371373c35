#include "cli/json_answers.h"

#include "cipher/format.h"
#include "cli/json.h"
#include "cli/messages.h"

namespace quillock::cli {

std::string ErrorJson(std::string_view path, std::string_view reason) {
  return JsonLine().Path(path).Text("error", reason).Take();
}

std::string InfoJson(const Target& t) {
  if (t.state == TargetState::kRefused) return ErrorJson(t.Path(), t.message);
  JsonLine j;
  j.Path(t.Path()).Bool("encrypted", t.header.encrypted);
  if (t.header.encrypted) j.Number("level", t.header.level);
  j.Number("size", t.size);
  if (t.header.encrypted) {
    j.Number("body_size", t.size - static_cast<int64_t>(cipher::kHeaderSize));
  }
  return j.Take();
}

FileReport CheckJsonWork(const Target& t, const WorkSettings& s) {
  FileReport r;
  if (t.state == TargetState::kRefused) {
    r.Out(ErrorJson(t.Path(), t.message));
    r.failed = true;
    return r;
  }
  if (t.state == TargetState::kRepeated) {
    if (s.verbosity != Verbosity::kQuiet) {
      r.Err(FileLine(t.Path(), "the same file as " + Shown(t.message) + "; done once"));
    }
    return r;
  }
  const CheckResult c = CheckFile(t, s);
  if (!c.ok || !c.encrypted) {
    r.Out(ErrorJson(t.Path(), c.ok ? "not encrypted" : c.reason));
    r.failed = true;
    return r;
  }
  std::string_view verdict;
  switch (c.answer) {
    case CheckAnswer::kOpens:
      verdict = "opens";
      break;
    case CheckAnswer::kDoesNotOpen:
      verdict = "does_not_open";
      r.failed = true;
      break;
    case CheckAnswer::kCannotTell:
      verdict = "cannot_tell";
      break;
    case CheckAnswer::kAnyPassword:
      verdict = "any_password";
      break;
  }
  r.Out(JsonLine()
            .Path(t.Path())
            .Bool("encrypted", true)
            .Number("level", c.level)
            .Number("size", t.size)
            .Text("verdict", verdict)
            .Take());
  return r;
}

}  // namespace quillock::cli
