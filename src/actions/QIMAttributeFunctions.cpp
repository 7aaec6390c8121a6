#include "actions/QIMFunctions.h"

// Not built yet: each answers 24, as a name outside the table does.

namespace QIMFunctions {

int QIMChmodCommand(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMChownCommand(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMSetDisplayAttributes(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMRegisterApplications(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

}  // namespace QIMFunctions
