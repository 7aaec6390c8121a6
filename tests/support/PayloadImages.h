#pragma once
// Payload folders built into the disk images that a medium carries, with the
// project's own image tool.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestSystemRoot.h"

namespace testsupport {

// Builds `folder` into the disk image `image`; false when the tool fails.
inline bool MakeImage(std::string const& folder, std::string const& image) {
  return RunShell(ShellQuote(VELTO_SOURCE_DIR "/tools/make-payload-image") + " " +
                  ShellQuote(folder) + " " + ShellQuote(image) + " >/dev/null") == 0;
}

// `folder` built into the disk image `image`, a failure of the test if not.
inline std::string BuildImage(std::string const& folder, std::string const& image) {
  EXPECT_TRUE(MakeImage(folder, image)) << folder;
  return image;
}

// Every payload folder's image folder in a copy of a medium built into its
// image beside it, the folder then removed, as on a shipped medium.
inline void BuildPayloadImages(std::string const& medium) {
  for (auto const& folder : std::filesystem::directory_iterator(medium + "/payloads")) {
    if (!folder.is_directory()) continue;
    for (auto const& entry : std::filesystem::directory_iterator(folder.path())) {
      std::string const image = entry.path().string();
      if (entry.path().extension() != ".image") continue;
      BuildImage(image, image.substr(0, image.size() - 6) + ".dmg");
      std::filesystem::remove_all(image);
    }
  }
}

// The bootstrapper, which records the install session, as its image beside
// the installer in a copy of a medium.
inline std::string BuildBootstrapperImage(std::string const& medium) {
  return BuildImage(medium + "/resources/bootstrapper/Bootstrapper.image",
                    medium + "/Bootstrapper.dmg");
}

}  // namespace testsupport
