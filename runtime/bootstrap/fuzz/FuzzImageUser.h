#pragma once
// An asset class of the fuzzers and their corpus tests only. It names a range of one of
// its file's resource images, as texture and mesh data do, and fetches that range while
// the streamed reader fills it, so that fuzzed image indices, offsets and sizes meet the
// image lookup and every fetched byte is touched. It also holds a reference, which may
// name an object of another file. Registered with RegisterClass<FuzzImageUser>() between
// the core classes and the index build.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/serialize/StreamingInfo.h"

#include <cstdint>

class FuzzImageUser : public NamedObject
{
    PLX_DECLARE_OBJECT(FuzzImageUser, NamedObject)
    PLX_DECLARE_SERIALIZE()
    FuzzImageUser(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    // The ActiveResourceImage the range lies in; any value may be stored.
    std::int32_t m_Image = 0;
    StreamingInfo m_Data;
    PPtr<Object> m_Reference;
    // The sum of the fetched bytes, -1 when the image gave none.
    std::int64_t m_FetchedSum = -1;
};

template <> void RegisterClass<FuzzImageUser>();
