#pragma once
// Finding OpenGL entry points by name. Core names are looked up as symbols in the program's
// own scope, then in the system's OpenGL library (null when neither has them); other names
// go through EGL, whose look-up answers every name, so callers must know from the extension
// list that a name exists.
// Both look-ups can be replaced (tests make names absent). Any thread.

typedef void* (*CGLProcLookup)(const char* name);

// The symbol of the OpenGL library, or null.
void* CGLGetProcAddressCore(const char* name);
// The driver's address for an extension name (EGL's look-up).
void* CGLGetProcAddress(const char* name);

// Replaces the look-ups (null puts the system one back); the previous one is returned.
CGLProcLookup CGLSetCoreProcLookup(CGLProcLookup lookup);
CGLProcLookup CGLSetProcLookup(CGLProcLookup lookup);
// The system look-ups themselves, for a replacement that forwards to them.
void* CGLSystemGetProcAddressCore(const char* name);
void* CGLSystemGetProcAddress(const char* name);
