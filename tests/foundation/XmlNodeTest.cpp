/*
 * Checks the rules for editing a tree through XmlNode handles: which appends and removals are
 * refused, how attributes and values behave, and what a handle still shows after its document or
 * parent is gone. Most tests start from the small tree that SetUp builds and compare child names
 * in order. Handles refer to shared elements, so a change made through one is visible through
 * another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "foundation/XmlDocument.h"
#include "foundation/XmlException.h"
#include "foundation/XmlNode.h"

namespace {

std::vector<std::string> ChildNames(const XmlNode& node) {
  std::vector<std::string> names;
  for (const XmlNode& child : node.ChildNodes()) names.push_back(child.NodeName());
  return names;
}

class XmlNodeTest : public ::testing::Test {
 protected:
  // Builds root with children a and b, and a1 under a. The document has to come first, because it
  // creates the elements.
  void SetUp() override {
    XmlDocument::CreateDocument("root", document);
    root = std::make_unique<XmlNode>(document->DocumentElement());
    a = std::make_unique<XmlNode>(root->AppendChild(document->CreateNode("a")));
    b = std::make_unique<XmlNode>(root->AppendChild(document->CreateNode("b")));
    aChild = std::make_unique<XmlNode>(a->AppendChild(document->CreateNode("a1")));
  }

  std::shared_ptr<XmlDocument> document;
  // Held by pointer so that they can be filled in SetUp, once the document exists.
  std::unique_ptr<XmlNode> root, a, b, aChild;
};

TEST_F(XmlNodeTest, MisuseThrowsAndLeavesTreeUnchanged) {
  struct Case {
    const char* name;
    std::function<void()> misuse;
    const char* message;
  };
  // The root has no parent, so the "already in DOM" check cannot stop it from being appended; the
  // last two cases need the descendant check, without which the tree would become a loop.
  const Case cases[] = {
      {"append child that has a parent", [&] { b->AppendChild(*aChild); },
       "Attempt to append child node already in DOM"},
      {"remove detached child", [&] { root->RemoveChild(document->CreateNode("x")); },
       "Attempt to remove child node not in DOM"},
      {"remove from non-parent", [&] { root->RemoveChild(*aChild); },
       "Attempt to remove child node from non-parent"},
      {"parent of root", [&] { root->ParentNode(); },
       "Attempt to get parent of node without parent"},
      {"append root under its grandchild", [&] { aChild->AppendChild(*root); },
       "Attempt to append node to itself or its descendant"},
      {"append node to itself", [&] { root->AppendChild(*root); },
       "Attempt to append node to itself or its descendant"},
  };
  for (const Case& c : cases) {
    try {
      c.misuse();
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const XmlException& e) {
      EXPECT_STREQ(c.message, e.what()) << c.name;
    }
    // Checks the whole tree after each case. This also lets the next case start from the same
    // unchanged tree.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), ChildNames(*root)) << c.name;
    EXPECT_EQ(std::vector<std::string>{"a1"}, ChildNames(*a)) << c.name;
    EXPECT_TRUE(aChild->ParentNode().SameElement(*a)) << c.name;
    EXPECT_TRUE(b->ChildNodes().empty()) << c.name;
  }
}

TEST_F(XmlNodeTest, RemovedChildKeepsSubtreeAndMovesToEndWhenAppendedAgain) {
  XmlNode removed = root->RemoveChild(*a);
  EXPECT_EQ(std::vector<std::string>{"b"}, ChildNames(*root));
  EXPECT_THROW(removed.ParentNode(), XmlException);
  EXPECT_EQ(std::vector<std::string>{"a1"}, ChildNames(removed));

  root->AppendChild(removed);
  EXPECT_EQ((std::vector<std::string>{"b", "a"}), ChildNames(*root));
  // The handle a was not used for the move, yet it sees the new parent, because it and removed
  // refer to the same element.
  EXPECT_TRUE(a->ParentNode().SameElement(*root));
}

TEST_F(XmlNodeTest, Attributes) {
  EXPECT_EQ("", a->GetAttribute("missing"));
  a->SetAttribute("z", "1");
  a->SetAttribute("m", "2");
  a->SetAttribute("z", "3");
  a->SetAttribute("", "ignored");
  // The stale entry shows that GetAllAttributes replaces the map's contents instead of adding to
  // them.
  std::map<std::string, std::string> all{{"stale", "x"}};
  a->GetAllAttributes(all);
  EXPECT_EQ((std::map<std::string, std::string>{{"m", "2"}, {"z", "3"}}), all);
  a->RemoveAttribute("m");
  // Removing an attribute that was never set does nothing.
  a->RemoveAttribute("never");
  a->GetAllAttributes(all);
  EXPECT_EQ((std::map<std::string, std::string>{{"z", "3"}}), all);
}

TEST_F(XmlNodeTest, ValueKeepsEveryByte) {
  // The length of 5 keeps the zero byte in the middle. A node accepts such a value, although
  // saving one is refused.
  const std::string bytes("a\0b\xc3\xa9", 5);
  b->SetNodeValue(bytes);
  EXPECT_EQ(bytes, b->GetNodeValue());
}

TEST_F(XmlNodeTest, DestroyingTheDocumentEmptiesHandlesStillHeld) {
  a->SetAttribute("k", "v");
  a->SetNodeValue("text");
  XmlNode detached = document->CreateNode("detached");
  // Drops the only owner, so the tree is destroyed while a and root are still held. Reading
  // through them must give empty results.
  document.reset();
  EXPECT_EQ("", a->NodeName());
  EXPECT_EQ("", a->GetNodeValue());
  EXPECT_EQ("", a->GetAttribute("k"));
  EXPECT_TRUE(a->ChildNodes().empty());
  EXPECT_TRUE(root->ChildNodes().empty());
  // An element that was never put in the tree is not part of what the
  // document owned.
  EXPECT_EQ("detached", detached.NodeName());
}

TEST(XmlNodeLifetime, DetachedSubtreeOutlivesItsDroppedTop) {
  std::shared_ptr<XmlDocument> document;
  XmlDocument::CreateDocument("root", document);
  std::unique_ptr<XmlNode> top = std::make_unique<XmlNode>(document->CreateNode("top"));
  XmlNode child = top->AppendChild(document->CreateNode("child"));
  child.AppendChild(document->CreateNode("grandchild"));
  // Releases the only handle to the top element. The child then has no parent, which is why
  // AppendChild accepts it below.
  top.reset();
  // The held child stays whole; it can go into the tree again.
  EXPECT_EQ("child", child.NodeName());
  EXPECT_EQ(std::vector<std::string>{"grandchild"}, ChildNames(child));
  document->DocumentElement().AppendChild(child);
  EXPECT_EQ(std::vector<std::string>{"child"}, ChildNames(document->DocumentElement()));
}

}  // namespace
