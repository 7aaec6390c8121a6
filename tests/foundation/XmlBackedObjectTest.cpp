/*
 * Checks the views that read and write an XML document through named elements and attributes. A
 * store loads or creates the document and hands out its root object; views such as XmlProperty and
 * XmlPropertyMap are built from a parent object and a name, and bind to their node on use. Reading
 * a missing node leaves the document alone, while writing creates it together with its missing
 * parents. Root object and document are borrowed from the store, so the store must outlive the
 * views.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <vector>

#include "XmlTestSupport.h"
#include "foundation/XmlAttributeValue.h"
#include "foundation/XmlBackedObject.h"
#include "foundation/XmlComplexTypeChild.h"
#include "foundation/XmlComplexTypeList.h"
#include "foundation/XmlException.h"
#include "foundation/XmlObjectDataStore.h"
#include "foundation/XmlProperty.h"
#include "foundation/XmlPropertyList.h"
#include "foundation/XmlPropertyMap.h"
#include "support/TestSystemRoot.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Element classes in the shape the installer's file models take.
class Volume : public XmlComplexTypeChild {
 public:
  // A Volume stands on a node that exists already, so XmlComplexTypeList can make one for each
  // element it finds or creates.
  explicit Volume(XmlNode node) : XmlComplexTypeChild(node) {}
  XmlProperty Path() { return XmlProperty("Path", this, GetDocument()); }
  XmlAttributeValue Id() { return XmlAttributeValue("id", this); }
  XmlAttributeValue Removable() { return XmlAttributeValue("removable", this); }
};

class Owner : public XmlComplexTypeChild {
 public:
  // An Owner is found by name under its parent, so it can be made before its element exists; the
  // first write then adds the element.
  Owner(XmlBackedObject* parent, XmlDocument* document)
      : XmlComplexTypeChild("Owner", parent, document) {}
  XmlProperty Name() { return XmlProperty("Name", this, GetDocument()); }
  XmlAttributeValue Kind() { return XmlAttributeValue("kind", this); }
};

// Bundles the views of one document without being an XML object itself: both pointers belong to
// the store behind root. Each accessor builds a new view, so a Settings keeps no binding between
// calls.
class Settings {
 public:
  explicit Settings(XmlBackedObject* root) : root_(root), document_(root->GetDocument()) {}
  XmlProperty Product() { return XmlProperty("Product", root_, document_); }
  XmlProperty Build() { return XmlProperty("Build", root_, document_); }
  XmlAttributeValue Version() { return XmlAttributeValue("version", root_); }
  XmlAttributeValue Enabled() { return XmlAttributeValue("enabled", root_); }
  XmlPropertyList Languages() { return XmlPropertyList("Languages", "Language", root_, document_); }
  XmlPropertyMap Options() { return XmlPropertyMap("Options", "Option", "name", root_, document_); }
  XmlComplexTypeList<Volume> Volumes() {
    return XmlComplexTypeList<Volume>("Volumes", "Volume", root_, document_);
  }

 private:
  XmlBackedObject* root_;
  XmlDocument* document_;
};

// The Volumes come back by value but still stand on the document's nodes, so setting through them
// changes the document.
std::vector<Volume> VolumesOf(Settings& settings) {
  std::vector<Volume> volumes;
  auto out = std::back_inserter(volumes);
  settings.Volumes().Get(out);
  return volumes;
}

// Binds to temporaries, such as the view that again.Product() returns; a named view picks the
// lvalue overload further down. The value starts as unset so that a read that succeeds without
// writing is noticed.
std::string Text(XmlProperty&& property) {
  std::string value = "unset";
  EXPECT_TRUE(property.Get(value));
  return value;
}

std::string Text(XmlAttributeValue&& attribute) {
  std::string value = "unset";
  EXPECT_TRUE(attribute.Get(value));
  return value;
}

// For a view that must itself bind (not a copy of it).
std::string Text(XmlProperty& property) {
  std::string value = "unset";
  EXPECT_TRUE(property.Get(value));
  return value;
}

class XmlBackedObjectTest : public ::testing::Test {
 protected:
  // Loads `xml` into `store`; the root object.
  XmlBackedObject* LoadText(XmlObjectDataStore& store, const std::string& xml) {
    std::string path = dir.Path() + "/in.xml";
    WriteFile(path, xml);
    std::string error;
    EXPECT_TRUE(store.Load(path, error)) << error;
    return store.GetRootBackingObject();
  }
  std::string SaveText(XmlObjectDataStore& store) {
    std::string path = dir.Path() + "/out.xml";
    EXPECT_TRUE(store.Save(path, true));
    return ReadFile(path);
  }

  TempDir dir;
};

TEST_F(XmlBackedObjectTest, ChangesThroughEveryViewSurviveSaveAndReload) {
  XmlObjectDataStore store("Settings");
  ASSERT_TRUE(store.Load(xmltest::Fixture("settings.xml")));
  XmlBackedObject* root = store.GetRootBackingObject();
  Settings settings(root);

  int build = 0;
  ASSERT_TRUE(settings.Build().Get(build));
  EXPECT_EQ(412, build);
  EXPECT_TRUE(settings.Product().Set(std::string("Other Suite")));
  EXPECT_TRUE(settings.Build().Set(std::to_string(build + 1)));
  EXPECT_TRUE(settings.Version().Set(std::string("3")));
  EXPECT_TRUE(settings.Options().Set(std::map<std::string, std::string>{
                  {"Quiet", "0"}, {"Reboot", "1"}, {"Log", "1"}}) == 3);
  Owner owner(root, root->GetDocument());
  EXPECT_TRUE(owner.Name().Set(std::string("Ops & Co")));
  EXPECT_TRUE(owner.Kind().Set(std::string("team")));
  std::vector<Volume> volumes = VolumesOf(settings);
  ASSERT_EQ(2u, volumes.size());
  EXPECT_TRUE(volumes[1].Path().Set(std::string("/Volumes/Renamed")));
  // CreateItem adds an empty Volume behind the existing two; its attribute and child element are
  // filled in afterwards.
  Volume added = settings.Volumes().CreateItem();
  EXPECT_TRUE(added.Id().Set(std::string("3")));
  EXPECT_TRUE(added.Path().Set(std::string("/Volumes/Third")));

  std::string path = dir.Path() + "/settings.xml";
  ASSERT_TRUE(store.Save(path, false));
  XmlObjectDataStore reloaded("Settings");
  ASSERT_TRUE(reloaded.Load(path));
  // An empty difference means that the tree in memory and the one read back from the file match,
  // which covers parts that the checks below do not name.
  EXPECT_EQ("", xmltest::Difference(root->Node(), reloaded.GetRootBackingObject()->Node()));

  Settings again(reloaded.GetRootBackingObject());
  EXPECT_EQ("Other Suite", Text(again.Product()));
  build = 0;
  EXPECT_TRUE(again.Build().Get(build));
  EXPECT_EQ(413, build);
  EXPECT_EQ("3", Text(again.Version()));
  bool enabled = false;
  EXPECT_TRUE(again.Enabled().Get(enabled));
  EXPECT_TRUE(enabled);
  std::vector<std::string> languages;
  auto out = std::back_inserter(languages);
  EXPECT_TRUE(again.Languages().Get(out));
  EXPECT_EQ((std::vector<std::string>{"en_US", "fr_FR", "de_DE"}), languages);
  std::map<std::string, bool> flags;
  EXPECT_TRUE(again.Options().Get(flags));
  EXPECT_EQ((std::map<std::string, bool>{{"Log", true}, {"Quiet", false}, {"Reboot", true}}),
            flags);
  Owner ownerAgain(reloaded.GetRootBackingObject(), reloaded.GetRootBackingObject()->GetDocument());
  EXPECT_EQ("Ops & Co", Text(ownerAgain.Name()));
  EXPECT_EQ("team", Text(ownerAgain.Kind()));
  std::vector<Volume> volumesAgain = VolumesOf(again);
  ASSERT_EQ(3u, volumesAgain.size());
  EXPECT_EQ("/Volumes/First", Text(volumesAgain[0].Path()));
  EXPECT_EQ("/Volumes/Renamed", Text(volumesAgain[1].Path()));
  EXPECT_EQ("/Volumes/Third", Text(volumesAgain[2].Path()));
  int id = 0;
  EXPECT_TRUE(volumesAgain[2].Id().Get(id));
  EXPECT_EQ(3, id);
}

TEST_F(XmlBackedObjectTest, MissingElementsReadEmptyAndLeaveTheDocumentAlone) {
  XmlObjectDataStore store("r");
  // Written just as Save lays it out, so the saved text can be compared whole at the end to prove
  // that no read created an element.
  const std::string original = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r>\n  <a/>\n</r>\n";
  XmlBackedObject* root = LoadText(store, original);
  XmlDocument* document = root->GetDocument();
  XmlComplexTypeChild missingParent("Missing", root, document);

  std::string text = "unset";
  EXPECT_TRUE(XmlProperty("Missing", root, document).Get(text));
  EXPECT_EQ("", text);
  EXPECT_TRUE(XmlProperty("Deeper", &missingParent, document).Get(text));
  EXPECT_EQ("", text);
  EXPECT_TRUE(XmlAttributeValue("attr", &missingParent).Get(text));
  EXPECT_EQ("", text);
  std::vector<std::string> list;
  auto listOut = std::back_inserter(list);
  EXPECT_TRUE(XmlPropertyList("NoList", "Item", root, document).Get(listOut));
  EXPECT_TRUE(list.empty());
  // A map read replaces the old content, so the stale entry has to go even when there is no
  // element; a list read appends instead.
  std::map<std::string, std::string> map{{"stale", "x"}};
  EXPECT_TRUE(XmlPropertyMap("NoMap", "Item", "key", root, document).Get(map));
  EXPECT_TRUE(map.empty());
  std::vector<Volume> volumes;
  auto volumeOut = std::back_inserter(volumes);
  EXPECT_TRUE(XmlComplexTypeList<Volume>("NoVolumes", "Volume", root, document).Get(volumeOut));
  EXPECT_TRUE(volumes.empty());
  int number = 7;
  // Text reads of a missing element succeed with an empty string, but an empty string is no
  // number, so this one fails.
  EXPECT_FALSE(XmlProperty("Missing", root, document).Get(number));

  EXPECT_EQ(original, SaveText(store));
}

TEST_F(XmlBackedObjectTest, WritingCreatesTheMissingChainOnce) {
  XmlObjectDataStore store("r");
  XmlBackedObject* root = LoadText(store, "<r><a><b>old</b><b>second</b></a></r>");
  XmlDocument* document = root->GetDocument();

  // None of New, Inner and Leaf exists. Setting Leaf needs an element for its parent, which in
  // turn needs one for its own parent, so one Set adds all three.
  XmlComplexTypeChild level1("New", root, document);
  XmlComplexTypeChild level2("Inner", &level1, document);
  EXPECT_TRUE(XmlProperty("Leaf", &level2, document).Set(std::string("deep")));
  // An existing element only changes its text; the first of two wins.
  XmlComplexTypeChild a("a", root, document);
  // These are two separate views, and both find the first b. The second Set thus changes that
  // element again instead of adding one.
  EXPECT_TRUE(XmlProperty("b", &a, document).Set(std::string("changed")));
  EXPECT_TRUE(XmlProperty("b", &a, document).Set(std::string("changed again")));
  // An attribute on a missing element creates it too.
  XmlComplexTypeChild flagged("Flagged", root, document);
  EXPECT_TRUE(XmlAttributeValue("on", &flagged).Set(std::string("1")));

  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<r>\n"
      "  <a>\n"
      "    <b>changed again</b>\n"
      "    <b>second</b>\n"
      "  </a>\n"
      "  <New>\n"
      "    <Inner>\n"
      "      <Leaf>deep</Leaf>\n"
      "    </Inner>\n"
      "  </New>\n"
      "  <Flagged on=\"1\"/>\n"
      "</r>\n",
      SaveText(store));
}

TEST_F(XmlBackedObjectTest, ObjectWithoutParentKeepsItsNewElementOutside) {
  XmlObjectDataStore store("r");
  XmlBackedObject* root = LoadText(store, "<r/>");
  // With no parent there is no place to attach the new element. The view itself keeps it, so the
  // text can be read back while the root stays empty.
  XmlProperty orphan("Orphan", nullptr, root->GetDocument());
  EXPECT_TRUE(orphan.Set(std::string("x")));
  std::string text;
  EXPECT_TRUE(orphan.Get(text));
  EXPECT_EQ("x", text);
  EXPECT_TRUE(root->Node().ChildNodes().empty());
}

TEST_F(XmlBackedObjectTest, TypedReads) {
  struct Case {
    const char* text;  // null: attribute or element missing
    // A flag is exactly 0 or 1, while a number needs the whole text to be an integer. So 2 is a
    // number but no flag, 4x is neither because of the trailing letter, and a leading space spoils
    // both.
    bool flagOk;
    bool flag;
    bool numberOk;
    int number;
  };
  const Case cases[] = {
      {"1", true, true, true, 1},       {"0", true, false, true, 0},
      {"", false, false, false, 0},     {nullptr, false, false, false, 0},
      {"true", false, false, false, 0}, {" 1", false, false, false, 0},
      {"2", false, false, true, 2},     {"-17", false, false, true, -17},
      {"4x", false, false, false, 0},
  };
  for (const Case& c : cases) {
    std::string label = c.text ? std::string("'") + c.text + "'" : "missing";
    XmlObjectDataStore store("r");
    ASSERT_TRUE(store.CreateDocument());
    XmlBackedObject* root = store.GetRootBackingObject();
    if (c.text) {
      // The same text goes into attribute v and element e, so both kinds of view are held to the
      // same number rules.
      root->Node().SetAttribute("v", c.text);
      XmlNode element = root->GetDocument()->CreateNode("e");
      element.SetNodeValue(c.text);
      root->Node().AppendChild(element);
    }
    // Starts as the opposite of the expected flag, so a read that reports success without storing
    // a value fails.
    bool flag = !c.flag;
    EXPECT_EQ(c.flagOk, XmlAttributeValue("v", root).Get(flag)) << label;
    if (c.flagOk) {
      EXPECT_EQ(c.flag, flag) << label;
    }
    int number = 99;
    EXPECT_EQ(c.numberOk, XmlAttributeValue("v", root).Get(number)) << label;
    if (c.numberOk) {
      EXPECT_EQ(c.number, number) << label;
    }
    number = 99;
    EXPECT_EQ(c.numberOk, XmlProperty("e", root, root->GetDocument()).Get(number)) << label;
    if (c.numberOk) {
      EXPECT_EQ(c.number, number) << label;
    }
  }
}

TEST_F(XmlBackedObjectTest, ListsAppendInChildOrder) {
  XmlObjectDataStore store("r");
  XmlBackedObject* root =
      LoadText(store, "<r><l><i>b</i><other>x</other><i>a</i><i>b</i><i></i></l></r>");
  XmlPropertyList list("l", "i", root, root->GetDocument());
  // The entry already present shows that Get writes through the iterator and does not clear the
  // container. The element other is skipped, and the empty i still gives an empty string.
  std::vector<std::string> texts{"kept"};
  auto vectorOut = std::back_inserter(texts);
  EXPECT_TRUE(list.Get(vectorOut));
  EXPECT_EQ((std::vector<std::string>{"kept", "b", "a", "b", ""}), texts);
  std::set<std::string> unique;
  auto setOut = std::inserter(unique, unique.end());
  EXPECT_TRUE(list.Get(setOut));
  EXPECT_EQ((std::set<std::string>{"", "a", "b"}), unique);
}

TEST_F(XmlBackedObjectTest, MapReadSkipsUnkeyedItemsAndFirstKeyWins) {
  XmlObjectDataStore store("r");
  XmlBackedObject* root = LoadText(store,
                                   "<r><m>"
                                   "<item key=\"a\">first</item>"
                                   "<item>no key</item>"
                                   "<item key=\"\">empty key</item>"
                                   "<other key=\"b\">other name</other>"
                                   "<item key=\"a\">second</item>"
                                   "<item key=\"c\">third</item>"
                                   "</m></r>");
  // Dropped are the item without a key, the one with an empty key, the element with another name
  // and the second a. That leaves a with its first text and c.
  std::map<std::string, std::string> values{{"stale", "x"}};
  EXPECT_TRUE(XmlPropertyMap("m", "item", "key", root, root->GetDocument()).Get(values));
  EXPECT_EQ((std::map<std::string, std::string>{{"a", "first"}, {"c", "third"}}), values);

  // Items directly under an object's element.
  XmlComplexTypeChild m("m", root, root->GetDocument());
  values.clear();
  EXPECT_TRUE(XmlPropertyMap("item", "key", &m, root->GetDocument()).Get(values));
  EXPECT_EQ(2u, values.size());
}

TEST_F(XmlBackedObjectTest, MapFlagReadStopsAtFirstNonFlag) {
  XmlObjectDataStore store("r");
  XmlBackedObject* root = LoadText(
      store,
      "<r><m><o n=\"a\">1</o><o n=\"b\">yes</o><o n=\"c\">0</o></m><ok><o n=\"x\">0</o></ok></r>");
  std::map<std::string, bool> flags;
  // Get stores a, fails at the text yes and does not reach c; what was read before the failure
  // stays in the map.
  EXPECT_FALSE(XmlPropertyMap("m", "o", "n", root, root->GetDocument()).Get(flags));
  EXPECT_EQ((std::map<std::string, bool>{{"a", true}}), flags);
  // The entry a is still in flags here and is gone afterwards, because a read does not keep what
  // the map held before.
  EXPECT_TRUE(XmlPropertyMap("ok", "o", "n", root, root->GetDocument()).Get(flags));
  EXPECT_EQ((std::map<std::string, bool>{{"x", false}}), flags);
}

TEST_F(XmlBackedObjectTest, MapWriteReplacesEveryChildInKeyOrder) {
  XmlObjectDataStore store("r");
  // Set removes the child elements, both item and stray, but the text stays in front of the new
  // items.
  XmlBackedObject* root =
      LoadText(store, "<r><m><item key=\"old\">1</item><stray/>text</m><after/></r>");
  XmlPropertyMap map("m", "item", "key", root, root->GetDocument());
  // The std::map sorts z, a, m to a, m, z, which is the order of the new items. An empty value
  // gives an item with a key and no text.
  EXPECT_EQ(3ul, map.Set(std::map<std::string, std::string>{
                     {"z", "last"}, {"a", "first & <one>"}, {"m", ""}}));
  XmlPropertyMap created("new", "item", "key", root, root->GetDocument());
  // Writing an empty map returns 0 but still creates the container element.
  EXPECT_EQ(0ul, created.Set(std::map<std::string, std::string>{}));
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<r>\n"
      "  <m>text<item key=\"a\">first &amp; &lt;one&gt;</item><item key=\"m\"/><item "
      "key=\"z\">last</item></m>\n"
      "  <after/>\n"
      "  <new/>\n"
      "</r>\n",
      SaveText(store));
}

TEST_F(XmlBackedObjectTest, ListOfObjectsUnderAnObject) {
  XmlObjectDataStore store("r");
  XmlBackedObject* root = LoadText(store, "<r><Volume id=\"1\"/><x/><Volume id=\"2\"/></r>");
  // With no container name the volumes are direct children of the root, and the element x between
  // them is skipped.
  XmlComplexTypeList<Volume> volumes("Volume", root);
  std::vector<Volume> read;
  auto out = std::back_inserter(read);
  EXPECT_TRUE(volumes.Get(out));
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ("2", Text(read[1].Id()));
  // The new element goes behind all children, so it follows 1, x and 2 at index 3.
  Volume created = volumes.CreateItem();
  EXPECT_TRUE(created.Removable().Set(std::string("1")));
  std::vector<XmlNode> children = root->Node().ChildNodes();
  ASSERT_EQ(4u, children.size());
  EXPECT_EQ("1", children[3].GetAttribute("removable"));
}

TEST_F(XmlBackedObjectTest, BindingIsKeptAndSharedByCopies) {
  XmlObjectDataStore store("r");
  XmlBackedObject* root = LoadText(store, "<r><p>one</p></r>");
  XmlProperty first("p", root, root->GetDocument());
  EXPECT_EQ("one", Text(first));  // binds
  XmlProperty copy = first;
  // Another element of the name put first later does not rebind.
  XmlNode newer = root->GetDocument()->CreateNode("p");
  root->Node().RemoveChild(root->Node().ChildNodes()[0]);
  root->Node().AppendChild(newer);
  // The bound p is now detached, and newer is the p below the root. The write still goes to the
  // detached one, so first reads two and newer stays empty.
  EXPECT_TRUE(copy.Set(std::string("two")));
  EXPECT_EQ("two", Text(first));
  EXPECT_EQ("", newer.GetNodeValue());
}

TEST_F(XmlBackedObjectTest, SetterPassesTreeErrors) {
  XmlObjectDataStore store("r");
  XmlBackedObject* root = LoadText(store, "<r/>");
  XmlComplexTypeChild child("c", root, root->GetDocument());
  XmlNode element = child.Node();  // new element, not attached yet
  // The element is put below x by hand, while child still takes root for its parent.
  root->GetDocument()
      ->DocumentElement()
      .AppendChild(root->GetDocument()->CreateNode("x"))
      .AppendChild(element);
  try {
    // Setting p makes child attach its element to root. That element already sits below x, so the
    // append throws, and Set lets the exception through to the caller.
    XmlProperty("p", &child, root->GetDocument()).Set(std::string("v"));
    FAIL() << "no exception";
  } catch (const XmlException& e) {
    EXPECT_STREQ("Attempt to append child node already in DOM", e.what());
  }
}

}  // namespace
