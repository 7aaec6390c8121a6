#pragma once
// Paths of the sample install medium and its variants, and small helpers that
// load an XML text written by the test itself and read a store's lists.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "foundation/XmlComplexTypeList.h"
#include "foundation/XmlObjectDataStore.h"
#include "support/TestSystemRoot.h"

namespace payloadtest {

inline std::string Medium(const std::string& relative) {
  return std::string(VELTO_FIXTURES_DIR) + "/medium/" + relative;
}

inline std::string Variant(const std::string& relative) {
  return std::string(VELTO_FIXTURES_DIR) + "/medium-variants/" + relative;
}

// Writes `xml` into `dir` as `name` and loads it into `store`.
inline ::testing::AssertionResult LoadText(XmlObjectDataStore& store,
                                           const testsupport::TempDir& dir, const std::string& xml,
                                           const std::string& name = "file.xml") {
  const std::string path = dir.Path() + "/" + name;
  testsupport::WriteFile(path, xml);
  std::string error;
  if (store.Load(path, error)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << error;
}

// Every record of a list, in document order; a list that cannot be read
// fails the test.
template <typename T>
std::vector<T> Records(XmlComplexTypeList<T> view) {
  std::vector<T> out;
  auto inserter = std::back_inserter(out);
  EXPECT_TRUE(view.Get(inserter));
  return out;
}

// The whole document as the store would save it: equal texts, equal documents.
inline std::string SavedText(XmlObjectDataStore& store, const testsupport::TempDir& dir) {
  const std::string path = dir.Path() + "/saved.xml";
  if (!store.Save(path, true)) return "<not saved>";
  return testsupport::ReadFile(path);
}

}  // namespace payloadtest
