// libFuzzer target: the codecs' decoders and the text parsers.
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/utilities/fuzz/DecoderFuzzEntry.h"
#include "runtime/utilities/fuzz/FuzzerProcess.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzerprocess::Prepare();
    RuntimeInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    decoderfuzz::DecodeOneInput(data, size);
    return 0;
}
