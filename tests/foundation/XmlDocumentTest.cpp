/*
 * Exercises loading, saving and building XML trees against real files in a temporary directory.
 * Loading tests mostly pass text through Parse, which writes it to a file, loads it and hands back
 * the root. Saving tests then compare the written bytes, or load the file into a second document
 * and expect xmltest::Difference to return an empty string. The fixture's document and error are
 * shared by Parse and the test bodies, so a later load replaces what an earlier one left. Tests of
 * refused saves also check that the old file and the folder listing are unchanged.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "XmlTestSupport.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlException.h"
#include "support/TestSystemRoot.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class XmlDocumentTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir.Path() + "/" + name; }

  // Loads `text` from a file; the document's root, or an empty element.
  XmlNode Parse(const std::string& text, bool* loaded = nullptr) {
    // The same file is rewritten on each call. The malformed-input test relies on this name when
    // it builds the expected error prefix.
    std::string path = PathOf("in.xml");
    WriteFile(path, text);
    // Dropping the old document first means that a non-null pointer after a failed load can only
    // come from that load.
    document.reset();
    bool ok = XmlDocument::Load(path, document, error);
    if (loaded) *loaded = ok;
    // Callers that pass no flag notice a failed load by checking the root's name or the document
    // pointer.
    if (!ok) return XmlNode(nullptr);
    return document->DocumentElement();
  }

  // Lists everything in the test's directory, so a temporary file left behind by Save shows up as
  // an extra name. Directory iteration has no fixed order, hence the sort before comparing with
  // literal lists.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // GoogleTest builds a new fixture object for each test, so file names can repeat between tests
  // without clashing.
  TempDir dir;
  // Owns the tree that nodes returned by Parse point into. Those handles go empty once the
  // document is destroyed, so a root must not be used after the next Parse.
  std::shared_ptr<XmlDocument> document;
  std::string error;
};

// A node's value joins only its own text pieces: in "<a>x<b>inner</b>y</a>" the root yields "xy",
// while "inner" belongs to b.
TEST_F(XmlDocumentTest, ParsedTextAndEntities) {
  struct Case {
    const char* name;
    const char* xml;
    const char* value;  // of the root element
    // Counts child elements only. The case with comments, an instruction and indentation around
    // one <b/> therefore expects 1.
    size_t children;
  };
  // Expected values are UTF-8 whatever the input used: the single ISO-8859-1 byte e9 comes back as
  // c3 a9, the same as the reference &#xe9; gives.
  const Case cases[] = {
      {"text around a child joins", "<a>x<b>inner</b>y</a>", "xy", 1},
      {"predefined entities", "<a>1 &lt; 2 &amp;&amp; &quot;q&quot; &apos;s&apos; &gt;</a>",
       "1 < 2 && \"q\" 's' >", 0},
      {"character references", "<a>&#169; &#xe9;&#x1F600;</a>", "\xc2\xa9 \xc3\xa9\xf0\x9f\x98\x80",
       0},
      {"undeclared entity leaves nothing", "<a>x&undeclared;y</a>", "xy", 0},
      {"declared entity leaves nothing", "<!DOCTYPE a [<!ENTITY e \"replacement\">]><a>x&e;y</a>",
       "xy", 0},
      {"CDATA is kept literally", "<a>x<![CDATA[<b> & ]]>y</a>", "x<b> & y", 0},
      {"comments, instructions and indentation leave no trace",
       "<?xml version=\"1.0\"?>\n<!-- c -->\n<a>\n  <!-- c -->\n  <?pi data?>\n  <b/>\n</a>\n", "",
       1},
      {"text that is not only whitespace keeps its spaces", "<a>  x  </a>", "  x  ", 0},
      {"encoding declaration is honoured",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>", "\xc3\xa9", 0},
  };
  for (const Case& c : cases) {
    bool loaded = false;
    XmlNode root = Parse(c.xml, &loaded);
    ASSERT_TRUE(loaded) << c.name << ": " << error;
    EXPECT_EQ(c.value, root.GetNodeValue()) << c.name;
    EXPECT_EQ(c.children, root.ChildNodes().size()) << c.name;
  }
}

TEST_F(XmlDocumentTest, ParsedAttributes) {
  XmlNode root = Parse(
      "<p:a xmlns:p=\"urn:p\" z=\"last\" b=\"x &amp; &lt;y&gt; &#38;&#169;\" u=\"[&undeclared;]\" "
      "p:k=\"v\"><c/></p:a>");
  ASSERT_EQ("p:a", root.NodeName()) << error;
  std::map<std::string, std::string> attributes;
  root.GetAllAttributes(attributes);
  EXPECT_EQ((std::map<std::string, std::string>{{"b", "x & <y> &\xc2\xa9"},
                                                {"p:k", "v"},
                                                {"u", "[]"},
                                                {"xmlns:p", "urn:p"},
                                                {"z", "last"}}),
            attributes);

  // Prefixed names and namespace declarations come back as they were.
  std::string out = PathOf("out.xml");
  ASSERT_TRUE(document->Save(out, false));
  std::shared_ptr<XmlDocument> reloaded;
  // Loads into a separate pointer, since replacing the fixture's document would destroy the tree
  // that root still refers to.
  ASSERT_TRUE(XmlDocument::Load(out, reloaded, error)) << error;
  EXPECT_EQ("", xmltest::Difference(root, reloaded->DocumentElement())) << ReadFile(out);
}

// The declaration is written anew, and the document type and comment are dropped. Attributes come
// out sorted by name (a, m, z), but child elements keep their order, so "second" stays ahead of
// "first". An empty start and end tag pair is written as <empty/>.
TEST_F(XmlDocumentTest, SavedFileHoldsDeclarationAndElementsOnly) {
  Parse(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<!-- note -->\n<r z=\"2\" a=\"1\" m=\"&amp;&quot;\">"
      "<empty></empty><t>a &lt;b&gt; &amp; c</t><second/><first/></r>");
  // Parse was called without a flag, so this is the check that the load worked.
  ASSERT_TRUE(document) << error;
  std::string out = PathOf("out.xml");
  ASSERT_TRUE(document->Save(out, false));
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<r a=\"1\" m=\"&amp;&quot;\" z=\"2\">\n"
      "  <empty/>\n"
      "  <t>a &lt;b&gt; &amp; c</t>\n"
      "  <second/>\n"
      "  <first/>\n"
      "</r>\n",
      ReadFile(out));
}

// Saved files are compared byte for byte by their readers (deployment files
// among them), so the exact bytes of each kind of content are pinned here.
TEST_F(XmlDocumentTest, SavedBytesOfEachKindOfContent) {
  // Describes a tree as nested literals. The defaulted constructor arguments let a leaf be written
  // as just {"c"}, and the value stands for text written ahead of the children.
  struct Element {
    Element(std::string nameIn, std::string valueIn = "",
            std::map<std::string, std::string> attributesIn = {},
            std::vector<Element> childrenIn = {})
        : name(std::move(nameIn)),
          value(std::move(valueIn)),
          attributes(std::move(attributesIn)),
          children(std::move(childrenIn)) {}
    std::string name, value;
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;
  };
  // Copies an Element into a live node, depth first. A lambda cannot name itself, so it receives
  // itself as the last argument, and the return type is spelt out because a recursive call cannot
  // use one that is still being deduced.
  auto build = [](XmlDocument& doc, XmlNode node, const Element& from, auto& self) -> void {
    node.SetNodeValue(from.value);
    for (const auto& [name, value] : from.attributes) node.SetAttribute(name, value);
    // The new child joins the tree first, and the handle returned by AppendChild is then filled in
    // by the recursive call.
    for (const Element& child : from.children)
      self(doc, node.AppendChild(doc.CreateNode(child.name)), child, self);
  };
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  struct Case {
    const char* what;
    Element root;
    // Expected text after the declaration line. In attributes, tabs, line breaks and non-ASCII
    // characters become references, while element text keeps tabs, newlines and UTF-8 as they are.
    // A carriage return is a reference in both, since an XML reader turns a raw one into a
    // newline. That is also why a blank value is split around it: " \r\t" becomes a CDATA space,
    // &#13; and a CDATA tab.
    std::string bytes;
  } const cases[] = {
      {"empty root", {"r"}, "<r/>\n"},
      {"attribute escapes",
       {"r", "", {{"b", "\t\r\n\"'&<>"}, {"a", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\x89 ]]>"}}},
       "<r a=\"caf&#xE9; &#x65E5; &#x1F389; ]]&gt;\" b=\"&#9;&#13;&#10;&quot;'&amp;&lt;&gt;\"/>\n"},
      {"child attributes and text",
       {"r", "", {}, {{"t", "a & <b> ]]> x\ry \"q\" '\t\n\xc3\xa9", {{"k", "\xc3\xa9\t"}}}}},
       "<r>\n  <t k=\"&#xE9;&#9;\">a &amp; &lt;b&gt; ]]&gt; x&#13;y \"q\" "
       "'\t\n\xc3\xa9</t>\n</r>\n"},
      {"indented levels",
       {"r", "", {}, {{"a", "", {}, {{"b", "", {}, {{"c"}}}, {"d", "v"}}}, {"e"}}},
       "<r>\n  <a>\n    <b>\n      <c/>\n    </b>\n    <d>v</d>\n  </a>\n  <e/>\n</r>\n"},
      {"mixed content is not indented",
       {"r", "", {}, {{"m", "text", {}, {{"a", "", {}, {{"b"}}}, {"c", "v"}}}, {"e"}}},
       "<r>\n  <m>text<a><b/></a><c>v</c></m>\n  <e/>\n</r>\n"},
      {"root value with children",
       {"r", "top", {}, {{"a", "", {}, {{"b"}}}}},
       "<r>top<a><b/></a></r>\n"},
      {"whitespace-only values",
       {"r", "", {}, {{"w", " \r\t"}, {"x", "\r"}, {"y", "\n", {}, {{"z"}}}}},
       "<r>\n  <w><![CDATA[ ]]>&#13;<![CDATA[\t]]></w>\n"
       "  <x><![CDATA[]]>&#13;<![CDATA[]]></x>\n"
       "  <y><![CDATA[\n]]><z/></y>\n</r>\n"},
      {"whitespace-only root", {"r", "\r\n"}, "<r><![CDATA[]]>&#13;<![CDATA[\n]]></r>\n"},
      {"non-ASCII names",
       {"\xc3\xa9l", "", {{"n:\xe6\x97\xa5", "1"}}, {{"\xe6\x97\xa5"}}},
       "<\xc3\xa9l n:\xe6\x97\xa5=\"1\">\n  <\xe6\x97\xa5/>\n</\xc3\xa9l>\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // The root's name can only be given here; build then sets its value, attributes and children,
    // and names just the descendants.
    XmlDocument::CreateDocument(test.root.name, document);
    build(*document, document->DocumentElement(), test.root, build);
    // Each case writes the same file name, so overwriting must be allowed from the second case on.
    ASSERT_TRUE(document->Save(PathOf("bytes.xml"), true));
    EXPECT_EQ(head + test.bytes, ReadFile(PathOf("bytes.xml")));
  }

  // Indentation grows two spaces a level up to 30 levels, then stays.
  XmlDocument::CreateDocument("r", document);
  XmlNode node = document->DocumentElement();
  const int depth = 33;
  // Each new element becomes the parent of the next, which gives a single chain of 33 nested
  // elements below the root.
  for (int level = 1; level <= depth; ++level) node = node.AppendChild(document->CreateNode("d"));
  std::string expected = head + "<r>\n";
  // Only levels 1 to 32 have an opening tag of their own, as the innermost element is empty. Level
  // 30 is indented by 60 spaces, and levels 31 and 32 by the same 60.
  for (int level = 1; level < depth; ++level)
    expected += std::string(2 * std::min(level, 30), ' ') + "<d>\n";
  expected += std::string(60, ' ') + "<d/>\n";
  // Closing tags run back from level 32 to level 1 with the same indentation as their opening
  // tags.
  for (int level = depth - 1; level >= 1; --level)
    expected += std::string(2 * std::min(level, 30), ' ') + "</d>\n";
  expected += "</r>\n";
  ASSERT_TRUE(document->Save(PathOf("deep.xml"), true));
  EXPECT_EQ(expected, ReadFile(PathOf("deep.xml")));
}

TEST_F(XmlDocumentTest, FixtureSurvivesSaveAndReload) {
  ASSERT_TRUE(XmlDocument::Load(xmltest::Fixture("settings.xml"), document, error)) << error;
  // Checks one decoded value directly. The comparison below would also pass if both loads misread
  // the text in the same way.
  EXPECT_EQ("Copyright \xc2\xa9 Sample & Co. <all rights>",
            document->DocumentElement().ChildNodes().back().GetNodeValue());
  std::string out = PathOf("settings.xml");
  ASSERT_TRUE(document->Save(out, true));
  std::shared_ptr<XmlDocument> reloaded;
  ASSERT_TRUE(XmlDocument::Load(out, reloaded, error)) << error;
  EXPECT_EQ("", xmltest::Difference(document->DocumentElement(), reloaded->DocumentElement()));
}

TEST_F(XmlDocumentTest, CreatedDocumentSavesMixedContentAndSpecialCharacters) {
  XmlDocument::CreateDocument("root", document);
  XmlNode root = document->DocumentElement();
  root.SetNodeValue("top & <text>");
  XmlNode child = root.AppendChild(document->CreateNode("child"));
  // Mixes what a writer can easily lose: outer spaces, the CDATA end mark, and a carriage return
  // that a reader would otherwise turn into a newline.
  child.SetNodeValue("  spaced ]]> \"quoted\"\ttab\r\n");
  // A raw newline in an attribute is read back as a space, so this value survives only if the
  // newline is written as a reference.
  child.SetAttribute("attr", "line\nbreak & \"quote\" <tag>");
  child.AppendChild(document->CreateNode("grandchild"));
  std::string out = PathOf("created.xml");
  ASSERT_TRUE(document->Save(out, false));
  std::shared_ptr<XmlDocument> reloaded;
  ASSERT_TRUE(XmlDocument::Load(out, reloaded, error)) << error;
  EXPECT_EQ("", xmltest::Difference(root, reloaded->DocumentElement())) << ReadFile(out);
}

// What a saved file holds must load back the same, also values that are only
// whitespace (which the reader drops as indentation anywhere else).
TEST_F(XmlDocumentTest, WhitespaceOnlyValuesSurviveSaveAndLoad) {
  const std::string values[] = {" ", "\t", "\r", "\n", "\r\n", " \r ", "\r\r", "  \t\n  "};
  for (const std::string& value : values) {
    // The root and a child are tried separately, because only the child is surrounded by
    // indentation that the reader has to drop.
    for (bool onRoot : {true, false}) {
      XmlDocument::CreateDocument("root", document);
      XmlNode root = document->DocumentElement();
      XmlNode target = onRoot ? root : root.AppendChild(document->CreateNode("child"));
      target.SetNodeValue(value);
      // Puts ordinary text with outer spaces next to the blank value, so both kinds must survive
      // in one file.
      if (!onRoot) root.AppendChild(document->CreateNode("sibling")).SetNodeValue(" x ");
      std::string out = PathOf("blank.xml");
      ASSERT_TRUE(document->Save(out, true));
      std::shared_ptr<XmlDocument> reloaded;
      ASSERT_TRUE(XmlDocument::Load(out, reloaded, error)) << error;
      EXPECT_EQ("", xmltest::Difference(root, reloaded->DocumentElement()))
          << (onRoot ? "root " : "child ") << testing::PrintToString(value) << "\n"
          << ReadFile(out);
    }
  }
  // Indentation between elements still reads as nothing.
  XmlNode root = Parse("<a>\n  <b> </b>\n  <c>\n  </c>\n</a>");
  EXPECT_EQ("", root.GetNodeValue());
  // Even a lone space inside <b> is dropped when it is plain text, so a saved blank value needs
  // CDATA or a reference to come back.
  EXPECT_EQ("", root.ChildNodes().at(0).GetNodeValue());
  EXPECT_EQ("", root.ChildNodes().at(1).GetNodeValue());
}

// One rule for names: whatever name the reader accepts can be saved again.
TEST_F(XmlDocumentTest, NamesThatLoadAlsoSave) {
  const std::string names[] = {"a\xe2\x81\xb0", "x\xe2\x80\xbf", "\xf0\x90\x80\x80x",
                               "\xe2\x81\xb0",  "_x.y-z",        "caf\xc3\xa9"};
  for (const std::string& name : names) {
    // Uses the name for the root, an attribute and a child, so one round trip covers each place
    // where a name is written.
    XmlNode root = Parse("<" + name + " " + name + "=\"v\"><" + name + "/></" + name + ">");
    ASSERT_EQ(name, root.NodeName()) << error;
    std::string out = PathOf("names.xml");
    ASSERT_TRUE(document->Save(out, true)) << name;
    std::shared_ptr<XmlDocument> reloaded;
    ASSERT_TRUE(XmlDocument::Load(out, reloaded, error)) << error;
    EXPECT_EQ("", xmltest::Difference(root, reloaded->DocumentElement())) << name;
  }
  // CreateNode and AppendChild take these names without complaint; the refusal comes from Save. A
  // digit or a hyphen cannot start an XML name, and a space cannot stand inside one.
  for (const char* bad : {"\xc2\xb7x", "1a", "a b", "-a"}) {
    XmlDocument::CreateDocument("root", document);
    document->DocumentElement().AppendChild(document->CreateNode(bad));
    EXPECT_FALSE(document->Save(PathOf("bad.xml"), true)) << bad;
  }
}

// A namespace declaration's value is an attribute value like any other: its
// references are decoded once, so load and save cycles do not grow it.
TEST_F(XmlDocumentTest, NamespaceValuesAreDecodedAndStable) {
  XmlNode root = Parse("<a xmlns=\"x&amp;y\" xmlns:p=\"u&lt;v&#38;w\"><p:b/></a>");
  EXPECT_EQ("x&y", root.GetAttribute("xmlns"));
  EXPECT_EQ("u<v&w", root.GetAttribute("xmlns:p"));
  // Each cycle loads what the previous one saved. If references were kept undecoded and then
  // escaped again, "&amp;" would grow to "&amp;amp;" and get longer each time.
  for (int cycle = 0; cycle < 3; ++cycle) {
    std::string out = PathOf("ns.xml");
    ASSERT_TRUE(document->Save(out, true));
    ASSERT_TRUE(XmlDocument::Load(out, document, error)) << error;
  }
  // Asks the document for its root again, because the loads in the loop replaced the tree that the
  // earlier handle pointed into.
  EXPECT_EQ("u<v&w", document->DocumentElement().GetAttribute("xmlns:p"));
}

// A prefix bound to nothing is not a declaration (the reader drops it when
// written plainly), so however the empty value is spelt it is not kept, and
// load, save and load give the same model. An empty default namespace is a
// declaration and stays.
TEST_F(XmlDocumentTest, EmptyPrefixedNamespaceDeclarationsAreNotKept) {
  // The empty value is spelt as an undeclared entity, as an entity declared empty, and as a plain
  // empty string. The last text also has a child with a non-empty binding, which must survive the
  // round trip.
  const std::string texts[] = {
      "<r xmlns:p=\"&e;\"/>",
      "<!DOCTYPE r [<!ENTITY e \"\">]><r xmlns:p=\"&e;\" k=\"v\"/>",
      "<r xmlns:p=\"\"><c xmlns:q=\"u\"/></r>",
  };
  for (const std::string& text : texts) {
    bool loaded = false;
    XmlNode root = Parse(text, &loaded);
    if (!loaded) continue;  // a reference to an undeclared entity may be refused
    std::map<std::string, std::string> attributes;
    root.GetAllAttributes(attributes);
    EXPECT_EQ(0u, attributes.count("xmlns:p")) << text;
    std::string out = PathOf("ns.xml");
    ASSERT_TRUE(document->Save(out, true)) << text;
    std::shared_ptr<XmlDocument> reloaded;
    ASSERT_TRUE(XmlDocument::Load(out, reloaded, error)) << error;
    EXPECT_EQ("", xmltest::Difference(root, reloaded->DocumentElement())) << text;
  }
  std::map<std::string, std::string> attributes;
  // The default namespace has no prefix, so its empty declaration is counted as an ordinary
  // attribute.
  Parse("<r xmlns=\"\"/>").GetAllAttributes(attributes);
  EXPECT_EQ(1u, attributes.count("xmlns"));
}

// Attribute defaults from a document type declaration are not applied: with
// them, every element of a small file would carry every declared attribute.
TEST_F(XmlDocumentTest, DeclaredAttributeDefaultsAreNotApplied) {
  std::string declarations, elements;
  // 300 declarations on 300 elements would make 90,000 attributes if the defaults were applied.
  for (int i = 0; i < 300; ++i) {
    declarations += "<!ATTLIST e d" + std::to_string(i) + " CDATA \"default\">\n";
    elements += "<e/>";
  }
  XmlNode root = Parse("<!DOCTYPE r [\n<!ATTLIST r k CDATA \"dflt\">\n" + declarations +
                       "]>\n<r own=\"1\">" + elements + "</r>");
  std::map<std::string, std::string> attributes;
  root.GetAllAttributes(attributes);
  // The root has a declared default for k as well, and only the attribute written in its tag may
  // appear.
  EXPECT_EQ((std::map<std::string, std::string>{{"own", "1"}}), attributes);
  std::vector<XmlNode> children = root.ChildNodes();
  ASSERT_EQ(300u, children.size());
  for (const XmlNode& child : children) {
    attributes.clear();
    child.GetAllAttributes(attributes);
    ASSERT_TRUE(attributes.empty());
  }
}

TEST_F(XmlDocumentTest, CreateDocumentRefusesEmptyRootName) {
  // Caught by hand instead of with EXPECT_THROW, because the message is checked too.
  try {
    XmlDocument::CreateDocument("", document);
    FAIL() << "no exception";
  } catch (const XmlException& e) {
    EXPECT_STREQ("Invalid root element name", e.what());
  }
  // The refused call must leave the caller's pointer null.
  EXPECT_FALSE(document);
}

TEST_F(XmlDocumentTest, SaveOverwriteRules) {
  XmlDocument::CreateDocument("new", document);
  std::string path = PathOf("existing.xml");
  WriteFile(path, "old contents");
  ASSERT_EQ(0, ::chmod(path.c_str(), 0640));

  EXPECT_FALSE(document->Save(path, false));
  EXPECT_EQ("old contents", ReadFile(path));

  // A check that follows links would find nothing here and allow the save, so the link itself has
  // to count as an existing entry.
  std::string link = PathOf("dangling");
  ASSERT_EQ(0, ::symlink("/nonexistent/target", link.c_str()));
  EXPECT_FALSE(document->Save(link, false)) << "a dangling link is something at the path";

  ASSERT_TRUE(document->Save(path, true));
  EXPECT_NE(std::string::npos, ReadFile(path).find("<new/>"));
  struct stat status;
  ASSERT_EQ(0, ::stat(path.c_str(), &status));
  // The mask drops the file type bits from st_mode and leaves the permissions to compare with
  // 0640.
  EXPECT_EQ(0640u, status.st_mode & 07777) << "a replaced file keeps its mode";
  // The refused save left the link in place, and the successful one left no temporary file beside
  // the result.
  EXPECT_EQ((std::vector<std::string>{"dangling", "existing.xml"}), FolderEntries());
}

TEST_F(XmlDocumentTest, FailedWriteLeavesOldFileWhole) {
  std::string path = PathOf("config.xml");
  const std::string old = "<?xml version=\"1.0\"?>\n<config><keep>me</keep></config>\n";
  WriteFile(path, old);
  XmlDocument::CreateDocument("config", document);
  XmlNode root = document->DocumentElement();
  // Makes the output far larger than the limit set below: each item takes at least 30 bytes, so
  // 2000 of them need about 60,000 against 4096.
  for (int i = 0; i < 2000; ++i) {
    root.AppendChild(document->CreateNode("item"))
        .SetNodeValue("value number " + std::to_string(i));
  }

  // A file size limit makes the write fail part-way, as a full disk would.
  struct rlimit saved;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit keeps its value, so the process can raise the
  // soft one again without privileges.
  small.rlim_cur = 4096;
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write over the
  // limit returns an error that Save can report.
  sighandler_t previous = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  // The result is stored and checked later, so the limit and the signal handler are restored
  // before any expectation runs.
  bool saved_ok = document->Save(path, true);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(old, ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"config.xml"}, FolderEntries()) << "temporary file left";
}

TEST_F(XmlDocumentTest, SaveRefusesTextThatXmlCannotCarry) {
  std::string path = PathOf("config.xml");
  WriteFile(path, "old");
  struct Case {
    const char* name;
    std::function<void(XmlNode&)> spoil;
    bool throws;  // invalid UTF-8 raises the conversion error
  };
  const Case cases[] = {
      {"control character in a value",
       [](XmlNode& n) {
         // The literal is in two parts because a hex escape takes in all the hex digits that
         // follow: "\x01b" would be a single character.
         n.SetNodeValue(
             "a\x01"
             "b");
       },
       false},
      {"zero byte in a value", [](XmlNode& n) { n.SetNodeValue(std::string("a\0b", 3)); }, false},
      {"element without a name", [](XmlNode& n) { n.AppendChild(XmlNode(nullptr)); }, false},
      {"invalid UTF-8 in a value", [](XmlNode& n) { n.SetNodeValue("caf\xe9"); }, true},
      {"invalid UTF-8 in an attribute", [](XmlNode& n) { n.SetAttribute("k", "\xff"); }, true},
      {"surrogate encoded in UTF-8", [](XmlNode& n) { n.SetNodeValue("\xed\xa0\x80"); }, true},
  };
  for (const Case& c : cases) {
    XmlDocument::CreateDocument("config", document);
    XmlNode root = document->DocumentElement();
    // Spoiling the node happens outside the expectations below, since the setters accept the bad
    // text and only Save rejects it.
    c.spoil(root);
    if (c.throws) {
      EXPECT_THROW(document->Save(path, true), std::runtime_error) << c.name;
    } else {
      EXPECT_FALSE(document->Save(path, true)) << c.name;
    }
    // Holds for both ways of failing: neither a false return nor an exception may touch the old
    // file or leave another one behind.
    EXPECT_EQ("old", ReadFile(path)) << c.name;
    EXPECT_EQ(std::vector<std::string>{"config.xml"}, FolderEntries()) << c.name;
  }
}

TEST_F(XmlDocumentTest, MalformedInputFailsWithFileAndLine) {
  struct Case {
    const char* name;
    std::string xml;
    int line;
  };
  const Case cases[] = {
      {"truncated", "<?xml version=\"1.0\"?>\n<a>\n  <b>text", 3},
      {"mismatched tags", "<a>\n<b>\n</a>\n", 3},
      {"invalid UTF-8", "<a>\n\n<b>caf\xe9</b></a>", 3},
      {"undeclared character", "<a>&#1;</a>", 1},
      {"empty file", "", 1},
      {"text only", "just text\n", 1},
      {"two roots", "<a/>\n<b/>", 2},
      {"duplicate attribute", "<a x=\"1\" x=\"2\"/>", 1},
  };
  for (const Case& c : cases) {
    // Starts as true, so the test passes only if Parse really stores a failure.
    bool loaded = true;
    Parse(c.xml, &loaded);
    EXPECT_FALSE(loaded) << c.name;
    EXPECT_FALSE(document) << c.name;
    std::string prefix = PathOf("in.xml") + ":" + std::to_string(c.line) + ": ";
    // rfind with position 0 can match only at the very start, which makes it a "starts with" test.
    EXPECT_EQ(0u, error.rfind(prefix, 0)) << c.name << ": " << error;
    EXPECT_GT(error.size(), prefix.size()) << c.name << ": message missing";
  }

  ASSERT_FALSE(XmlDocument::Load(xmltest::Fixture("mismatched-line7.xml"), document, error));
  // Searches inside the message, as the fixture's path has a directory in front of the file name.
  EXPECT_NE(std::string::npos, error.find("mismatched-line7.xml:7: ")) << error;
}

TEST_F(XmlDocumentTest, UnreadablePathsFailWithTheirName) {
  std::string fifo = PathOf("fifo.xml");
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so a loader that
  // simply opened it would hang the test.
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string paths[] = {PathOf("missing.xml"), dir.Path(), fifo};
  for (const std::string& path : paths) {
    document.reset();
    EXPECT_FALSE(XmlDocument::Load(path, document, error)) << path;
    EXPECT_FALSE(document) << path;
    // These failures concern the path and not a place in the text, so the prefix has no line
    // number.
    EXPECT_EQ(0u, error.rfind(path + ": ", 0)) << error;
  }
  // A path that is not valid UTF-8 raises an exception, unlike the paths above, which return false
  // with a message.
  EXPECT_THROW(XmlDocument::Load(PathOf("bad\xff.xml"), document), std::runtime_error);
  // A zero byte would make the system open the shorter path.
  WriteFile(PathOf("short"), "<a/>");
  // The explicit length of 5 keeps the leading zero byte, which a plain C string would end at. The
  // file "short" holds valid XML, so a path cut at that byte would load.
  EXPECT_FALSE(XmlDocument::Load(PathOf("short") + std::string("\0.xml", 5), document));
  EXPECT_FALSE(document);
}

TEST_F(XmlDocumentTest, EntityBombIsNotExpanded) {
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(XmlDocument::Load(xmltest::Fixture("entity-bomb.xml"), document, error)) << error;
  // Nested entities multiply at each level, so expanding them would show up as a long run; the
  // limit is loose enough for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  std::vector<XmlNode> children = document->DocumentElement().ChildNodes();
  ASSERT_EQ(2u, children.size());
  // The text on both sides of the reference joins with nothing between, and the attribute below
  // behaves the same way.
  EXPECT_EQ("beforeafter", children[0].GetNodeValue());
  EXPECT_EQ("xy", children[1].GetAttribute("value"));
}

// Watches files for any open; an inotify watch sees every open by this process.
class OpenWatch {
 public:
  // Non-blocking mode makes read fail at once when no event is queued, which is what ends the loop
  // in AnyOpened.
  OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() { ::close(fd_); }
  // The file must already exist. A failed ASSERT returns only from this method, and the test body
  // carries on.
  void Add(const std::string& path) {
    ASSERT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS), 0) << path;
  }
  // Empties the event queue while checking it, so each call reports only what happened since the
  // previous one.
  bool AnyOpened() {
    char buffer[4096];
    bool any = false;
    while (::read(fd_, buffer, sizeof buffer) > 0) any = true;
    return any;
  }

 private:
  int fd_;
};

TEST_F(XmlDocumentTest, ExternalEntitiesAndSubsetsAreNeverRead) {
  std::string secret = PathOf("secret.txt");
  std::string dtd = PathOf("external.dtd");
  std::string parameter = PathOf("parameter.ent");
  WriteFile(secret, "SECRET");
  WriteFile(dtd, "<!ENTITY fromdtd \"DTD\">");
  WriteFile(parameter, "<!ENTITY fromparameter \"PARAMETER\">");
  OpenWatch watch;
  // Watches are added after the files are written, so the writes themselves do not count as opens.
  watch.Add(secret);
  watch.Add(dtd);
  watch.Add(parameter);
  // Proves that the watch notices a read; otherwise the later "nothing opened" check could pass
  // with a broken watch. The AnyOpened call that follows also clears this event.
  EXPECT_EQ("SECRET", ReadFile(secret));
  ASSERT_TRUE(watch.AnyOpened()) << "the watch must see an open";

  // Refers to outside files in three ways: an external subset, a general entity and a parameter
  // entity. The fourth reference, &remote;, has no declaration here at all.
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"file://" + dtd +
      "\" [\n<!ENTITY secret SYSTEM \"file://" + secret +
      "\">\n<!ENTITY % parameter SYSTEM \"file://" + parameter +
      "\">\n%parameter;\n]>\n<a k=\"[&secret;]\">[&secret;&fromdtd;&fromparameter;]"
      "<net>&remote;</net></a>";
  bool loaded = false;
  XmlNode root = Parse(xml, &loaded);
  // Checked before the load result, so an opened file is reported even when loading fails.
  EXPECT_FALSE(watch.AnyOpened()) << "an external file was opened";
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ("[]", root.GetNodeValue());
  EXPECT_EQ("[]", root.GetAttribute("k"));
  EXPECT_EQ("", root.ChildNodes().at(0).GetNodeValue());
}

TEST_F(XmlDocumentTest, ParallelLoadsReportTheirOwnErrors) {
  constexpr int kThreads = 8;
  // The errors vector has its full size before any thread starts, so each thread writes to its own
  // element and nothing is reallocated.
  std::vector<std::string> paths, errors(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    paths.push_back(PathOf("bad" + std::to_string(i) + ".xml"));
    WriteFile(paths.back(), std::string(i + 1, '\n') + "<a><b></a>");
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while the threads are running.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        std::shared_ptr<XmlDocument> doc;
        if (XmlDocument::Load(paths[i], doc, errors[i])) errors[i] = "loaded";
      }
    });
  }
  // All threads must be finished before their messages are read below.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(0u, errors[i].rfind(paths[i] + ":" + std::to_string(i + 2) + ": ", 0)) << errors[i];
  }
}

TEST_F(XmlDocumentTest, DocumentWithoutRoot) {
  XmlDocument empty;
  EXPECT_EQ("", empty.DocumentElement().NodeName());
  EXPECT_FALSE(empty.Save(PathOf("x.xml"), true));
  // The refused save must not even create an empty file.
  EXPECT_TRUE(FolderEntries().empty());
}

}  // namespace
