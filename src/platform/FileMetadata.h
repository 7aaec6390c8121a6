#pragma once
// Stands in for the Mac file's resource fork and Finder information (the File
// Manager's fork calls and the Finder-information catalog items).
//
// On Linux both live in extended attributes of the file:
// - the resource fork: "user.com.apple.ResourceFork", holding the classic
//   resource-file bytes; an absent attribute is an empty (missing) fork;
// - the Finder information: the 32 bytes of "user.com.apple.FinderInfo",
//   big-endian and laid out as the Mac lays them out (FileInfo, then
//   ExtendedFileInfo); an absent attribute reads as 32 zero bytes, and writing
//   32 zero bytes removes it.
// All attributes of one file share about 4 KB on ext4 (more on tmpfs and xfs):
// an oversize fork fails honestly with kDskFulErr. A file system without
// extended attributes has empty forks and refuses writes.
//
// Functions on a path follow a final symbolic link, as the Mac's resolved file
// references do; the descriptor forms act on the open file.
//
// Thread-safety: any thread may call; two writers of one file race as on a Mac.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MacErrors.h"

namespace platform {

inline constexpr char kResourceForkAttribute[] = "user.com.apple.ResourceFork";
inline constexpr char kFinderInfoAttribute[] = "user.com.apple.FinderInfo";

using FinderInfo = std::array<uint8_t, 32>;

// Finder flags (big-endian 16 bits at byte 8 of the Finder information).
inline constexpr uint16_t kIsOnDesk = 0x0001;
inline constexpr uint16_t kHasBeenInited = 0x0100;
inline constexpr uint16_t kHasCustomIcon = 0x0400;
inline constexpr uint16_t kIsStationery = 0x0800;
inline constexpr uint16_t kNameLocked = 0x1000;
inline constexpr uint16_t kHasBundle = 0x2000;
inline constexpr uint16_t kIsInvisible = 0x4000;
inline constexpr uint16_t kIsAlias = 0x8000;

uint16_t GetFinderFlags(const FinderInfo& info);
void SetFinderFlags(FinderInfo& info, uint16_t flags);
// File type and creator: the first and second four bytes.
uint32_t GetFileType(const FinderInfo& info);
uint32_t GetFileCreator(const FinderInfo& info);
void SetFileTypeAndCreator(FinderInfo& info, uint32_t type, uint32_t creator);

// kNoErr and the fork's bytes (empty when there is none).
OSStatus ReadResourceFork(int fd, std::vector<uint8_t>& fork);
OSStatus ReadResourceFork(const std::string& path, std::vector<uint8_t>& fork);
// Writes the whole fork; an empty fork removes the attribute.
OSStatus WriteResourceFork(int fd, const std::vector<uint8_t>& fork);
OSStatus WriteResourceFork(const std::string& path, const std::vector<uint8_t>& fork);

// kNoErr and the 32 bytes (zeros when the file has none); an attribute of
// another length is read as far as it goes, the rest zero.
OSStatus ReadFinderInfo(int fd, FinderInfo& info);
OSStatus ReadFinderInfo(const std::string& path, FinderInfo& info);
OSStatus WriteFinderInfo(int fd, const FinderInfo& info);
OSStatus WriteFinderInfo(const std::string& path, const FinderInfo& info);

}  // namespace platform
