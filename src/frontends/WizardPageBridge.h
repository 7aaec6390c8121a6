#pragma once
// The page side of the wizard's and the HTML alert's bridge, without a web
// view: what a page's alert text asks for, the script text that answers it,
// and the script text that announces the published methods to a frame.
//
// A page calls the installer through alert() with "DQIM", the method name
// and the arguments joined by "<===>". The answer is script text that sets
// DQIM.result in the calling frame: the method's result as a single-quoted
// string literal, or null when there is no result.
//
// Stateless: the publisher is called on the calling thread (the main thread).

#include <optional>
#include <string>
#include <vector>

class JSMethodPublisherInterface;

namespace WizardPageBridge {

inline constexpr char const* kFieldSeparator = "<===>";
inline constexpr char const* kCallMarker = "DQIM";
inline constexpr char const* kNullAnswer = "DQIM.result = null;";

// The fields of an alert text, split at every "<===>" (an empty text is one
// empty field).
std::vector<std::string> SplitFields(std::string const& text);

// Whether the alert text is a call: its first field is exactly "DQIM".
bool IsCallText(std::string const& text);

// The answer to the call text `text` (IsCallText must hold): runs the named
// method of `publisher` and gives "DQIM.result = '<escaped result>';", or
// kNullAnswer when there is no method name, no publisher, the publisher
// answers false, or a name, argument or result is not valid UTF-8.
std::string AnswerCall(JSMethodPublisherInterface* publisher, std::string const& text);

// The result text made safe inside a single-quoted script literal: backslash,
// single quote, line feed, carriage return and the line and paragraph
// separators U+2028 and U+2029 escaped, everything else unchanged.
std::string EscapeForScriptLiteral(std::string const& text);

// "DQIMCreateContainerMethod('<name>');" for every published name in
// ascending byte order, then "DQIMCallOnLoadHandler();".
std::string AnnouncementScript(JSMethodPublisherInterface* publisher);

// The answer that refuses a call for one of its arguments, as the methods
// themselves refuse a bad argument.
std::string ArgumentErrorAnswer();

// Whether `message`, as the host received it, is shorter than the
// `declaredLength` UTF-16 units that the page sent: the text held a NUL,
// which ends it on its way to the host. A declared length that is not a
// number counts as cut short.
bool IsCutShort(std::string const& message, std::string const& declaredLength);

// The placeholder in the bridge script's text that the view replaces with
// its key.
inline constexpr char const* kKeyPlaceholder = "@DQIM_PAGE_KEY@";

// A new random key of 32 hexadecimal digits (empty when the system gives no
// random bytes).
std::string NewKey();

// The bridge script with every placeholder replaced by `key`.
std::string WithKey(std::string const& script, std::string const& key);

// The "file://" address of the folder `folder` (absolute, without a trailing
// slash), ending in "/": every byte but letters, digits, "-._~" and "/"
// percent-encoded, so that the address has one spelling and holds no
// wildcard.
std::string FolderAddress(std::string const& folder);

// The scheme of `uri`, in lower case; empty when it has none.
std::string SchemeOf(std::string const& uri);

// Where the wizard sends a top-level address: its own pages (under
// `pagesAddress`, a FolderAddress) load in the view, "http" and "https"
// addresses go to the user's browser, and everything else is refused.
enum class Destination { kPages, kBrowser, kRefused };
Destination Route(std::string const& uri, std::string const& pagesAddress);

}  // namespace WizardPageBridge
