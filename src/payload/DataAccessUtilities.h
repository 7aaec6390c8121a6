#pragma once
// Reading a payload's identifying properties from its proxy file, for the
// session log's name, the package records of the payload operations and the
// script bridge. Any thread that holds the accessor may call; nothing changes.

#include <memory>
#include <string>

#include "payload/PayloadAccessor.h"

namespace DataAccessUtilities {

// Family, product name and version of the first Satisfies entry. False for a
// null accessor and for a proxy without Satisfies entry (outputs untouched).
bool GetSatisfiesData(std::shared_ptr<PayloadAccessor> const& accessor, std::string& family,
                      std::string& productName, std::string& version);

// The build identifier (BuildInfo "Created") and the InstallerProperties
// "VeltoCode", "ProductName" and "ProductVersion". False for a null accessor,
// without a build identifier, or when one of the three entries is missing (an
// empty value counts as present); the entries found are set all the same.
bool GetPayloadPropertiesFromAccesssor(std::shared_ptr<PayloadAccessor> const& accessor,
                                       std::string& code, std::string& productName,
                                       std::string& productVersion, std::string& buildIdentifier);

}  // namespace DataAccessUtilities
