#include "actions/QIMFunctions.h"

// Not built yet: each answers 24, as a name outside the table does.

namespace QIMFunctions {

int QIMCreateDirectory(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMDeleteDirectory(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMCopyFile(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMDeleteFile(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

}  // namespace QIMFunctions
