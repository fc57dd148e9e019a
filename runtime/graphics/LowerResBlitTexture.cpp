/*
 * Registers the lower-resolution blit texture class and, on main-thread clean-up, drops its handle
 * from the device's texture-id map.
 */
#include "runtime/graphics/LowerResBlitTexture.h"

#include "runtime/baseclasses/Attributes.h"
#include "runtime/gfxdevice/TextureIdMap.h"

PLX_CLASS_ATTRIBUTES(LowerResBlitTexture, HasNoReferencesAttribute)
PLX_IMPLEMENT_CLASS(LowerResBlitTexture, 1480428607, kClassNoFlags)

void LowerResBlitTexture::MainThreadCleanup()
{
    // Removal is skipped when the handle is invalid or the map is not initialized.
    if (GetTextureID().IsValid() && TextureIdMap::IsInitialized())
        TextureIdMap::RemoveTexture(GetTextureID());
    Super::MainThreadCleanup();
}
