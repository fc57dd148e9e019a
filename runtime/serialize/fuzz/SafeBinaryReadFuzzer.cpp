// libFuzzer target: stored type trees and object data through the safe and streamed
// readers and the type-tree readers.
#include "runtime/serialize/fuzz/SerializeFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return serializefuzz::RunOneInput(data, size);
}
