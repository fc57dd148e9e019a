// Writes the shader record fuzzer's seed corpus into the folder given.
#include "runtime/shaders/fuzz/ShaderRecordFuzzEntry.h"
#include "runtime/testing/SeedCorpus.h"
#include "runtime/utilities/RuntimeLayer.h"

int main(int argc, char** argv)
{
    RuntimeInitialize();
    const int status = plenxtest::WriteSeedCorpus(argc, argv, shaderrecordfuzz::MakeSeeds());
    RuntimeCleanup();
    return status;
}
