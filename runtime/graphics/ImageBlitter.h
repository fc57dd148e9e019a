#pragma once
// The pixel engine behind every view blit, flip and clear: copies in one format, converts
// between formats (integer formats through the ARGB32 pivot, float formats pair by pair),
// stretches with point sampling or bilinearly, flips in place and clears to one colour.
// Rows are handed to the small inner routines of ImageBlitterRoutines.cpp. The functions
// keep no state; any number may run at once on different destination images. Unsupported
// conversions are logged as errors and leave the destination as it was.
//
// Source positions of the stretches are 48.16 fixed-point numbers, so sources of 32768
// pixels and more scale like smaller ones.

#include "runtime/graphics/ImageReference.h"
#include "runtime/math/ColorRGBAf.h"

namespace prcore
{
// Copy, convert or scale source into dest (ImageReference::BlitMode 0, 1 or 2).
void BlitImage(const ImageReference& source, const ImageReference& dest, int mode);
// Copy with conversion, the source's pixel (0, 0) at column x, row y of dest.
void BlitImage(const ImageReference& source, const ImageReference& dest, int x, int y);
void BlitImageFlipY(const ImageReference& source, const ImageReference& dest, int mode);
void BlitImageFlipY(const ImageReference& source, const ImageReference& dest, int x, int y);
// Reverses the order of the rows in place (rowBytes must be positive).
void FlipImageY(const ImageReference& image);
// Sets the channels that mode selects (ImageReference::ClearMode) of every pixel of an
// integer image; half and float images are refused with an error.
void ClearImage(const ImageReference& image, const ColorRGBA32& color, int mode);
// The clear of half and float images: the colour / 255 in the image's format, copied into
// the components that mode selects.
void ClearImageFloat(const ImageReference& image, const ColorRGBA32& color, int mode);

// The integer work format when no better one exists: ARGB32 for every mode.
TextureFormat DefaultIntegerBlitFormat(int mode);
} // namespace prcore
