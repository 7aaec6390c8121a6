/*
 * Gives scripts their window, dialog, pasteboard and error-page methods. Each method checks its
 * text arguments and then passes the request to the delegate or the workspace held in the shared
 * platform data; either may be absent, so they are tested at the point of use. Plain commands
 * answer an empty string, methods that fetch something answer a JSON object, and failures become
 * error objects. The manifest error path is longer: it builds all pages in memory as a map from
 * file name to contents, writes them to a folder on the desktop and opens the start page.
 */
#include "bridge/BrelinUserInterfaceJSPublisher.h"

#include <sys/stat.h>

#include <exception>
#include <fstream>
#include <sstream>

#include "bridge/BrelinJSPublisherUtilities.h"
#include "engine/InstallerEngine.h"
#include "foundation/ChangeDiffTypeImpl.h"
#include "foundation/FileSystemPath.h"
#include "foundation/FileSystemUtils.h"
#include "foundation/HexMD5Digest.h"
#include "foundation/JSONUtilities.h"
#include "foundation/MacUtils.h"
#include "payload/DataAccessUtilities.h"
#include "payload/PayloadSessionManager.h"
#include "platform/FolderLookup.h"

using BrelinJSPublisherUtilities::JSResult;

namespace {

std::string Error(JSResult code) { return BrelinJSPublisherUtilities::MakeJSONErrorObj(code, {}); }

bool ParseNumber(std::string const& text, unsigned long& value) {
  return QRN::ChangeDiffTypeImpl<std::string, unsigned long>::ChangeType(text, value);
}

std::string ObjectWith(std::string const& name, std::string const& value) {
  JSONUtilities::JSONObject object;
  object.AddProperty<std::string>(name, value);
  std::ostringstream out;
  object.Serialize(out);
  return out.str();
}

// Proxy text shown as page text: nothing in it may become markup.
std::string EscapeHTML(std::string const& text) {
  // Works through the text once, character by character, so the ampersands it adds are not escaped
  // again: <b>& becomes &lt;b&gt;&amp;. Both quote characters are covered too, which keeps the
  // result usable inside attribute values.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// These strings are used to build kErrorFramePage further down. Initialization within one source
// file follows the order of definition, so they must stay above it.
std::string const kFramesetDoctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd\">";
std::string const kXhtmlStart = "<html xmlns=\"http://www.w3.org/1999/xhtml\">";
std::string const kUtf8Meta =
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />";

std::string PayloadListPage(std::map<std::string, std::string> const& labelsToPages) {
  std::string page = kFramesetDoctype + kXhtmlStart + "<head>" + kUtf8Meta +
                     "<title>Payload Manifest Errors</title>"
                     "<style type=\"text/css\">body {background-color: #FFFFFF;font-family: "
                     "Verdana, Tahoma, Arial, Helvetica, sans-serif;font-size: 14px;color: "
                     "#000000;}a {font-size: 14px;color: #990000; }</style>"
                     "</head><body>The following payloads have errors associated with them:<ul>";
  for (auto const& [label, pageName] : labelsToPages) {
    // The link target has to match the name of the second frame in kErrorFramePage; otherwise the
    // errors would open outside the frameset. Only the label needs escaping, since the page name
    // is made by BuildManifestErrorPages and not taken from a proxy.
    page += "<li><a href=\"" + pageName + "\" target=\"errors\">" + EscapeHTML(label) + "</a></li>";
  }
  page += "</ul></body></html>";
  return page;
}

// The errors text of one payload, as text of its own page.
std::string PayloadErrorsPage(std::string const& label, std::string const& errors) {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">" +
         kXhtmlStart + "<head>" + kUtf8Meta + "<title>" + EscapeHTML(label) +
         "</title></head><body><pre>" + EscapeHTML(errors) + "</pre></body></html>";
}

}  // namespace

// The left frame loads payloads.html by relative name, so that page must be saved under this name
// in the same folder. The right frame stays blank until a link in the list is clicked.
std::string const BrelinUserInterfaceJSPublisher::kErrorFramePage =
    kFramesetDoctype + kXhtmlStart + "<head>" + kUtf8Meta +
    "<title>Session Payload Errors</title></head>"
    "<frameset cols=\"200,*\" border=\"2px\">"
    "<frame src=\"payloads.html\" name=\"payloadList\" id=\"payloadList\" scrolling=\"auto\" "
    "title=\"PayloadList\" />"
    "<frame src=\"about:blank\" name=\"errors\" id=\"errors\" title=\"Errors\" />"
    "<noframes><body></body></noframes></frameset></html>";

// The platform data is created here, which is why the methods test only its delegate and workspace
// and not platform_ itself.
BrelinUserInterfaceJSPublisher::BrelinUserInterfaceJSPublisher(InstallerEngine* engine,
                                                               Logger* logger)
    : engine_(engine), logger_(logger), platform_(std::make_shared<PlatformData>()) {
  using P = BrelinUserInterfaceJSPublisher;
  RegisterJSMemberMethod("UIResizeWindow", &P::UIResizeWindow);
  RegisterJSMemberMethod("UIShowWindow", &P::UIShowWindow);
  RegisterJSMemberMethod("UISetWindowTitle", &P::UISetWindowTitle);
  RegisterJSMemberMethod("UISetCloseBoxEnabled", &P::UISetCloseBoxEnabled);
  RegisterJSMemberMethod("UIEjectRemovableMedia", &P::UIEjectRemovableMedia);
  RegisterJSMemberMethod("UISelectInstallLocation", &P::UISelectInstallLocation);
  RegisterJSMemberMethod("UIExitDialog", &P::UIExitDialog);
  RegisterJSMemberMethod("UIGetPasteboardValue", &P::UIGetPasteboardValue);
  RegisterJSMemberMethod("UIShowModalAlert", &P::UIShowModalAlert);
  RegisterJSMemberMethod("UIShowManifestErrors", &P::UIShowManifestErrors);
}

// Both numbers are parsed before the delegate is asked, so a bad height never leaves the window
// with only its width changed.
std::string BrelinUserInterfaceJSPublisher::UIResizeWindow(std::vector<std::string> const& args) {
  if (args.size() != 2) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  unsigned long width = 0, height = 0;
  if (!ParseNumber(args[0], width) || !ParseNumber(args[1], height))
    return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument);
  if (!platform_->delegate || !platform_->delegate->SetViewSize(width, height))
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  return "";
}

std::string BrelinUserInterfaceJSPublisher::UIShowWindow(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  unsigned long flag = 0;
  if (!ParseNumber(args[0], flag))
    return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument);
  // Zero hides the window and any other number shows it, so "1" and "5" do the same.
  if (!platform_->delegate || !platform_->delegate->SetVisibility(flag != 0))
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  return "";
}

std::string BrelinUserInterfaceJSPublisher::UISetWindowTitle(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  if (args[0].empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument);
  try {
    if (!platform_->delegate) return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
    platform_->delegate->SetTitle(args[0]);  // the window's answer does not matter
  } catch (std::exception const&) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  return "";
}

std::string BrelinUserInterfaceJSPublisher::UISetCloseBoxEnabled(
    std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  if (args[0].empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument);
  unsigned long flag = 0;
  if (!ParseNumber(args[0], flag)) return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  try {
    // Whatever the window answers counts as done; a window without a close
    // box to switch does not answer at all.
    if (!platform_->delegate || !platform_->delegate->SetCloseBoxEnabled(flag != 0).has_value())
      return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  } catch (std::exception const&) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  return "";
}

// Without a workspace nothing is ejected and the script still gets the success answer; only an
// exception turns into an error.
std::string BrelinUserInterfaceJSPublisher::UIEjectRemovableMedia(
    std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  if (args[0].empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument);
  try {
    if (platform_->workspace) platform_->workspace->EjectRemovableMedia(args[0]);
  } catch (std::exception const&) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  return "";
}

// The first argument is required and goes to the delegate as it is; title and subtitle are
// optional and fall back to English defaults. With two arguments the title is the script's and the
// subtitle the default. An answer of false from the delegate gives an error object, so a path
// member is present only when a location was chosen.
std::string BrelinUserInterfaceJSPublisher::UISelectInstallLocation(
    std::vector<std::string> const& args) {
  if (args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  std::string title = args.size() > 1 ? args[1] : "Select Location";
  std::string subtitle =
      args.size() > 2 ? args[2] : "Please select a location to install this software.";
  std::string chosen;
  if (!platform_->delegate ||
      !platform_->delegate->SelectLocation(args[0], title, subtitle, chosen))
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  return ObjectWith("path", chosen);
}

// Accepts any number of arguments: the first is handed to the delegate, the rest are ignored, and
// none at all means an empty text.
std::string BrelinUserInterfaceJSPublisher::UIExitDialog(std::vector<std::string> const& args) {
  if (!platform_->delegate || !platform_->delegate->ExitDialog(args.empty() ? "" : args[0]))
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  return "";
}

std::string BrelinUserInterfaceJSPublisher::UIGetPasteboardValue(
    std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  std::string text;
  if (!platform_->workspace || !platform_->workspace->ReadPasteboardText(text))
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  return ObjectWith("value", text);
}

std::string BrelinUserInterfaceJSPublisher::UIShowModalAlert(std::vector<std::string> const& args) {
  if (args.size() != 1) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  if (args[0].empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgument);
  // Filled by the delegate while the alert is shown, and returned to the script as returnValue.
  std::string result;
  try {
    if (!platform_->delegate || !platform_->delegate->ShowHTMLAlert(args[0], result))
      return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  } catch (std::exception const&) {
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  }
  return ObjectWith("returnValue", result);
}

// Nothing is written to disk unless all pages could be built. A session in which no payload has
// manifest errors also answers kJSResultManifestErrorPagesFailed, because there is nothing to
// show.
std::string BrelinUserInterfaceJSPublisher::UIShowManifestErrors(
    std::vector<std::string> const& args) {
  if (!args.empty()) return Error(BrelinJSPublisherUtilities::kJSResultInvalidArgumentCount);
  if (!engine_) return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  std::map<std::string, std::string> pages;
  if (!BuildManifestErrorPages(engine_, pages))
    return Error(BrelinJSPublisherUtilities::kJSResultManifestErrorPagesFailed);
  if (!SavePagesAndLaunch(pages, "errors.html", platform_->workspace))
    return Error(BrelinJSPublisherUtilities::kJSResultUnknownError);
  return "{}";
}

// Collects the error text of each payload under a readable label, then makes one page per label
// plus the list and the frame page. It clears the map first, and returns false with the map still
// empty when there is no engine, no session or no error text.
bool BrelinUserInterfaceJSPublisher::BuildManifestErrorPages(
    InstallerEngine* engine, std::map<std::string, std::string>& pages) {
  pages.clear();
  std::shared_ptr<PayloadSessionManager> session =
      engine ? engine->GetPayloadSessionManager() : nullptr;
  if (!session) return false;

  std::map<std::string, std::string> labelsToErrors;
  for (auto it = session->PayloadsBegin(); it != session->PayloadsEnd(); ++it) {
    std::shared_ptr<PayloadAccessor> const& accessor = it->second;
    if (!accessor || !accessor->proxyStore) continue;
    std::string errors;
    accessor->proxyStore->ManifestErrors().Get(errors);
    if (errors.empty()) continue;
    // The payload's key in the session is the fallback label, used when its properties cannot be
    // read. Otherwise the label reads like "Name 1.2 (34)", from name, version and build.
    std::string label = it->first;
    std::string code, name, version, build;
    if (DataAccessUtilities::GetPayloadPropertiesFromAccesssor(accessor, code, name, version,
                                                               build))
      label = name + " " + version + " (" + build + ")";
    labelsToErrors.emplace(label, errors);  // a second payload with the same label is dropped
  }
  if (labelsToErrors.empty()) return false;

  std::map<std::string, std::string> labelsToPages;
  for (auto const& [label, errors] : labelsToErrors) {
    // The file name comes from a digest of the label, so slashes or other special characters in a
    // payload name do not end up in a path. The same label gives the same name on each run, so a
    // repeated call overwrites that payload's page instead of adding another.
    std::string name = QRN::HexMD5Digest(label.begin(), label.end()) + ".html";
    labelsToPages.emplace(label, name);
    pages[name] = PayloadErrorsPage(label, errors);
  }
  // These two names are fixed by other code: errors.html is the start page that
  // UIShowManifestErrors asks for, and payloads.html is the source of the left frame.
  pages["errors.html"] = kErrorFramePage;
  pages["payloads.html"] = PayloadListPage(labelsToPages);
  return true;
}

// Writes the pages into one folder on the user's desktop and opens the start page. It stops at the
// first failure and leaves the files written so far. Pages from earlier runs under other names are
// not removed.
bool BrelinUserInterfaceJSPublisher::SavePagesAndLaunch(
    std::map<std::string, std::string> const& pages, std::string const& startPage,
    BrelinUIWorkspace* workspace) {
  std::string desktop;
  if (!MacUtils::StdStringFindFolder(platform::kUserDomain, platform::kDesktopFolderType, 1,
                                     desktop))
    return false;
  std::string folder = desktop + "/NOLT Setup Errors";
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0) {
    // The mode given to mkdir is reduced by the process umask: with 022, 0775 becomes 0755. The
    // chmod restores the group's write permission. A folder that already exists keeps its
    // permissions.
    if (::mkdir(folder.c_str(), 0775) != 0 || ::chmod(folder.c_str(), 0775) != 0) return false;
  }
  std::string startPath;
  for (auto const& [name, contents] : pages) {
    std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << contents;
    // Output is buffered, so a full disk may show only when the file is closed. The stream is
    // therefore tested again after the close.
    out.close();
    if (!out) return false;
    if (name == startPage) startPath = path;
  }
  // The start path is set only if the start page was among the pages written. The workspace is
  // tested last, so without one the pages are on the desktop although the call returns false.
  if (startPath.empty() || !workspace) return false;
  return workspace->OpenFile(startPath);
}
