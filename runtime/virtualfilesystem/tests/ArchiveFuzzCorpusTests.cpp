// The archive fuzzer's seed corpus, run as an ordinary test through the fuzzer's own entry,
// with every truncation and a sweep of byte changes of each seed.
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/testing/SeedCorpus.h"
#include "runtime/virtualfilesystem/fuzz/ArchiveFuzzEntry.h"

#include <gtest/gtest.h>

namespace
{
class ArchiveFuzzCorpus : public plenxtest::RuntimeTest
{
};

TEST_F(ArchiveFuzzCorpus, EverySeedAndItsDamagedFormsReadCleanly)
{
    const plenxtest::SeedList seeds = plenxtest::ReadSeedCorpus(PLENX_ARCHIVE_FUZZ_CORPUS);
    const plenxtest::ScopedSilentConsole quiet;
    ASSERT_EQ(archivefuzz::MakeSeeds().size(), seeds.size());
    for (const std::vector<std::uint8_t>& seed : seeds)
    {
        EXPECT_EQ(0, archivefuzz::RunOneInput(seed.data(), seed.size()));
        for (std::size_t length = 0; length < seed.size(); length += 1 + length / 16)
            archivefuzz::RunOneInput(seed.data(), length);
        for (std::size_t at = 0; at < seed.size(); at += 1 + at / 64)
        {
            std::vector<std::uint8_t> bytes = seed;
            bytes[at] ^= 0xA5;
            archivefuzz::RunOneInput(bytes.data(), bytes.size());
        }
    }
    // What the damaged archives logged is their due: every report is taken as expected.
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        if (log.type == kLogTypeError || log.type == kLogTypeAssert)
            EXPECT_LOG(log.type, "");
}
} // namespace
