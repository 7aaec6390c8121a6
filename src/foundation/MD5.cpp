/*
 * Computes MD5 digests over input that may arrive in pieces. Bytes collect in a 64-byte buffer,
 * each full block is folded into four chaining words, and the closing step feeds the padding and
 * the length through the same update path as the data. The running bit count also tells how full
 * the buffer is, so there is no separate fill counter to keep in step.
 */
#include "foundation/MD5.h"

#include <cstring>

namespace velto {
namespace {

constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

constexpr uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-step shift amounts and sine-derived constants of RFC 1321, section 3.4.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void StoreLittleEndian(uint32_t word, unsigned char* out) {
  out[0] = static_cast<unsigned char>(word);
  out[1] = static_cast<unsigned char>(word >> 8);
  out[2] = static_cast<unsigned char>(word >> 16);
  out[3] = static_cast<unsigned char>(word >> 24);
}

}  // namespace

void md5_t::reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  // A zero count also marks the buffer as empty, because update() and final() derive the fill from
  // it.
  count_[0] = count_[1] = 0;
  std::memset(buffer_, 0, sizeof buffer_);
}

// Folds one 64-byte block into the chaining words. It reads exactly 64 bytes, from the buffer or
// straight from the caller's data.
void md5_t::transform(const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Assembling each word from single bytes makes the result independent of host byte order and
    // of the block's alignment.
    x[i] = static_cast<uint32_t>(block[4 * i]) | (static_cast<uint32_t>(block[4 * i + 1]) << 8) |
           (static_cast<uint32_t>(block[4 * i + 2]) << 16) |
           (static_cast<uint32_t>(block[4 * i + 3]) << 24);
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int k;
    switch (i / 16) {
      case 0:
        f = F(b, c, d);
        k = i;
        break;
      case 1:
        f = G(b, c, d);
        // Each round visits all 16 words once in its own order; here i = 16, 17, 18 picks words 1,
        // 6, 11.
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = H(b, c, d);
        k = (3 * i + 5) % 16;
        break;
      default:
        f = I(b, c, d);
        k = (7 * i) % 16;
        break;
    }
    uint32_t next = b + RotateLeft(a + f + kSine[i] + x[k], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The block's result is added to the old chaining values, not stored over them, so each block
  // depends on those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void md5_t::update(const void* data, unsigned long count) {
  const auto* input = static_cast<const unsigned char*>(data);
  // Bits to bytes, modulo 64: a count of 480 bits gives 60 bytes waiting in the buffer.
  unsigned used = (count_[0] >> 3) & 0x3F;

  // The bit count is kept modulo 2^64 in two words, as RFC 1321 does.
  uint64_t bits = (static_cast<uint64_t>(count_[1]) << 32) | count_[0];
  bits += static_cast<uint64_t>(count) << 3;
  count_[0] = static_cast<uint32_t>(bits);
  count_[1] = static_cast<uint32_t>(bits >> 32);

  unsigned long offset = 0;
  unsigned space = 64 - used;
  // With 60 bytes waiting and 100 new ones, 4 complete the buffer, 64 are hashed in place and the
  // last 32 go to the buffer's start. The buffer is never left full, so space is at least 1.
  if (count >= space) {
    std::memcpy(buffer_ + used, input, space);
    transform(buffer_);
    for (offset = space; offset + 63 < count; offset += 64) transform(input + offset);
    used = 0;
  }
  if (count > offset) std::memcpy(buffer_ + used, input + offset, count - offset);
}

md5_t::digest_t md5_t::final() {
  unsigned char length[8];
  // The length must be saved before padding, since update() counts the padding bytes too.
  StoreLittleEndian(count_[0], length);
  StoreLittleEndian(count_[1], length + 4);

  static const unsigned char kPadding[64] = {0x80};
  unsigned used = (count_[0] >> 3) & 0x3F;
  // Padding ends at byte 56 of a block, leaving 8 for the length: 3 waiting bytes take 53, while
  // 56 take 64 and spill into another block.
  unsigned padLength = used < 56 ? 56 - used : 120 - used;
  update(kPadding, padLength);
  update(length, 8);

  digest_t digest;
  for (int i = 0; i < 4; ++i) StoreLittleEndian(state_[i], digest.data() + 4 * i);
  reset();
  return digest;
}

md5_t::digest_t md5(const void* data, unsigned long count) {
  md5_t state;
  state.update(data, count);
  return state.final();
}

}  // namespace velto
