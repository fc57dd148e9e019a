#pragma once
// The engine's pseudo-random numbers: Marsaglia's xorshift128. Deterministic for a given
// seed, which particle systems with a fixed seed and replayable effects rely on. A plain
// value: nothing locks it.

#include <cstdint>

// The four state words as scripts save and restore them.
struct RandState
{
    std::uint32_t x, y, z, w;
};

class Rand
{
public:
    explicit Rand(std::uint32_t seed = 0) { SetSeed(seed); }

    // x = seed, and each further word is the previous one times 1812433253 plus 1.
    void SetSeed(std::uint32_t seed)
    {
        x = seed;
        y = x * 1812433253u + 1u;
        z = y * 1812433253u + 1u;
        w = z * 1812433253u + 1u;
    }

    std::uint32_t Get()
    {
        const std::uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }

    // The low 23 bits of the next value scaled into [0, 1], both ends included.
    float GetFloat() { return ToFloat(Get()); }
    static float ToFloat(std::uint32_t value) { return static_cast<float>(value & 0x7FFFFFu) * 1.19209304e-07f; }

    RandState GetState() const { return RandState{x, y, z, w}; }
    void SetState(const RandState& state)
    {
        x = state.x;
        y = state.y;
        z = state.z;
        w = state.w;
    }

    std::uint32_t x, y, z, w;
};

// The process-wide generator that scripts draw from; seeded before main with the time of
// day in seconds. Never null.
Rand* GetScriptingRand();
