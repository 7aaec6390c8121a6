#pragma once
// The MD5 message digest of RFC 1321, computed incrementally or in one call.
// Used for session keys and prompt message ids (through QRN::HexMD5Digest),
// not for anything that needs a strong hash.
//
// Thread-safety: an md5_t object is a plain value; one object must not be
// updated from two threads at once. velto::md5 may be called from any thread.

#include <array>
#include <cstdint>

namespace velto {

class md5_t {
 public:
  // 16 bytes in RFC 1321 output order: each chaining word little-endian,
  // first word first.
  using digest_t = std::array<unsigned char, 16>;

  md5_t() { reset(); }

  // Back to the initial chaining words and a bit count of 0.
  void reset();

  // Adds `count` bytes from `data`; any number of calls of any size, 0 included.
  void update(const void* data, unsigned long count);

  // Pads, appends the bit count and returns the digest; the object is then
  // reset, so it can start the next digest at once.
  digest_t final();

 private:
  void transform(const unsigned char block[64]);

  uint32_t state_[4];
  uint32_t count_[2];  // bits so far, low word first
  unsigned char buffer_[64];
};

// One-shot digest of `count` bytes from `data`.
md5_t::digest_t md5(const void* data, unsigned long count);

}  // namespace velto
