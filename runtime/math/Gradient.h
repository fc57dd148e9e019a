#pragma once
// Colour over time: up to eight colour keys and up to eight alpha keys on [0, 1], blended
// linearly or held stepwise. Key times are stored as 16-bit fractions (0..65535 for 0..1)
// and kept sorted; a gradient always has at least two keys of each kind. A plain value
// with no heap memory.

#include "runtime/math/ColorRGBA32.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/OptimizedGradient.h"
#include "runtime/math/Vector4f.h"

#include <cstdint>

enum GradientMode : std::int32_t
{
    kGradientModeBlend = 0, // linear between keys
    kGradientModeFixed = 1, // each key's value holds up to and including its time
};

class Gradient
{
public:
    static constexpr int kMaxNumKeys = 8;

    struct ColorKey
    {
        ColorRGBAf color; // alpha ignored
        float time;
    };
    struct AlphaKey
    {
        float alpha;
        float time;
    };

    // Two opaque white keys of each kind at 0 and 1, blend mode.
    Gradient();

    void SetKeys(const ColorKey* colorKeys, unsigned colorCount, const AlphaKey* alphaKeys, unsigned alphaCount);
    // Keeps the first eight keys, quantises and sorts their times (equal times keep their
    // input order); fewer than two keys become two equal keys at 0 and 1.
    void SetColorKeys(const ColorKey* keys, unsigned count);
    void SetAlphaKeys(const AlphaKey* keys, unsigned count);
    // Repair a stored count below 2.
    void ValidateColorKeys();
    void ValidateAlphaKeys();
    void SwapColorKeys(int i, int j);
    void SwapAlphaKeys(int i, int j);
    // One key of each kind with this colour.
    void SetConstantColor(const ColorRGBAf& color);

    GradientMode GetMode() const { return static_cast<GradientMode>(m_Mode); }
    void SetMode(GradientMode mode) { m_Mode = static_cast<std::int32_t>(mode); }
    int GetNumColorKeys() const { return m_NumColorKeys; }
    int GetNumAlphaKeys() const { return m_NumAlphaKeys; }
    const ColorRGBAf& GetKey(int i) const { return m_Keys[i]; }
    std::uint16_t GetColorTime(int i) const { return m_ColorTimes[i]; }
    std::uint16_t GetAlphaTime(int i) const { return m_AlphaTimes[i]; }

    // Four times at once: out[0] holds the four reds, out[1] the greens, out[2] the blues,
    // out[3] the alphas. Times are clamped to the key range. Channels without two keys are 1.
    template <GradientMode kMode>
    void EvaluateHDR(const Vector4f& times, Vector4f out[4]) const;
    // The colour at time t (clamped to [0, 1]) in the gradient's mode.
    ColorRGBAf Evaluate(float t) const;

    void InitializeOptimized(OptimizedGradient& out) const;

    // Fields "key0".."key7" (ColorRGBA), "ctime0".."ctime7" and "atime0".."atime7" (UInt16),
    // "m_Mode", "m_NumColorKeys", "m_NumAlphaKeys" (UInt8), then alignment. Version 1 data
    // stored the keys as 8-bit colours.
    static const char* GetTypeString() { return "Gradient"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    // After loading: counts above the eight stored keys are cut to 8 (with an error), and
    // counts below 2 are repaired.
    void ValidateAfterRead();

    ColorRGBAf m_Keys[kMaxNumKeys];
    std::uint16_t m_ColorTimes[kMaxNumKeys];
    std::uint16_t m_AlphaTimes[kMaxNumKeys];
    std::uint8_t m_NumColorKeys;
    std::uint8_t m_NumAlphaKeys;
    std::int32_t m_Mode; // a GradientMode, stored as a 32-bit value
};

template <class TransferFunction>
void Gradient::Transfer(TransferFunction& transfer)
{
    static const char* const kKeyNames[kMaxNumKeys] = {"key0", "key1", "key2", "key3",
                                                       "key4", "key5", "key6", "key7"};
    static const char* const kColorTimeNames[kMaxNumKeys] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                                             "ctime4", "ctime5", "ctime6", "ctime7"};
    static const char* const kAlphaTimeNames[kMaxNumKeys] = {"atime0", "atime1", "atime2", "atime3",
                                                             "atime4", "atime5", "atime6", "atime7"};
    transfer.SetVersion(2);
    if (transfer.IsOldVersion(1))
    {
        for (int i = 0; i < kMaxNumKeys; ++i)
        {
            ColorRGBA32 key(m_Keys[i]);
            transfer.Transfer(key, kKeyNames[i]);
            m_Keys[i] = key.ToColorRGBAf();
        }
    }
    else
    {
        for (int i = 0; i < kMaxNumKeys; ++i)
            transfer.Transfer(m_Keys[i], kKeyNames[i]);
    }
    for (int i = 0; i < kMaxNumKeys; ++i)
        transfer.Transfer(m_ColorTimes[i], kColorTimeNames[i]);
    for (int i = 0; i < kMaxNumKeys; ++i)
        transfer.Transfer(m_AlphaTimes[i], kAlphaTimeNames[i]);
    transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(m_NumColorKeys, "m_NumColorKeys");
    transfer.Transfer(m_NumAlphaKeys, "m_NumAlphaKeys");
    transfer.Align();
    if (transfer.IsReading())
        ValidateAfterRead();
}
