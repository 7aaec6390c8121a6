/*
 * Repairs an application by running code from a framework: both bundles are looked up from the one
 * stored path, the framework to supply the repair function and the application to be its target.
 * DoPerform finds the bundles, builds the options, loads the library and then makes the call; a
 * bundle or function that cannot be found is logged and ends it with false before the repair has
 * started. What the repair changed stays changed, since DoRollback only logs and returns false.
 */
#include "actions/QIMVeltoSelfHealCommand.h"

#include <vector>

#include "actions/QIMCommandLines.h"
#include "foundation/BundleUtils.h"
#include "foundation/MacUtils.h"
#include "platform/FourCharCode.h"
#include "platform/SelfHealingRepair.h"
#include "platform/SharedLibrary.h"

QIMVeltoSelfHealCommand::QIMVeltoSelfHealCommand(LogAppender& log, FileSystemPath const& path,
                                                 std::string const& installMode)
    : QIMCommand(log), path_(path), installMode_(installMode) {}

bool QIMVeltoSelfHealCommand::DoPerform() {
  std::string const& path = path_.AsUTF8String();
  BundleUtils::BundleRef framework =
      BundleUtils::CreateEnclosingCFBundleOfType(path_, platform::FourCharCode("FMWK"), true);
  if (!framework) {
    log_.AppendToLog(LogAppender::kLogError,
                     QIMCommandLines::Line(
                         "Unable to locate enclosing framework bundle for path \"%1%\"", path));
    return false;
  }
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Found framework bundle containing path \"%1%\"", path));
  BundleUtils::BundleRef application =
      BundleUtils::CreateEnclosingCFBundleOfType(path_, platform::FourCharCode("APPL"), true);
  if (!application) {
    log_.AppendToLog(LogAppender::kLogError,
                     QIMCommandLines::Line(
                         "Unable to locate enclosing application bundle for path \"%1%\"", path));
    return false;
  }
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Found application bundle containing path \"%1%\"", path));

  // These two entries are passed on each run; a non-empty install mode adds a third, so the count
  // given below is 2 or 3.
  std::vector<VSHOption> entries{{"SUPPRESS_PREFERENCE_UI", VSH_TRUE},
                                 {"RUN_SILENT_INSTALL", VSH_TRUE}};
  if (!installMode_.empty()) {
    // Throws for a mode that is not UTF-8; the script then sees -29.
    MacUtils::UTF8StdStringCreateCFStringRef(installMode_);
    // The entry borrows the member's characters, so installMode_ must not change until the repair
    // has returned.
    entries.push_back({"INSTALL_MODE", installMode_.c_str()});
    log_.AppendToLog(LogAppender::kLogDebug,
                     QIMCommandLines::Line("Using install mode \"%1%\"", installMode_));
  }

  std::string executable, error;
  // Declared at this level so that the library is still held while repair, a pointer into it, is
  // called.
  std::shared_ptr<platform::SharedLibrary> library;
  if (framework->ExecutablePath(executable))
    library = platform::SharedLibrary::Open(executable, error);
  // No executable path, a failed load and a missing symbol end alike in a null repair, so the one
  // check below covers the three.
  auto repair = library
                    ? reinterpret_cast<VSHRepairFunction>(library->Symbol(VSH_REPAIR_FUNCTION_NAME))
                    : nullptr;
  if (!repair) {
    log_.AppendToLog(
        LogAppender::kLogError,
        QIMCommandLines::Line("Unable to load SHRepair from framework with executable at \"%1%\"",
                              path));
    return false;
  }

  VSHBundleRecord bundles{framework->Path().c_str(), application->Path().c_str(), nullptr, nullptr};
  // Holds a bare pointer to the entries: add options before this line, as a later push_back could
  // move them.
  VSHOptions options{entries.size(), entries.data()};
  VSHOptions const* optionsVariable = &options;
  uint32_t code = repair(&bundles, 0, &optionsVariable);
  if (code != 0) {
    log_.AppendToLog(
        LogAppender::kLogError,
        QIMCommandLines::Line("VeltoSelfHealing SHRepair failed with error code %1%", code));
    return false;
  }
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Self healing with \"%1%\" succeeded", path));
  return true;
}

bool QIMVeltoSelfHealCommand::DoRollback() {
  log_.AppendToLog(LogAppender::kLogDebug,
                   QIMCommandLines::Line("Rollback of self-healed assets is not supported for "
                                         "VeltoSelfHealing at \"%1%\" and install mode \"%2%\"",
                                         path_.AsUTF8String(), installMode_));
  return false;
}
