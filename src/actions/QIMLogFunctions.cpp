#include "actions/QIMFunctions.h"

// Not built yet: each answers 24, as a name outside the table does.

namespace QIMFunctions {

int QIMLogMessage(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMSetFractionComplete(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMAddToUninstallScript(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMSaveUninstallScript(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

}  // namespace QIMFunctions
