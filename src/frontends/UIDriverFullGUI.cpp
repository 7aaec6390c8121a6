/*
 * Carries the wizard mode from start to exit, with the engine locale as the link between its
 * steps. The medium's scripts put the payload language there, the relaunch check reads it back and
 * compares it with the interface language, and the resulting plan either hands over to a second
 * process or lets the wizard open in this one. Running the scripts after that check would leave it
 * without their answer. The toolkit flag is static, so an alert shown before the wizard and the
 * wizard itself share one record of whether the toolkit was started.
 */
#include "frontends/UIDriverFullGUI.h"

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "bridge/BrelinCommonZSEngine.h"
#include "bridge/BrelinDataAccess.h"
#include "bridge/BrelinMutationAccess.h"
#include "bridge/JSMethodPublisherGroup.h"
#include "bridge/ZuvascriptUtils.h"
#include "engine/InstallerEngine.h"
#include "foundation/AuthExec.h"
#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/LocalizationUtilities.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "foundation/UserInterfaceMessagePrompt.h"
#include "frontends/WizardController.h"
#include "frontends/WizardToolkit.h"
#include "payload/BrelinConstants.h"
#include "platform/Authorization.h"
#include "platform/Bundle.h"
#include "platform/MainBundle.h"

InstallerEngine* UIDriverFullGUI::UIDriverFullGUIData::sInstallerEngine = nullptr;
bool UIDriverFullGUI::UIDriverFullGUIData::sGUIInitialized = false;

namespace {

// The page libraries that the language script builds on, in load order.
char const* const kLibraryScripts[] = {"utils.js", "ContainerProxy.js", "localization.js"};

std::string const kLanguagesArgument = "-AppleLanguages";
std::string const kNoRespawnArgument = "-norespawn";

// One AuthExec serves both calls, so what PreAuthorize obtains sits in the same object that
// Execute then uses. Relaunch calls them in that order.
class AuthExecRunner : public UIDriverFullGUI::RelaunchRunner {
 public:
  int PreAuthorize() override { return exec_.preAuthorize(); }
  bool Execute(std::string const& command, std::vector<std::string> const& arguments,
               int& waitStatus) override {
    exec_.setCommand(command);
    exec_.setArguments(arguments);
    // What the relaunched installer prints is this process's output.
    exec_.setStdoutDelegate([](std::vector<char> const* data) {
      if (data) {
        std::fwrite(data->data(), 1, data->size(), stdout);
      }
      // Flushed per chunk, since stdout is fully buffered when it goes to a pipe or file and the
      // output would otherwise arrive late.
      std::fflush(stdout);
    });
    if (!exec_.execute()) return false;
    waitStatus = exec_.waitStatus();
    return true;
  }
  // A setting can send even a root process through the helper, so here, unlike in the base class,
  // being root does not settle the answer.
  bool ThroughHelper(bool runsAsRoot) override {
    return !runsAsRoot || platform::Authorization::CurrentSettings().useHelperWhenRoot;
  }

 private:
  AuthExec exec_;
};

// A null pointer means that no test runner is set, and the platform's runner is then made on
// demand.
std::shared_ptr<UIDriverFullGUI::RelaunchRunner>& TestRunner() {
  static std::shared_ptr<UIDriverFullGUI::RelaunchRunner> runner;
  return runner;
}

// Reads back the locale that EvaluateLanguageScripts stored. An empty locale means the language is
// unknown, which rules out a language relaunch.
bool GetSinglePayloadLanguage(InstallerEngine& engine, std::string& language) {
  engine.GetEngineLocale(language);
  return !language.empty();
}

// Stays empty when the bundle cannot be opened; Relaunch turns an empty command into exit code 4.
std::string ExecutablePath() {
  std::string path;
  if (std::shared_ptr<platform::Bundle> bundle =
          platform::Bundle::Open(platform::MainBundle::Path()))
    bundle->ExecutablePath(path);
  return path;
}

}  // namespace

UIDriverFullGUI::UIDriverFullGUI(InstallerEngine& engine)
    : UIDriver(engine), fData(std::make_shared<UIDriverFullGUIPrivate>()) {
  UIDriverFullGUIData::sInstallerEngine = &engine;
  // The flag is static, so constructing a driver also resets it for an earlier one, and the next
  // Alert starts the toolkit again.
  UIDriverFullGUIData::sGUIInitialized = false;
}

bool UIDriverFullGUI::operator()(UserInterfaceMessagePrompt* prompt) {
  if (!prompt) return false;
  unsigned long answer = NOLTUIRequest::kResponseUnknown;
  if (prompt->StatusCode() == 0) {
    int button = WizardToolkit::RunMessageDialog(
        nullptr, WizardToolkit::Localized("CancelConfirmationTitle"),
        WizardToolkit::Localized("CancelConfirmationMessage"),
        WizardToolkit::Localized("YesButtonLabel"), WizardToolkit::Localized("NoButtonLabel"));
    // Buttons are numbered in the order their labels were passed. Any other result leaves the
    // answer at unknown, so a dialog that ends without a choice never counts as a yes.
    if (button == 0) answer = NOLTUIRequest::kResponseYes;
    if (button == 1) answer = NOLTUIRequest::kResponseNo;
  }
  return prompt->SetUserResponseOption(answer);
}

bool UIDriverFullGUI::Alert(std::string const& title, std::string const& body,
                            std::string const& buttonLabel) {
  // An alert may come before Run has started the toolkit.
  if (!UIDriverFullGUIData::sGUIInitialized) {
    if (!WizardToolkit::Initialize()) return false;
    UIDriverFullGUIData::sGUIInitialized = true;
  }
  return WizardToolkit::RunMessageDialog(nullptr, title, body, buttonLabel) != -1;
}

void UIDriverFullGUI::EvaluateLanguageScripts(InstallerEngine& engine) {
  Logger* logger = LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog);
  std::vector<std::shared_ptr<JSMethodPublisherInterface>> publishers{
      std::make_shared<BrelinDataAccess>(&engine, logger),
      std::make_shared<BrelinMutationAccess>(&engine, logger)};
  // Declared before the script engine built over it, so it is destroyed after that engine.
  JSMethodPublisherGroup group(publishers);
  BrelinCommonZSEngine scripts(group);

  FileSystemPath folder = engine.GetInstallerParentPath();
  folder.AppendUTF8Segment("resources").AppendUTF8Segment("common").AppendUTF8Segment("scripts");
  std::string text;
  for (char const* library : kLibraryScripts) {
    FileSystemPath file = folder;
    file.AppendUTF8Segment(library);
    std::vector<unsigned char> bytes;
    // An unreadable library is skipped here; if the script cannot do without it, the evaluation
    // below fails and the locale stays as it was.
    if (FileSystemUtils::LoadFileContents(file, bytes)) text.append(bytes.begin(), bytes.end());
  }
  // The call comes last in the joined text, so that its value is the value of the whole
  // evaluation.
  text += "_zuvascriptGetSingleLanguage();";

  ZvCore::Variant value;
  std::string error;
  if (!scripts.EvalScript(text, value, error)) return;  // no language: no language relaunch
  if (value.getType() != ZvCore::Variant::kString) value.doToString(10);
  std::string language = ZuvascriptUtils::ZvCoreToUTF8(value.getString());
  if (!language.empty()) engine.SetEngineLocale(language);
}

// A relaunch cannot repeat itself. As root with interface "en" and payload "de", the new process
// gets "-AppleLanguages" "(de)"; it then finds the language given, has no language reason left,
// and as root runs on.
UIDriverFullGUI::RelaunchPlan UIDriverFullGUI::PlanRelaunch(
    std::vector<std::string> const& rawArguments, bool runsAsRoot, std::string const& uiLanguage,
    std::string const& payloadLanguage) {
  RelaunchPlan plan;
  bool languageGiven = false, noRespawn = false;
  for (auto const& argument : rawArguments) {
    if (argument == kLanguagesArgument) languageGiven = true;
    if (argument == kNoRespawnArgument) noRespawn = true;
  }
  // Both languages must be known: an empty one would differ from any other and force a pointless
  // relaunch.
  plan.inLanguage = !languageGiven && !uiLanguage.empty() && !payloadLanguage.empty() &&
                    uiLanguage != payloadLanguage;
  if (runsAsRoot && !plan.inLanguage) {
    plan.inLanguage = false;
    return plan;
  }
  // This wins over both reasons, so a process without root rights also runs on as it is.
  if (noRespawn) {
    plan.inLanguage = false;
    return plan;
  }
  plan.relaunch = true;
  // The command is passed separately, so argv[0] is dropped: {"setup", "-x"} with payload "de"
  // becomes {"-x", "-AppleLanguages", "(de)"}.
  if (!rawArguments.empty()) plan.arguments.assign(rawArguments.begin() + 1, rawArguments.end());
  if (plan.inLanguage) {
    plan.arguments.push_back(kLanguagesArgument);
    plan.arguments.push_back("(" + payloadLanguage + ")");
  }
  return plan;
}

int UIDriverFullGUI::Relaunch(RelaunchRunner& runner, RelaunchPlan const& plan,
                              std::string const& command, bool runsAsRoot, Logger* logger) {
  switch (runner.PreAuthorize()) {
    case 0:
      break;
    case 1:
      return 0;  // the user cancelled
    default:
      return 4;
  }
  if (!runsAsRoot && logger) {
    logger->AppendToLog(LogAppender::kLogInfo, "Starting authenticated installer...");
    logger->AppendToLog(LogAppender::kLogInfo,
                        "See the system-wide log file under /Library/... for additional log "
                        "messages.");
  }
  int waitStatus = 0;
  if (command.empty() || !runner.Execute(command, plan.arguments, waitStatus)) return 4;
  // An exit code exists only after a normal exit, so a death by signal must be sorted out before
  // WEXITSTATUS is used.
  if (!WIFEXITED(waitStatus)) return 4;
  int code = WEXITSTATUS(waitStatus);
  // The privilege helper's own answers: the user dismissed its request (126)
  // or was not authorized (127). Run directly, these are the installer's own.
  if (runner.ThroughHelper(runsAsRoot)) {
    // With a wait status of 0x7E00 the code is 126: through the helper this gives 0, while a
    // direct run falls through and returns 126.
    if (code == 126) return 0;
    if (code == 127) return 4;
  }
  return code;
}

std::optional<int> UIDriverFullGUI::RespawnAndAuthorizeIfNeeded(InstallerEngine& engine) {
  std::string uiLanguage, payloadLanguage;
  try {
    LocalizationUtilities::GetUserInterfaceLanguage(uiLanguage);
  } catch (std::exception const&) {
    // An unknown interface language removes only the language reason; a process that is not root
    // is still relaunched for its rights.
    uiLanguage.clear();
  }
  GetSinglePayloadLanguage(engine, payloadLanguage);
  bool root = ::geteuid() == 0;
  RelaunchPlan plan = PlanRelaunch(engine.GetRawArguments(), root, uiLanguage, payloadLanguage);
  // Nullopt and 0 differ: nullopt lets this process run on, while 0, as after a cancelled
  // authorization, still ends it.
  if (!plan.relaunch) return std::nullopt;

  std::shared_ptr<RelaunchRunner> runner = TestRunner();
  if (!runner) runner = std::make_shared<AuthExecRunner>();
  return Relaunch(*runner, plan, ExecutablePath(), root,
                  LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog));
}

void UIDriverFullGUI::SetRelaunchRunnerForTesting(std::shared_ptr<RelaunchRunner> runner) {
  TestRunner() = std::move(runner);
}

bool UIDriverFullGUI::Run() {
  if (!fEngine.GetPayloadSessionManager()) return false;
  // Without a display there is no wizard; say so rather than relaunch or wait.
  if (!WizardToolkit::Initialize()) {
    std::cerr << "Unable to open a display for the installation wizard." << std::endl;
    return false;
  }
  UIDriverFullGUIData::sGUIInitialized = true;

  // Must precede the relaunch check, which takes the payload language from the locale stored here.
  EvaluateLanguageScripts(fEngine);
  if (std::optional<int> code = RespawnAndAuthorizeIfNeeded(fEngine)) {
    std::fflush(stdout);
    // Does not return, so the wizard below is built only in a process that stays.
    std::exit(*code);
  }

  {
    // The inner scope destroys the controller before Run returns to the engine.
    WizardController wizard(&fEngine);
    wizard.Start();  // a failed start has asked to terminate
    wizard.Run();
    wizard.WillTerminate();
  }
  return true;
}
