#pragma once
// Small value types of the texture classes that also cross the graphics device interface,
// where they only pass through (GfxDeviceTypes.h declares them): the upload flags and the
// usage mode that every texture upload hands to the device.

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
