/*
 * Translates Linux errno values into the Mac's two number families through two independent
 * switches, one for BSD errno numbers and one for File Manager results. Both are stateless, map 0
 * to success and end in an I/O error for a value without a case, so an unlisted failure never
 * turns into success.
 */
#include "platform/MacErrors.h"

#include <cerrno>

namespace platform {

int MacErrnoFromErrno(int e) {
  switch (e) {
    case 0:
      return 0;
    case EPERM:
      return mac_errno::kEPERM;
    case ENOENT:
      return mac_errno::kENOENT;
    case ESRCH:
      return mac_errno::kESRCH;
    case EINTR:
      return mac_errno::kEINTR;
    case EIO:
      return mac_errno::kEIO;
    case E2BIG:
      return mac_errno::kE2BIG;
    case EBADF:
      return mac_errno::kEBADF;
    case ECHILD:
      return mac_errno::kECHILD;
    case ENOMEM:
      return mac_errno::kENOMEM;
    case EACCES:
      return mac_errno::kEACCES;
    case EBUSY:
      return mac_errno::kEBUSY;
    case EEXIST:
      return mac_errno::kEEXIST;
    case EXDEV:
      return mac_errno::kEXDEV;
    case ENOTDIR:
      return mac_errno::kENOTDIR;
    case EISDIR:
      return mac_errno::kEISDIR;
    case EINVAL:
      return mac_errno::kEINVAL;
    case ENOSPC:
      return mac_errno::kENOSPC;
    case ERANGE:
      return mac_errno::kERANGE;
    case EROFS:
      return mac_errno::kEROFS;
    case EAGAIN:
      return mac_errno::kEAGAIN;
    // Linux gives ENOTSUP and EOPNOTSUPP the same number, so this one case serves both.
    case EOPNOTSUPP:
      return mac_errno::kENOTSUP;
    case ETIMEDOUT:
      return mac_errno::kETIMEDOUT;
    case ELOOP:
      return mac_errno::kELOOP;
    case ENAMETOOLONG:
      return mac_errno::kENAMETOOLONG;
    case ENOTEMPTY:
      return mac_errno::kENOTEMPTY;
    // Linux reports a missing extended attribute as ENODATA, where the Mac has ENOATTR.
    case ENODATA:
      return mac_errno::kENOATTR;
    default:
      return mac_errno::kEIO;
  }
}

OSStatus OSStatusFromErrno(int e) {
  switch (e) {
    case 0:
      return kNoErr;
    case ENOENT:
      return kFnfErr;
    case ENOTDIR:
      return kErrFSNotAFolder;
    case EEXIST:
      return kDupFNErr;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    case ENOSPC:
    // An exhausted quota counts as a full disk, since either way no more can be written.
    case EDQUOT:
      return kDskFulErr;
    case EROFS:
      return kWPrErr;
    case ENAMETOOLONG:
      return kBdNamErr;
    case EBUSY:
    case ETXTBSY:
      return kFBsyErr;
    case ENOMEM:
      return kMemFullErr;
    case EINVAL:
      return kParamErr;
    // EIO has no case of its own and arrives here too.
    default:
      return kIoErr;
  }
}

}  // namespace platform
