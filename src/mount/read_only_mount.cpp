#include "mount/read_only_mount.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "cipher/format.h"
#include "mount/fuse_session.h"
#include "platform/read_only_tree.h"
#include "platform/runtime.h"

namespace quillock::mount {
namespace {

SourceView& View() {
  return *static_cast<SourceView*>(fuse_get_context()->private_data);
}

timespec TimeOf(const platform::NodeTime& t) {
  timespec out{};
  out.tv_sec = static_cast<time_t>(t.seconds);
  out.tv_nsec = static_cast<long>(t.nanoseconds);
  return out;
}

void Fill(const platform::NodeStat& node, struct stat* st) {
  *st = {};
  st->st_dev = static_cast<dev_t>(node.device);
  st->st_ino = static_cast<ino_t>(node.inode);
  st->st_mode = static_cast<mode_t>(node.mode);
  st->st_nlink = static_cast<nlink_t>(node.links);
  st->st_uid = static_cast<uid_t>(node.user);
  st->st_gid = static_cast<gid_t>(node.group);
  st->st_rdev = static_cast<dev_t>(node.specialDevice);
  st->st_size = static_cast<off_t>(node.size);
  st->st_blksize = static_cast<blksize_t>(node.blockSize);
  st->st_blocks = static_cast<blkcnt_t>(node.blocks);
  st->st_atim = TimeOf(node.accessed);
  st->st_mtim = TimeOf(node.modified);
  st->st_ctim = TimeOf(node.changed);
}

OpenFile* FileOf(fuse_file_info* info) {
  return reinterpret_cast<OpenFile*>(static_cast<uintptr_t>(info->fh));
}

void* Init(fuse_conn_info* connection, fuse_config* config) {
  TuneConnection(connection, config);
  return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* info) {
  platform::NodeStat node;
  if (info != nullptr && FileOf(info) != nullptr) {
    // An open file is described as it was opened, so its size matches its reads.
    const OpenFile& file = *FileOf(info);
    node = file.opened;
    if (file.shape.decrypted) node.size -= static_cast<int64_t>(cipher::kHeaderSize);
  } else if (path == nullptr) {
    return -EBADF;
  } else if (const int error = View().Stat(RelativeOf(path), node); error != 0) {
    return error;
  }
  Fill(node, st);
  return 0;
}

int ReadLink(const char* path, char* buffer, size_t size) {
  std::string target;
  if (const int error = View().ReadLink(RelativeOf(path), target); error != 0) return error;
  if (size == 0) return -EINVAL;
  const size_t n = std::min(target.size(), size - 1);
  target.copy(buffer, n);
  buffer[n] = '\0';
  return 0;
}

int Open(const char* path, fuse_file_info* info) {
  if ((info->flags & O_ACCMODE) != O_RDONLY || (info->flags & O_TRUNC) != 0) return -EROFS;
  auto file = std::make_unique<OpenFile>();
  if (const int error = View().Open(RelativeOf(path), *file); error != 0) return error;
  info->fh = reinterpret_cast<uintptr_t>(file.release());
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
  if (offset < 0) return -EINVAL;
  const int64_t got = View().Read(*FileOf(info), reinterpret_cast<uint8_t*>(buffer), size,
                                  static_cast<int64_t>(offset));
  return static_cast<int>(got);
}

int Release(const char*, fuse_file_info* info) {
  std::unique_ptr<OpenFile> file(FileOf(info));
  View().Close(*file);
  return 0;
}

int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                  fuse_readdir_flags) {
  // Without a stat libfuse gives them an inode number of its own: a listing
  // drops entries numbered 0.
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  return View().List(RelativeOf(path), [&](std::string_view name, uint64_t inode, uint32_t type) {
    struct stat entry {};
    entry.st_ino = static_cast<ino_t>(inode);
    entry.st_mode = static_cast<mode_t>(type);
    const std::string text(name);
    fill(buffer, text.c_str(), &entry, 0, fuse_fill_dir_flags{});
  });
}

fuse_operations Operations() {
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  ops.readdir = ReadDirectory;
  return ops;
}

}  // namespace

MountEnd ServeMount(const MountRequest& request) {
  MountEnd end;
  int top = -1;
  if (const platform::IoStatus status = platform::OpenTreeTop(request.source, top); !status.Ok()) {
    end.error = request.source + ": " + status.reason;
    return end;
  }
  SourceView view(top, request.view);
  view.JudgeTree();
  // A break while the tree was judged: nothing is mounted yet.
  if (platform::BreakSignalPending()) {
    end.interrupted = true;
    return end;
  }
  platform::ReleaseBreakSignals();
  const fuse_operations ops = Operations();
  const SessionEnd session =
      RunSession(ops, &view, request.mountPoint, MountOptions(request.source), request.foreground);
  end.mounted = session.mounted;
  end.signal = session.signal;
  if (!session.mounted) end.error = request.mountPoint + ": " + session.error;
  return end;
}

}  // namespace quillock::mount
