// The fuzzer's seed corpus, run as an ordinary test through the fuzzer's own entry.
#include "runtime/serialize/persistentmanager/fuzz/SerializeFuzzEntry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
TEST(SerializeFuzzCorpus, EverySeedReadsCleanly)
{
    namespace fs = std::filesystem;
    std::size_t seeds = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(PLENX_SERIALIZE_FUZZ_CORPUS))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(0, serializefuzz::RunOneInput(bytes.data(), bytes.size())) << entry.path();
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}

// The committed seeds are what the writers make today: a change of the stored forms shows
// here, and the corpus is rewritten with serialize_fuzz_seeds.
TEST(SerializeFuzzCorpus, SeedsMatchTheWriters)
{
    const std::vector<std::vector<std::uint8_t>> seeds = serializefuzz::MakeSeeds();
    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "/seed-%02zu.bin", i);
        std::ifstream file(std::string(PLENX_SERIALIZE_FUZZ_CORPUS) + name, std::ios::binary);
        ASSERT_TRUE(file.good()) << name;
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(seeds[i], bytes) << name;
    }
}
} // namespace
