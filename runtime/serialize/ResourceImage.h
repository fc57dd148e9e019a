#pragma once
// A resource image: one side file of a serialized file ("resG", "res" or "resS"), loaded
// whole, whose bytes the objects of the serialized file name by offset.

#include "runtime/containers/String.h"
#include "runtime/serialize/SerializationFlags.h"

#include <cstdint>

class ResourceImage
{
public:
    // Reads the whole file. A file that cannot be read completely keeps what was read
    // after the error "Resource image couldn't be loaded completely"; a file too large for
    // one image keeps nothing.
    explicit ResourceImage(const core::string& path);
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    std::uint8_t* GetImageData(std::uint32_t offset) const { return m_Buffer + offset; }
    std::uint8_t* GetBuffer() const { return m_Buffer; }
    std::uint32_t GetSize() const { return m_Size; }

private:
    std::uint8_t* m_Buffer;
    std::uint32_t m_Size;
};

// The images beside one serialized file, indexed by ActiveResourceImage; a null slot has
// no image. Not owned.
struct ResourceImageGroup
{
    ResourceImage* resourceImages[kNbResourceImages] = {nullptr, nullptr, nullptr};
};
