// libFuzzer target: the GPU program blob loader and the streamed reader of shader passes.
#include "runtime/shaders/fuzz/ShaderRecordFuzzEntry.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/utilities/fuzz/FuzzerProcess.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzerprocess::Prepare();
    RuntimeInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    shaderrecordfuzz::ReadOneInput(data, size);
    return 0;
}
