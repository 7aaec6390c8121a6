#pragma once
// Tells the Finder that an item and every folder above it changed.

class FileSystemPath;

// Refreshes `path` and each folder above it, from the root down, on the main
// thread: from any other thread the call blocks until the main thread has
// served it (platform/MainThreadQueue.h), so the main thread must be serving
// its queue. On the main thread it runs at once. False when a folder of the
// chain or the item itself does not exist, or a refresh cannot be recorded.
bool RefreshInFinder(FileSystemPath const& path);
