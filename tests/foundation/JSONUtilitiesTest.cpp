/*
 * Checks the JSON writer by building objects and arrays, serializing them to a string and
 * comparing the exact text. Children are added through the pointers that the parent returns, and
 * members appear in the order they were added. Escaping is tested twice: byte for byte against
 * fixed answers, and by a Python script that parses the output and prints it in a canonical form.
 * That form is built in parallel by the test, so both sides must name the same members in the same
 * order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/JSONUtilities.h"
#include "support/TestSystemRoot.h"

namespace {

using JSONUtilities::JSONObject;

std::string Write(const JSONUtilities::JSONBase& json) {
  std::ostringstream out;
  json.Serialize(out);
  return out.str();
}

// The negative value shows that enumerations are written with their sign.
enum class SampleResult { kFirst = 0, kNegative = -3, kLarge = 7 };

TEST(JSONUtilitiesTest, WritesEachShapeCompactlyInInsertionOrder) {
  struct Case {
    const char* name;
    std::function<void(JSONObject&)> build;
    const char* expected;
  } cases[] = {
      {"empty object", [](JSONObject&) {}, "{}"},
      {"array of two empty objects",
       [](JSONObject& o) {
         // An object array with an empty name is written without any name, while a string array
         // with an empty name still writes "" and a colon.
         auto* array = o.AddObjectArray("");
         array->AddObject();
         array->AddObject();
       },
       "{[{},{}]}"},
      {"named empty object inside", [](JSONObject& o) { o.AddObject("inner"); }, "{\"inner\":{}}"},
      {"named object array", [](JSONObject& o) { o.AddObjectArray("list")->AddObject(); },
       "{\"list\":[{}]}"},
      {"string array with empty name keeps its prefix",
       [](JSONObject& o) {
         o.AddArray("", std::vector<std::string>{"x", "y"});
       },
       "{\"\":[\"x\",\"y\"]}"},
      {"set array in ascending byte order",
       [](JSONObject& o) {
         // The set sorts by byte value, so "B" (0x42) comes before "a" (0x61), whatever the order
         // of insertion.
         o.AddArray("s", std::set<std::string>{"b", "B", "a"});
       },
       "{\"s\":[\"B\",\"a\",\"b\"]}"},
      {"empty string array", [](JSONObject& o) { o.AddArray("e", std::vector<std::string>{}); },
       "{\"e\":[]}"},
      {"flags are quoted 1 and 0",
       [](JSONObject& o) {
         o.AddProperty("t", true);
         o.AddProperty("f", false);
       },
       "{\"t\":\"1\",\"f\":\"0\"}"},
      {"numbers are quoted decimals",
       [](JSONObject& o) {
         o.AddProperty("i", -42);
         o.AddProperty("l", -9000000000L);
         // The type is given because the literal alone would be an int. The unsigned values here
         // are the largest of their types, where a detour through a signed type would show.
         o.AddProperty<unsigned short>("us", 65535);
         o.AddProperty("u", 4294967295u);
         o.AddProperty("ul", 18446744073709551615UL);
         o.AddProperty("ull", 18446744073709551615ULL);
       },
       "{\"i\":\"-42\",\"l\":\"-9000000000\",\"us\":\"65535\",\"u\":\"4294967295\","
       "\"ul\":\"18446744073709551615\",\"ull\":\"18446744073709551615\"}"},
      {"enumerations as signed numbers",
       [](JSONObject& o) {
         o.AddProperty("a", SampleResult::kFirst);
         o.AddProperty("b", SampleResult::kNegative);
         o.AddProperty("c", SampleResult::kLarge);
       },
       "{\"a\":\"0\",\"b\":\"-3\",\"c\":\"7\"}"},
      {"C strings are written as given",
       [](JSONObject& o) { o.AddProperty<const char*>("c", "a\"b"); }, "{\"c\":\"a\"b\"}"},
      {"nesting through the returned pointers",
       [](JSONObject& o) {
         // The type is spelled out because a bare literal would not be taken as std::string, and a
         // C string is written as given, without escapes.
         o.AddProperty<std::string>("first", "1");
         auto* inner = o.AddObject("inner");
         o.AddProperty<std::string>("last", "3");
         // The pointer stays valid after the parent has received another member, and the late
         // addition still lands inside "inner", whose place was fixed when it was added.
         inner->AddProperty<std::string>("deep", "2");
         inner->AddObjectArray("rows")->AddObject()->AddProperty<std::string>("k", "v");
       },
       "{\"first\":\"1\",\"inner\":{\"deep\":\"2\",\"rows\":[{\"k\":\"v\"}]},\"last\":\"3\"}"},
  };
  for (const auto& c : cases) {
    // A new object for each case, so that no members carry over.
    JSONObject object;
    c.build(object);
    EXPECT_EQ(Write(object), c.expected) << c.name;
  }
}

TEST(JSONUtilitiesTest, NamedTopObjectAndArrayWriteTheirPrefix) {
  JSONObject object("top");
  // A named top-level object writes its name and colon without braces around them, so the text is
  // a member to be placed in another object and not a document of its own.
  EXPECT_EQ(Write(object), "\"top\":{}");
  JSONUtilities::JSONObjectArray array("rows");
  array.AddObject();
  EXPECT_EQ(Write(array), "\"rows\":[{}]");
}

TEST(JSONUtilitiesTest, EscapesValuesAndNamesByteByByte) {
  // Bytes that are not valid UTF-8 are replaced one by one with EF BF BD, the replacement
  // character. In "\xe2\x82x\xff" the sequence breaks off at x, which gives two replacements, x
  // itself and one more for FF. The overlong pair C0 A7 would decode to a single quote, and ED A0
  // 80 to the surrogate D800, so both are refused byte by byte.
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"double quote", "a\"b", "a\\\"b"},
      {"single quote", "it's", "it\\'s"},
      {"backslash", "C:\\dir", "C:\\\\dir"},
      {"line feed", "a\nb", "a\\nb"},
      {"carriage return", "a\rb", "a\\rb"},
      {"tab", "a\tb", "a\\u0009b"},
      {"other control characters", std::string("\x01\x1f\0", 3), "\\u0001\\u001f\\u0000"},
      {"delete and above stay", "\x7f\xc3\xa9", "\x7f\xc3\xa9"},
      {"UTF-8 unchanged", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"empty", "", ""},
      // A byte outside UTF-8 must not take the quote after it along.
      {"latin-1 before a quote", "caf\xe9\"}", "caf\xef\xbf\xbd\\\"}"},
      {"one replacement per bad byte", "\xe2\x82x\xff", "\xef\xbf\xbd\xef\xbf\xbdx\xef\xbf\xbd"},
      {"overlong quote", "\xc0\xa7", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"encoded surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    JSONObject object;
    EXPECT_EQ(object.EscapeValue(c.in), c.out) << c.name;
    // The same text serves as name and value, because both must be escaped alike.
    object.AddProperty(c.in, c.in);
    EXPECT_EQ(Write(object), "{\"" + c.out + "\":\"" + c.out + "\"}") << c.name;
  }
}

TEST(JSONUtilitiesTest, PropertyMapAddsOneStringPerEntryInKeyOrder) {
  JSONObject object;
  std::map<std::string, std::string> map{{"b", "2"}, {"a", "1\""}, {"c", "3"}};
  // The extra parentheses keep the comma of the template arguments from splitting the macro's
  // arguments. The result counts the entries added, 3 here and 0 for an empty map.
  EXPECT_EQ((object.AddPropertyMap<std::string, std::string>(map)), 3u);
  EXPECT_EQ(Write(object), "{\"a\":\"1\\\"\",\"b\":\"2\",\"c\":\"3\"}");
  EXPECT_EQ(object.AddPropertyMap(std::map<std::string, std::string>{}), 0u);
}

// Canonical text of what an independent parser read: strings as hex bytes, so
// the comparison is exact for control characters and UTF-8.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Unsigned, since a signed byte above 127 would give a negative index. The byte E9 becomes "e9".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(JSONUtilitiesTest, AwkwardNamesAndValuesReadBackByAnIndependentParser) {
  const std::vector<std::string> awkward = {
      "plain",
      "quote\"inside",
      "it's",
      "back\\slash",
      "\\'",
      "\\",
      "line\nfeed",
      "carriage\rreturn",
      "tab\there",
      std::string("ctl\x01\x02\x1f", 6),
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "",
      // Would add a member of its own if names were written unescaped.
      "a\":\"injected\",\"b",
  };
  JSONObject object;
  // Strings are written as s: and their hex bytes, members as name=value. Hex text has no commas,
  // brackets or equals signs, so the awkward contents cannot be mistaken for structure.
  std::string expected = "{";
  for (size_t i = 0; i < awkward.size(); ++i) {
    // Names are the awkward texts too (made unique by a suffix).
    std::string name = awkward[i] + "#" + std::to_string(i);
    object.AddProperty(name, awkward[i]);
    // The first member, for example, is Hex("plain#0") + "=s:" + Hex("plain").
    expected += (i ? "," : "") + Hex(name) + "=s:" + Hex(awkward[i]);
  }
  // The array is named with the text that imitates extra members; had it been written raw, the
  // parser would see other names than expected.
  object.AddArray(awkward.back(), awkward);
  expected += "," + Hex(awkward.back()) + "=[";
  for (size_t i = 0; i < awkward.size(); ++i) expected += (i ? ",s:" : "s:") + Hex(awkward[i]);
  expected += "]";
  // The script prints an empty object like an empty array, as it sees both as an empty list, so
  // the nested object is given a member.
  object.AddObject("it's \"nested\"")->AddProperty<std::string>("k'\\", "v\n'");
  expected += "," + Hex("it's \"nested\"") + "={" + Hex("k'\\") + "=s:" + Hex("v\n'") + "}";
  expected += "}";

  testsupport::TempDir dir;
  const std::string json = dir.Path() + "/out.json";
  const std::string script = dir.Path() + "/read.py";
  testsupport::WriteFile(json, Write(object));
  // The writer escapes a single quote as \' because pages receive results inside
  // a single-quoted script string; strict JSON has no such escape, so the reader
  // turns exactly those escape pairs (scanned left to right, so "\\'" stays a
  // backslash and a quote) back into a quote before parsing. The parser is
  // strict: a control character the writer left raw would fail it.
  testsupport::WriteFile(script, R"PY(import json, re, sys
text = open(sys.argv[1], encoding='utf-8').read()
text = re.sub(r"\\(.)", lambda m: "'" if m.group(1) == "'" else m.group(0), text, flags=re.S)
def enc(v):
    if isinstance(v, str):
        return 's:' + v.encode('utf-8').hex()
    if isinstance(v, list) and all(isinstance(p, tuple) for p in v) and v:
        return '{' + ','.join(k.encode('utf-8').hex() + '=' + enc(x) for k, x in v) + '}'
    if isinstance(v, list):
        return '[' + ','.join(enc(x) for x in v) + ']'
    raise SystemExit('unexpected value')
doc = json.loads(text, object_pairs_hook=lambda pairs: pairs)
open(sys.argv[2], 'w').write(enc(doc))
)PY");
  const std::string result = dir.Path() + "/result.txt";
  // Must stop the test on failure, since the result file is written only after a successful parse.
  // The JSON text is shown to help find the cause.
  ASSERT_EQ(testsupport::RunShell("python3 '" + script + "' '" + json + "' '" + result + "'"), 0)
      << testsupport::ReadFile(json);
  EXPECT_EQ(testsupport::ReadFile(result), expected);
}

}  // namespace
