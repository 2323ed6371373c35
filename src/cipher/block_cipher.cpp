#include "cipher/block_cipher.h"

#include <cstring>

#include "cipher/format.h"
#include "cipher/keystream.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QUILLOCK_X86_KERNELS 1
#else
#define QUILLOCK_X86_KERNELS 0
#endif

namespace quillock::cipher {
namespace {

// k steps of the generator at once: state -> state * mul + add (mod 2^32).
struct Jump {
  uint32_t mul;
  uint32_t add;
  constexpr uint32_t Apply(uint32_t state) const { return state * mul + add; }
};

constexpr Jump JumpOf(uint64_t steps) {
  Jump total{1, 0};
  Jump power{kMultiplier, kIncrement};
  while (steps != 0) {
    if ((steps & 1) != 0) total = {total.mul * power.mul, total.add * power.mul + power.add};
    power = {power.mul * power.mul, power.add * power.mul + power.add};
    steps >>= 1;
  }
  return total;
}

static_assert(JumpOf(2).Apply(0) == kMultiplier + 1);

// The reference loop, also used for the bytes behind the last full vector group.
template <bool kDecrypt>
uint32_t RunScalar(uint8_t* data, size_t n, const uint8_t* table, size_t& pos, uint32_t state,
                   uint8_t flip) {
  for (size_t i = 0; i < n; ++i) {
    state = state * kMultiplier + kIncrement;
    const auto k = static_cast<uint8_t>((state >> 16) % kKeystreamRange + table[pos]);
    if constexpr (kDecrypt) {
      data[i] = static_cast<uint8_t>((data[i] ^ flip) - k);
    } else {
      data[i] = static_cast<uint8_t>((data[i] + k) ^ flip);
    }
    if (++pos == kBlockSize) pos = 0;
  }
  return state;
}

#if QUILLOCK_X86_KERNELS

// The vector kernels give every byte of a group its own generator lane; all
// lanes advance by the group size per step. With x = state >> 16, x mod 255 is
// computed as (x + floor(x / 255)) mod 256 (the value is below 255, so its low
// byte is all of it), with floor(x / 255) = (x * 8081h) >> 23 for every 16-bit x.
constexpr bool ReciprocalHolds() {
  for (uint32_t x = 0; x <= 0xFFFF; ++x) {
    if (((x * 0x8081) >> 23) != x / 255) return false;
  }
  return true;
}
static_assert(ReciprocalHolds());

// Fills the lanes with the states that follow `state`, byte b of a group
// taking the lane slot(b) that the kernel's packing delivers to place b.
template <size_t kGroup, typename Slot>
void InitLanes(uint32_t state, Slot slot, uint32_t* lanes) {
  for (size_t b = 0; b < kGroup; ++b) {
    state = state * kMultiplier + kIncrement;
    lanes[slot(b)] = state;
  }
}

// SSE2, the x86-64 baseline: 8 vectors of 4 lanes, 32 bytes per step.
constexpr size_t kSse2Group = 32;

// The low 32 bits of the products, lane by lane (SSE2 has no 32-bit mullo).
inline __m128i MulLo32(__m128i x, __m128i m, __m128i low32) {
  const __m128i even = _mm_mul_epu32(x, m);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), m);
  return _mm_or_si128(_mm_and_si128(even, low32), _mm_slli_epi64(odd, 32));
}

// Two vectors' high halves interleaved as 16-bit words, reduced to bytes.
inline __m128i Sse2Values(__m128i a, __m128i b, __m128i high16, __m128i recip, __m128i lowByte) {
  __m128i x = _mm_or_si128(_mm_srli_epi32(a, 16), _mm_and_si128(b, high16));
  x = _mm_add_epi16(x, _mm_srli_epi16(_mm_mulhi_epu16(x, recip), 7));
  return _mm_and_si128(x, lowByte);
}

template <bool kDecrypt>
size_t RunSse2(uint8_t* data, size_t n, const uint8_t* table, size_t& pos, uint32_t state,
               uint8_t flip) {
  if (n < kSse2Group) return 0;
  alignas(16) uint32_t lanes[kSse2Group];
  InitLanes<kSse2Group>(
      state,
      [](size_t b) {
        const size_t quad = b / 16, u = b % 16, pair = u / 8, within = u % 8;
        return (4 * quad + 2 * pair + within % 2) * 4 + within / 2;
      },
      lanes);
  __m128i v[8];
  for (int i = 0; i < 8; ++i)
    v[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 4 * i));
  constexpr Jump kStep = JumpOf(kSse2Group);
  const __m128i mul = _mm_set1_epi32(static_cast<int>(kStep.mul));
  const __m128i add = _mm_set1_epi32(static_cast<int>(kStep.add));
  const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
  const __m128i high16 = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
  const __m128i recip = _mm_set1_epi16(static_cast<short>(0x8081));
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  const __m128i flipV = _mm_set1_epi8(static_cast<char>(flip));
  size_t done = 0;
  for (; done + kSse2Group <= n; done += kSse2Group) {
    for (int quad = 0; quad < 2; ++quad) {
      const __m128i ab = Sse2Values(v[4 * quad], v[4 * quad + 1], high16, recip, lowByte);
      const __m128i cd = Sse2Values(v[4 * quad + 2], v[4 * quad + 3], high16, recip, lowByte);
      const __m128i k =
          _mm_add_epi8(_mm_packus_epi16(ab, cd),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + pos + 16 * quad)));
      auto* p = reinterpret_cast<__m128i*>(data + done + 16 * quad);
      const __m128i d = _mm_loadu_si128(p);
      if constexpr (kDecrypt) {
        _mm_storeu_si128(p, _mm_sub_epi8(_mm_xor_si128(d, flipV), k));
      } else {
        _mm_storeu_si128(p, _mm_xor_si128(_mm_add_epi8(d, k), flipV));
      }
    }
    for (auto& x : v) x = _mm_add_epi32(MulLo32(x, mul, low32), add);
    pos += kSse2Group;
    if (pos >= kBlockSize) pos -= kBlockSize;
  }
  return done;
}

// AVX2: 8 vectors of 8 lanes, 64 bytes per step.
constexpr size_t kAvx2Group = 64;

__attribute__((target("avx2"))) inline __m256i Avx2Values(__m256i a, __m256i b, __m256i recip,
                                                          __m256i lowByte) {
  __m256i x = _mm256_blend_epi16(_mm256_srli_epi32(a, 16), b, 0xAA);
  x = _mm256_add_epi16(x, _mm256_srli_epi16(_mm256_mulhi_epu16(x, recip), 7));
  return _mm256_and_si256(x, lowByte);
}

template <bool kDecrypt>
__attribute__((target("avx2"))) size_t RunAvx2(uint8_t* data, size_t n, const uint8_t* table,
                                               size_t& pos, uint32_t state, uint8_t flip) {
  if (n < kAvx2Group) return 0;
  alignas(32) uint32_t lanes[kAvx2Group];
  // The pack works within 128-bit halves, hence the lane order.
  InitLanes<kAvx2Group>(
      state,
      [](size_t b) {
        const size_t quad = b / 32, w = b % 32, half = w / 16, u = w % 16, pair = u / 8,
                     within = u % 8;
        return (4 * quad + 2 * pair + within % 2) * 8 + 4 * half + within / 2;
      },
      lanes);
  __m256i v[8];
  for (int i = 0; i < 8; ++i) {
    v[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes + 8 * i));
  }
  constexpr Jump kStep = JumpOf(kAvx2Group);
  const __m256i mul = _mm256_set1_epi32(static_cast<int>(kStep.mul));
  const __m256i add = _mm256_set1_epi32(static_cast<int>(kStep.add));
  const __m256i recip = _mm256_set1_epi16(static_cast<short>(0x8081));
  const __m256i lowByte = _mm256_set1_epi16(0x00FF);
  const __m256i flipV = _mm256_set1_epi8(static_cast<char>(flip));
  size_t done = 0;
  for (; done + kAvx2Group <= n; done += kAvx2Group) {
    for (int quad = 0; quad < 2; ++quad) {
      const __m256i ab = Avx2Values(v[4 * quad], v[4 * quad + 1], recip, lowByte);
      const __m256i cd = Avx2Values(v[4 * quad + 2], v[4 * quad + 3], recip, lowByte);
      const __m256i k = _mm256_add_epi8(
          _mm256_packus_epi16(ab, cd),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + pos + 32 * quad)));
      auto* p = reinterpret_cast<__m256i*>(data + done + 32 * quad);
      const __m256i d = _mm256_loadu_si256(p);
      if constexpr (kDecrypt) {
        _mm256_storeu_si256(p, _mm256_sub_epi8(_mm256_xor_si256(d, flipV), k));
      } else {
        _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_add_epi8(d, k), flipV));
      }
    }
    for (auto& x : v) x = _mm256_add_epi32(_mm256_mullo_epi32(x, mul), add);
    pos += kAvx2Group;
    if (pos >= kBlockSize) pos -= kBlockSize;
  }
  return done;
}

static_assert(kOffsetTableTail >= kAvx2Group && kOffsetTableTail >= kSse2Group,
              "a vector group reads its offsets past the end of a block");

#endif  // QUILLOCK_X86_KERNELS

Kernel BestKernel() {
#if QUILLOCK_X86_KERNELS
  static const Kernel best = __builtin_cpu_supports("avx2") ? Kernel::kAvx2 : Kernel::kSse2;
  return best;
#else
  return Kernel::kScalar;
#endif
}

}  // namespace

bool KernelSupported(Kernel kernel) {
  switch (kernel) {
    case Kernel::kAuto:
    case Kernel::kScalar:
      return true;
#if QUILLOCK_X86_KERNELS
    case Kernel::kSse2:
      return true;
    case Kernel::kAvx2:
      return BestKernel() == Kernel::kAvx2;
#endif
    default:
      return false;
  }
}

BlockCipher::BlockCipher(uint8_t level, bool decrypt, uint32_t seed, Kernel kernel)
    : level_(level),
      decrypt_(decrypt),
      kernel_(kernel == Kernel::kAuto || !KernelSupported(kernel) ? BestKernel() : kernel),
      flip_(level == kMaskedLevel ? kLevel5Mask : 0),
      table_(OffsetTable(level)),
      state_(seed) {}

void BlockCipher::Seek(uint32_t seed, uint64_t bodyOffset) {
  state_ = table_ != nullptr ? KeystreamAt(seed, bodyOffset).state : seed;
  bodyOffset_ = bodyOffset;
}

void BlockCipher::Transform(uint8_t* data, size_t n) {
  if (table_ != nullptr && n != 0) {
    size_t pos = bodyOffset_ % kBlockSize;
    size_t done = 0;
    switch (kernel_) {
#if QUILLOCK_X86_KERNELS
      case Kernel::kAvx2:
        done = decrypt_ ? RunAvx2<true>(data, n, table_, pos, state_, flip_)
                        : RunAvx2<false>(data, n, table_, pos, state_, flip_);
        break;
      case Kernel::kSse2:
        done = decrypt_ ? RunSse2<true>(data, n, table_, pos, state_, flip_)
                        : RunSse2<false>(data, n, table_, pos, state_, flip_);
        break;
#endif
      default:
        break;
    }
    if (done != 0) state_ = JumpOf(done).Apply(state_);
    state_ = decrypt_ ? RunScalar<true>(data + done, n - done, table_, pos, state_, flip_)
                      : RunScalar<false>(data + done, n - done, table_, pos, state_, flip_);
  }
  bodyOffset_ += n;
}

void DecryptLessKeystream(uint8_t level, uint64_t bodyOffset, std::span<const uint8_t> body,
                          uint8_t* out) {
  const uint8_t* table = OffsetTable(level);
  if (table == nullptr) {
    if (!body.empty()) std::memcpy(out, body.data(), body.size());
    return;
  }
  const uint8_t flip = level == kMaskedLevel ? kLevel5Mask : 0;
  size_t pos = bodyOffset % kBlockSize;
  for (size_t i = 0; i < body.size(); ++i) {
    out[i] = static_cast<uint8_t>((body[i] ^ flip) - table[pos]);
    if (++pos == kBlockSize) pos = 0;
  }
}

}  // namespace quillock::cipher
