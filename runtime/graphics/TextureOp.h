#pragma once
// Copies of one image level of texture pixels into a pixel view or into a level of other
// texture pixels: format conversion, scaling and border padding (the scaled and padded
// copies of a 2D texture's upload and the asynchronous upload's scale-and-pad step).
// Block-compressed sources are decoded first; crunched data is decompressed into a
// temporary block when a decoder exists for it. No shared state: any thread.

#include "runtime/graphics/ImageReference.h"
#include "runtime/graphics/SharedTextureData.h"

template <class T>
struct TextureOp
{
    // Writes level 0 (or, with pickMipLevel, the level whose size is nearest the
    // destination's) of the image into dest: mode 0 copies and pads the border from the
    // level's edge, other modes blit with that mode (2 scales to the destination). False,
    // the destination untouched, when the source cannot be decoded.
    static bool ExtractImage(const T& source, ImageReference& dest, ImageReference::BlitMode mode, bool pickMipLevel,
                             int imageIndex);
    // Writes level mipLevel of the image of dest from the source: compressed blocks copied
    // block row by block row when allowCompressedCopy and the destination is compressed,
    // else through ExtractImage (scale: mode 2, else copy and pad).
    static void ExtractMipLevel(const T& source, T& dest, int imageIndex, int mipLevel, bool allowCompressedCopy,
                                bool scale);
};
