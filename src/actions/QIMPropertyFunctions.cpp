#include "actions/QIMFunctions.h"

// Not built yet: each answers 24, as a name outside the table does.

namespace QIMFunctions {

int QIMGetProperty(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMSetProperty(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMGetAllPropertyKeys(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMGetRawSessionProperties(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMGetVuskCollectionDataKeysAndValues(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

int QIMGetVuskPayloadDataKeysAndValues(QIMGlobalsLC&, ZvCore::Array const&, ZvCore::Variant&) {
  return QIMGlobalsLC::kNoSuchFunction;
}

}  // namespace QIMFunctions
