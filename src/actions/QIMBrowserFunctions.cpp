/*
 * Answers a script's query for the browser folders directly, without a command, so there is
 * nothing to roll back.
 */
#include "actions/BrowserAccessor.h"
#include "actions/QIMFunctions.h"
#include "actions/QIMZvUtils.h"

namespace QIMFunctions {

int QIMGetBrowserPaths(QIMGlobalsLC&, ZvCore::Array const& args, ZvCore::Variant& result) {
  if (args.getCount() != 0) return QIMGlobalsLC::kWrongArgumentCount;
  BrowserAccessor::PathSet xptFolders, pluginFolders;
  BrowserAccessor::GetBrowserPaths(xptFolders, pluginFolders);
  ZvCore::Array xpt, plugins, both;
  for (auto const& folder : xptFolders)
    xpt.append(QIMZvUtils::UTF8StdStringToZvCoreString(folder.AsUTF8String()));
  for (auto const& folder : pluginFolders)
    plugins.append(QIMZvUtils::UTF8StdStringToZvCoreString(folder.AsUTF8String()));
  // The order is what tells the lists apart: index 0 holds the xpt folders, index 1 the plugin
  // folders. An empty set still takes its place as an empty array.
  both.append(xpt);
  both.append(plugins);
  result.setArray(both);
  return QIMGlobalsLC::kSuccess;
}

}  // namespace QIMFunctions
