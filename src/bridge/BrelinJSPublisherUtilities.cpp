/*
 * Builds the success and error replies as JSON text; an error gets its code first, then the
 * caller's extras, before a string stream collects the output.
 */
#include "bridge/BrelinJSPublisherUtilities.h"

#include <sstream>

#include "foundation/JSONUtilities.h"

namespace BrelinJSPublisherUtilities {

std::string MakeJSONSuccessObj() { return "{ \"success\": 1 }"; }

std::string MakeJSONErrorObj(JSResult code, std::map<std::string, std::string> extras) {
  JSONUtilities::JSONObject object;
  object.AddProperty(kErrorPropertyName, static_cast<int>(code));
  object.AddPropertyMap(extras);
  std::ostringstream out;
  object.Serialize(out);
  return out.str();
}

}  // namespace BrelinJSPublisherUtilities
