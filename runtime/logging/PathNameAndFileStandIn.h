#pragma once
// Stand-in for the path-name and local-folder functions that logging needs (joining,
// trimming the last component, creating a folder with its parents) until the engine's
// path and file utilities land; then logging includes those instead.

#include "runtime/containers/String.h"

// a and b joined with exactly one '/' at the seam; an empty side gives the other.
core::string AppendPathName(const core::string& a, const core::string& b);
// The path less its last component ("a/b/c/" gives "a/b", "/a" gives "/", "a" gives "").
core::string DeleteLastPathNameComponent(const core::string& path);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool CreateDirectoryRecursive(const core::string& path);
