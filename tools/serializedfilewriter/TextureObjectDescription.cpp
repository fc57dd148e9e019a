/*
 * Applies the texture fields of a Texture2D description to the texture object. HandleTexture2D
 * takes the fields it reads out of the parsed fields. It then either decodes a PNG through
 * stb_image into level 0 or copies the given bytes into the texture's data block. Optionally it
 * rebuilds the levels after 0 and appends every byte to the file's resource image. Each fault goes
 * through Fail, giving false and a "line N: ..." message.
 */
#include "tools/serializedfilewriter/TextureObjectDescription.h"

#include "runtime/file/FileUtilities.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/ImageReference.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/Texture2D.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/ObjectDescriptionHandler.h"

#include <stb/stb_image.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// Always false, so a check can end with return Fail(...).
bool Fail(core::string& error, int line, const core::string& message)
{
    error = Format("line %d: %s", line, message.c_str());
    return false;
}

// Takes the member out of the fields; false when it is not there.
bool Take(ManifestValue& fields, const char* name, ManifestValue& out)
{
    // Only the first member of that name is taken; erasing it leaves in fields only what the
    // handler has not read.
    for (auto it = fields.children.begin(); it != fields.children.end(); ++it)
        if (it->name == name)
        {
            out = *it;
            fields.children.erase(it);
            return true;
        }
    return false;
}

// An absent field gives defaultValue and succeeds. strtol with base 0 reads decimal, hex and
// leading-zero octal, so "0x10" gives 16. "12abc", an empty text, a non-number and anything
// outside -2147483647..2147483647 fail.
bool TakeInteger(ManifestValue& fields, const char* name, int defaultValue, int& out, core::string& error)
{
    ManifestValue value;
    out = defaultValue;
    if (!Take(fields, name, value))
        return true;
    char* end = nullptr;
    // Reset so a leftover ERANGE from an earlier call is not taken as an overflow of this one.
    errno = 0;
    const long number = value.kind == ManifestValue::kNumber ? std::strtol(value.text.c_str(), &end, 0) : 0;
    if (value.kind != ManifestValue::kNumber || end == value.text.c_str() || *end != '\0' || errno != 0 ||
        number < -0x7FFFFFFFL || number > 0x7FFFFFFFL)
        return Fail(error, value.line, Format("'%s' must be an integer", name));
    out = static_cast<int>(number);
    return true;
}

// An absent flag reads as false; only a boolean value is accepted, not 0 or 1.
bool TakeFlag(ManifestValue& fields, const char* name, bool& out, core::string& error)
{
    ManifestValue value;
    out = false;
    if (!Take(fields, name, value))
        return true;
    if (value.kind != ManifestValue::kBoolean)
        return Fail(error, value.line, Format("'%s' must be true or false", name));
    out = value.boolean;
    return true;
}

bool ReadFileBytes(const core::string& path, std::vector<std::uint8_t>& bytes)
{
    core::string text;
    if (!ReadStringFromFile(text, path))
        return false;
    bytes.assign(text.begin(), text.end());
    return true;
}

bool HandleTexture2D(Object& object, ManifestValue& fields, const ObjectDescriptionContext& context,
                     core::string& error)
{
    Texture2D& texture = static_cast<Texture2D&>(object);
    ManifestValue image, pixels;
    // Both sources are taken before they are checked, so giving both is reported instead of one
    // being ignored.
    const bool hasImage = Take(fields, "image", image);
    const bool hasPixels = Take(fields, "pixels", pixels);
    bool mipmaps = false, stream = false;
    if (!TakeFlag(fields, "mipmaps", mipmaps, error) || !TakeFlag(fields, "stream", stream, error))
        return false;
    // Without image or pixels the texture is left to its stored fields; mipmaps or stream would
    // then have nothing to work on.
    if (!hasImage && !hasPixels)
    {
        if (mipmaps || stream)
            return Fail(error, fields.line, "mipmaps and stream need the texture's image or pixels");
        return true;
    }
    const ManifestValue& source = hasImage ? image : pixels;
    if (hasImage && hasPixels)
        return Fail(error, source.line, "a texture takes either an image or its pixels");
    if (source.kind != ManifestValue::kText && (hasImage || source.kind != ManifestValue::kList))
        return Fail(error, source.line, "the image is named by a quoted file name, the pixels by one or listed");
    // These are only looked up, not taken, so the fault can name the line where the derived field
    // was given.
    for (const char* derived : {"m_CompleteImageSize", "m_ImageCount", "image data", "m_StreamData"})
        if (fields.FindMember(derived) != nullptr)
            return Fail(error, fields.FindMember(derived)->line,
                        Format("'%s' is made from the image or pixels and cannot be given", derived));
    // Width and height are read only by the pixels branch; the image branch takes its size from
    // the PNG.
    int width = 0, height = 0, format = 0, mipCount = 1;
    if (!TakeInteger(fields, "m_Width", 0, width, error) || !TakeInteger(fields, "m_Height", 0, height, error) ||
        !TakeInteger(fields, "m_TextureFormat", kTextureFormatRGBA32, format, error) ||
        !TakeInteger(fields, "m_MipCount", 1, mipCount, error))
        return false;
    const core::string path = context.sourceFolder.empty() ? source.text : AppendPathName(context.sourceFolder, source.text);
    const TextureFormat textureFormat = static_cast<TextureFormat>(format);

    if (hasImage)
    {
        // The decoded PNG is RGBA bytes blitted into the texture, so the target must be
        // uncompressed with a nonzero byte size per pixel.
        if (IsCompressedTextureFormat(textureFormat) || GetBytesFromTextureFormat(textureFormat) == 0)
            return Fail(error, image.line, Format("an image is stored in an uncompressed format, not %d", format));
        std::vector<std::uint8_t> fileBytes;
        if (!ReadFileBytes(path, fileBytes))
            return Fail(error, image.line, Format("%s cannot be read", path.c_str()));
        int w = 0, h = 0, channels = 0;
        // stb_image keeps this flag globally; with it the file's top row lands last, as a texture
        // stores its bottom row first.
        stbi_set_flip_vertically_on_load(1);
        // Asking for 4 channels makes decoded w*h*4 RGBA bytes whatever the PNG holds, hence the
        // pitch of w * 4 below.
        stbi_uc* decoded = stbi_load_from_memory(fileBytes.data(), static_cast<int>(fileBytes.size()), &w, &h,
                                                 &channels, 4);
        if (decoded == nullptr)
            return Fail(error, image.line, Format("%s is no PNG image this writer reads", path.c_str()));
        const bool made = texture.InitTexture(w, h, textureFormat, mipmaps ? Texture2D::kMipmapMask : Texture2D::kNoMipmap);
        ImageReference destination;
        if (made && texture.GetWriteImageReference(&destination, 0, 0))
            destination.BlitImage(ImageReference(w, h, w * 4, kTextureFormatRGBA32, decoded), ImageReference::kBlitCopy);
        stbi_image_free(decoded);
        if (!made)
            return Fail(error, image.line, Format("%s makes no texture of format %d", path.c_str(), format));
    }
    else
    {
        // With mipmaps only level 0 is given and the rest are made, so an explicit count other
        // than 1 contradicts it.
        if (mipmaps && mipCount != 1)
            return Fail(error, pixels.line, "mipmaps makes the levels after 0: give m_MipCount or mipmaps, not both");
        std::vector<std::uint8_t> bytes;
        if (pixels.kind == ManifestValue::kList)
            for (const ManifestValue& element : pixels.children)
            {
                char* end = nullptr;
                // Non-numbers become -1 so they fail the range check; 256 fails, 0xFF gives 255.
                const long value = element.kind == ManifestValue::kNumber ? std::strtol(element.text.c_str(), &end, 0) : -1;
                if (element.kind != ManifestValue::kNumber || *end != '\0' || value < 0 || value > 255)
                    return Fail(error, element.line, "listed pixels are bytes, 0 to 255");
                bytes.push_back(static_cast<std::uint8_t>(value));
            }
        else if (!ReadFileBytes(path, bytes))
            return Fail(error, pixels.line, Format("%s cannot be read", path.c_str()));
        if (!texture.InitTexture(width, height, textureFormat,
                                 mipmaps || mipCount > 1 ? Texture2D::kMipmapMask : Texture2D::kNoMipmap, 1,
                                 mipmaps ? -1 : mipCount))
            return Fail(error, pixels.line, "the size, format and mip count make no texture");
        SharedTextureData* block = texture.GetWritableTextureData();
        // With mipmaps only level 0 is expected (4x4 RGBA32: 4 * 4 * 4 = 64 bytes); otherwise the
        // block's whole image with all its levels.
        const std::uint64_t expected = mipmaps ? CalculateImageSize(width, height, textureFormat) : block->GetImageSize();
        // Without mipmaps the block must keep exactly the requested level count; with mipmaps the
        // count compares with itself and only the size is checked.
        if (block->GetMipCount() != (mipmaps ? block->GetMipCount() : mipCount) || bytes.size() != expected)
            return Fail(error, pixels.line,
                        Format("%s holds %zu bytes; a %dx%d image of format %d with %d levels takes %llu", path.c_str(),
                               bytes.size(), width, height, format, mipmaps ? 1 : mipCount,
                               static_cast<unsigned long long>(expected)));
        // With mipmaps this fills level 0 only; the later levels are rebuilt below.
        std::memcpy(block->GetData(), bytes.data(), bytes.size());
    }
    if (mipmaps)
    {
        // Only the pixels branch reaches this with a compressed format, as the image branch
        // rejects one earlier.
        if (IsCompressedTextureFormat(textureFormat))
            return Fail(error, source.line, "the levels of a compressed format are given, not made");
        texture.RebuildMipMap();
    }

    if (stream)
    {
        const SharedTextureData* block = texture.GetSharedTextureData();
        const core::string resourceName = context.fileName + ".resS";
        // operator[] makes the resource image the first time a texture of this file streams; later
        // ones append to it.
        std::vector<std::uint8_t>& resource = (*context.resourceImages)[resourceName];
        StreamingInfo info;
        // The offset is the resource's current end, which earlier streamed textures left padded to
        // a multiple of 16 (100 bytes round up to 112).
        info.offset = static_cast<std::uint32_t>(resource.size());
        // Every level of every image is moved, not level 0 alone.
        info.size = static_cast<std::uint32_t>(block->GetImageSize() * block->GetImageCount());
        info.path = resourceName;
        resource.insert(resource.end(), block->GetData(), block->GetData() + info.size);
        // Streamed data starts on a 16-byte boundary, as the device reads it.
        resource.resize((resource.size() + 15) & ~std::size_t(15), 0);
        texture.SetPixelsInResourceFile(info);
    }
    return true;
}
} // namespace

void RegisterTextureDescriptionHandlers()
{
    RegisterObjectDescriptionHandler("Texture2D", HandleTexture2D);
}
