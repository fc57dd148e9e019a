#pragma once
// Fixed-function state descriptions and the device state objects made from them. A back
// end makes one state object per distinct description (compared byte for byte, so the
// descriptions hold no padding that differs between equal values) and returns the same
// object for an equal description; the device owns its state objects for its lifetime.

#include <cstdint>

struct GfxBlendState
{
    struct RenderTarget
    {
        std::uint8_t writeMask = 15; // all channels
        std::uint8_t srcBlend = 1;   // one
        std::uint8_t dstBlend = 0;   // zero
        std::uint8_t srcBlendAlpha = 1;
        std::uint8_t dstBlendAlpha = 0;
        std::uint8_t blendOp = 0;
        std::uint8_t blendOpAlpha = 0;
        std::uint8_t padding = 0;
    };

    RenderTarget renderTargets[8];
    bool separateMRTBlend = false;
    bool alphaToMask = false;
};

struct GfxDepthState
{
    bool depthWrite = true;
    std::int8_t depthFunc = 2; // less or equal
};

struct GfxStencilState
{
    struct Face
    {
        std::uint8_t func = 8; // always
        std::uint8_t passOp = 0; // keep
        std::uint8_t failOp = 0;
        std::uint8_t zFailOp = 0;
    };

    bool stencilEnable = false;
    std::uint8_t readMask = 255;
    std::uint8_t writeMask = 255;
    Face front;
    Face back;
};

struct GfxRasterState
{
    std::int32_t cullMode = 2; // back
    std::int32_t depthBias = 0;
    float slopeScaledDepthBias = 0.0f;
    bool depthClip = true;
};

// Base records of the back ends' state objects: each keeps the description it was made from.
struct DeviceBlendState
{
    GfxBlendState sourceState;
};
struct DeviceDepthState
{
    GfxDepthState sourceState;
};
struct DeviceStencilState
{
    GfxStencilState sourceState;
};
struct DeviceRasterState
{
    GfxRasterState sourceState;
};
