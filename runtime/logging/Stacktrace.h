#pragma once
// Native stack traces of the calling thread as text, one line per frame, innermost first:
//   a 4-character frame-number column, a 35-character image column, the address, then
//   the symbol and the offset into it ("???" for an image or symbol the system cannot
//   name). Frames of just-in-time compiled script code, which the system cannot name,
//   are named by the managed runtime's lookup while it is initialised.
// Any thread may call these; they keep no state but the lookup.

#include "runtime/containers/String.h"

inline constexpr int kMaxStacktraceFrames = 128;

// Captures up to 128 frames and returns their text, leaving out the first skip frames
// (0 keeps the frames of the caller itself).
core::string GetStacktrace(int skip = 0);
// Appends the text of count captured frames to out, leaving out the first skip of them.
void StringifyPosixBacktrace(void* const* frames, int count, int skip, core::string& out);

void InitializeStackWalker();
void CleanupStackWalker();

// Names the managed method whose compiled code holds the address, or returns null. Set by
// the managed runtime when it is initialised and cleared when it goes (main thread); while
// it is unset, frames the system cannot name stay unknown.
typedef char* (*ManagedFrameLookup)(void* address);
void SetManagedFrameLookup(ManagedFrameLookup lookup);
