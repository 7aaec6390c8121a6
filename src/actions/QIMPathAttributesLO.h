#pragma once
// The native side of the script class QIMPathAttributes: `new
// QIMPathAttributes(path)` gives an object whose read-only properties tell the
// type, owner, group and mode bits of the path itself (a symbolic link is not
// followed). Each read asks the file system at that moment; a read that fails
// (nothing at the path) is undefined. The object has no methods.
//
// Register one prototype per script engine with the global object's
// addFactory; every `new` clones it. Allocated with ZvCore::Heap and freed by
// the script engine. Threads: its script engine's thread only.

#include <memory>

#include "foundation/FileSystemPath.h"
#include "scripting/ZvCoreLive.h"

class QIMPathAttributesLO : public ZvCore::LiveObject {
 public:
  QIMPathAttributesLO();

  int clone(ZvCore::LiveObject** result, bool deep) override;
  // Exactly one argument, the path text: 20 for another count, -29 for a text
  // that is not a full path.
  int initialize(ZvCore::Array const& args, ZvCore::Error* error) override;
  int get(int id, ZvCore::Variant& result, ZvCore::Error* error) const override;
  // No methods: 24 for every id.
  int call(int id, ZvCore::Array const& args, ZvCore::Variant& result,
           ZvCore::Error* error) override;

  static ZvCore::LivePropertyInfo const* AttributeTable();

 protected:
  ~QIMPathAttributesLO() override;

 private:
  ZvCore::LivePropertyManager manager_;
  std::shared_ptr<FileSystemPath> path_;
};
