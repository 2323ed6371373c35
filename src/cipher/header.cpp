#include "cipher/header.h"

namespace quillock::cipher {
namespace {

// The header bytes the signature occupies, so that making and checking agree
// even for a signature that is not exactly 8 characters long.
std::array<uint8_t, kSignatureSize> SignatureBytes(std::string_view signature) {
  std::array<uint8_t, kSignatureSize> bytes{};
  for (size_t i = 0; i < kSignatureSize && i < signature.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(signature[i]);
  }
  return bytes;
}

}  // namespace

std::array<uint8_t, kHeaderSize> MakeHeader(uint8_t level, std::string_view signature) {
  std::array<uint8_t, kHeaderSize> header{};
  const auto sig = SignatureBytes(signature);
  for (size_t i = 0; i < kSignatureSize; ++i) header[i] = sig[i];
  header[kMarkerOffset] = kMarker;
  unsigned firstDigit = level;
  while (firstDigit >= 10) firstDigit /= 10;
  header[kLevelDigitOffset] = static_cast<uint8_t>('0' + firstDigit);
  return header;
}

HeaderCheck CheckHeader(std::span<const uint8_t> firstBytes, std::string_view signature) {
  if (firstBytes.size() < kHeaderSize) return {};
  const auto sig = SignatureBytes(signature);
  for (size_t i = 0; i < kSignatureSize; ++i) {
    if (firstBytes[i] != sig[i]) return {};
  }
  const uint8_t digit = firstBytes[kLevelDigitOffset];
  const bool isDigit = digit >= '0' && digit <= '9';
  return {true, static_cast<uint8_t>(isDigit ? digit - '0' : 0)};
}

}  // namespace quillock::cipher
