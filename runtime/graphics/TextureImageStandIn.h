#pragma once
// Stand-in for reading a texture's pixels as an RGBA32 image (rows bottom-up), which the
// compressed textures' image extraction provides: tests give a texture its pixels; a
// texture without them reads as transparent pixels of its GPU size. Replaced by the image
// extraction; the callers keep these names.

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
