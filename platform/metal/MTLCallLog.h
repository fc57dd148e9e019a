#pragma once
// The record of what the shell asked of the Metal layer (and of the back end standing in
// for the Metal graphics device), one line per call in the order made, for tests that check
// sequences and arguments. Nothing is recorded unless a test switches recording on, so the
// player never grows it. Any thread may record.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

class MTLCallLog
{
public:
    static void SetRecording(bool recording);
    static bool IsRecording();
    // Appends one formatted line while recording.
    static void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The lines so far (a copy: the display link may be recording meanwhile).
    static dynamic_array<core::string> GetCalls();
    // The recorded lines that start with prefix.
    static dynamic_array<core::string> GetCallsStartingWith(const char* prefix);
    static void Clear();
};
