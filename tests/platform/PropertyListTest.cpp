/*
 * Tests reading and writing of property lists against outside judges as well as against the
 * library itself. Sample() and kPythonSample describe the same value in two languages, so files
 * can cross between this code and Python's plistlib in both directions, and xmllint checks that
 * written files are strict XML. The failure tests share one pattern: a refused operation returns
 * false with an explaining error, and leaves the target value or the existing file as it was.
 * Files live in temporary folders made afresh for each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/PropertyList.h"
#include "support/TestSystemRoot.h"

namespace platform {
// Failures show the value as XML.
void PrintTo(const PlistValue& value, std::ostream* out) {
  // GoogleTest finds this function by argument-dependent lookup, so it has to be in the namespace
  // of PlistValue. A value that XML cannot carry prints its error instead.
  std::string xml, error;
  *out << (PropertyList::ToXml(value, xml, error) ? xml : error);
}
}  // namespace platform

namespace {

using platform::PlistArray;
using platform::PlistData;
using platform::PlistDate;
using platform::PlistDict;
using platform::PlistValue;
using platform::PropertyList;
using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::TempDir;
using testsupport::WriteFile;

// One value of every kind, with texts that need escaping and a non-ASCII key.
PlistValue Sample() {
  PlistDict inner;
  inner["Label"] = "com.example.job";
  inner["ProgramArguments"] = PlistArray{"/bin/echo", "a & b < c", ""};
  PlistDict root;
  root["zeta"] = int64_t{-42};
  root["alpha"] = true;
  root["Beta"] = false;
  // The operand is widened before the shift because 1 << 40 does not fit a 32-bit int. The result
  // also shows that integers beyond 32 bits survive.
  root["big"] = int64_t{1} << 40;
  root["pi"] = 3.25;
  root["tenth"] = 0.1;
  root["when"] = PlistDate{86400};  // XML dates keep whole seconds
  root["blob"] = PlistData{0, 1, 2, 255};
  root["nested"] = inner;
  root["\xC3\xA9t\xC3\xA9"] = "caf\xC3\xA9";
  root["empty"] = PlistArray{};
  return root;
}

// The same value in Python, for the tools that check our files from outside.
const char* kPythonSample = R"PY(
import datetime, plistlib, sys
ref = datetime.datetime(2001, 1, 1)
sample = {
  "zeta": -42, "alpha": True, "Beta": False, "big": 1 << 40, "pi": 3.25, "tenth": 0.1,
  "when": ref + datetime.timedelta(seconds=86400),
  "blob": bytes([0, 1, 2, 255]),
  "nested": {"Label": "com.example.job", "ProgramArguments": ["/bin/echo", "a & b < c", ""]},
  "\u00e9t\u00e9": "caf\u00e9", "empty": [],
}
)PY";

// The script is passed to the shell in single quotes, so neither the sample nor the body may
// contain one. That is why the bodies use double quotes for Python strings.
std::string Python(const std::string& body) {
  return "python3 -c '" + std::string(kPythonSample) + body + "'";
}

TEST(PropertyListTest, ReadsWhatPythonWritesInBothFormats) {
  TempDir dir;
  for (const char* format : {"FMT_XML", "FMT_BINARY"}) {
    std::string file = dir.Path() + "/in-" + format + ".plist";
    ASSERT_EQ(
        RunShell(Python(std::string("open(\"") + file +
                        "\", \"wb\").write(plistlib.dumps(sample, fmt=plistlib." + format + "))")),
        0)
        << format;
    PlistValue value;
    std::string error;
    // The reader is not told which format the file has; it must recognise XML and binary from the
    // contents.
    ASSERT_TRUE(PropertyList::ReadFile(file, value, error)) << format << ": " << error;
    EXPECT_EQ(value, Sample()) << format;
  }
}

TEST(PropertyListTest, WrittenFileReadsBackInPythonAndHere) {
  TempDir dir;
  std::string file = dir.Path() + "/out.plist";
  std::string error;
  ASSERT_TRUE(PropertyList::WriteXmlFile(file, Sample(), error)) << error;
  // Python's exit status carries the verdict. An independent reader catches an error that our
  // writer and reader might share and so cancel out.
  EXPECT_EQ(RunShell(Python("sys.exit(0 if plistlib.load(open(\"" + file +
                            "\", \"rb\")) == sample else 1)")),
            0);
  PlistValue back;
  ASSERT_TRUE(PropertyList::ReadFile(file, back, error)) << error;
  EXPECT_EQ(back, Sample());
}

TEST(PropertyListTest, KeysAreWrittenInByteOrder) {
  std::string xml, error;
  ASSERT_TRUE(PropertyList::ToXml(Sample(), xml, error)) << error;
  std::vector<std::string> order;
  // The offset 5 is the length of "<key>". For "<key>pi</key>" the closing tag starts 7 characters
  // after the opening one, and 7 - 5 leaves the two letters of "pi".
  for (auto at = xml.find("<key>"); at != std::string::npos; at = xml.find("<key>", at + 1)) {
    // Only the keys of the root dictionary sit one tab in.
    if (at > 0 && xml[at - 1] == '\t' && xml[at - 2] == '\n')
      order.push_back(xml.substr(at + 5, xml.find("</key>", at) - at - 5));
  }
  // Byte order puts capitals before small letters, and the accented key last because its first
  // byte, 0xC3, is greater than any ASCII letter.
  std::vector<std::string> expected = {"Beta",
                                       "alpha",
                                       "big",
                                       "blob",
                                       "empty",
                                       "nested",
                                       "pi",
                                       "tenth",
                                       "when",
                                       "zeta",
                                       "\xC3\xA9t\xC3\xA9"};
  EXPECT_EQ(order, expected);
  EXPECT_NE(xml.find("<string>a &amp; b &lt; c</string>"), std::string::npos) << xml;
}

TEST(PropertyListTest, BadInputFailsAndNamesTheFile) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string contents;
  } cases[] = {
      {"truncated.plist", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
      {"garbage.plist", "not a property list at all"},
      {"binary.plist", std::string("bplist00\x01\x02\x03", 11)},
      {"empty.plist", ""},
  };
  for (const auto& c : cases) {
    std::string file = dir.Path() + "/" + c.name;
    WriteFile(file, c.contents);
    // Starting from a recognisable value shows that a failed read stores nothing, not even the
    // part parsed before the error.
    PlistValue value = PlistArray{"untouched"};
    std::string error;
    EXPECT_FALSE(PropertyList::ReadFile(file, value, error)) << c.name;
    EXPECT_NE(error.find(file), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(value, PlistValue(PlistArray{"untouched"})) << c.name;
  }
  PlistValue value;
  std::string error;
  EXPECT_FALSE(PropertyList::ReadFile(dir.Path() + "/missing.plist", value, error));
  EXPECT_NE(error.find("missing.plist"), std::string::npos) << error;
}

// A UTF-16 text holding U+0000 made the list library abort the process when
// it handed out such a key; the reader refuses those lists with an error.
TEST(PropertyListTest, BinaryTextsWithAZeroCharacterAreRefusedNotFatal) {
  TempDir dir;
  const std::string script = dir.Path() + "/make.py";
  WriteFile(script, R"PY(import plistlib, sys
cases = {"key": {"\u00e9\u0000x": "v"}, "nested key": {"a": {"\u0000\u00e9": 1}},
         "value": ["\u00e9\u0000"]}
for name, value in cases.items():
    open(sys.argv[1] + "/" + name.replace(" ", "-") + ".plist", "wb").write(
        plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
)PY");
  ASSERT_EQ(RunShell("python3 " + testsupport::ShellQuote(script) + " " +
                     testsupport::ShellQuote(dir.Path())),
            0);
  for (const char* name : {"key", "nested-key", "value"}) {
    const std::string file = dir.Path() + "/" + name + ".plist";
    PlistValue value = PlistArray{"untouched"};
    std::string error;
    EXPECT_FALSE(PropertyList::ReadFile(file, value, error)) << name;
    EXPECT_NE(error.find("zero character"), std::string::npos) << name << ": " << error;
    EXPECT_EQ(value, PlistValue(PlistArray{"untouched"})) << name;
  }
}

// Dates keep their moment over the whole range of the XML form (years 1 to
// 9999), to the fraction of a second in binary lists; a date outside that
// range is an error, never a wrapped value.
TEST(PropertyListTest, DatesKeepTheirMomentOrFailClearly) {
  auto xml = [](const std::string& date) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><date>" + date + "</date></plist>";
  };
  struct Case {
    const char* name;
    // Binary cases are built with an explicit length because they contain zero bytes, at which a
    // plain C string would end. They lack the trailer, which the loop below appends.
    std::string bytes;
    double seconds;
  } const cases[] = {
      {"after 2069", xml("2070-06-01T00:00:00Z"), 2190499200.0},
      {"last second of 9999", xml("9999-12-31T23:59:59Z"), 252423993599.0},
      {"before 2001", xml("1932-01-01T00:00:00Z"), -2177539200.0},
      // Binary dates carry a double: 0.25 s after and 0.75 s before 2001.
      {"binary fraction", std::string("bplist00\x33\x3f\xd0\0\0\0\0\0\0\x08", 18), 0.25},
      {"binary fraction before 2001", std::string("bplist00\x33\xbf\xe8\0\0\0\0\0\0\x08", 18),
       -0.75},
  };
  // Completes a binary list that holds a single object. The offset table starts at byte 17, after
  // 8 bytes of header, 1 byte of type marker and the 8-byte double, and its one entry points back
  // to byte 8, where the object begins.
  auto binaryTrailer = [] {
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;
    trailer[31] = 17;
    return trailer;
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    if (bytes.compare(0, 6, "bplist") == 0) bytes += binaryTrailer();
    PlistValue value;
    std::string error;
    ASSERT_TRUE(PropertyList::Parse(bytes, value, error)) << c.name << ": " << error;
    ASSERT_NE(value.Get<PlistDate>(), nullptr) << c.name;
    // Exact comparison is right here: whole seconds of this size, 0.25 and -0.75 all have exact
    // double representations.
    EXPECT_EQ(value.Get<PlistDate>()->secondsSinceReference, c.seconds) << c.name;
  }
  // Far outside: a binary date of 1e300 seconds is refused, not wrapped.
  std::string far("bplist00\x33\x7e\x37\xe4\x3c\x88\x00\x75\x9c\x08", 18);
  PlistValue value = PlistArray{"untouched"};
  std::string error;
  EXPECT_FALSE(PropertyList::Parse(far + binaryTrailer(), value, error));
  EXPECT_NE(error.find("outside the years"), std::string::npos) << error;
  EXPECT_EQ(value, PlistValue(PlistArray{"untouched"}));

  // Written: the second that holds the moment, also before 2001.
  struct Written {
    // Fractions must be rounded down, not towards zero. -0.5 belongs to the last second of 2000,
    // whereas cutting off the fraction would give midnight of 2001-01-01.
    double seconds;
    const char* text;
  } const written[] = {
      {2190499200.0, "<date>2070-06-01T00:00:00Z</date>"},
      {-0.5, "<date>2000-12-31T23:59:59Z</date>"},
      {0.75, "<date>2001-01-01T00:00:00Z</date>"},
  };
  for (const Written& w : written) {
    std::string out;
    ASSERT_TRUE(PropertyList::ToXml(PlistValue(PlistDate{w.seconds}), out, error)) << error;
    EXPECT_NE(out.find(w.text), std::string::npos) << w.seconds << "\n" << out;
  }
  std::string out;
  // 1e15 seconds is more than 31 million years, far past year 9999, so the writer must refuse it
  // just as the reader does.
  EXPECT_FALSE(PropertyList::ToXml(PlistValue(PlistDate{1e15}), out, error));
  EXPECT_NE(error.find("outside the years"), std::string::npos) << error;
}

TEST(PropertyListTest, ReplacingAFileKeepsItsModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  std::string file = dir.Path() + "/job.plist";
  WriteFile(file, "old");
  // 0600 differs from the 0644 expected of a new file below, so the mode can only have come from
  // the file being replaced.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  std::string error;
  ASSERT_TRUE(PropertyList::WriteXmlFile(file, PlistDict{{"k", "v"}}, error)) << error;
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask removes the file type bits, which st_mode holds beside the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string fresh = dir.Path() + "/fresh.plist";
  ASSERT_TRUE(PropertyList::WriteXmlFile(fresh, PlistDict{}, error)) << error;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    (void)entry;
    ++files;
  }
  // These are job.plist and fresh.plist; a temporary file left behind by either write would make
  // three.
  EXPECT_EQ(files, 2);
}

TEST(PropertyListTest, AFailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  std::string file = dir.Path() + "/keep.plist";
  WriteFile(file, "precious");
  std::string error;
  // A NUL cannot be written, so nothing may replace the file.
  EXPECT_FALSE(PropertyList::WriteXmlFile(file, PlistDict{{"k", std::string("a\0b", 3)}}, error));
  EXPECT_NE(error.find(file), std::string::npos) << error;
  // The old text survives only if the destination is not truncated before the value has proved
  // writable.
  EXPECT_EQ(ReadFile(file), "precious");
  // A folder that does not exist fails too, naming the file.
  EXPECT_FALSE(PropertyList::WriteXmlFile(dir.Path() + "/no/such.plist", PlistDict{}, error));
  EXPECT_NE(error.find("/no/such.plist"), std::string::npos) << error;
}

// A text XML 1.0 cannot carry would make the whole file unreadable to every
// XML reader: the writer refuses it, in strings and keys alike, and writes
// every text XML can carry so that a strict reader takes it.
TEST(PropertyListTest, TextsXmlCannotCarryAreRefusedAndTheRestReadStrictly) {
  // The cases lie on both sides of the limits: U+FFFD is written while its neighbour U+FFFE is
  // refused. Bytes that are not valid UTF-8 are refused too, such as a lone 0xE9, an overlong form
  // or an encoded surrogate.
  struct Case {
    const char* name;
    std::string text;
    bool written;
  } cases[] = {
      {"U+0001", "rule\x01name", false},
      {"escape", "a\x1B[0m", false},
      {"vertical tab", "a\x0Bb", false},
      {"NUL", std::string("a\0b", 3), false},
      {"U+FFFE", "a\xEF\xBF\xBE", false},
      {"U+FFFF", "a\xEF\xBF\xBF", false},
      {"latin-1", "caf\xE9", false},
      {"overlong", "\xC0\xA7", false},
      {"encoded surrogate", "\xED\xA0\x80", false},
      {"tab, line feed, carriage return", "a\tb\nc\rd", true},
      {"DEL and C1 controls", "a\x7F\xC2\x85", true},
      {"highest characters", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF", true},
      {"markup characters", "<a & 'b'>", true},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    for (bool asKey : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (asKey ? " as key" : " as string"));
      // The counter gives each text its own file in each role, so no run can pass on the output of
      // an earlier one.
      std::string file = dir.Path() + "/t" + std::to_string(n++) + ".plist";
      WriteFile(file, "precious");
      // The second entry is harmless by itself, which shows that one bad text makes the writer
      // refuse the whole list instead of leaving out the entry.
      PlistDict root{{"other rule", "kept"}};
      if (asKey) {
        root[c.text] = "v";
      } else {
        root["k"] = c.text;
      }
      std::string error;
      EXPECT_EQ(PropertyList::WriteXmlFile(file, root, error), c.written) << error;
      if (!c.written) {
        EXPECT_NE(error.find("XML cannot carry"), std::string::npos) << error;
        EXPECT_EQ(ReadFile(file), "precious");
        continue;
      }
      // xmllint judges the file before our own reader does, because a lenient reader could accept
      // what a strict one rejects.
      EXPECT_EQ(RunShell("xmllint --noout '" + file + "' 2>/dev/null"), 0);
      PlistValue back;
      ASSERT_TRUE(PropertyList::ReadFile(file, back, error)) << error;
      // An XML reader turns a lone carriage return into a line feed.
      if (c.text.find('\r') == std::string::npos) {
        EXPECT_EQ(back, PlistValue(root));
      }
    }
  }
}

// Find and Get return pointers and answer null for an absent key, a different kind of value or a
// value that is no dictionary. The size must stay 1 after the failed lookup, unlike with a map's
// operator[], which would add the key.
TEST(PropertyListTest, LookupsNeverInsert) {
  PlistValue value = PlistDict{{"present", int64_t{1}}};
  EXPECT_EQ(value.Find("absent"), nullptr);
  EXPECT_EQ(value.Get<PlistDict>()->size(), 1u);
  ASSERT_NE(value.Find("present"), nullptr);
  EXPECT_EQ(*value.Find("present")->Get<int64_t>(), 1);
  EXPECT_EQ(value.Find("present")->Get<std::string>(), nullptr);
  EXPECT_EQ(PlistValue("text").Find("x"), nullptr);
}

}  // namespace
