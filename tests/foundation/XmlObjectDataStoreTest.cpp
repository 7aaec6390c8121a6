/*
 * Exercises an XML store through the life of its document: none at first, then created or loaded,
 * saved, replaced and released. Files go into a temporary directory made per test and are compared
 * as exact text, so indentation and the final newline count. The root object doubles as the probe
 * for whether a document is held, being null when there is none.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "XmlTestSupport.h"
#include "foundation/XmlException.h"
#include "foundation/XmlObjectDataStore.h"
#include "foundation/XmlProperty.h"
#include "support/TestSystemRoot.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST(XmlObjectDataStoreTest, WithoutDocument) {
  TempDir dir;
  XmlObjectDataStore store("Root");
  EXPECT_EQ(nullptr, store.GetRootBackingObject());
  // Overwriting is allowed here, so the refusal can't come from that flag.
  EXPECT_FALSE(store.Save(dir.Path() + "/x.xml", true));
  EXPECT_EQ("", ReadFile(dir.Path() + "/x.xml"));
}

TEST(XmlObjectDataStoreTest, CreateSaveAndOverwriteRules) {
  TempDir dir;
  std::string path = dir.Path() + "/store.xml";
  XmlObjectDataStore store("Root");
  ASSERT_TRUE(store.CreateDocument());
  XmlBackedObject* root = store.GetRootBackingObject();
  ASSERT_NE(nullptr, root);
  EXPECT_EQ("Root", root->NodeName());
  EXPECT_TRUE(XmlProperty("Item", root, root->GetDocument()).Set(std::string("v")));
  ASSERT_TRUE(store.Save(path, false));
  const std::string saved = ReadFile(path);
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n  <Item>v</Item>\n</Root>\n",
            saved);

  ASSERT_TRUE(store.CreateDocument());  // a fresh, empty document
  // The path now exists from the first save, which passed with the same false flag because the
  // directory was new.
  EXPECT_FALSE(store.Save(path, false));
  EXPECT_EQ(saved, ReadFile(path));
  ASSERT_TRUE(store.Save(path, true));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root/>\n", ReadFile(path));
}

TEST(XmlObjectDataStoreTest, EmptyRootNameThrows) {
  // Constructed outside the try block: an empty name must be accepted here and rejected only by
  // CreateDocument.
  XmlObjectDataStore store("");
  try {
    store.CreateDocument();
    FAIL() << "no exception";
  } catch (const XmlException& e) {
    EXPECT_STREQ("Invalid root element name", e.what());
  }
  EXPECT_EQ(nullptr, store.GetRootBackingObject());
}

TEST(XmlObjectDataStoreTest, LoadAcceptsAnyRootAndFailureDropsTheDocument) {
  TempDir dir;
  std::string good = dir.Path() + "/good.xml";
  std::string bad = dir.Path() + "/bad.xml";
  WriteFile(good, "<Other><x>1</x></Other>");
  WriteFile(bad, "<Other>\n<x>1</Other>");
  XmlObjectDataStore store("Expected");
  ASSERT_TRUE(store.Load(good));
  EXPECT_EQ("Other", store.GetRootBackingObject()->NodeName());

  std::string error;
  EXPECT_FALSE(store.Load(bad, error));
  EXPECT_EQ(nullptr, store.GetRootBackingObject());
  EXPECT_EQ(0u, error.rfind(bad + ":2: ", 0)) << error;
  EXPECT_FALSE(store.Load(dir.Path() + "/missing.xml"));
  EXPECT_EQ(nullptr, store.GetRootBackingObject());
  // Nothing was written by the failed loads.
  EXPECT_EQ("<Other>\n<x>1</Other>", ReadFile(bad));
}

TEST(XmlObjectDataStoreTest, ReleaseEmptiesViewsOfTheOldDocument) {
  XmlObjectDataStore store("Root");
  ASSERT_TRUE(store.CreateDocument());
  XmlBackedObject* root = store.GetRootBackingObject();
  // Taken before the release, so the last check needn't go through the root pointer.
  XmlNode element = root->Node();
  store.Release();
  EXPECT_EQ(nullptr, store.GetRootBackingObject());
  EXPECT_EQ("", element.NodeName());
}

}  // namespace
