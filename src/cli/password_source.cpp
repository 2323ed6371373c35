/*
 * Gets the password from a file, standard input or the terminal, and passes each entry through the
 * password rules. ReadPasswordSource runs first: it either fills the password, fails, or sets
 * `askLater`, in which case the caller still has to call AskPassword. Problems with reading or
 * with the rules are reported here, while a usage problem is handed back as text for the caller.
 */
#include "cli/password_source.h"

#include <string_view>

#include "cli/messages.h"
#include "cli/password_rules.h"

namespace quillock::cli {
namespace {

constexpr int kPasswordAttempts = 3;

// On success the line has been changed as well as checked, since NormalizePassword upper-cases it
// in place. An overlong line is refused without looking at its content.
PasswordOutcome CheckRules(platform::SecretLine& line, std::string_view where) {
  PasswordCheck check;
  if (line.Overlong()) {
    check.problem = PasswordProblem::kTooLong;
  } else {
    check = NormalizePassword(line.Span());
  }
  if (check.ok()) return PasswordOutcome::kOk;
  Complain(std::string(where) + DescribePasswordProblem(check));
  return PasswordOutcome::kFailed;
}

// One entry on the terminal; kOk also for an entry that breaks the rules,
// which the caller checks.
PasswordOutcome AskOnce(const char* prompt, platform::SecretLine& line) {
  const platform::IoStatus status = platform::AskSecretLine(prompt, line);
  // Tested before the general failure, so that an interruption returns its own outcome and prints
  // no message.
  if (status.kind == platform::IoKind::kInterrupted) return PasswordOutcome::kInterrupted;
  if (!status.Ok()) {
    Complain("cannot read the password: " + status.reason);
    return PasswordOutcome::kFailed;
  }
  return PasswordOutcome::kOk;
}

}  // namespace

PasswordOutcome ReadPasswordSource(const Arguments& a, platform::SecretLine& password,
                                   bool& askLater, std::string& usage) {
  askLater = false;
  // Must come before the general file branch, which would otherwise take "-" as well and read it
  // through ReadSecretLine.
  if (a.passwordFile && *a.passwordFile == "-" && platform::IsTerminal(platform::kStandardInput)) {
    // Standard input is the terminal after all: no echo, but one entry only,
    // as a script that pipes the password would give.
    if (PasswordOutcome o = AskOnce("Password: ", password); o != PasswordOutcome::kOk) return o;
    return CheckRules(password, "");
  }
  if (a.passwordFile) {
    const std::string& path = *a.passwordFile;
    const std::string where = path == "-" ? "standard input" : "password file " + Shown(path);
    const platform::IoStatus status = platform::ReadSecretLine(path, password);
    if (status.kind == platform::IoKind::kInterrupted) return PasswordOutcome::kInterrupted;
    if (!status.Ok()) {
      Complain(where + ": " + status.reason + "; nothing done");
      return PasswordOutcome::kFailed;
    }
    return CheckRules(password, where + ": ");
  }
  if (!platform::IsTerminal(platform::kStandardInput)) {
    usage = a.Filter() ? "no password: standard input carries the data; use --password-file PATH"
                       : "no password: standard input is not a terminal; use --password-file "
                         "PATH ('-' reads the password from standard input)";
    return PasswordOutcome::kUsage;
  }
  // kOk with `askLater` set means only that asking is possible; `password` has not been filled.
  askLater = true;
  return PasswordOutcome::kOk;
}

// A broken rule or a mismatch uses up one of the attempts and asks again from the first prompt. An
// empty entry, a read failure or an interruption ends the whole exchange at once.
PasswordOutcome AskPassword(platform::SecretLine& password, bool twice) {
  for (int attempt = 1; attempt <= kPasswordAttempts; ++attempt) {
    if (PasswordOutcome o = AskOnce("Password: ", password); o != PasswordOutcome::kOk) return o;
    // An overlong entry is kept out of this test, so it gets the message about length and another
    // attempt.
    if (password.Length() == 0 && !password.Overlong()) {
      Complain("no password given; nothing done");
      return PasswordOutcome::kFailed;
    }
    if (CheckRules(password, "") != PasswordOutcome::kOk) continue;
    if (!twice) return PasswordOutcome::kOk;
    platform::SecretLine again;
    if (PasswordOutcome o = AskOnce("Again: ", again); o != PasswordOutcome::kOk) return o;
    // Both entries are upper-cased before they are compared, as on the screen.
    if (!again.Overlong()) NormalizePassword(again.Span());
    // With `password` already in capitals, "abc" followed by "ABC" agrees. The second entry's own
    // check result is not needed: if it broke a character rule it was left as typed, and it cannot
    // match an accepted password.
    if (password.Equals(again)) return PasswordOutcome::kOk;
    Complain("passwords do not match");
  }
  Complain("no password agreed on; nothing done");
  return PasswordOutcome::kFailed;
}

}  // namespace quillock::cli
