/*
 * Binds script names to member functions that all take a vector of strings and return a string, so
 * a test can drive argument passing, error replies and exceptions through the publisher base. Add
 * and StoreProperties turn bad input into a JSON error object, while Throw lets its exception
 * leave the method. Only StoreProperties changes state: it replaces a public map that a test can
 * read afterwards.
 */
#pragma once
// A small publisher whose methods check their arguments the way every
// script-callable method does.

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/BrelinJSPublisherUtilities.h"
#include "bridge/JSMethodPublisher.h"
#include "foundation/ChangeDiffTypeImpl.h"
#include "foundation/CollectionUtils.h"
#include "foundation/JSONUtilities.h"

namespace bridgetest {

class TestPublisher : public JSMethodPublisher<TestPublisher> {
 public:
  TestPublisher() {
    RegisterJSMemberMethod("Echo", &TestPublisher::Echo);
    RegisterJSMemberMethod("Add", &TestPublisher::Add);
    RegisterJSMemberMethod("StoreProperties", &TestPublisher::StoreProperties, {0});
    RegisterJSMemberMethod("Nothing", &TestPublisher::Nothing);
    RegisterJSMemberMethod("Throw", &TestPublisher::Throw);
  }
  // Binds a name the constructor has already bound; the reply tells which binding answered, since
  // Echo joins its arguments and Nothing gives "{}".
  void RegisterEchoAgainAsNothing() { RegisterJSMemberMethod("Echo", &TestPublisher::Nothing); }

  std::string Echo(std::vector<std::string> const& args) {
    std::string text;
    // The separator precedes every element but the first: {"a", "", "b"} gives "a||b", and no
    // arguments give an empty string.
    for (std::size_t i = 0; i < args.size(); ++i) text += (i ? "|" : "") + args[i];
    return text;
  }
  std::string Add(std::vector<std::string> const& args) {
    using namespace BrelinJSPublisherUtilities;
    if (args.size() != 2) return MakeJSONErrorObj(kJSResultInvalidArgumentCount, {});
    int a = 0, b = 0;
    // The reported position counts from one, and the first bad argument ends the call, so two bad
    // ones report "1".
    if (!QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(args[0], a))
      return MakeJSONErrorObj(kJSResultInvalidArgument, {{"invalidArgument", "1"}});
    if (!QRN::ChangeDiffTypeImpl<std::string, int>::ChangeType(args[1], b))
      return MakeJSONErrorObj(kJSResultInvalidArgument, {{"invalidArgument", "2"}});
    JSONUtilities::JSONObject object;
    object.AddProperty("sum", a + b);
    std::ostringstream out;
    object.Serialize(out);
    return out.str();
  }
  std::string StoreProperties(std::vector<std::string> const& args) {
    using namespace BrelinJSPublisherUtilities;
    if (args.size() != 1) return MakeJSONErrorObj(kJSResultInvalidArgumentCount, {});
    // Decoding into a local map keeps `stored` unchanged when the text is malformed.
    std::map<std::string, std::string> map;
    if (!CollectionUtils::BencodedDictionaryToMap(args[0], map))
      return MakeJSONErrorObj(kJSResultInvalidBencoding, {});
    stored = map;
    return MakeJSONSuccessObj();
  }
  std::string Nothing(std::vector<std::string> const&) { return "{}"; }
  std::string Throw(std::vector<std::string> const&) { throw std::runtime_error("method failed"); }

  std::map<std::string, std::string> stored;
};

}  // namespace bridgetest
