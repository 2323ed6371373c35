// The program's runtime foundation: the one exit handler slot, the
// termination code and the one way out, EndProgram, which only the outermost
// loop calls. Below it, an end is asked for (RequestEnd) and every screen and
// command goes back the way it came, so the destructors on the way run. Break
// signals of the operating system are noted asynchronously and become such a
// request at safe points.
#pragma once

#include <string>

namespace quillock::platform {

using ExitHandler = void (*)();

// The code of an end by a break signal of the operating system.
constexpr int kBreakCode = 255;

// 0 for the normal end; otherwise the failure's number (kBreakCode for a break signal).
extern int terminationCode;

// Replaces whatever handler was installed.
void SetExitHandler(ExitHandler handler);

// Sets terminationCode, empties the handler slot and runs the handler (once);
// a handler that calls EndProgram again continues the same end. Then restores
// the terminal, prints the exit message on standard error and ends the
// process. The exit status is the first non-zero code of the end in
// progress, so a failure reported by the handler (which ends with
// EndProgram(0)) still ends the process with the failure's number; a break
// (255) ends it with 128 + the signal's number, 130 for a break key.
[[noreturn]] void EndProgram(int code);
// One line for standard error after the terminal is back, e.g. where a
// temporary file holds the only copy of a file.
void SetExitMessage(std::string message);
const std::string& ExitMessage();

// An end asked for where the program cannot end at once: a failed step of a
// command, a break at a safe point. The first request holds. While one is
// pending the console's waits return at once (a key read reads Esc), so the
// screens and commands leave by their usual ways out; then the outermost
// loop ends the program with EndProgram(RequestedEnd()). Inside EndProgram
// the waits work again, for the exit handler's report.
void RequestEnd(int code);
bool EndRequested();
// The code of the first request; 0 when none was made.
int RequestedEnd();
// The console's text attribute at the first request, -1 without one: the
// exit report is written in the colours the program had when it was to end,
// not in those the screens left on their way back.
int TextAttributeAtEndRequest();

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE become RequestEnd(kBreakCode)
// at the next safe point; a signal the program was started with ignored (a
// job of nohup, a pipe whose reader may go) stays ignored. An end by one of
// them resets it to its default action and raises it, so that the process
// dies by it, as the shell that started it expects.
void InstallBreakSignals();
bool BreakSignalPending();
// Standard output or error took no more (EPIPE, EIO): the run ends as for a
// break signal, with exit status 1 when no signal came with it.
void NoteOutputLost();
// The signal behind a pending break; 0 for none (a break key, lost output).
int BreakSignalNumber();

// Opens /dev/null on whichever of descriptors 0, 1 and 2 the program was
// started without, so that no file the program opens later takes their
// place. Before anything else opens a file.
void OpenClosedStandardDescriptors();
// Gives SIGINT, SIGTERM and SIGHUP their default action back, for a library
// that takes them over with handlers of its own (libfuse installs them only
// over the default), and ignores SIGQUIT, which such a library may leave
// alone: its default end would skip the library's own.
void ReleaseBreakSignals();
// A break signal that a library caught on the program's behalf (libfuse ends
// its loop on one): the program's end, EndProgram(kBreakCode), then dies by
// it as if it had come to the program's own handler.
void NoteBreakSignal(int sig);
// A safe point: ends the program if a break signal arrived and none is deferred.
void PollBreak();
// Said just before the terminal turns a Ctrl-C into SIGINT (where the program
// takes no keys): the end that follows is the user's, not the system's.
void NoteBreakKey();
// True when the break that ends the program is such a Ctrl-C.
bool BreakCameFromKey();

// No core file, whatever the limits the program was started with: a dump
// would hold the password. True when both the limit and the flag took.
bool DisableCoreDumps();

// While one of these lives, PollBreak does nothing; the end of the last one
// polls. Safe to hold on several threads at once.
class BreakDeferral {
 public:
  BreakDeferral();
  ~BreakDeferral();
  BreakDeferral(const BreakDeferral&) = delete;
  BreakDeferral& operator=(const BreakDeferral&) = delete;
};

}  // namespace quillock::platform
