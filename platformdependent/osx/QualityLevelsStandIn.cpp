/*
 * Keeps the quality level names and the current level in one function-local object built on first
 * use. It holds six fixed names, with the last as current, until a caller replaces them.
 */
#include "platformdependent/osx/QualityLevelsStandIn.h"

namespace
{
const char* const kDefaultLevels[] = {"Lowest", "Low", "Medium", "High", "Higher", "Highest"};

struct Levels
{
    dynamic_array<core::string> names;
    int current = 0;

    Levels() { Reset(); }
    void Reset()
    {
        names.clear();
        for (const char* name : kDefaultLevels)
            names.push_back(core::string(name));
        // The highest index is current by default; with the six names that is 5.
        current = static_cast<int>(names.size()) - 1;
    }
};

Levels& GetLevels()
{
    static Levels s_Levels;
    return s_Levels;
}
} // namespace

int GetQualityLevelCount()
{
    return static_cast<int>(GetLevels().names.size());
}

core::string GetQualityLevelName(int level)
{
    const Levels& levels = GetLevels();
    if (level < 0 || level >= static_cast<int>(levels.names.size()))
        return core::string();
    return levels.names[static_cast<std::size_t>(level)];
}

int GetCurrentQualityLevel()
{
    return GetLevels().current;
}

void SetQualityLevelsStandIn(const dynamic_array<core::string>& names, int current)
{
    Levels& levels = GetLevels();
    // An empty list resets to the six names rather than leaving zero levels.
    if (names.empty())
    {
        levels.Reset();
        return;
    }
    levels.names = names;
    levels.current = current;
}
