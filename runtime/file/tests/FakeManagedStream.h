#pragma once
// A script's managed stream for tests: the stand-in's helper methods serve it from a byte
// vector and count what they are asked. A read that would reach throwFrom throws instead,
// and a read can claim more bytes than it gave (overReport).
#include "runtime/mono/ManagedStreamHelpersStandIn.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace filetest
{
struct FakeManagedStream
{
    std::vector<std::uint8_t> bytes;
    std::int64_t position = 0;
    int reads = 0;
    int seeks = 0;
    int lengths = 0;
    // -1: reads never throw; 0: every read throws.
    std::int64_t throwFrom = -1;
    int overReport = 0;

    // The one stream the helper methods serve, its managed object and what it throws.
    static FakeManagedStream& Get()
    {
        static FakeManagedStream s_Stream;
        return s_Stream;
    }
    static ScriptingObjectStandIn& Object()
    {
        static ScriptingObjectStandIn s_Object;
        return s_Object;
    }
    // The managed exception a broken read hands back.
    static ScriptingExceptionPtr TheException()
    {
        static const ScriptingExceptionStandIn s_Exception{"IOException: the stream broke"};
        return &s_Exception;
    }
    static ScriptingGCHandle StrongHandle()
    {
        ScriptingGCHandle handle;
        handle.AcquireStrong(&Object());
        return handle;
    }

    // Starts the stream empty and points the helper methods at it.
    static void Install()
    {
        Get() = FakeManagedStream();
        ManagedStreamHelpersStandIn& helpers = GetManagedStreamHelpersStandIn();
        helpers = ManagedStreamHelpersStandIn();
        helpers.ManagedStreamRead = Read;
        helpers.ManagedStreamSeek = Seek;
        helpers.ManagedStreamLength = Length;
    }
    // Leaves the runtime without stream helpers again.
    static void Remove() { GetManagedStreamHelpersStandIn() = ManagedStreamHelpersStandIn(); }

private:
    static void Read(std::uint8_t* buffer, int offset, int count, ScriptingObjectPtr, int* bytesRead,
                     ScriptingExceptionPtr& exception)
    {
        FakeManagedStream& stream = Get();
        ++stream.reads;
        if (stream.throwFrom >= 0 && stream.position + count > stream.throwFrom)
        {
            exception = TheException();
            return;
        }
        const std::int64_t available = static_cast<std::int64_t>(stream.bytes.size()) - stream.position;
        const int n = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(count, available)));
        std::memcpy(buffer + offset, stream.bytes.data() + stream.position, n);
        stream.position += n;
        *bytesRead = n + stream.overReport;
    }
    static void Seek(std::int64_t offset, int origin, ScriptingObjectPtr, std::int64_t* position,
                     ScriptingExceptionPtr&)
    {
        FakeManagedStream& stream = Get();
        ++stream.seeks;
        EXPECT_EQ(origin, 0) << "the managed seek origin of the beginning";
        stream.position = offset;
        *position = offset;
    }
    static void Length(ScriptingObjectPtr, std::int64_t* length, ScriptingExceptionPtr&)
    {
        FakeManagedStream& stream = Get();
        ++stream.lengths;
        *length = static_cast<std::int64_t>(stream.bytes.size());
    }
};
} // namespace filetest
