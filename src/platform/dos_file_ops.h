// The file operations of the DOS file services: open, create, read, write,
// cut, flush, close, delete, rename and probe, each on the host entry that
// its DOS name resolves to (see dos_resolve.h).
//
// Each operation comes in two forms. The Try form returns its failure as an
// IoStatus and leaves the pending code alone. The form without Try is the
// DOS one that the screens' code uses: it leaves a failure's code pending
// (dos_error.h) and answers false, or -1 where it returns a count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/host_entry.h"

namespace quillock::platform {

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
IoStatus TryOpenFile(DosFile& file, std::string_view name);
bool OpenFile(DosFile& file, std::string_view name);

// Read and write, empty. An existing regular file is cut to 0 bytes (refused
// when read-only); a missing name is created as typed (trailing points
// dropped), or under its own host name when it is the DOS name of an entry
// this program deleted or renamed away in this run.
IoStatus TryCreateFile(DosFile& file, std::string_view name);
bool CreateFile(DosFile& file, std::string_view name);

// As CreateFile, but only where no entry of any kind stands (error 80 when one
// does): nothing can be cut, not even a file another program made just now.
// Only the owner can open the new file: it may receive a private file's data.
IoStatus TryCreateNewFile(DosFile& file, std::string_view name);
bool CreateNewFile(DosFile& file, std::string_view name);

// Gives `file` the permission bits of `model` and, where the system allows,
// its owner and group; without the group, the group gets no more than others
// have. The DOS form reports nothing: a filesystem without permissions keeps
// its own.
IoStatus TryCopyPermissions(DosFile& file, DosFile& model);
void CopyPermissions(DosFile& file, DosFile& model);

// `count` is what was read: n, fewer at the end, 0 there.
IoStatus TryBlockRead(DosFile& file, void* buffer, int64_t n, int64_t& count);
// The count read; -1 on failure.
int64_t BlockRead(DosFile& file, void* buffer, int64_t n);

// All n bytes or a failure; a write cut short (full disk, file size limit) is 101.
IoStatus TryBlockWrite(DosFile& file, const void* buffer, int64_t n);
bool BlockWrite(DosFile& file, const void* buffer, int64_t n);

IoStatus TryCloseFile(DosFile& file);
bool CloseFile(DosFile& file);

// Cuts the file at its current position.
IoStatus TryTruncateFile(DosFile& file);
bool TruncateFile(DosFile& file);

// Size in bytes.
IoStatus TryFileSize(DosFile& file, int64_t& size);
// Size in bytes; -1 on failure.
int64_t FileSize(DosFile& file);

// The file's data on the disk (fdatasync).
IoStatus TryFlushFile(DosFile& file);
bool FlushFile(DosFile& file);

// The directory that holds (or held) the named entry, synced to the disk,
// so a create, rename or delete there is durable.
IoStatus TryFlushDirectoryOf(std::string_view name);
bool FlushDirectoryOf(std::string_view name);

// Deletes the entry (a symbolic link itself, not its target). Refuses
// directories, anything but files, and read-only files.
IoStatus TryEraseFile(std::string_view name);
bool EraseFile(std::string_view name);

// Whether this process may remove the entry `name` and create others beside
// it: the directory takes writes (permissions, a read-only mount) and, in a
// sticky directory, the file or the directory is ours. A job asks before it
// begins, so it never wipes a file whose name it then could not give to the
// result. The DOS form answers true or false and leaves no pending code.
IoStatus TryCanReplaceFile(std::string_view name);
bool CanReplaceFile(std::string_view name);

// Gives the entry `from` the name `to`, also in another directory of the
// drive. Never replaces anything: fails with 5 when `to` exists.
IoStatus TryRenameFile(std::string_view from, std::string_view to);
bool RenameFile(std::string_view from, std::string_view to);

// Whether the name opens for reading as a file (closed at once). The empty
// name counts as openable (the console's standard input). A name longer than
// 79 characters is cut to 79 first.
IoStatus TryProbeTextFile(std::string_view name);
bool ProbeTextFile(std::string_view name);

}  // namespace quillock::platform
