#pragma once
// What a fuzz target shares with its seed writer and its corpus test: a corpus is a folder
// of files "seed-NN.bin", written by the engine's own writers and read back as a test.
// Damaged input logs on every run, so fuzzers and corpus runs keep the console quiet.

#include "runtime/logging/LogHooks.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plenxtest
{
typedef std::vector<std::vector<std::uint8_t>> SeedList;

// The body of a seed writer's main: writes the seeds into the folder named by its one
// argument; the process's exit status.
inline int WriteSeedCorpus(int argc, char** argv, const SeedList& seeds)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "/seed-%02zu.bin", i);
        const std::string path = std::string(argv[1]) + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written = file != nullptr && std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) == seeds[i].size();
        if (file != nullptr)
            std::fclose(file);
        if (!written)
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds written\n", seeds.size());
    return 0;
}

// Every file of the corpus folder.
inline SeedList ReadSeedCorpus(const char* folder)
{
    SeedList seeds;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        seeds.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    return seeds;
}

inline bool DropConsoleWrite(LogType, const char*, va_list)
{
    return false;
}

// A fuzzer's console stays quiet and its reports carry no stack trace, from the first
// call on.
inline void SilenceLogForFuzzing()
{
    static const bool s_Silenced = [] {
        SetLogEntryHandler(DropConsoleWrite);
        SetStackTraceLogType(kStackTraceLogNone);
        return true;
    }();
    (void)s_Silenced;
}

// The console stays quiet while the object lives (a corpus run inside a test executable).
class ScopedSilentConsole
{
public:
    ScopedSilentConsole() : m_Previous(GetLogEntryHandler()) { SetLogEntryHandler(DropConsoleWrite); }
    ~ScopedSilentConsole() { SetLogEntryHandler(m_Previous); }
    ScopedSilentConsole(const ScopedSilentConsole&) = delete;
    ScopedSilentConsole& operator=(const ScopedSilentConsole&) = delete;

private:
    LogEntryHandler m_Previous;
};
} // namespace plenxtest
