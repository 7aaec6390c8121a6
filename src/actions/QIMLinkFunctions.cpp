#include "actions/QIMFunctions.h"

// Not built yet: each answers 24, as a name outside the table does.

namespace QIMFunctions {

int QIMCreateSymlink(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMDeleteSymlink(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMCopySymlink(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMCreateMacAlias(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMRetargetMacAlias(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

}  // namespace QIMFunctions
