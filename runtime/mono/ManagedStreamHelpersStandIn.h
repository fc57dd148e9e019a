#pragma once
// Stand-in for what managed stream files use of the scripting runtime until it lands: the
// three static methods of the managed class ManagedStreamHelpers (read into a byte array,
// seek, length) as the core scripting classes table holds them (null when the runtime lacks
// one), the managed byte array used as read buffer, the current domain and the thread
// attachment.
// A managed stream is a stand-in object; the methods are native functions tests provide.
// Replaced when the scripting runtime lands; ManagedStreamFile keeps its calls.

#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <cstdint>

typedef void* ScriptingDomainPtr;

struct ManagedStreamHelpersStandIn
{
    // ManagedStreamRead(buffer, offset, count, stream, out bytesRead).
    typedef void (*ReadMethod)(std::uint8_t* buffer, int offset, int count, ScriptingObjectPtr stream, int* bytesRead,
                               ScriptingExceptionPtr& exception);
    // ManagedStreamSeek(offset, origin (0 beginning, 1 current, 2 end), stream, out position).
    typedef void (*SeekMethod)(std::int64_t offset, int origin, ScriptingObjectPtr stream, std::int64_t* position,
                               ScriptingExceptionPtr& exception);
    // ManagedStreamLength(stream, out length).
    typedef void (*LengthMethod)(ScriptingObjectPtr stream, std::int64_t* length, ScriptingExceptionPtr& exception);

    ReadMethod ManagedStreamRead = nullptr;
    SeekMethod ManagedStreamSeek = nullptr;
    LengthMethod ManagedStreamLength = nullptr;
    // Managed byte arrays larger than this cannot be made (the managed heap's limit).
    std::uint32_t maxArraySize = 0x7FFFFFFF;
};

// The core scripting classes' entries for the stream helpers.
ManagedStreamHelpersStandIn& GetManagedStreamHelpersStandIn();

// The scripting domain current on the calling thread (none without a runtime).
ScriptingDomainPtr scripting_domain_get();

// Attaches the calling thread to the domain for its scope (nothing to attach here).
class ScopedThreadAttach
{
public:
    explicit ScopedThreadAttach(ScriptingDomainPtr) {}
};
