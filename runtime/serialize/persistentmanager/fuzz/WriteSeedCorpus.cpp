// Writes the fuzzer's seed corpus with the engine's own writers:
//   serialize_fuzz_seeds <folder>
#include "runtime/serialize/persistentmanager/fuzz/SerializeFuzzEntry.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // Exits with 2 on a wrong argument count, which keeps it apart from the 1 that a write failure
    // returns.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::vector<std::vector<std::uint8_t>> seeds = serializefuzz::MakeSeeds();
    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        char name[32];
        // The name is built the way SeedsMatchTheWriters opens the files, so index 3 gives
        // "/seed-03.bin" and both sides agree; the leading slash means the folder argument is
        // given without a trailing one.
        std::snprintf(name, sizeof(name), "/seed-%02zu.bin", i);
        const std::string path = std::string(argv[1]) + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // A failed open or a short write stops at that seed with status 1; seeds before it stay
        // written.
        if (file == nullptr || std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) != seeds[i].size())
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(file);
    }
    std::printf("%zu seeds written\n", seeds.size());
    return 0;
}
