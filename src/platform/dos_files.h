// The DOS file services on the host filesystem. Drive C: is the host's root;
// other drives are absent. Names are case-insensitive DOS names (see
// dos_names.h): a typed name resolves to the host entry whose 8.3 form or
// alias it is, or, as a convenience, whose host name it equals ignoring case,
// and every operation acts on that entry. A failed operation leaves a DOS
// error number pending (IoResult, CheckIo). This is the one place that calls
// the operating system's file functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillock::platform {

// DOS error numbers as the pending code and the searches report them.
namespace dos_error {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kOutOfMemory = 8;
constexpr int kNotSameDevice = 17;
constexpr int kNoMoreFiles = 18;
constexpr int kFileExists = 80;
constexpr int kReadError = 100;
constexpr int kWriteError = 101;
}  // namespace dos_error

// Attribute bits of a directory entry, and the two search masks in use.
enum DosAttribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};
constexpr uint8_t kOrdinaryFiles = 32;  // files only: no directories, no hidden ones
constexpr uint8_t kAnyEntry = 63;       // every entry

// An open file. Move-only; the destructor closes a file still open only as a
// safety net (a failure there is not reported): close with CloseFile.
struct DosFile {
  int fd = -1;
  std::string hostPath;  // for messages

  DosFile() = default;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();
  bool IsOpen() const { return fd >= 0; }
};

// Read and write, positioned at 0. Fails when the name is missing, names a
// directory or anything but a regular file (or a symbolic link to one), or a
// read-only file (owner write bit off; checked here, so it holds for root).
bool OpenFile(DosFile& file, std::string_view name);
// Read and write, empty. An existing regular file is cut to 0 bytes (refused
// when read-only); a missing name is created as typed (trailing points
// dropped), or under its own host name when it is the DOS name of an entry
// this program deleted or renamed away in this run.
bool CreateFile(DosFile& file, std::string_view name);
// As CreateFile, but only where no entry of any kind stands (error 80 when one
// does): nothing can be cut, not even a file another program made just now.
// Only the owner can open the new file: it may receive a private file's data.
bool CreateNewFile(DosFile& file, std::string_view name);
// Gives `file` the permission bits of `model` and, where the system allows,
// its owner and group; without the group, the group gets no more than others
// have. Nothing is reported: a filesystem without permissions keeps its own.
void CopyPermissions(DosFile& file, DosFile& model);
// The count read: n, fewer at the end, 0 there; -1 on failure.
int64_t BlockRead(DosFile& file, void* buffer, int64_t n);
// All n bytes or a failure; a write cut short (full disk, file size limit) is 101.
bool BlockWrite(DosFile& file, const void* buffer, int64_t n);
bool CloseFile(DosFile& file);
// Cuts the file at its current position.
bool TruncateFile(DosFile& file);
// Moves the position (from the start of the file).
bool SeekFile(DosFile& file, int64_t position);
// The current position; -1 on failure.
int64_t FilePosition(DosFile& file);
// Size in bytes; -1 on failure.
int64_t FileSize(DosFile& file);
// The file's data on the disk (fdatasync).
bool FlushFile(DosFile& file);
// The directory that holds (or held) the named entry, synced to the disk,
// so a create, rename or delete there is durable.
bool FlushDirectoryOf(std::string_view name);

// Deletes the entry (a symbolic link itself, not its target). Refuses
// directories, anything but files, and read-only files.
bool EraseFile(std::string_view name);
// True when this process may remove the entry `name` and create others
// beside it: the directory takes writes (permissions, a read-only mount)
// and, in a sticky directory, the file or the directory is ours. Leaves no
// pending code. A job asks before it begins, so it never wipes a file whose
// name it then could not give to the result.
bool CanReplaceFile(std::string_view name);
// Gives the entry `from` the name `to`, also in another directory of the
// drive. Never replaces anything: fails with 5 when `to` exists.
bool RenameFile(std::string_view from, std::string_view to);

// True when the name opens for reading as a file (closed at once). The empty
// name counts as openable (the console's standard input). A name longer than
// 79 characters is cut to 79 first. On failure false with a pending code.
bool ProbeTextFile(std::string_view name);

// The DOS full name (drive, directory, name) of the regular file that `name`
// denotes after following symbolic links; empty when it denotes none.
std::string ResolvedFileName(std::string_view name);
// The DOS form of the process's current directory, such as C:\HOME\USER.
std::string CurrentDirectory();

// One directory search. The search state keeps the directory's listing from
// FindFirst, read once and sorted by DOS name; FindNext walks it.
namespace detail {
struct SearchState;
}
struct SearchRec {
  std::string name;  // DOS name, at most 12 characters
  int64_t size = 0;
  uint32_t time = 0;  // packed DOS date and time of the last modification
  uint8_t attr = 0;
  std::shared_ptr<detail::SearchState> state;
};
// 0 and the first match, or a DOS error: 18 when nothing matches, 3 for a
// missing path or drive. A name without wildcards finds the entry it
// resolves to. Searches never touch the pending code.
int FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec);
// 0 and the next match, or 18.
int FindNext(SearchRec& rec);

// Packed DOS time: date << 16 | time, the date ((year - 1980) << 9 | month <<
// 5 | day), the time (hour << 11 | minute << 5 | second / 2).
struct DateTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};
DateTime UnpackTime(uint32_t packed);
// Clamped to what DOS holds: 1980-01-01 00:00:00 to 2107-12-31 23:59:58.
uint32_t PackTime(const DateTime& dateTime);
// A host time (seconds since 1970) in local time, packed and clamped.
uint32_t PackHostTime(int64_t seconds);

// The pending error code: a failure sets it (a later one replaces it), a
// success leaves it. IoResult takes it and clears it; PendingIoError peeks.
int IoResult();
int PendingIoError();
// A plain-words description of the pending failure (operation, file, reason).
std::string PendingIoMessage();
// Ends the program (EndProgram with the code, the description as the exit
// message) when a code is pending.
void CheckIo();

}  // namespace quillock::platform
