#pragma once
// The thin layer over the platform's dynamic loader that the managed runtime loader, the
// graphics back-end checks and the VR plug-in loaders use. Each path is opened once: the
// handle is kept in a map by path until the library is unloaded through this layer.
// Libraries are opened with immediate binding, so a library with unresolved symbols fails
// to open instead of failing later in a call. Main thread only.

// The handle of the library at the path: the one from an earlier load of the same path,
// else the library opened now (its symbols made available to later libraries when
// globalSymbols is set). Null when it cannot be opened; nothing is logged then.
void* LoadDynamicLibrary(const char* path, bool globalSymbols);

// The symbol's address in the library. A symbol that is not found is logged as
// "Could not load symbol <name> : <loader's error>" and gives null.
void* LookupSymbol(void* handle, const char* name);

// Loads the library (not global), then looks up each symbol of the pairs that follow the
// path: a symbol name (const char*) and where to store its address (void**), ended by a
// null name. Stops at the first symbol that is not found, after storing null for it, and
// returns false; false also when the library cannot be opened. True when every symbol was
// found.
[[nodiscard]] bool LoadAndLookupSymbols(const char* path, ...);

// Closes a library loaded through this layer and forgets it; any other handle is left
// alone.
void UnloadDynamicLibrary(void* handle);
