#pragma once
// Local files and folders. Engine code does not call the system to touch files: it calls
// these functions, which make a path absolute (FileSystem::ToAbsolute) and hand it to the
// virtual file system, whose handler for the path does the work. Failures come back as
// false or an empty result; a path that no handler takes behaves as missing. Any thread.
// Folders and entries are handled by the virtual file system's own helpers, which come
// with this header; whole files (read and written through File) and the application's
// paths are the file layer's.

#include "runtime/containers/String.h"
#include "runtime/virtualfilesystem/FileSystemUtilities.h"

#include <cstddef>
#include <cstdint>

// ---- Whole files --------------------------------------------------------------------------

// The whole file into out (under out's label; callers pass a TempAlloc string). True only
// when every byte of the file was read; out is left empty otherwise.
bool ReadStringFromFile(core::string& out, const core::string& path);
// Creates or truncates the file and writes the bytes.
bool WriteBytesToFile(const void* data, std::size_t size, const core::string& path);
// size bytes at offset (the path is used as given); true when all were read.
bool ReadFromFile(const core::string& path, void* buffer, std::uint64_t offset, std::uint64_t size);

// ---- Application paths ----------------------------------------------------------------

core::string GetApplicationPath();
core::string GetApplicationFolder();
core::string GetApplicationContentsPath();

// ---- Process set-up -------------------------------------------------------------------

// Raises the soft limit of open files to 10240 (to the hard limit when that is lower and
// cannot be raised); the hard limit is never lowered. Called first by the process entry.
void SetupFileLimits();
