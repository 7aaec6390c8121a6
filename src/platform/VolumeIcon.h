#pragma once
// Stands in for the Finder's picture of a volume (NSWorkspace iconForFile:
// drawn into a 32 by 32 image and taken as its TIFF representation).
//
// Linux keeps no icons for volumes, so every volume gets the same generic
// drive picture, drawn here: a 32 by 32 uncompressed RGBA TIFF.
//
// Thread-safety: any thread may call.

#include <string>
#include <vector>

namespace platform {

// The TIFF bytes of the icon of the volume whose root is `root`; false when
// `root` is empty.
bool VolumeIconTIFF(const std::string& root, std::vector<unsigned char>& tiff);

}  // namespace platform
