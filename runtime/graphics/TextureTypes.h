#pragma once
// Small value types of the texture classes that also cross the graphics device interface,
// where they only pass through (GfxDeviceTypes.h declares them): the upload flags and the
// usage mode that every texture upload hands to the device, and the cube faces.

#include <cstdint>

// Bit 0: the data is taken as stored (every upload but decompressed crunch data sets it);
// bit 1: the texture keeps a readable CPU copy. The back ends decide what the bits mean.
enum TextureUploadFlags : std::int32_t
{
    kUploadTextureDefault = 0,
    kUploadTextureDataAsStored = 1,
    kUploadTextureReadable = 2,
};

// How a texture's pixel values are decoded (lightmaps, normal maps, ...), values 0 to 9.
// Value 6 is an always-padded texture: its device size is the padded size and no
// unscaled copy is kept.
enum TextureUsageMode : std::int32_t
{
    kTexUsageNone = 0,
    kTexUsageAlwaysPadded = 6,
    kTexUsageCount = 10,
};

// Faces of a cubemap in the order +X, -X, +Y, -Y, +Z, -Z, shared by cubemap images, cube
// uploads and cube render targets; -1 for none.
enum CubemapFace : std::int32_t
{
    kCubeFaceUnknown = -1,
    kCubeFacePX = 0,
    kCubeFaceNX = 1,
    kCubeFacePY = 2,
    kCubeFaceNY = 3,
    kCubeFacePZ = 4,
    kCubeFaceNZ = 5,
};
