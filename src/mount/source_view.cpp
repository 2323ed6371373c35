#include "mount/source_view.h"

#include <cerrno>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/format.h"
#include "cipher/header.h"

namespace quillock::mount {
namespace {

// The form FUSE takes a failure in: the negated errno.
int Negated(const platform::IoStatus& status) {
  if (status.Ok()) return 0;
  return -(status.sysErrno != 0 ? status.sysErrno : EIO);
}

}  // namespace

std::string RelativeOf(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path.empty() ? std::string(".") : std::string(path);
}

SourceView::SourceView(int top, ViewSettings settings)
    : top_(top), settings_(std::move(settings)) {}

SourceView::~SourceView() {
  platform::CloseNode(top_);
}

SourceView::Stamp SourceView::StampOf(const platform::NodeStat& node) {
  return {node.size, node.modified, node.changed};
}

FileShape SourceView::Judge(int fd, const platform::NodeStat& node, const std::string& relative) {
  FileShape shape;
  if (node.size < static_cast<int64_t>(cipher::kHeaderSize)) return shape;
  const int64_t body = node.size - static_cast<int64_t>(cipher::kHeaderSize);
  const size_t sample =
      static_cast<size_t>(std::min<int64_t>(body, static_cast<int64_t>(settings_.sampleBytes)));
  std::vector<uint8_t> start(cipher::kHeaderSize + sample);
  int64_t got = 0;
  if (!platform::ReadNodeAt(fd, start.data(), start.size(), 0, got).Ok() ||
      got < static_cast<int64_t>(cipher::kHeaderSize)) {
    return shape;
  }
  const cipher::HeaderCheck header = cipher::CheckHeader(
      std::span<const uint8_t>(start.data(), cipher::kHeaderSize), settings_.signature);
  if (!header.encrypted) return shape;
  shape.level = header.level;
  // No transform, or nothing to transform: any seed gives the bytes as they are.
  if (!cipher::IsTransformLevel(header.level) || body == 0) {
    shape.decrypted = true;
    return shape;
  }
  const Opening opening =
      settings_.judge(std::span<const uint8_t>(start.data() + cipher::kHeaderSize,
                                               static_cast<size_t>(got) - cipher::kHeaderSize),
                      header.level);
  if (opening.opens) {
    shape.decrypted = true;
    shape.seed = opening.seed;
    return shape;
  }
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = refusedOnce_.insert({node.device, node.inode}).second;
  }
  if (first && settings_.refused) settings_.refused(relative, opening.why);
  return shape;
}

FileShape SourceView::ShapeOf(int fd, const platform::NodeStat& node, const std::string& relative) {
  const std::pair<uint64_t, uint64_t> key{node.device, node.inode};
  const Stamp stamp = StampOf(node);
  {
    std::lock_guard lock(mutex_);
    const auto found = shapes_.find(key);
    if (found != shapes_.end() && found->second.first == stamp) return found->second.second;
  }
  // Judged without the lock: a search may take a while, and two threads
  // that judge the same file at once come to the same answer.
  const FileShape shape = Judge(fd, node, relative);
  std::lock_guard lock(mutex_);
  shapes_[key] = {stamp, shape};
  return shape;
}

void SourceView::JudgeBelow(const std::string& relative) {
  std::vector<std::string> names;
  // A directory that cannot be read is judged as far as it was listed; the
  // view reports its failure when it is listed there.
  static_cast<void>(
      platform::ListBelow(top_, relative, [&](std::string_view name, uint64_t, uint32_t) {
        names.emplace_back(relative == "." ? std::string(name)
                                           : relative + "/" + std::string(name));
      }));
  for (const std::string& name : names) {
    platform::NodeStat node;
    if (!platform::StatBelow(top_, name, node).Ok()) continue;
    if (platform::IsDirectoryNode(node)) {
      JudgeBelow(name);
    } else if (platform::IsRegularNode(node)) {
      OpenFile file;
      if (Open(name, file) == 0) Close(file);
    }
  }
}

void SourceView::JudgeTree() {
  JudgeBelow(".");
}

int SourceView::Stat(const std::string& relative, platform::NodeStat& node) {
  const int error = Negated(platform::StatBelow(top_, relative, node));
  if (error != 0 || !platform::IsRegularNode(node)) return error;
  // A file judged already and unchanged since needs no opening.
  {
    std::lock_guard lock(mutex_);
    const auto found = shapes_.find({node.device, node.inode});
    if (found != shapes_.end() && found->second.first == StampOf(node)) {
      if (found->second.second.decrypted) node.size -= static_cast<int64_t>(cipher::kHeaderSize);
      return 0;
    }
  }
  OpenFile file;
  // A file that cannot be read is shown as the system shows it.
  if (Open(relative, file) != 0) return 0;
  node = file.opened;
  if (file.shape.decrypted) node.size -= static_cast<int64_t>(cipher::kHeaderSize);
  Close(file);
  return 0;
}

int SourceView::Open(const std::string& relative, OpenFile& file) {
  int fd = -1;
  if (const int error = Negated(platform::OpenFileBelow(top_, relative, fd)); error != 0) {
    return error;
  }
  platform::NodeStat node;
  if (const int error = Negated(platform::StatOpen(fd, node)); error != 0) {
    platform::CloseNode(fd);
    return error;
  }
  file.fd = fd;
  file.opened = node;
  file.shape = ShapeOf(fd, node, relative);
  return 0;
}

int64_t SourceView::Read(const OpenFile& file, uint8_t* buffer, size_t size, int64_t offset) {
  const int64_t from =
      file.shape.decrypted ? offset + static_cast<int64_t>(cipher::kHeaderSize) : offset;
  int64_t got = 0;
  if (const int error = Negated(platform::ReadNodeAt(file.fd, buffer, size, from, got));
      error != 0) {
    return error;
  }
  if (!file.shape.decrypted || got == 0) return got;
  // Looked at after the read: a write that the read saw has moved the times already.
  platform::NodeStat now;
  if (!platform::StatOpen(file.fd, now).Ok() || !(StampOf(now) == StampOf(file.opened))) {
    return -EIO;
  }
  cipher::BlockCipher cipher(file.shape.level, true, file.shape.seed);
  cipher.Seek(file.shape.seed, static_cast<uint64_t>(offset));
  cipher.Transform(buffer, static_cast<size_t>(got));
  return got;
}

void SourceView::Close(OpenFile& file) {
  platform::CloseNode(file.fd);
  file.fd = -1;
}

int SourceView::ReadLink(const std::string& relative, std::string& target) {
  return Negated(platform::ReadLinkBelow(top_, relative, target));
}

int SourceView::List(const std::string& relative,
                     const std::function<void(std::string_view, uint64_t, uint32_t)>& each) {
  return Negated(platform::ListBelow(top_, relative, each));
}

}  // namespace quillock::mount
