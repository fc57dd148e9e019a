#pragma once
// The filtered scale behind kBlitFilteredScale: cubic filters with clamped edges and
// optional sRGB decoding, between two images of the same work format. 8-bit formats run
// through the image-resize library; the float formats through FloatImageResampler, which
// adds the shifted Mitchell kernel the library's closed filter table cannot hold. Both take
// their scratch memory from TempAlloc and free it before returning. No shared state.

#include "runtime/graphics/ImageReference.h"

#include <cstddef>

// Resizes source into dest (same format, both with data). Formats outside the work formats
// of the filtered scale are refused and leave dest unchanged.
void BlitScaleStbImageImpl(const ImageReference& source, const ImageReference& dest,
                           ImageReference::ColorSpace colorSpace);

// The resize library's allocation callbacks: size bytes, 16-byte aligned, under TempAlloc;
// the user pointer is ignored.
void* StbAlloc(std::size_t size, void* user);
void StbFree(void* ptr, void* user);
