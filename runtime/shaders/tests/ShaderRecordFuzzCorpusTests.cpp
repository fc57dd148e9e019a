// The shader record fuzzer's committed seed corpus, run through the fuzzer's own entry:
// every seed, every cut of it and a sweep of byte changes.
#include "runtime/shaders/fuzz/ShaderRecordFuzzEntry.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/testing/SeedCorpus.h"

#include <gtest/gtest.h>

namespace
{
class ShaderRecordFuzzCorpus : public plenxtest::RuntimeTest
{
};

TEST_F(ShaderRecordFuzzCorpus, SeedsAndTheirDamagedFormsReadWithoutFault)
{
    const plenxtest::SeedList seeds = plenxtest::ReadSeedCorpus(PLENX_SHADER_RECORD_FUZZ_CORPUS);
    ASSERT_GE(seeds.size(), 6u);
    // The committed corpus is what the writer makes now.
    EXPECT_EQ(seeds.size(), shaderrecordfuzz::MakeSeeds().size());
    for (const std::vector<std::uint8_t>& seed : seeds)
    {
        shaderrecordfuzz::ReadOneInput(seed.data(), seed.size());
        for (std::size_t at = 1; at < seed.size(); ++at)
        {
            shaderrecordfuzz::ReadOneInput(seed.data(), at);
            std::vector<std::uint8_t> bytes = seed;
            bytes[at] ^= 0x41;
            shaderrecordfuzz::ReadOneInput(bytes.data(), bytes.size());
            bytes[at] = 0xFF;
            shaderrecordfuzz::ReadOneInput(bytes.data(), bytes.size());
        }
    }
    // Cut and damaged streams are reported as corrupt; that is their due.
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        if (log.type == kLogTypeError || log.type == kLogTypeAssert)
            EXPECT_LOG(log.type, "");
}
} // namespace
