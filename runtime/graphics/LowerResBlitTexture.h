#pragma once
// The screen-sized texture a lower-resolution frame is presented through. It has no pixels
// of its own: uploading, unloading and reading its image have nothing to do and it stores
// nothing. The screen manager sets its size and texel size, and the device binds whatever
// surface it presents under the texture's handle (an entry of the device's texture-id map,
// which the texture's clean-up removes).

#include "runtime/graphics/Texture.h"

#include <cstdint>

class LowerResBlitTexture : public Texture
{
    PLX_DECLARE_OBJECT(LowerResBlitTexture, Texture)
    LowerResBlitTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}

    void MainThreadCleanup() override;

    void ApplySettings() override {}
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    TextureDimension GetDimension() const override { return kTexDim2D; }
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}
    bool ExtractImageImpl(ImageReference*, int, bool, int) const override { return false; }
    std::size_t GetStorageMemorySize() const { return 0; }

    void SetDataWidth(int width) { m_Width = width; }
    void SetDataHeight(int height) { m_Height = height; }

private:
    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
};
