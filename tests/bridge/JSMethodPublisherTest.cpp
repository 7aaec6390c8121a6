/*
 * Checks how methods registered under a name are called through a publisher's table and through a
 * group of publishers. A call has two separate outcomes: the boolean tells whether a method ran to
 * its end, and the result string carries the answer, including error objects for bad arguments. A
 * group places its publishers' entries one after another, each publisher's sorted by name, and a
 * name leads to the last publisher that has it. The expected strings are exact, so spacing,
 * quoting and key order count.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "TestPublisher.h"
#include "bridge/BrelinJSPublisherUtilities.h"
#include "bridge/JSMethodPublisher.h"
#include "bridge/JSMethodPublisherGroup.h"

using namespace BrelinJSPublisherUtilities;
using bridgetest::TestPublisher;

namespace {

TEST(JSMethodPublisher, CallsMethodsByNameAndById) {
  TestPublisher publisher;
  auto methods = publisher.GetAllMethods();
  ASSERT_EQ(methods.count("Echo"), 1u);
  std::string result = "before";
  EXPECT_TRUE(publisher.InvokeMethodByName("Echo", {"a", "b"}, result));
  EXPECT_EQ(result, "a|b");
  EXPECT_TRUE(publisher.InvokeMethodByID(methods["Add"], {"2", "3"}, result));
  EXPECT_EQ(result, "{\"sum\":\"5\"}");

  // An unknown name, a number one past the end and a method that throws all return false and leave
  // the caller's string as it was. Numbers start at 0, so methods.size() is the first unused one.
  result = "kept";
  EXPECT_FALSE(publisher.InvokeMethodByName("NoSuchMethod", {}, result));
  EXPECT_FALSE(publisher.InvokeMethodByID(static_cast<unsigned int>(methods.size()), {}, result));
  EXPECT_FALSE(publisher.InvokeMethodByName("Throw", {}, result));
  EXPECT_EQ(result, "kept");
}

// Bad arguments still return true, with the error inside the result. invalidArgument counts from
// 1: for "1", "x" it is 2. A leading space or an empty string is no number, but a sign is
// accepted, so "-4" and "+2" sum to -2.
TEST(JSMethodPublisher, MethodsAnswerTheSharedResultObjects) {
  TestPublisher publisher;
  struct Case {
    char const* method;
    // Arguments with a NUL are built with an explicit length, such as 3 for b, NUL, c; without it
    // the string would end at the NUL and the case would test nothing.
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"Add", {"1"}, "{\"_error\":\"1\"}"},
      {"Add", {"1", "2", "3"}, "{\"_error\":\"1\"}"},
      {"Add", {"1", "x"}, "{\"_error\":\"2\",\"invalidArgument\":\"2\"}"},
      {"Add", {" 1", "2"}, "{\"_error\":\"2\",\"invalidArgument\":\"1\"}"},
      {"Add", {"", "2"}, "{\"_error\":\"2\",\"invalidArgument\":\"1\"}"},
      {"Add", {"-4", "+2"}, "{\"sum\":\"-2\"}"},
      {"StoreProperties", {"d1:a1:be"}, "{ \"success\": 1 }"},
      {"StoreProperties", {"d1:a5:be"}, "{\"_error\":\"19\"}"},
      {"StoreProperties", {"not bencoded"}, "{\"_error\":\"19\"}"},
      {"Nothing", {}, "{}"},
      // A NUL in any argument is refused before the method runs.
      {"Echo", {"a", std::string("b\0c", 3)}, "{\"_error\":\"2\"}"},
      {"Add", {std::string("1\0", 2), "2"}, "{\"_error\":\"2\"}"},
      {"StoreProperties", {std::string("d1:a3:v\0ae", 10)}, "{\"_error\":\"19\"}"},
      {"StoreProperties", {std::string("d3:a\0b1:be", 10)}, "{\"_error\":\"19\"}"},
  };
  for (auto const& c : cases) {
    std::string result;
    EXPECT_TRUE(publisher.InvokeMethodByName(c.method, c.args, result)) << c.method;
    EXPECT_EQ(result, c.expected) << c.method << " with " << c.args.size() << " arguments";
  }
  // The publisher is shared by all cases, so this also shows that the refused dictionaries after
  // the good one did not replace the stored value.
  EXPECT_EQ(publisher.stored.at("a"), "b");
}

TEST(JSMethodPublisher, ARegisteredNameReachesTheNewerMethod) {
  TestPublisher publisher;
  publisher.RegisterEchoAgainAsNothing();
  std::string result;
  EXPECT_TRUE(publisher.InvokeMethodByName("Echo", {"a"}, result));
  EXPECT_EQ(result, "{}");
}

TEST(BrelinJSPublisherUtilities, SuccessAndErrorObjects) {
  EXPECT_EQ(MakeJSONSuccessObj(), "{ \"success\": 1 }");
  // Pins the length as well as the text, so a stray trailing character would be noticed.
  EXPECT_EQ(MakeJSONSuccessObj().size(), 16u);
  struct Case {
    JSResult code;
    // A sorted map, so extras come out in key order after _error: z and a are given, a is written
    // first.
    std::map<std::string, std::string> extras;
    std::string expected;
  } cases[] = {
      {kJSResultUnknownError, {}, "{\"_error\":\"9999\"}"},
      {kJSResultInvalidArgument, {}, "{\"_error\":\"2\"}"},
      {kJSResultInvalidArgument,
       {{"invalidMessage", "5"}},
       "{\"_error\":\"2\",\"invalidMessage\":\"5\"}"},
      {kJSResultVUSKError,
       {{"z", "1"}, {"a", "say \"hi\"\n"}},
       "{\"_error\":\"16\",\"a\":\"say \\\"hi\\\"\\n\",\"z\":\"1\"}"},
      {kJSResultInvalidBencoding, {{"quote", "it's"}}, "{\"_error\":\"19\",\"quote\":\"it\\'s\"}"},
  };
  for (auto const& c : cases) EXPECT_EQ(MakeJSONErrorObj(c.code, c.extras), c.expected);
  EXPECT_EQ(kErrorPropertyName, "_error");
  EXPECT_EQ(kVUSKErrorPropertyName, "vuskError");
}

// A publisher with fixed names, answering its own name.
class NamedPublisher : public JSMethodPublisher<NamedPublisher> {
 public:
  NamedPublisher(std::string tag, std::vector<std::string> names) : tag_(std::move(tag)) {
    // Every name shares one handler, so an answer reveals which publisher was reached but not
    // which name was used.
    for (auto const& name : names) RegisterJSMemberMethod(name, &NamedPublisher::Answer);
    RegisterJSMemberMethod("Fails", &NamedPublisher::Fails);
  }
  std::string Answer(std::vector<std::string> const& args) {
    return tag_ + (args.empty() ? "" : ":" + args[0]);
  }
  // Throws to make the call return false; each instance registers it, which gives every group a
  // name that occurs twice.
  std::string Fails(std::vector<std::string> const&) { throw std::logic_error("no"); }

 private:
  std::string tag_;
};

TEST(JSMethodPublisherGroup, PositionsFollowNameOrderPerPublisher) {
  // The names are passed as b, a to show that positions come from sorting and not from
  // registration order.
  std::vector<std::shared_ptr<JSMethodPublisherInterface>> publishers = {
      std::make_shared<NamedPublisher>("A", std::vector<std::string>{"b", "a"}),
      std::make_shared<NamedPublisher>("B", std::vector<std::string>{"c"})};
  JSMethodPublisherGroup group(publishers);
  auto methods = group.GetAllMethods();
  // A: "Fails", "a", "b" (byte order); B: "Fails" again, "c".
  EXPECT_EQ(methods["a"], 1u);
  EXPECT_EQ(methods["b"], 2u);
  // Five entries but four names: the second publisher's Fails at 3 hides the first one's at 0,
  // which can now be reached only by number.
  EXPECT_EQ(methods["Fails"], 3u);
  EXPECT_EQ(methods["c"], 4u);
  EXPECT_EQ(methods.size(), 4u);

  std::string result;
  EXPECT_TRUE(group.InvokeMethodByID(methods["c"], {"x"}, result));
  EXPECT_EQ(result, "B:x");
  EXPECT_TRUE(group.InvokeMethodByName("b", {}, result));
  EXPECT_EQ(result, "A");
  EXPECT_TRUE(group.InvokeMethodByID(0, {}, result) == false);  // A's "Fails", still in the entries
  EXPECT_EQ(result, "A");
  // Entries run from 0 to 4, so 5 is the first number out of range.
  EXPECT_FALSE(group.InvokeMethodByID(5, {}, result));
  EXPECT_FALSE(group.InvokeMethodByName("Fails", {}, result));
  EXPECT_EQ(result, "A");
  EXPECT_FALSE(group.InvokeMethodByName("missing", {}, result));
}

TEST(JSMethodPublisherGroup, ALaterPublisherTakesOverAName) {
  std::vector<std::shared_ptr<JSMethodPublisherInterface>> publishers = {
      std::make_shared<NamedPublisher>("first", std::vector<std::string>{"X"}),
      std::make_shared<NamedPublisher>("second", std::vector<std::string>{"X"})};
  JSMethodPublisherGroup group(publishers);
  auto methods = group.GetAllMethods();
  EXPECT_EQ(methods.count("X"), 1u);
  // The first publisher holds Fails at 0 and X at 1, the second Fails at 2 and X at 3; the name
  // maps to the later X.
  EXPECT_EQ(methods["X"], 3u);
  std::string result;
  EXPECT_TRUE(group.InvokeMethodByName("X", {}, result));
  EXPECT_EQ(result, "second");
  EXPECT_TRUE(group.InvokeMethodByID(1, {}, result));  // the earlier entry is kept
  EXPECT_EQ(result, "first");
}

}  // namespace
