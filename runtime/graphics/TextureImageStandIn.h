#pragma once
// Stand-in for reading a texture's pixels as an RGBA32 image (rows bottom-up) and for its
// device handle, which the textures' subsystem provides: tests give a texture its pixels;
// a texture without them reads as transparent pixels of its GPU size. The device handle is
// the texture's instance ID. Replaced when textures land.

#include "runtime/containers/DynamicArray.h"

#include <cstdint>

class Texture2D;

struct RGBAImageStandIn
{
    int width = 0;
    int height = 0;
    dynamic_array<std::uint8_t> pixels; // width × height × 4, the first row at the bottom
};

bool ExtractTextureImageStandIn(const Texture2D* texture, RGBAImageStandIn& out);
void SetTextureImageStandIn(const Texture2D* texture, const RGBAImageStandIn& image);
std::uint32_t GetTextureIDStandIn(const Texture2D* texture);
