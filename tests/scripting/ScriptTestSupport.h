/*
 * Starts the libraries, creates an engine, converts between std::string and engine strings, and
 * evaluates a script to plain text. Eval folds success and failure into one string, so a test can
 * compare either with a single expectation.
 */
#pragma once
// Small helpers for the script-engine layer's tests.

#include <memory>
#include <string>

#include "scripting/ZvCore.h"
#include "scripting/ZvScript.h"

namespace scripttest {

inline void InitLibraries() {
  ZvCore::InitTerm::init();
  ZvCore::InitTerm::setMT();
  ZvScript::InitTerm::init();
}

// Initialises the libraries first, since createEngine gives null without that. The caller owns the
// engine.
inline std::unique_ptr<ZvScript::Engine> NewEngine() {
  InitLibraries();
  return std::unique_ptr<ZvScript::Engine>(
      ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
}

inline ZvCore::String Str(std::string const& text) {
  return ZvCore::String(text.data(), text.size(), ZvCore::Encoder::getUtf8());
}

inline std::string Text(ZvCore::String const& text) {
  // The explicit length keeps any NUL inside the text.
  return std::string(text.encode(ZvCore::Encoder::getUtf8()),
                     text.getEncodedLength(ZvCore::Encoder::getUtf8()));
}

// The value's script text, or "<error: full text>" when the evaluation failed.
inline std::string Eval(ZvScript::Engine& engine, std::string const& script) {
  ZvCore::Variant result;
  engine.eval(Str(script), result, -1, 1, 0, 0, 0);
  if (!engine.isSuccess()) return "<error: " + Text(engine.getError().getFullText()) + ">";
  // Arrays give a fixed marker instead of their joined elements, so they cannot be mistaken for a
  // string.
  if (result.getType() == ZvCore::Variant::kArray) return "[array]";
  result.doToString(10);
  return Text(result.getString());
}

}  // namespace scripttest
