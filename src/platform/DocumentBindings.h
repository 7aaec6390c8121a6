#pragma once
// Stands in for Launch Services' question "which applications can open this
// document?" (LSCopyApplicationURLsForURL with every role).
//
// On Linux the answer comes from the application bundles that the system root
// knows: those registered in the application registry (ApplicationRegistry.h),
// most recently registered first, then the bundles directly in
// "<root>/Applications", in name order, each once. A bundle can open the
// document when one entry of "CFBundleDocumentTypes" in its Info.plist lists
// the document's extension (compared ignoring ASCII case) or "*" among its
// "CFBundleTypeExtensions". Only the name is looked at; the document need not
// hold anything.
//
// Thread-safety: any thread may call; nothing is cached.

#include <string>
#include <vector>

namespace platform {

// Appends the real paths of the bundles that can open the document at
// `documentPath`; none is no failure.
void ApplicationsForDocument(const std::string& documentPath, std::vector<std::string>& apps);

}  // namespace platform
