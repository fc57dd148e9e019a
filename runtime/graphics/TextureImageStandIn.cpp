/*
 * Keeps test-supplied RGBA images in a function-local static map keyed by texture instance ID.
 * Extraction copies a stored image when one exists; otherwise it builds a zeroed buffer of the
 * texture's GPU size.
 */
#include "runtime/graphics/TextureImageStandIn.h"

#include "runtime/graphics/TexturesStandIn.h"

#include <map>

namespace
{
std::map<int, RGBAImageStandIn>& Images()
{
    static std::map<int, RGBAImageStandIn> s_Images;
    return s_Images;
}
} // namespace

bool ExtractTextureImageStandIn(const Texture2D* texture, RGBAImageStandIn& out)
{
    if (texture == nullptr)
        return false;
    auto it = Images().find(texture->GetInstanceID());
    if (it != Images().end())
    {
        out = it->second;
        return true;
    }
    out.width = texture->GetGPUWidth();
    out.height = texture->GetGPUHeight();
    out.pixels.clear();
    // Negative sizes count as 0, so the buffer is empty and the result is false. For example, a 2
    // × 3 texture gives 24 zero bytes and true.
    out.pixels.resize_initialized(static_cast<std::size_t>(out.width > 0 ? out.width : 0) *
                          static_cast<std::size_t>(out.height > 0 ? out.height : 0) * 4,
                      0);
    return out.width > 0 && out.height > 0;
}

void SetTextureImageStandIn(const Texture2D* texture, const RGBAImageStandIn& image)
{
    if (texture != nullptr)
        Images()[texture->GetInstanceID()] = image;
}
