// A tree on the host seen from its top directory, for reading only: every
// entry is reached relative to the one descriptor of that directory, no
// symbolic link is followed, and nothing is ever opened for writing. A
// failure keeps the system's errno, which a file system server hands back
// to the kernel negated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/io_status.h"

namespace quillock::platform {

struct NodeTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  friend bool operator==(const NodeTime&, const NodeTime&) = default;
};

// What the system says about an entry, in the system's own units and mode bits.
struct NodeStat {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t mode = 0;  // type and permission bits
  uint64_t links = 0;
  uint32_t user = 0;
  uint32_t group = 0;
  uint64_t specialDevice = 0;
  int64_t size = 0;
  int64_t blockSize = 0;
  int64_t blocks = 0;
  NodeTime accessed;
  NodeTime modified;
  NodeTime changed;
};

bool IsRegularNode(const NodeStat& node);
bool IsDirectoryNode(const NodeStat& node);

// Opens the top of the tree; `fd` stays valid until CloseNode.
IoStatus OpenTreeTop(const std::string& path, int& fd);

// `relative` is a path below the top without a leading slash, "." for the top.
IoStatus StatBelow(int top, const std::string& relative, NodeStat& node);
// A regular file, for reading only; links are not followed.
IoStatus OpenFileBelow(int top, const std::string& relative, int& fd);
IoStatus StatOpen(int fd, NodeStat& node);
// Up to `size` bytes from `offset` (`count`), fewer only at the end of the file.
IoStatus ReadNodeAt(int fd, void* buffer, size_t size, int64_t offset, int64_t& count);
IoStatus ReadLinkBelow(int top, const std::string& relative, std::string& target);
// The names in a directory (without "." and ".."), with their inode and type bits.
IoStatus ListBelow(
    int top, const std::string& relative,
    const std::function<void(std::string_view name, uint64_t inode, uint32_t typeBits)>& each);
void CloseNode(int fd);

}  // namespace quillock::platform
