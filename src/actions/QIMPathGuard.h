#pragma once
// The check a file command makes on the path a payload gives it before acting:
// a link in a folder that other accounts can write to (others' write bit, or a
// group's other than root's), put there by another account, is refused. Such a
// link is not the payload's (the installer's own links belong to root) and
// following it would put the payload's files, or its deletes, wherever that
// account chose.
//
// Threads: any thread.

#include "foundation/FileSystemPath.h"
#include "foundation/LogAppender.h"

namespace QIMPathGuard {

// False, with an ERROR line naming the path and the link, when a component of
// `path` is such a link.
bool AllowsPath(FileSystemPath const& path, LogAppender& log);

}  // namespace QIMPathGuard
