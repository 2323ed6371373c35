// The buffer of large reads and writes between files, pipes and memory.
//
// It starts half way into a page. The system copies between a buffer and a
// file's pages up to three times slower (measured on tmpfs) when the two lie
// a few bytes apart within their pages, or on an odd 16 bytes, as a buffer
// fresh from the allocator does; the file's side sits at offset 0 or, behind
// a 12-byte header, 12, and half a page keeps the buffer far from both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace quillock::platform {

class TransferBuffer {
 public:
  // False when there is no memory for `size` bytes; the old bytes are gone.
  bool Allocate(std::size_t size) {
    const std::size_t whole = (kPlace + size + kPage - 1) / kPage * kPage;
    block_.reset(static_cast<uint8_t*>(std::aligned_alloc(kPage, whole)));
    size_ = block_ ? size : 0;
    return block_ != nullptr;
  }
  uint8_t* data() const { return block_ ? block_.get() + kPlace : nullptr; }
  std::size_t size() const { return size_; }
  std::span<uint8_t> span() const { return {data(), size_}; }

 private:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kPlace = kPage / 2;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> block_;
  std::size_t size_ = 0;
};

}  // namespace quillock::platform
