// A fault-injection shim for the tests, loaded with LD_PRELOAD in front of the
// real program. At the N-th call of a named system call it fails the call
// with a given errno, or stops the process (SIGSTOP) just before or just
// after it, so that a test can change the world and then let it go on.
//
//   QUILLOCK_FAULT=openat:3:EIO,write:2:ENOSPC   fail the 3rd openat, the 2nd write
//   QUILLOCK_PAUSE=fsync:1:after                 stop after the 1st fsync returned
//   QUILLOCK_FAULT_COUNTS=/path/file             write "name count" lines at exit
//
// Calls are counted from the start of the process, per name, as strace names
// them: open and openat count as openat; fstat, fstatat, stat and lstat as
// newfstatat; posix_fadvise as fadvise64. realpath counts as itself (the
// system calls inside it are the C library's own and are not seen here).
//
// It includes no system header that declares the calls it replaces, so its
// definitions cannot clash with the library's declarations.
#include <cstdarg>

extern "C" {
// Declared by hand, so each signature must match the C library's own: the linker joins these by
// name alone and would not notice a wrong parameter or return type.
void* dlsym(void* handle, const char* symbol);
char* getenv(const char* name);
int raise(int sig);
// The address of the calling thread's errno. The errno macro comes from a header that is not
// included here, so Leave and Fail reach errno through this function.
int* __errno_location();
}

namespace {

// With this handle dlsym searches the objects loaded after the shim, and so finds the C library's
// function. A lookup that found the wrapper of the same name instead would make it call itself
// without end.
void* const kNext = reinterpret_cast<void*>(-1L);  // RTLD_NEXT
// These constants are written out because the headers that define them are not included. They are
// the Linux values for x86-64; some differ on other architectures, so a port has to check each
// one.
constexpr int kSigStop = 19;
constexpr int kOCreat = 0100;
// O_TMPFILE contains the O_DIRECTORY bit, which is why ModeOf compares the whole value instead of
// testing for any common bit.
constexpr int kOTmpFile = 020200000;
constexpr int kOWrOnly = 01;
constexpr int kOTrunc = 01000;

// The value of an enumerator is the index of its call in both kNames and counts, so the order here
// and in kNames must stay the same.
enum Call {
  kOpenat,
  kRead,
  kWrite,
  kClose,
  kNewfstatat,
  kStatx,
  kFcntl,
  kIoctl,
  kAccess,
  kFaccessat,
  kFadvise64,
  kFchmod,
  kFchown,
  kLseek,
  kFtruncate,
  kFdatasync,
  kFsync,
  kUnlink,
  kUnlinkat,
  kRename,
  kRenameat,
  kRenameat2,
  kLink,
  kLinkat,
  kFlock,
  kRealpath,
  kSyncfs,
  kSyncFileRange,
  // Must stay last: it is the size of both arrays and the bound of the loops over them.
  kCallCount
};

// In the order of Call. CallNamed returns the position of a match as the call, and WriteCounts
// labels counts[i] with entry i. A new enumerator without a name here would leave a null pointer
// at the end, which Same would then read through.
const char* const kNames[kCallCount] = {
    "openat",    "read",      "write",     "close",     "newfstatat", "statx",  "fcntl",
    "ioctl",     "access",    "faccessat", "fadvise64", "fchmod",     "fchown", "lseek",
    "ftruncate", "fdatasync", "fsync",     "unlink",    "unlinkat",   "rename", "renameat",
    "renameat2", "link",      "linkat",    "flock",     "realpath",   "syncfs", "sync_file_range",
};

// Other names a test may use for the same calls.
struct Alias {
  const char* name;
  Call call;
};
// An alias shares the counter of its call, so "stat:2:EIO" means the second call of the whole stat
// family, not the second stat.
const Alias kAliases[] = {
    {"open", kOpenat},     {"fstat", kNewfstatat}, {"fstatat", kNewfstatat},
    {"stat", kNewfstatat}, {"lstat", kNewfstatat}, {"posix_fadvise", kFadvise64},
};

struct Errno {
  const char* name;
  int value;
};
// Linux values. An errno that is not listed can be given by its number, as run_end_test.cpp does
// with "95".
const Errno kErrnos[] = {
    {"EPERM", 1},   {"ENOENT", 2},  {"EINTR", 4},    {"EIO", 5},     {"EBADF", 9},   {"EAGAIN", 11},
    {"ENOMEM", 12}, {"EACCES", 13}, {"EBUSY", 16},   {"EEXIST", 17}, {"EXDEV", 18},  {"EINVAL", 22},
    {"ENFILE", 23}, {"EMFILE", 24}, {"ENOTTY", 25},  {"EFBIG", 27},  {"ENOSPC", 28}, {"EROFS", 30},
    {"ENOLCK", 37}, {"ENOSYS", 38}, {"EDQUOT", 122},
};

// kNone marks a rule whose third field was not understood; Parse does not store such a rule.
enum Action { kNone, kFail, kPauseBefore, kPauseAfter };

struct Rule {
  int call;
  // Counts from 1, because Enter raises the counter before it compares.
  long index;
  Action action;
  int err;
};

// The limit covers faults and pauses together; Parse stops reading once the table is full. Fixed
// arrays need neither allocation nor a constructor, so the table can be used by an intercepted
// call that comes early in the start of the process.
constexpr int kMaxRules = 16;
Rule rules[kMaxRules];
int ruleCount = 0;
long counts[kCallCount];
// Points into the environment and is not a copy. It stays null until Init has run, and also when
// the variable is unset.
const char* countsPath = nullptr;
int initialized = 0;

// Compares the range [a, aEnd), which has no terminator of its own, with a whole C string. Both
// must end together: "open" does not match "openat", nor the reverse, and the check for the
// terminator comes first so that b is not read past its end.
bool Same(const char* a, const char* aEnd, const char* b) {
  for (; a < aEnd; ++a, ++b)
    if (*b == '\0' || *a != *b) return false;
  return *b == '\0';
}

int CallNamed(const char* begin, const char* end) {
  for (int i = 0; i < kCallCount; ++i)
    if (Same(begin, end, kNames[i])) return i;
  for (const Alias& a : kAliases)
    if (Same(begin, end, a.name)) return a.call;
  return -1;
}

// Digits only: an empty range, a sign or any other character gives -1, which the callers reject
// because they want a value above 0. "12" is built as 1, then 1 * 10 + 2.
long Number(const char* begin, const char* end) {
  long value = 0;
  if (begin == end) return -1;
  for (; begin < end; ++begin) {
    if (*begin < '0' || *begin > '9') return -1;
    value = value * 10 + (*begin - '0');
  }
  return value;
}

// Tries the names first, then a plain number. An unknown name ends in Number's -1, and Parse then
// drops the rule.
int ErrnoNamed(const char* begin, const char* end) {
  for (const Errno& e : kErrnos)
    if (Same(begin, end, e.name)) return e.value;
  return static_cast<int>(Number(begin, end));
}

// "name:N:third,name:N:third": third is an errno for faults, before or after for pauses.
void Parse(const char* text, bool pauses) {
  if (text == nullptr) return;
  const char* p = text;
  while (*p != '\0' && ruleCount < kMaxRules) {
    // Begin and end of each field, pointing into the text itself. For "openat:3:EIO" the three
    // pairs enclose "openat", "3" and "EIO".
    const char* fields[3][2];
    int n = 0;
    const char* start = p;
    for (;; ++p) {
      if (*p == ':' || *p == ',' || *p == '\0') {
        // Fields past the third are counted but not stored, so an entry with too many of them
        // stays inside the array and is still rejected by the test of n below.
        if (n < 3) {
          fields[n][0] = start;
          fields[n][1] = p;
        }
        ++n;
        if (*p != ':') break;
        start = p + 1;
      }
    }
    // Steps over the comma to the next entry. At the end of the text p stays on the terminator,
    // which ends the outer loop.
    if (*p == ',') ++p;
    if (n != 3) continue;
    Rule rule{CallNamed(fields[0][0], fields[0][1]), Number(fields[1][0], fields[1][1]), kNone, 0};
    if (pauses) {
      if (Same(fields[2][0], fields[2][1], "before")) rule.action = kPauseBefore;
      if (Same(fields[2][0], fields[2][1], "after")) rule.action = kPauseAfter;
    } else {
      rule.err = ErrnoNamed(fields[2][0], fields[2][1]);
      // Zero has to be refused as well, because Visit uses err == 0 to mean that the call goes
      // ahead.
      if (rule.err > 0) rule.action = kFail;
    }
    // A malformed entry is dropped without a message: "fsync:0:after" or a misspelt call name
    // gives a run with no fault or pause at all. A test that depends on a pause should therefore
    // check that the process really stopped.
    if (rule.call >= 0 && rule.index > 0 && rule.action != kNone) rules[ruleCount++] = rule;
  }
}

void Init() {
  // The flag is set before the parsing starts, so the environment is read once, and an intercepted
  // call made in the course of it would return here instead of starting over.
  if (__atomic_exchange_n(&initialized, 1, __ATOMIC_ACQ_REL) != 0) return;
  Parse(getenv("QUILLOCK_FAULT"), false);
  Parse(getenv("QUILLOCK_PAUSE"), true);
  countsPath = getenv("QUILLOCK_FAULT_COUNTS");
}

// Looks the function up on first use and keeps the address in the caller's static slot. Two
// threads may both find the slot empty; they then store the same address. Each wrapper needs a
// slot of its own, since the slot is tied to one name.
template <typename F>
F Real(F& slot, const char* name) {
  F f = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
  if (f == nullptr) {
    f = reinterpret_cast<F>(dlsym(kNext, name));
    __atomic_store_n(&slot, f, __ATOMIC_RELEASE);
  }
  return f;
}

// What the rules say about this call; a pause before it happens here.
struct Visit {
  // Zero means that no fault applies and the real function is called.
  int err = 0;  // fail with this instead of calling
  bool pauseAfter = false;
};

// Each wrapper starts here. The call is counted before the rules are consulted, so a call that is
// made to fail takes up an index too. With "fsync:1:after" the first fsync raises its counter from
// 0 to 1, matches the rule and comes back with pauseAfter set.
Visit Enter(Call call) {
  Init();
  // The atomic increment gives calls from different threads different numbers, so a rule matches
  // one call only. Relaxed order is enough because nothing else is published through the counter.
  const long index = __atomic_add_fetch(&counts[call], 1, __ATOMIC_RELAXED);
  Visit visit;
  // The search goes on after a match, so several rules can apply to one call. With a fault and a
  // pause on the same call, a pause before it still happens, but one after it does not, because
  // the wrapper then returns through Fail and never reaches Leave.
  for (int i = 0; i < ruleCount; ++i) {
    const Rule& r = rules[i];
    if (r.call != call || r.index != index) continue;
    if (r.action == kFail) visit.err = r.err;
    // SIGSTOP cannot be caught or blocked and stops the whole process, not just this thread.
    // Execution goes on from here when a test sends SIGCONT.
    if (r.action == kPauseBefore) raise(kSigStop);
    if (r.action == kPauseAfter) visit.pauseAfter = true;
  }
  return visit;
}

// The wrappers make the real call in the argument list, so it has already returned by the time
// this body runs. That is what puts the stop after the call.
template <typename T>
T Leave(const Visit& visit, T result) {
  if (visit.pauseAfter) {
    // The program must see the errno of the real call, whatever raise does to it in the meantime.
    const int saved = *__errno_location();
    raise(kSigStop);
    *__errno_location() = saved;
  }
  return result;
}

// Imitates a failed call: errno is set and the failure value returned, while the real function is
// not called and nothing changes on the system.
template <typename T>
T Fail(int err, T value) {
  *__errno_location() = err;
  return value;
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using ReadFn = long (*)(int, void*, unsigned long);
using WriteFn = long (*)(int, const void*, unsigned long);
using IntFn = int (*)(int);
using Int2Fn = int (*)(int, int);
using FstatFn = int (*)(int, void*);
using FstatatFn = int (*)(int, const char*, void*, int);
using StatFn = int (*)(const char*, void*);
using StatxFn = int (*)(int, const char*, int, unsigned, void*);
using VarFn = int (*)(int, unsigned long, ...);
using FcntlFn = int (*)(int, int, ...);
using AccessFn = int (*)(const char*, int);
using FaccessatFn = int (*)(int, const char*, int, int);
using FadviseFn = int (*)(int, long, long, int);
using FchmodFn = int (*)(int, unsigned);
using FchownFn = int (*)(int, unsigned, unsigned);
using LseekFn = long (*)(int, long, int);
using FtruncateFn = int (*)(int, long);
using PathFn = int (*)(const char*);
using UnlinkatFn = int (*)(int, const char*, int);
using Path2Fn = int (*)(const char*, const char*);
using Renameat2Fn = int (*)(int, const char*, int, const char*, unsigned);
using RenameatFn = int (*)(int, const char*, int, const char*);
using LinkatFn = int (*)(int, const char*, int, const char*, int);
using RealpathFn = char* (*)(const char*, char*);
using SyncRangeFn = int (*)(int, long, long, unsigned);

// Writes the counts with the real calls, when the process ends normally.
__attribute__((destructor)) void WriteCounts() {
  // Only Init sets the path, so a process that made no intercepted call writes no file. A process
  // killed by a signal writes none either, because destructors do not run then.
  if (countsPath == nullptr) return;
  static OpenFn realOpen;
  static WriteFn realWrite;
  static IntFn realClose;
  // The real functions are used here because the wrappers would add these calls to the counts
  // being written, and could set off a rule.
  const int fd = Real(realOpen, "open")(countsPath, kOWrOnly | kOCreat | kOTrunc, 0644);
  if (fd < 0) return;
  // Large enough: the longest name has 15 characters, and with a space, at most 19 digits and the
  // newline the line comes to 36.
  char line[64];
  // Calls that were never made get a line too, with the count 0.
  for (int i = 0; i < kCallCount; ++i) {
    int n = 0;
    for (const char* c = kNames[i]; *c != '\0';) line[n++] = *c++;
    line[n++] = ' ';
    char digits[24];
    int d = 0;
    long v = counts[i];
    // Yields the digits last to first: 120 is stored as '0', '2', '1' and then copied in reverse.
    // The do loop makes sure that 0 still gives one digit.
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (d > 0) line[n++] = digits[--d];
    line[n++] = '\n';
    Real(realWrite, "write")(fd, line, static_cast<unsigned long>(n));
  }
  Real(realClose, "close")(fd);
}

// The mode argument of an open that creates.
unsigned ModeOf(int flags, va_list args) {
  // The caller passes a mode only with these flags, so the argument may be read only then. Opening
  // a plain directory shares one bit with kOTmpFile but not the whole value, and gets 0, which the
  // kernel ignores when nothing is created.
  return (flags & kOCreat) != 0 || (flags & kOTmpFile) == kOTmpFile ? va_arg(args, unsigned) : 0;
}

}  // namespace

extern "C" {

// Defines one replacement for open. The mode is taken from the argument list before Enter, and #fn
// looks up the real function under the same name, so each expansion has its own slot while all of
// them share the openat counter.
#define QUILLOCK_OPEN(fn)                                \
  int fn(const char* path, int flags, ...) {             \
    va_list args;                                        \
    va_start(args, flags);                               \
    const unsigned mode = ModeOf(flags, args);           \
    va_end(args);                                        \
    static OpenFn real;                                  \
    const Visit v = Enter(kOpenat);                      \
    if (v.err != 0) return Fail(v.err, -1);              \
    return Leave(v, Real(real, #fn)(path, flags, mode)); \
  }
// Both names are needed: a program built with 64-bit file offsets may call the variant ending in
// 64, and without a wrapper that call would be neither counted nor matched by a rule.
QUILLOCK_OPEN(open)
QUILLOCK_OPEN(open64)

#define QUILLOCK_OPENAT(fn)                                   \
  int fn(int dir, const char* path, int flags, ...) {         \
    va_list args;                                             \
    va_start(args, flags);                                    \
    const unsigned mode = ModeOf(flags, args);                \
    va_end(args);                                             \
    static OpenatFn real;                                     \
    const Visit v = Enter(kOpenat);                           \
    if (v.err != 0) return Fail(v.err, -1);                   \
    return Leave(v, Real(real, #fn)(dir, path, flags, mode)); \
  }
QUILLOCK_OPENAT(openat)
QUILLOCK_OPENAT(openat64)

// A call whose arguments pass straight through.
#define QUILLOCK_PLAIN(ret, fn, Type, call, failValue, params, argsIn) \
  ret fn params {                                                      \
    static Type real;                                                  \
    const Visit v = Enter(call);                                       \
    if (v.err != 0) return Fail(v.err, static_cast<ret>(failValue));   \
    return Leave(v, Real(real, #fn) argsIn);                           \
  }

QUILLOCK_PLAIN(long, read, ReadFn, kRead, -1, (int fd, void* buf, unsigned long n), (fd, buf, n))
QUILLOCK_PLAIN(long, write, WriteFn, kWrite, -1, (int fd, const void* buf, unsigned long n),
               (fd, buf, n))
QUILLOCK_PLAIN(int, close, IntFn, kClose, -1, (int fd), (fd))
QUILLOCK_PLAIN(int, fstat, FstatFn, kNewfstatat, -1, (int fd, void* st), (fd, st))
QUILLOCK_PLAIN(int, fstat64, FstatFn, kNewfstatat, -1, (int fd, void* st), (fd, st))
QUILLOCK_PLAIN(int, fstatat, FstatatFn, kNewfstatat, -1,
               (int dir, const char* path, void* st, int flags), (dir, path, st, flags))
QUILLOCK_PLAIN(int, fstatat64, FstatatFn, kNewfstatat, -1,
               (int dir, const char* path, void* st, int flags), (dir, path, st, flags))
QUILLOCK_PLAIN(int, stat, StatFn, kNewfstatat, -1, (const char* path, void* st), (path, st))
QUILLOCK_PLAIN(int, stat64, StatFn, kNewfstatat, -1, (const char* path, void* st), (path, st))
QUILLOCK_PLAIN(int, lstat, StatFn, kNewfstatat, -1, (const char* path, void* st), (path, st))
QUILLOCK_PLAIN(int, lstat64, StatFn, kNewfstatat, -1, (const char* path, void* st), (path, st))
QUILLOCK_PLAIN(int, statx, StatxFn, kStatx, -1,
               (int dir, const char* path, int flags, unsigned mask, void* st),
               (dir, path, flags, mask, st))
QUILLOCK_PLAIN(int, access, AccessFn, kAccess, -1, (const char* path, int mode), (path, mode))
QUILLOCK_PLAIN(int, faccessat, FaccessatFn, kFaccessat, -1,
               (int dir, const char* path, int mode, int flags), (dir, path, mode, flags))
QUILLOCK_PLAIN(int, fchmod, FchmodFn, kFchmod, -1, (int fd, unsigned mode), (fd, mode))
QUILLOCK_PLAIN(int, fchown, FchownFn, kFchown, -1, (int fd, unsigned uid, unsigned gid),
               (fd, uid, gid))
QUILLOCK_PLAIN(long, lseek, LseekFn, kLseek, -1, (int fd, long at, int whence), (fd, at, whence))
QUILLOCK_PLAIN(long, lseek64, LseekFn, kLseek, -1, (int fd, long at, int whence), (fd, at, whence))
QUILLOCK_PLAIN(int, ftruncate, FtruncateFn, kFtruncate, -1, (int fd, long at), (fd, at))
QUILLOCK_PLAIN(int, ftruncate64, FtruncateFn, kFtruncate, -1, (int fd, long at), (fd, at))
QUILLOCK_PLAIN(int, fdatasync, IntFn, kFdatasync, -1, (int fd), (fd))
QUILLOCK_PLAIN(int, fsync, IntFn, kFsync, -1, (int fd), (fd))
QUILLOCK_PLAIN(int, unlink, PathFn, kUnlink, -1, (const char* path), (path))
QUILLOCK_PLAIN(int, unlinkat, UnlinkatFn, kUnlinkat, -1, (int dir, const char* path, int flags),
               (dir, path, flags))
QUILLOCK_PLAIN(int, rename, Path2Fn, kRename, -1, (const char* from, const char* to), (from, to))
QUILLOCK_PLAIN(int, renameat, RenameatFn, kRenameat, -1,
               (int fromDir, const char* from, int toDir, const char* to),
               (fromDir, from, toDir, to))
QUILLOCK_PLAIN(int, renameat2, Renameat2Fn, kRenameat2, -1,
               (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
               (fromDir, from, toDir, to, flags))
QUILLOCK_PLAIN(int, link, Path2Fn, kLink, -1, (const char* from, const char* to), (from, to))
QUILLOCK_PLAIN(int, linkat, LinkatFn, kLinkat, -1,
               (int fromDir, const char* from, int toDir, const char* to, int flags),
               (fromDir, from, toDir, to, flags))
QUILLOCK_PLAIN(int, flock, Int2Fn, kFlock, -1, (int fd, int op), (fd, op))
QUILLOCK_PLAIN(int, syncfs, IntFn, kSyncfs, -1, (int fd), (fd))
QUILLOCK_PLAIN(int, sync_file_range, SyncRangeFn, kSyncFileRange, -1,
               (int fd, long at, long length, unsigned flags), (fd, at, length, flags))
QUILLOCK_PLAIN(char*, realpath, RealpathFn, kRealpath, nullptr, (const char* path, char* resolved),
               (path, resolved))

// posix_fadvise answers with the error number itself.
#define QUILLOCK_FADVISE(fn)                                  \
  int fn(int fd, long at, long length, int advice) {          \
    static FadviseFn real;                                    \
    const Visit v = Enter(kFadvise64);                        \
    if (v.err != 0) return v.err;                             \
    return Leave(v, Real(real, #fn)(fd, at, length, advice)); \
  }
QUILLOCK_FADVISE(posix_fadvise)
QUILLOCK_FADVISE(posix_fadvise64)

// fcntl and ioctl take one more argument, a number or a pointer; passing it
// on as a pointer-sized value serves both.
#define QUILLOCK_FCNTL(fn)                          \
  int fn(int fd, int cmd, ...) {                    \
    va_list args;                                   \
    va_start(args, cmd);                            \
    void* arg = va_arg(args, void*);                \
    va_end(args);                                   \
    static FcntlFn real;                            \
    const Visit v = Enter(kFcntl);                  \
    if (v.err != 0) return Fail(v.err, -1);         \
    return Leave(v, Real(real, #fn)(fd, cmd, arg)); \
  }
QUILLOCK_FCNTL(fcntl)
QUILLOCK_FCNTL(fcntl64)

int ioctl(int fd, unsigned long request, ...) {
  // Written out instead of using QUILLOCK_FCNTL because the request is an unsigned long here,
  // where fcntl takes an int command.
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  static VarFn real;
  const Visit v = Enter(kIoctl);
  // Returns before the real function is looked up, so a request that is made to fail never reaches
  // the device.
  if (v.err != 0) return Fail(v.err, -1);
  return Leave(v, Real(real, "ioctl")(fd, request, arg));
}

}  // extern "C"
