/*
 * Declares the native functions that scripts reach through QIMGlobalsLC. Their shared signature
 * lets the dispatch table in QIMGlobalsLC.cpp hold them as plain function pointers:
 * QIMGlobalsLC::call finds the pointer by id and passes itself, the script's arguments and the
 * result to fill. The returned int is an error code for the call, separate from the result the
 * script sees. A new function needs a declaration here, a row in kFunctionsInTableOrder and a row
 * in kNameTable with the same id.
 */
#pragma once
// The native functions of the `QIM` table, one group per file (QIM<Group>Functions.cpp).
// Each has the shape of QIMGlobalsLC::Function and runs in its shared frame.

#include "actions/QIMGlobalsLC.h"

namespace QIMFunctions {

// QIMFileFunctions.cpp
int QIMCreateDirectory(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
// As with the other functions here, the result arrives already cleared to undefined, so a function
// that returns an error code without setting it leaves the script with undefined. An exception may
// leave the function: QIMGlobalsLC::call catches it and turns it into kExceptionCaught.
int QIMDeleteDirectory(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
// Takes exactly two arguments, the source path and then the destination path; any other count
// answers kWrongArgumentCount.
int QIMCopyFile(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
// Takes exactly one path. A false result with kSuccess means that the command ran and failed,
// while an error code means that the call itself was refused or stopped.
int QIMDeleteFile(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);

// QIMPathFunctions.cpp
int QIMPathExists(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMGetPathChildren(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMGetVolumePathForPath(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result);
int QIMIsFileEmpty(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMGlobTest(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMGetVeltoFileVersion(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result);
int QIMGetVersionPlistVersion(QIMGlobalsLC& globals, ZvCore::Array const& args,
                              ZvCore::Variant& result);

// QIMLogFunctions.cpp
int QIMLogMessage(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMSetFractionComplete(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result);
int QIMAddToUninstallScript(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result);
int QIMSaveUninstallScript(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result);

// QIMLinkFunctions.cpp
int QIMCreateSymlink(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMDeleteSymlink(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMCopySymlink(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMCreateMacAlias(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMRetargetMacAlias(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);

// QIMAttributeFunctions.cpp
int QIMChmodCommand(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMChownCommand(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMSetDisplayAttributes(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result);
int QIMRegisterApplications(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result);

// QIMDatabaseFunctions.cpp
int QIMVUSKRemoveCollectionData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                                ZvCore::Variant& result);
int QIMVUSKRemovePayloadData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                             ZvCore::Variant& result);
int QIMVUSKWriteCollectionData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                               ZvCore::Variant& result);
int QIMVUSKWritePayloadData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result);

// QIMPropertyFunctions.cpp
int QIMGetProperty(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMSetProperty(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMGetAllPropertyKeys(QIMGlobalsLC& globals, ZvCore::Array const& args,
                          ZvCore::Variant& result);
int QIMGetRawSessionProperties(QIMGlobalsLC& globals, ZvCore::Array const& args,
                               ZvCore::Variant& result);
int QIMGetVuskCollectionDataKeysAndValues(QIMGlobalsLC& globals, ZvCore::Array const& args,
                                          ZvCore::Variant& result);
int QIMGetVuskPayloadDataKeysAndValues(QIMGlobalsLC& globals, ZvCore::Array const& args,
                                       ZvCore::Variant& result);

// QIMRelocationFunctions.cpp
int QIMStoreRelocationData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result);
int QIMDeleteRelocationData(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result);
int QIMGetRelocationData(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);

// QIMSpawnFunctions.cpp
int QIMSpawn(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);

// QIMServiceFunctions.cpp
int QIMServiceInstall(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMServiceControl(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMServiceMonitor(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);

// QIMFirewallFunctions.cpp
int QIMAddFirewallEntry(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
// Takes only the entry's name, while adding one also takes a flat array of protocol and port
// pairs.
int QIMRemoveFirewallEntry(QIMGlobalsLC& globals, ZvCore::Array const& args,
                           ZvCore::Variant& result);

// QIMPDFSettingFunctions.cpp
int QIMRemovePDFSettingEntry(QIMGlobalsLC& globals, ZvCore::Array const& args,
                             ZvCore::Variant& result);
int QIMWritePDFSettingEntry(QIMGlobalsLC& globals, ZvCore::Array const& args,
                            ZvCore::Variant& result);

// QIMSelfHealFunctions.cpp
int QIMVeltoSelfHeal(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);
int QIMVeltoSelfHealUninstall(QIMGlobalsLC& globals, ZvCore::Array const& args,
                              ZvCore::Variant& result);

// QIMBrowserFunctions.cpp
int QIMGetBrowserPaths(QIMGlobalsLC& globals, ZvCore::Array const& args, ZvCore::Variant& result);

}  // namespace QIMFunctions
