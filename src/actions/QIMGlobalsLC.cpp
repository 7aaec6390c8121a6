/*
 * Connects the script engine to the native functions and constants of the script table. kNameTable
 * maps each script name to a numeric id; the engine then comes back with that id, to `get` for a
 * constant or to `call` for a function. `call` looks the id up in a table sorted at compile time
 * and runs the function, which usually builds a command and passes it to ProcessCommand. That runs
 * it through the engine and turns the outcome into a script value and an error code. Both entry
 * points catch exceptions and leave through setError.
 */
#include "actions/QIMGlobalsLC.h"

#include <algorithm>
#include <array>
#include <exception>

#include "actions/QIMFunctions.h"
#include "actions/QIMZvUtils.h"

namespace {

using ZvCore::fourCharId;

// Flags for the constant rows of kNameTable; they differ from kFunctionFlags only in bit 0x4, so a
// row must use the one that fits its kind.
constexpr uint32_t kConstantFlags = 0x10001;
constexpr uint32_t kFunctionFlags = 0x10005;

// One constant as `get` answers it. The value is 64 bits wide so that it can hold the full range
// of both int32_t and uint32_t, and isUnsigned picks which of the two the script receives.
struct Constant {
  uint32_t id;
  int64_t value;
  bool isUnsigned;
};

// The signedness matters for the row with 0xFFFFFFFF: as unsigned the script sees 4294967295, as
// signed it would see -1. The values are what scripts compare against or pass back, so changing
// one changes the meaning of existing scripts.
constexpr Constant kConstants[] = {
    {fourCharId("daiv"), 1, false},         {fourCharId("daci"), 2, false},
    {fourCharId("ftun"), 0, true},          {fourCharId("ftpn"), 1, true},
    {fourCharId("ftcp"), 2, true},          {fourCharId("ftfo"), 3, true},
    {fourCharId("ftfp"), 4, true},          {fourCharId("ftum"), 5, true},
    {fourCharId("ftic"), 6, true},          {fourCharId("ftfd"), 7, true},
    {fourCharId("ftcm"), 8, true},          {fourCharId("zsxf"), 9, true},
    {fourCharId("ftre"), 0xFFFFFFFF, true}, {fourCharId("cdin"), 0, false},
    {fourCharId("cdjo"), 1, false},         {fourCharId("cdox"), 3, false},
    {fourCharId("cdqr"), 4, false},         {fourCharId("cdip"), 5, false},
};

// A null entry answers 24, as an id outside the table does.
struct FunctionEntry {
  // Must equal the id in the function's kNameTable row; otherwise the name resolves to an id that
  // `call` cannot find, or to another function.
  uint32_t id;
  QIMGlobalsLC::Function function;
};

// The order of rows is free, since SortedById makes the ordered copy that lookups use. Ids must be
// unique: with two equal ones the search would reach just the first.
constexpr FunctionEntry kFunctionsInTableOrder[] = {
    {fourCharId("chmo"), &QIMFunctions::QIMChmodCommand},
    {fourCharId("chow"), &QIMFunctions::QIMChownCommand},
    {fourCharId("cred"), &QIMFunctions::QIMCreateDirectory},
    {fourCharId("deld"), &QIMFunctions::QIMDeleteDirectory},
    {fourCharId("cpyf"), &QIMFunctions::QIMCopyFile},
    {fourCharId("delf"), &QIMFunctions::QIMDeleteFile},
    {fourCharId("crel"), &QIMFunctions::QIMCreateSymlink},
    {fourCharId("dell"), &QIMFunctions::QIMDeleteSymlink},
    {fourCharId("csym"), &QIMFunctions::QIMCopySymlink},
    {fourCharId("alis"), &QIMFunctions::QIMCreateMacAlias},
    {fourCharId("rals"), &QIMFunctions::QIMRetargetMacAlias},
    {fourCharId("datr"), &QIMFunctions::QIMSetDisplayAttributes},
    {fourCharId("rpst"), &QIMFunctions::QIMRemovePDFSettingEntry},
    {fourCharId("wpst"), &QIMFunctions::QIMWritePDFSettingEntry},
    {fourCharId("spaw"), &QIMFunctions::QIMSpawn},
    {fourCharId("heal"), &QIMFunctions::QIMVeltoSelfHeal},
    {fourCharId("unhl"), &QIMFunctions::QIMVeltoSelfHealUninstall},
    {fourCharId("pdrc"), &QIMFunctions::QIMVUSKRemoveCollectionData},
    {fourCharId("pdrp"), &QIMFunctions::QIMVUSKRemovePayloadData},
    {fourCharId("pdwc"), &QIMFunctions::QIMVUSKWriteCollectionData},
    {fourCharId("pdwp"), &QIMFunctions::QIMVUSKWritePayloadData},
    {fourCharId("srvi"), &QIMFunctions::QIMServiceInstall},
    {fourCharId("srvc"), &QIMFunctions::QIMServiceControl},
    {fourCharId("svmc"), &QIMFunctions::QIMServiceMonitor},
    {fourCharId("afir"), &QIMFunctions::QIMAddFirewallEntry},
    {fourCharId("rfir"), &QIMFunctions::QIMRemoveFirewallEntry},
    {fourCharId("gprp"), &QIMFunctions::QIMGetProperty},
    {fourCharId("sprp"), &QIMFunctions::QIMSetProperty},
    {fourCharId("aprk"), &QIMFunctions::QIMGetAllPropertyKeys},
    {fourCharId("rspr"), &QIMFunctions::QIMGetRawSessionProperties},
    {fourCharId("vucd"), &QIMFunctions::QIMGetVuskCollectionDataKeysAndValues},
    {fourCharId("vupd"), &QIMFunctions::QIMGetVuskPayloadDataKeysAndValues},
    {fourCharId("path"), &QIMFunctions::QIMPathExists},
    {fourCharId("pcld"), &QIMFunctions::QIMGetPathChildren},
    {fourCharId("pvop"), &QIMFunctions::QIMGetVolumePathForPath},
    {fourCharId("femp"), &QIMFunctions::QIMIsFileEmpty},
    {fourCharId("brow"), &QIMFunctions::QIMGetBrowserPaths},
    {fourCharId("glb?"), &QIMFunctions::QIMGlobTest},
    {fourCharId("logm"), &QIMFunctions::QIMLogMessage},
    {fourCharId("aver"), &QIMFunctions::QIMGetVeltoFileVersion},
    {fourCharId("pver"), &QIMFunctions::QIMGetVersionPlistVersion},
    {fourCharId("fdon"), &QIMFunctions::QIMSetFractionComplete},
    {fourCharId("auni"), &QIMFunctions::QIMAddToUninstallScript},
    {fourCharId("suni"), &QIMFunctions::QIMSaveUninstallScript},
    {fourCharId("srda"), &QIMFunctions::QIMStoreRelocationData},
    {fourCharId("drda"), &QIMFunctions::QIMDeleteRelocationData},
    {fourCharId("grda"), &QIMFunctions::QIMGetRelocationData},
    {fourCharId("rapp"), &QIMFunctions::QIMRegisterApplications},
};

// The names scripts use, each with the id that `get` or `call` later receives. The row with the
// null name ends the table, which matters to users of NameTable, who get a bare pointer and no
// count; new rows go before it.
constexpr ZvCore::LivePropertyInfo kNameTable[] = {
    {"DISPLAY_ATTRIBUTE_IS_INVISIBLE", fourCharId("daiv"), kConstantFlags, 0},
    {"DISPLAY_ATTRIBUTE_HAS_CUSTOM_ICON", fourCharId("daci"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_UNKNOWN", fourCharId("ftun"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_PLATFORM_NATIVE", fourCharId("ftpn"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_COLOR_PROFILE", fourCharId("ftcp"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_FONT_OTF", fourCharId("ftfo"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_FONT_PFB", fourCharId("ftfp"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_UNICODE_MAP", fourCharId("ftum"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_ICU", fourCharId("ftic"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_FONT_DATABASE", fourCharId("ftfd"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_CMAP", fourCharId("ftcm"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_ZSX", fourCharId("zsxf"), kConstantFlags, 0},
    {"VELTO_FILE_TYPE_RESERVED", fourCharId("ftre"), kConstantFlags, 0},
    {"kVuskDomainInstaller", fourCharId("cdin"), kConstantFlags, 0},
    {"kVuskDomainJova", fourCharId("cdjo"), kConstantFlags, 0},
    {"kVuskDomainOxn", fourCharId("cdox"), kConstantFlags, 0},
    {"kVuskDomainQrn", fourCharId("cdqr"), kConstantFlags, 0},
    {"kVuskDomainInstallProperties", fourCharId("cdip"), kConstantFlags, 0},
    {"QIMChmodCommand", fourCharId("chmo"), kFunctionFlags, 0},
    {"QIMChownCommand", fourCharId("chow"), kFunctionFlags, 0},
    {"QIMCreateDirectory", fourCharId("cred"), kFunctionFlags, 0},
    {"QIMDeleteDirectory", fourCharId("deld"), kFunctionFlags, 0},
    {"QIMCopyFile", fourCharId("cpyf"), kFunctionFlags, 0},
    {"QIMDeleteFile", fourCharId("delf"), kFunctionFlags, 0},
    {"QIMCreateSymlink", fourCharId("crel"), kFunctionFlags, 0},
    {"QIMDeleteSymlink", fourCharId("dell"), kFunctionFlags, 0},
    {"QIMCopySymlink", fourCharId("csym"), kFunctionFlags, 0},
    {"QIMCreateMacAlias", fourCharId("alis"), kFunctionFlags, 0},
    {"QIMRetargetMacAlias", fourCharId("rals"), kFunctionFlags, 0},
    {"QIMSetDisplayAttributes", fourCharId("datr"), kFunctionFlags, 0},
    {"QIMRemovePDFSettingEntry", fourCharId("rpst"), kFunctionFlags, 0},
    {"QIMWritePDFSettingEntry", fourCharId("wpst"), kFunctionFlags, 0},
    {"QIMSpawn", fourCharId("spaw"), kFunctionFlags, 0},
    {"QIMVeltoSelfHeal", fourCharId("heal"), kFunctionFlags, 0},
    {"QIMVeltoSelfHealUninstall", fourCharId("unhl"), kFunctionFlags, 0},
    {"QIMVUSKRemoveCollectionData", fourCharId("pdrc"), kFunctionFlags, 0},
    {"QIMVUSKRemovePayloadData", fourCharId("pdrp"), kFunctionFlags, 0},
    {"QIMVUSKWriteCollectionData", fourCharId("pdwc"), kFunctionFlags, 0},
    {"QIMVUSKWritePayloadData", fourCharId("pdwp"), kFunctionFlags, 0},
    {"QIMServiceInstall", fourCharId("srvi"), kFunctionFlags, 0},
    {"QIMServiceControl", fourCharId("srvc"), kFunctionFlags, 0},
    {"QIMServiceMonitor", fourCharId("svmc"), kFunctionFlags, 0},
    {"QIMAddFirewallEntry", fourCharId("afir"), kFunctionFlags, 0},
    {"QIMRemoveFirewallEntry", fourCharId("rfir"), kFunctionFlags, 0},
    {"QIMGetProperty", fourCharId("gprp"), kFunctionFlags, 0},
    {"QIMSetProperty", fourCharId("sprp"), kFunctionFlags, 0},
    {"QIMGetAllPropertyKeys", fourCharId("aprk"), kFunctionFlags, 0},
    {"QIMGetRawSessionProperties", fourCharId("rspr"), kFunctionFlags, 0},
    {"QIMGetVuskCollectionDataKeysAndValues", fourCharId("vucd"), kFunctionFlags, 0},
    {"QIMGetVuskPayloadDataKeysAndValues", fourCharId("vupd"), kFunctionFlags, 0},
    {"QIMPathExists", fourCharId("path"), kFunctionFlags, 0},
    {"QIMGetPathChildren", fourCharId("pcld"), kFunctionFlags, 0},
    {"QIMGetVolumePathForPath", fourCharId("pvop"), kFunctionFlags, 0},
    {"QIMIsFileEmpty", fourCharId("femp"), kFunctionFlags, 0},
    {"QIMGetBrowserPaths", fourCharId("brow"), kFunctionFlags, 0},
    {"QIMGlobTest", fourCharId("glb?"), kFunctionFlags, 0},
    {"QIMLogMessage", fourCharId("logm"), kFunctionFlags, 0},
    {"QIMGetVeltoFileVersion", fourCharId("aver"), kFunctionFlags, 0},
    {"QIMGetVersionPlistVersion", fourCharId("pver"), kFunctionFlags, 0},
    {"QIMSetFractionComplete", fourCharId("fdon"), kFunctionFlags, 0},
    {"QIMAddToUninstallScript", fourCharId("auni"), kFunctionFlags, 0},
    {"QIMSaveUninstallScript", fourCharId("suni"), kFunctionFlags, 0},
    {"QIMStoreRelocationData", fourCharId("srda"), kFunctionFlags, 0},
    {"QIMDeleteRelocationData", fourCharId("drda"), kFunctionFlags, 0},
    {"QIMGetRelocationData", fourCharId("grda"), kFunctionFlags, 0},
    {"QIMRegisterApplications", fourCharId("rapp"), kFunctionFlags, 0},
    {nullptr, 0, 0, 0},
};

// Taken from the table itself, so an added row also enlarges the sorted copy.
constexpr std::size_t kFunctionCount = std::size(kFunctionsInTableOrder);

// The functions ordered by id for the binary search of `call`.
constexpr std::array<FunctionEntry, kFunctionCount> SortedById() {
  // Value-initialised because a constexpr function may not read or, before C++20, even declare an
  // uninitialised array; the loop below then overwrites every element.
  std::array<FunctionEntry, kFunctionCount> sorted{};
  for (std::size_t i = 0; i < kFunctionCount; ++i) sorted[i] = kFunctionsInTableOrder[i];
  // Insertion sort, simple enough to run at compile time. Ids 5, 2, 4 become 2, 5, 4 in the first
  // round; in the second, 4 moves past 5 and stops at 2, giving 2, 4, 5.
  for (std::size_t i = 1; i < kFunctionCount; ++i)
    for (std::size_t j = i; j > 0 && sorted[j - 1].id > sorted[j].id; --j)
      std::swap(sorted[j - 1], sorted[j]);
  return sorted;
}

// As a constexpr object the table is sorted by the compiler, so it costs nothing at start-up and
// is ready before any other static object is constructed.
constexpr auto kFunctionsById = SortedById();

// Answers the entry for an id, or null when the id is not in the table. The entry lives in static
// storage, so the pointer stays valid.
FunctionEntry const* FindFunction(uint32_t id) {
  auto found =
      std::lower_bound(kFunctionsById.begin(), kFunctionsById.end(), id,
                       [](FunctionEntry const& entry, uint32_t key) { return entry.id < key; });
  // lower_bound answers the first entry whose id is not below the one sought. An unknown id
  // therefore lands on its next larger neighbour, which the comparison rejects, or on end(), which
  // must be ruled out before it is dereferenced.
  return found != kFunctionsById.end() && found->id == id ? &*found : nullptr;
}

// Clears a value left in the result by earlier use, so that a call which sets nothing answers
// undefined rather than old data.
void MakeUndefined(ZvCore::Variant& result) {
  if (!result.isUndefined()) result.doErase();
}

// Splits an engine outcome into the two things a script call produces: the boolean the script sees
// and the error code of the call. The code is both stored in `error` and returned.
int SetProcessingResult(QIMEngine::ProcessCommandResult outcome, ZvCore::Variant& result,
                        int& error) {
  switch (outcome) {
    case QIMEngine::kCommandPerformed:
      result.setBool(true);
      error = QIMGlobalsLC::kSuccess;
      break;
    // A failed command is not a failed call: the script gets false with kSuccess and can decide
    // for itself how to go on.
    case QIMEngine::kCommandFailed:
      result.setBool(false);
      error = QIMGlobalsLC::kSuccess;
      break;
    // Here the call itself reports an error, which sets a requested stop apart from a plain
    // failure, although the boolean is false in both cases.
    case QIMEngine::kTerminationRequested:
      result.setBool(false);
      error = QIMGlobalsLC::kStoppedByController;
      break;
    // Catches outcomes without a case above, so a value added to the enum later shows up as an
    // error instead of passing as success.
    default:
      result.setBool(false);
      error = QIMGlobalsLC::kUnexpectedEngineResult;
      break;
  }
  return error;
}

}  // namespace

QIMGlobalsLC::QIMGlobalsLC(QIMEngine& engine, QIMController& controller, LogAppender& log)
    : manager_(kNameTable), engine_(engine), controller_(controller), log_(log) {
  // Hands over the address of a member, so the manager exists as long as this object does; it was
  // built from kNameTable in the initialiser list before this line runs.
  setPropertyManager(&manager_);
}

QIMGlobalsLC::~QIMGlobalsLC() = default;

// The same static table that manager_ was built from; the caller does not own it.
ZvCore::LivePropertyInfo const* QIMGlobalsLC::NameTable() { return kNameTable; }

// Reads a constant. An id that matches none, a function's id included, leaves the result undefined
// and still counts as kSuccess.
int QIMGlobalsLC::get(ZvCore::LiveObject const&, int id, ZvCore::Variant& result,
                      ZvCore::Error* error) const {
  int code = kSuccess;
  try {
    MakeUndefined(result);
    for (Constant const& constant : kConstants) {
      // The id arrives as a signed int while the table holds unsigned ids; the cast compares the
      // same 32 bits.
      if (constant.id != uint32_t(id)) continue;
      // The casts choose the setInteger overload, and with it whether the script gets a signed or
      // an unsigned number.
      if (constant.isUnsigned)
        result.setInteger(uint32_t(constant.value));
      else
        result.setInteger(int32_t(constant.value));
      break;
    }
  } catch (...) {
    code = kExceptionCaught;
  }
  // An exception has become a code by now, so none thrown above travels on into the script engine.
  return setError(code, id, error, false);
}

// Runs the function behind an id. Replacements are looked at first, then the sorted table; when
// neither gives a function the answer is kNoSuchFunction. The function receives this object,
// through which it reaches the log and ProcessCommand.
int QIMGlobalsLC::call(ZvCore::LiveObject&, int id, ZvCore::Array const& args,
                       ZvCore::Variant& result, ZvCore::Error* error) {
  int code = kSuccess;
  try {
    MakeUndefined(result);
    Function function = nullptr;
    bool known = false;
    // There is no break, so when an id was replaced more than once the latest replacement wins.
    for (Replacement const& replacement : replacements_) {
      if (replacement.id == uint32_t(id)) {
        function = replacement.function;
        known = true;
      }
    }
    // `known` is kept apart from `function` because a replacement may be null: such an id must
    // answer kNoSuchFunction and not fall back to the real function.
    if (!known) {
      FunctionEntry const* entry = FindFunction(uint32_t(id));
      function = entry ? entry->function : nullptr;
    }
    code = function ? function(*this, args, result) : kNoSuchFunction;
  } catch (...) {
    // The result keeps whatever was set before the exception.
    code = kExceptionCaught;
  }
  return setError(code, id, error, false);
}

// Gives an argument as UTF-8 text, whatever its script type: a string is converted directly,
// anything else is first turned into its string form, so the number 80 can serve where text is
// expected.
std::string QIMGlobalsLC::TextArgument(ZvCore::Variant const& value) {
  if (value.getType() == ZvCore::Variant::kString)
    return QIMZvUtils::ZvCoreStringToUTF8StdString(value.getString());
  // Works on a copy, because doToString changes the value in place and the argument is const.
  ZvCore::Variant text(value);
  text.doToString(10);
  return QIMZvUtils::ZvCoreStringToUTF8StdString(text.getString());
}

// Builds the path from the argument's text, so a value that is not a string is accepted here as
// well and becomes a path of its string form.
FileSystemPath QIMGlobalsLC::PathArgument(ZvCore::Variant const& value) {
  return FileSystemPath(TextArgument(value));
}

// The common last step of functions that act through a command. The script's boolean goes into
// `result`; the returned code is what the native function hands back to `call`.
int QIMGlobalsLC::ProcessCommand(std::shared_ptr<QIMCommand> command, ZvCore::Variant& result) {
  int error = kSuccess;
  // The return value can be ignored, since `error` receives the same code.
  SetProcessingResult(engine_.ProcessCommand(command), result, error);
  return error;
}

// Puts `function` in front of the table's entry for this object only; the shared table stays as it
// is. False when the id is not in the table, so a replacement cannot add a new function. A null
// `function` makes the id answer kNoSuchFunction.
bool QIMGlobalsLC::ReplaceFunctionForTesting(uint32_t id, Function function) {
  if (!FindFunction(id)) return false;
  // Appended rather than overwritten; `call` scans to the end and takes the last match.
  replacements_.push_back({id, function});
  return true;
}
