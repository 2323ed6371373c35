/*
 * Checks how a program run ends: which exit status or signal the process reports, how often the
 * exit handler runs, and when a break signal becomes a request to end. The endings happen in the
 * child process of a gtest death test, so a handler, signal or requested code set in one statement
 * does not reach the next. The handlers print to stderr, and the patterns match that text to prove
 * what ran and in which order. The break tests share one path: install the signals and the
 * scripted console, raise, reach a safe point such as PollBreak or KeyPressed, then hand
 * RequestedEnd to EndProgram.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/scripted_backend.h"

namespace quillock::platform {
namespace {

// Changes only in the death test's child process, so the first run prints 1 in each test and a
// wrong second run would print 2.
int handlerRuns = 0;

// Returns instead of ending the program, so EndProgram itself has to go on and exit with the code.
void CountingHandler() {
  ++handlerRuns;
  std::fprintf(stderr, "handler run %d with code %d\n", handlerRuns, terminationCode);
}

// Ends with 0 from inside the handler, the case where an earlier failure code or signal must win
// over the later 0.
void ReportingHandler() {
  ++handlerRuns;
  std::fprintf(stderr, "report %d for code %d\n", handlerRuns, terminationCode);
  EndProgram(0);
}

void SecondHandler() {
  std::fprintf(stderr, "second\n");
  EndProgram(0);
}

// Ends once more with the slot as the end left it: the handler running now
// must not run again.
void ChainingHandler() {
  std::fprintf(stderr, "first\n");
  EndProgram(0);
  std::fprintf(stderr, "not reached\n");
}

// Fills the slot again while it runs itself. The nested EndProgram must find SecondHandler there,
// which works because the slot is emptied before the handler is called and not after.
void HandlerThatChains() {
  std::fprintf(stderr, "first\n");
  SetExitHandler(SecondHandler);
  EndProgram(0);
}

void FailingHandler() {
  EndProgram(7);
}

TEST(EndProgramDeathTest, WithoutHandlerExitsWithTheCode) {
  EXPECT_EXIT(EndProgram(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(EndProgram(5), ::testing::ExitedWithCode(5), "");
  // A break without a signal behind it (a break key) ends as SIGINT does.
  EXPECT_EXIT(EndProgram(255), ::testing::ExitedWithCode(128 + SIGINT), "");
  // A code whose low byte is 0 must not look like success.
  EXPECT_EXIT(EndProgram(256), ::testing::ExitedWithCode(255), "");
}

TEST(EndProgramDeathTest, HandlerRunsOnceAndSeesTheCode) {
  // The ^ and $ tie the pattern to the whole of stderr, so one more handler run would add a line
  // and fail the match.
  EXPECT_EXIT(
      {
        SetExitHandler(CountingHandler);
        EndProgram(3);
      },
      ::testing::ExitedWithCode(3), "^handler run 1 with code 3\n$");
}

TEST(EndProgramDeathTest, HandlerEndingWithZeroKeepsTheFirstFailure) {
  EXPECT_EXIT(
      {
        SetExitHandler(ReportingHandler);
        EndProgram(2);
      },
      ::testing::ExitedWithCode(2), "^report 1 for code 2\n$");
  EXPECT_EXIT(
      {
        SetExitHandler(ReportingHandler);
        EndProgram(0);
      },
      ::testing::ExitedWithCode(0), "^report 1 for code 0\n$");
}

TEST(EndProgramDeathTest, AFailureInsideTheHandlerOfANormalEndCounts) {
  // The end starts as a success, then the handler asks for 7: a nonzero code replaces 0, while a 0
  // does not replace a nonzero code.
  EXPECT_EXIT(
      {
        SetExitHandler(FailingHandler);
        EndProgram(0);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(EndProgramDeathTest, TheSlotIsEmptiedBeforeTheHandlerRunsSoHandlersCanChain) {
  EXPECT_EXIT(
      {
        SetExitHandler(ChainingHandler);
        EndProgram(0);
      },
      ::testing::ExitedWithCode(0), "^first\n$");
  EXPECT_EXIT(
      {
        SetExitHandler(HandlerThatChains);
        EndProgram(0);
      },
      ::testing::ExitedWithCode(0), "^first\nsecond\n$");
}

TEST(EndProgramDeathTest, ExitMessageIsOneLineAfterTheTerminalIsBack) {
  // The line break inside the message must come out as a space, which keeps the report on one
  // line. The dollar signs are escaped in the pattern because a bare $ is an anchor there.
  EXPECT_EXIT(
      {
        InstallScriptedConsole();
        SetExitMessage("the only copy is in C:\\$$$$$$$$.$$$\nnow");
        EndProgram(4);
      },
      ::testing::ExitedWithCode(4), "^the only copy is in C:\\\\\\$+\\.\\$+ now\n$");
}

TEST(EndProgramDeathTest, SetExitHandlerReplaces) {
  EXPECT_EXIT(
      {
        SetExitHandler(CountingHandler);
        SetExitHandler(ReportingHandler);
        EndProgram(0);
      },
      ::testing::ExitedWithCode(0), "^report 1 for code 0\n$");
  // A null handler clears the slot: nothing is printed and the end goes on with its own code.
  EXPECT_EXIT(
      {
        SetExitHandler(CountingHandler);
        SetExitHandler(nullptr);
        EndProgram(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// The termination code is the break's 255; the status tells the signal, as
// a shell reports a death by it: 130, 143, 129, 131.
TEST(BreakSignalDeathTest, ASignalAsksForTheEndAtTheNextSafePoint) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A failed EXPECT in the child would be lost, so the checks leave through std::_Exit, which
    // skips the exit handler and shows up as a wrong status. Raising only marks the break as
    // pending; EndRequested stays false until KeyPressed, the safe point, turns it into a request.
    EXPECT_EXIT(
        {
          InstallBreakSignals();
          InstallScriptedConsole();
          SetExitHandler(CountingHandler);
          raise(sig);
          if (!BreakSignalPending()) std::_Exit(1);
          std::fprintf(stderr, "still running\n");
          if (EndRequested()) std::_Exit(2);
          // The wait returns at once, and the end is asked for.
          if (!KeyPressed() || RequestedEnd() != kBreakCode) std::_Exit(1);
          EndProgram(RequestedEnd());
        },
        ::testing::KilledBySignal(sig), "still running\nhandler run 1 with code 255\n")
        << sig;
  }
}

TEST(BreakSignalDeathTest, DelayAndWaitsAreSafePoints) {
  // The first Delay picks up the pending signal. From then on the request stands, so a long Delay
  // must not hold up the end.
  EXPECT_EXIT(
      {
        InstallBreakSignals();
        InstallScriptedConsole();
        raise(SIGTERM);
        Delay(10);
        if (!EndRequested()) std::_Exit(1);
        Delay(1000000);  // returns at once
        EndProgram(RequestedEnd());
      },
      ::testing::KilledBySignal(SIGTERM), "");
  // The break goes before waiting input: both reads give 27, the Escape code, although 'a' was
  // pushed first, and WaitForKey reports a key so that loops waiting for one can finish.
  EXPECT_EXIT(
      {
        InstallBreakSignals();
        ScriptedBackend& screen = InstallScriptedConsole();
        screen.PushKey('a');
        raise(SIGTERM);
        if (ReadKey() != 27 || ReadKey() != 27 || !WaitForKey(-1)) std::_Exit(1);
        EndProgram(RequestedEnd());
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST(BreakSignalDeathTest, DeferralHoldsTheBreakUntilTheLastOneEnds) {
  // Neither the polls inside nor the end of the inner deferral may release the break while the
  // outer one lives. After the outer scope closes, EndRequested is true without another poll, so
  // ending the last deferral is itself a safe point.
  EXPECT_EXIT(
      {
        InstallBreakSignals();
        InstallScriptedConsole();
        SetExitHandler(CountingHandler);
        {
          BreakDeferral outer;
          {
            BreakDeferral inner;
            raise(SIGINT);
            PollBreak();
            KeyPressed();
          }
          PollBreak();
          if (EndRequested()) std::_Exit(2);
          std::fprintf(stderr, "held\n");
        }
        if (!EndRequested()) std::_Exit(1);
        EndProgram(RequestedEnd());
      },
      ::testing::KilledBySignal(SIGINT), "^held\nhandler run 1 with code 255\n$");
}

// A handler that reports the break and ends with EndProgram(0), as the
// program's exit report does, keeps the signal's status; so does a second
// signal during the end.
TEST(BreakSignalDeathTest, TheFirstSignalGivesTheStatusThroughTheHandler) {
  // Both signals arrive before the poll, and the handler then ends with 0. Neither the later
  // SIGTERM nor that 0 may displace SIGHUP as the reported cause.
  EXPECT_EXIT(
      {
        InstallBreakSignals();
        InstallScriptedConsole();
        SetExitHandler(ReportingHandler);
        raise(SIGHUP);
        raise(SIGTERM);
        PollBreak();
        EndProgram(RequestedEnd());
      },
      ::testing::KilledBySignal(SIGHUP), "^report 1 for code 255\n$");
}

TEST(BreakSignalDeathTest, ABreakDuringTheHandlerDoesNotStartASecondEnd) {
  EXPECT_EXIT(
      {
        InstallBreakSignals();
        InstallScriptedConsole();
        SetExitHandler([] {
          // The end with 0 is already under way, so this signal must change neither the status nor
          // the number of reports, even though the handler polls for it and calls EndProgram
          // again.
          raise(SIGTERM);
          PollBreak();
          std::fprintf(stderr, "report finished\n");
          EndProgram(0);
        });
        EndProgram(0);
      },
      ::testing::ExitedWithCode(0), "^report finished\n$");
}

// A failure asked for first keeps its code when a break follows.
TEST(EndRequestDeathTest, TheFirstRequestHolds) {
  // The code 5 outlasts both the break and the later 7. The process also has to exit normally with
  // 5 and not die by SIGTERM, so the signal does not take over the status either.
  EXPECT_EXIT(
      {
        InstallBreakSignals();
        InstallScriptedConsole();
        RequestEnd(5);
        raise(SIGTERM);
        PollBreak();
        RequestEnd(7);
        EndProgram(RequestedEnd());
      },
      ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace quillock::platform
