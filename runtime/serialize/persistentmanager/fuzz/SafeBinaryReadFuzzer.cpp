// libFuzzer target: stored type trees and object data through the safe and streamed
// readers and the type-tree readers.
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/serialize/persistentmanager/fuzz/SerializeFuzzEntry.h"
#include "runtime/utilities/fuzz/FuzzerProcess.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzerprocess::Prepare();
    RuntimeInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return serializefuzz::RunOneInput(data, size);
}
