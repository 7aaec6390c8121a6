#pragma once
// The Mac error numbers that the system's algorithms test, produced from the
// Linux errno. Two families exist on the Mac: BSD errno values (libSystem calls
// such as statfs), which differ from Linux's for many names (ENAMETOOLONG is 63
// on the Mac, 36 on Linux), and the File Manager's OSStatus results (-43 "file
// not found", -39 "end of file", -1417 "no more items"). Code outside this
// layer compares against the symbolic names below, never against numbers.
//
// Thread-safety: pure functions; any thread may call them.

#include <cstdint>

namespace platform {

using OSStatus = int32_t;

// File Manager results.
inline constexpr OSStatus kNoErr = 0;
inline constexpr OSStatus kDskFulErr = -34;       // disk full
inline constexpr OSStatus kNsvErr = -35;          // no such volume
inline constexpr OSStatus kIoErr = -36;           // I/O error
inline constexpr OSStatus kBdNamErr = -37;        // bad name
inline constexpr OSStatus kEofErr = -39;          // end of file
inline constexpr OSStatus kFnfErr = -43;          // file not found
inline constexpr OSStatus kWPrErr = -44;          // volume write-protected
inline constexpr OSStatus kFLckdErr = -45;        // file locked
inline constexpr OSStatus kVLckdErr = -46;        // volume locked
inline constexpr OSStatus kFBsyErr = -47;         // file busy
inline constexpr OSStatus kDupFNErr = -48;        // duplicate name (exists)
inline constexpr OSStatus kParamErr = -50;        // bad parameter
inline constexpr OSStatus kPermErr = -54;         // permission denied
inline constexpr OSStatus kMemFullErr = -108;     // out of memory
inline constexpr OSStatus kDirNFErr = -120;       // folder not found
inline constexpr OSStatus kAccessDenied = -5000;  // afpAccessDenied
inline constexpr OSStatus kErrFSNotAFolder = -1407;
inline constexpr OSStatus kErrFSNoMoreItems = -1417;
inline constexpr OSStatus kErrFSNameTooLong = -2110;
inline constexpr OSStatus kBufferTooSmall = -210;  // buffersTooSmall

// BSD errno values as the Mac numbers them.
namespace mac_errno {
inline constexpr int kEPERM = 1;
inline constexpr int kENOENT = 2;
inline constexpr int kESRCH = 3;
inline constexpr int kEINTR = 4;
inline constexpr int kEIO = 5;
inline constexpr int kE2BIG = 7;
inline constexpr int kEBADF = 9;
inline constexpr int kECHILD = 10;
inline constexpr int kENOMEM = 12;
inline constexpr int kEACCES = 13;
inline constexpr int kEBUSY = 16;
inline constexpr int kEEXIST = 17;
inline constexpr int kEXDEV = 18;
inline constexpr int kENOTDIR = 20;
inline constexpr int kEISDIR = 21;
inline constexpr int kEINVAL = 22;
inline constexpr int kENOSPC = 28;
inline constexpr int kEROFS = 30;
inline constexpr int kEAGAIN = 35;
inline constexpr int kENOTSUP = 45;
inline constexpr int kETIMEDOUT = 60;
inline constexpr int kELOOP = 62;
inline constexpr int kENAMETOOLONG = 63;
inline constexpr int kENOTEMPTY = 66;
inline constexpr int kENOATTR = 93;
inline constexpr int kERANGE = 34;
}  // namespace mac_errno

// The Mac errno number for a Linux errno (unknown values map to kEIO).
int MacErrnoFromErrno(int linuxErrno);

// The File Manager result for a Linux errno (0 gives kNoErr; unknown values
// map to kIoErr). ENOENT gives kFnfErr, EEXIST kDupFNErr, EACCES/EPERM
// kAccessDenied, ENOSPC kDskFulErr, EROFS kWPrErr, ENAMETOOLONG kBdNamErr,
// ENOTDIR kErrFSNotAFolder.
OSStatus OSStatusFromErrno(int linuxErrno);

}  // namespace platform
