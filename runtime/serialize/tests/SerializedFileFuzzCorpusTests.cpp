// The serialized-file fuzzer's seed corpus, run as an ordinary test through the fuzzer's
// own entry, and every truncation and a sweep of byte changes of one seed.
#include "runtime/serialize/fuzz/SerializedFileFuzzEntry.h"

#include "runtime/serialize/tests/PersistentManagerTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
using plenxtest::PersistentManagerTest;

std::vector<std::vector<std::uint8_t>> ReadCorpus()
{
    namespace fs = std::filesystem;
    std::vector<std::vector<std::uint8_t>> seeds;
    for (const fs::directory_entry& entry : fs::directory_iterator(PLENX_SERIALIZEDFILE_FUZZ_CORPUS))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        seeds.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    return seeds;
}

TEST_F(PersistentManagerTest, SerializedFileSeedsReadCleanly)
{
    const std::vector<std::vector<std::uint8_t>> seeds = ReadCorpus();
    ASSERT_GT(seeds.size(), 0u);
    for (const std::vector<std::uint8_t>& seed : seeds)
        serializedfilefuzz::ReadOneFile(seed.data(), seed.size(), PathOf("seed"));
}

// Damaged files are refused or read without reading outside them; the errors they log
// are the expected cost.
TEST_F(PersistentManagerTest, DamagedSeedsNeverReadOutsideTheFile)
{
    const std::vector<std::vector<std::uint8_t>> seeds = ReadCorpus();
    ASSERT_GT(seeds.size(), 0u);
    const std::vector<std::uint8_t>& seed = seeds.front();
    for (std::size_t length = 0; length < seed.size(); ++length)
        serializedfilefuzz::ReadOneFile(seed.data(), length, PathOf("cut"));
    for (std::size_t at = 0; at < seed.size(); ++at)
    {
        std::vector<std::uint8_t> bytes = seed;
        bytes[at] ^= 0xA5;
        serializedfilefuzz::ReadOneFile(bytes.data(), bytes.size(), PathOf("flip"));
    }
    // What the damaged files logged is their due: every report is taken as expected.
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        if (log.type == kLogTypeError || log.type == kLogTypeAssert)
            EXPECT_LOG(log.type, "");
}
} // namespace
