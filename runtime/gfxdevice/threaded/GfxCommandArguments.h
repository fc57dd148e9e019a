#pragma once
// The argument records that the client writes and the worker reads back for the commands
// whose arguments travel as one block: one definition, so both sides lay them out alike.

#include "runtime/math/ColorRGBAf.h"

#include <cstdint>

class ImageReference;
class RenderSurfaceBase;

struct ClearArguments
{
    std::uint32_t flags;
    ColorRGBAf color;
    float depth;
    std::uint32_t stencil;
};
static_assert(sizeof(ClearArguments) == 28);

struct PresentArguments
{
    std::uint8_t signalPresent;
    std::uint8_t unused[3];
    std::int32_t presentArgument;
};
static_assert(sizeof(PresentArguments) == 8);

// ---- Read-back: one block at alignment 8 each; the pointers name the caller's memory,
// which stays valid because the caller waits for the answer.
struct ScreenshotArguments
{
    std::int32_t left, bottom, width, height;
    std::uint8_t* destination;
    bool* result;
};
static_assert(sizeof(ScreenshotArguments) == 32);

struct ReadbackArguments
{
    ImageReference* image;
    std::int32_t left, bottom, width, height, destX, destY;
    bool* result;
};
static_assert(sizeof(ReadbackArguments) == 40);

// Client records, or null.
struct GrabArguments
{
    RenderSurfaceBase* color;
    RenderSurfaceBase* depth;
    std::int32_t x, y, width, height;
};
static_assert(sizeof(GrabArguments) == 32);

// ---- Textures: the fixed record of each command; the pixel data follows as bulk data.
struct RegisterNativeTextureArguments
{
    std::uint32_t texture;
    std::uint32_t unused0;
    std::int64_t nativeTexture;
    std::int32_t dimension;
    std::uint32_t unused1;
};
static_assert(sizeof(RegisterNativeTextureArguments) == 24);

struct UploadTexture2DArguments
{
    std::uint32_t texture;
    std::int32_t dimension, dataSize, width, height, format, mipCount, flags, usage;
};
static_assert(sizeof(UploadTexture2DArguments) == 36);

struct UploadTextureSubData2DArguments
{
    std::uint32_t texture;
    std::int32_t dataSize, mipLevel, x, y, width, height, format;
};
static_assert(sizeof(UploadTextureSubData2DArguments) == 32);

struct UploadTextureCubeArguments
{
    std::uint32_t texture;
    std::int32_t dataSize, faceDataSize, size, format, mipCount, flags;
};
static_assert(sizeof(UploadTextureCubeArguments) == 28);

struct UploadTexture3DArguments
{
    std::uint32_t texture;
    std::int32_t dataSize, width, height, depth, format, mipCount, flags;
};
static_assert(sizeof(UploadTexture3DArguments) == 32);

struct UploadTexture2DArrayArguments
{
    std::uint32_t texture;
    std::uint32_t unused;
    std::uint64_t elementSize;
    std::int32_t width, height, depth, format, mipCount, flags;
};
static_assert(sizeof(UploadTexture2DArrayArguments) == 40);

struct UploadTextureCubeArrayArguments
{
    std::uint32_t texture;
    std::uint32_t unused0;
    std::uint64_t elementSize;
    std::int32_t size, count, format, mipCount, flags;
    std::uint32_t unused1;
};
static_assert(sizeof(UploadTextureCubeArrayArguments) == 40);

// The result is the caller's: the render thread stores the tile size there, then answers.
struct CreateSparseTextureArguments
{
    std::uint32_t texture;
    std::int32_t width, height, format, mipCount;
    std::uint32_t unused;
    void* result;
};
static_assert(sizeof(CreateSparseTextureArguments) == 32);

struct UploadSparseTextureTileArguments
{
    std::uint32_t texture;
    std::int32_t tileX, tileY, mipLevel, dataSize, rowPitch;
};
static_assert(sizeof(UploadSparseTextureTileArguments) == 24);

struct CopyTextureElementArguments
{
    std::uint32_t source;
    std::int32_t sourceElement, sourceMip, sourceMipCount;
    std::uint32_t destination;
    std::int32_t destElement, destMip, destMipCount;
};
static_assert(sizeof(CopyTextureElementArguments) == 32);

struct CopyTextureRegionArguments
{
    std::uint32_t source;
    std::int32_t sourceElement, sourceMip, sourceX, sourceY, sourceWidth, sourceHeight, sourceMipCount;
    std::uint32_t destination;
    std::int32_t destElement, destMip, destX, destY, destMipCount;
};
static_assert(sizeof(CopyTextureRegionArguments) == 56);
