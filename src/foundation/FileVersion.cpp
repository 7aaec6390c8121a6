// The C entry for file versions and the versioner registry. The eight
// versioners are registered here, in the unit that every use of the registry
// links, so that no linker can leave the registrations out.

#include "foundation/FileVersion.h"

#include "foundation/VersionFactory.h"
#include "foundation/Versioners.h"

std::vector<VersionFactory::CreateFunc>& VersionFactory::Registry() {
  // Function-local so that it exists before the first registration, whatever
  // the order of static initialisation.
  static std::vector<CreateFunc> registry;
  return registry;
}

// Returns a value only so that a registration can be the initialiser of a constant and run at
// static initialisation.
bool VersionFactory::RegisterVersionMethod(CreateFunc create) {
  Registry().push_back(create);
  return true;
}

const std::vector<VersionFactory::CreateFunc>& VersionFactory::GetVersionerFuncs() {
  return Registry();
}

bool VersionFactory::GetFileVersion(const std::string& path, VFV_FileVersion& version,
                                    VFV_FileType& type) {
  // Versioners are asked in registration order, each newly created for this call, and the first
  // that recognises the file ends the search.
  for (CreateFunc create : GetVersionerFuncs()) {
    std::unique_ptr<VersionerABC> versioner = create();
    if (versioner->VersionFile(path, version, type)) return true;
  }
  return false;
}

namespace {

// Constants in one unit are initialised from top to bottom, so the order of these lines is the
// order of asking: CMap first, ZSX last. Moving a line can change the answer for a file that two
// versioners would accept.
[[maybe_unused]] const bool RegisterCMapVersioner =
    VersionFactory::RegisterVersionMethod(&CMapVersioner::CreateVersioner);
[[maybe_unused]] const bool RegisterColorProfileVersioner =
    VersionFactory::RegisterVersionMethod(&ColorProfileVersioner::CreateVersioner);
[[maybe_unused]] const bool RegisterOTFFontVersioner =
    VersionFactory::RegisterVersionMethod(&OTFFontVersioner::CreateVersioner);
[[maybe_unused]] const bool RegisterPFBFontVersioner =
    VersionFactory::RegisterVersionMethod(&PFBFontVersioner::CreateVersioner);
[[maybe_unused]] const bool RegisterUnicodeMapVersioner =
    VersionFactory::RegisterVersionMethod(&UnicodeMapVersioner::CreateVersioner);
[[maybe_unused]] const bool RegisterICUVersioner =
    VersionFactory::RegisterVersionMethod(&ICUVersioner::CreateVersioner);
[[maybe_unused]] const bool RegisterFontDatabaseVersioner =
    VersionFactory::RegisterVersionMethod(&FontDatabaseVersioner::CreateVersioner);
[[maybe_unused]] const bool RegisterZSXVersioner =
    VersionFactory::RegisterVersionMethod(&ZSXVersioner::CreateVersioner);

}  // namespace

extern "C" int VFV_GetFileVersion(const char* path, VFV_FileVersion* version, VFV_FileType* type) {
  if (path == nullptr || version == nullptr || type == nullptr) return kVFVBadArgument;
  // No exception may cross into C callers, so whatever is thrown below becomes kVFVNotVersioned.
  try {
    std::string platformPath;
    if (!UTF8ToPlatformFilePath(path, platformPath)) return kVFVFileMissing;
    if (!DoesFilePathExist(platformPath)) return kVFVFileMissing;
    // The search works on local values, so whatever a versioner writes before failing does not
    // reach the caller. Parts that the successful versioner leaves alone stay marked as not given:
    // a file with only 2 and 1 would yield 2, 1, 0xFFFFFFFF, 0xFFFFFFFF.
    VFV_FileVersion foundVersion = {
        {kVFVNoVersionPart, kVFVNoVersionPart, kVFVNoVersionPart, kVFVNoVersionPart}};
    VFV_FileType foundType = VFV_FileTypeUnknown;
    if (!VersionFactory::GetFileVersion(platformPath, foundVersion, foundType)) {
      return kVFVNotVersioned;
    }
    *version = foundVersion;
    *type = foundType;
    return kVFVFound;
  } catch (...) {
    return kVFVNotVersioned;
  }
}
