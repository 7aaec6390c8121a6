/*
 * Draws one fixed 32 by 32 drive picture and writes it as a little-endian TIFF in memory. The
 * header, the entry table, the four bit depths and the pixels follow each other without gaps, so
 * the offset constants hold only while VolumeIconTIFF appends in that order. The volume's root is
 * only checked for being empty.
 */
#include "platform/VolumeIcon.h"

#include <cstdint>

namespace platform {
namespace {

constexpr uint32_t kSize = 32;
// Must equal the number of Entry calls in VolumeIconTIFF, which have to stay in ascending tag
// order, as TIFF demands.
constexpr uint32_t kEntries = 11;
constexpr uint32_t kIfdOffset = 8;
// The table is a 2-byte count, 12 bytes an entry and a 4-byte link: 8 + 2 + 132 + 4 = 146, which
// puts the pixels at 154.
constexpr uint32_t kBitsOffset = kIfdOffset + 2 + kEntries * 12 + 4;
constexpr uint32_t kPixelOffset = kBitsOffset + 8;
constexpr uint32_t kPixelBytes = kSize * kSize * 4;

void Put16(std::vector<unsigned char>& out, uint32_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(std::vector<unsigned char>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// One IFD entry; SHORT (3) values of count 1 sit in the low half of the field.
void Entry(std::vector<unsigned char>& out, uint16_t tag, uint16_t type, uint32_t count,
           uint32_t value) {
  Put16(out, tag);
  Put16(out, type);
  Put32(out, count);
  if (type == 3 && count == 1) {
    Put16(out, value);
    Put16(out, 0);
  } else {
    // Four SHORT values do not fit into the field, so BitsPerSample passes an offset here instead.
    Put32(out, value);
  }
}

// A grey drive body with a darker rim and a green light.
void Pixel(uint32_t x, uint32_t y, unsigned char rgba[4]) {
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
  const bool body = x >= 2 && x <= 29 && y >= 9 && y <= 22;
  // Pixels outside the body keep alpha 0 and are fully transparent.
  if (!body) return;
  const bool rim = x == 2 || x == 29 || y == 9 || y == 22;
  const unsigned char grey = rim ? 96 : (y >= 19 ? 150 : 190);
  rgba[0] = rgba[1] = rgba[2] = grey;
  rgba[3] = 255;
  if (y >= 19 && y <= 20 && x >= 24 && x <= 26) {
    rgba[0] = 40;
    rgba[1] = 200;
    rgba[2] = 60;
  }
}

}  // namespace

bool VolumeIconTIFF(const std::string& root, std::vector<unsigned char>& tiff) {
  if (root.empty()) return false;
  std::vector<unsigned char> out;
  out.reserve(kPixelOffset + kPixelBytes);
  out.insert(out.end(), {'I', 'I', 42, 0});
  Put32(out, kIfdOffset);
  Put16(out, kEntries);
  Entry(out, 256, 3, 1, kSize);         // ImageWidth
  Entry(out, 257, 3, 1, kSize);         // ImageLength
  Entry(out, 258, 3, 4, kBitsOffset);   // BitsPerSample 8,8,8,8
  Entry(out, 259, 3, 1, 1);             // no compression
  Entry(out, 262, 3, 1, 2);             // RGB
  Entry(out, 273, 4, 1, kPixelOffset);  // StripOffsets
  Entry(out, 277, 3, 1, 4);             // SamplesPerPixel
  Entry(out, 278, 3, 1, kSize);         // RowsPerStrip
  Entry(out, 279, 4, 1, kPixelBytes);   // StripByteCounts
  Entry(out, 284, 3, 1, 1);             // chunky
  Entry(out, 338, 3, 1, 2);             // unassociated alpha
  Put32(out, 0);                        // no further IFD
  for (int i = 0; i < 4; ++i) Put16(out, 8);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      unsigned char rgba[4];
      Pixel(x, y, rgba);
      out.insert(out.end(), rgba, rgba + 4);
    }
  }
  tiff.swap(out);
  return true;
}

}  // namespace platform
