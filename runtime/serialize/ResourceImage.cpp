/*
 * Loads the side file into one 16-byte-aligned allocation; each failure is reported with
 * ErrorString, and the destructor frees the buffer.
 */
#include "runtime/serialize/ResourceImage.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <limits>

ResourceImage::ResourceImage(const core::string& path) : m_Buffer(nullptr), m_Size(0)
{
    const std::uint64_t length = GetFileLength(path);
    // Sizes are held in 32 bits, so a longer file leaves the image empty with a null buffer.
    if (length > std::numeric_limits<std::uint32_t>::max())
    {
        ErrorString(Format("Resource image '%s' is too large to be loaded (%llu bytes)", path.c_str(),
                           static_cast<unsigned long long>(length)));
        return;
    }
    m_Size = static_cast<std::uint32_t>(length);
    m_Buffer = static_cast<std::uint8_t*>(
        malloc_internal(m_Size, 16, kMemResource, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__));
    if (m_Buffer == nullptr)
    {
        ErrorString(Format("Resource image '%s' could not be allocated (%u bytes)", path.c_str(), m_Size));
        // Size goes back to zero so it never claims bytes that the null buffer lacks.
        m_Size = 0;
        return;
    }
    if (!ReadFromFile(path, m_Buffer, 0, m_Size))
        ErrorString("Resource image couldn't be loaded completely");
}

ResourceImage::~ResourceImage()
{
    PLX_FREE(kMemResource, m_Buffer);
}
