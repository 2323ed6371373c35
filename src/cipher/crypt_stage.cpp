#include "cipher/crypt_stage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cipher/header.h"

namespace quillock::cipher {

CryptStage::CryptStage(Direction direction, uint8_t level, std::string_view signature,
                       uint32_t seed)
    : direction_(direction), level_(level), signature_(signature), seed_(seed) {}

std::array<uint8_t, kHeaderSize> CryptStage::Header() const {
  return MakeHeader(level_, signature_);
}

bool CryptStage::Encrypted(std::span<const uint8_t> firstBytes, uint8_t& level) const {
  const HeaderCheck check =
      CheckHeader(firstBytes.first(std::min(firstBytes.size(), kHeaderSize)), signature_);
  if (check.encrypted) level = check.level;
  return check.encrypted;
}

bool CryptStage::TakeHeader(std::span<const uint8_t> firstBytes) {
  return Encrypted(firstBytes, level_);
}

void CryptStage::Transform(std::span<uint8_t> chunk) {
  // Made on the first piece, once a decryption has read its level.
  if (!cipher_) cipher_.emplace(level_, Decrypting(), seed_);
  cipher_->Transform(chunk);
  bodyDone_ += static_cast<int64_t>(chunk.size());
}

int CompletionPercent(int64_t bytesDone, int64_t sourceSize) {
  if (sourceSize <= 0) return 100;
  bytesDone = std::max<int64_t>(bytesDone, 0);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (bytesDone <= kMax / 400 && sourceSize <= kMax / 2) {
    const int64_t percent = (200 * bytesDone + sourceSize) / (2 * sourceSize);
    return static_cast<int>(std::min<int64_t>(percent, std::numeric_limits<int>::max()));
  }
  const long double percent =
      std::floor(static_cast<long double>(bytesDone) * 100 / sourceSize + 0.5L);
  return static_cast<int>(std::min<long double>(percent, std::numeric_limits<int>::max()));
}

}  // namespace quillock::cipher
