#pragma once
// The map from a render surface (colour or depth surface of a created render texture, never
// a resolve surface) back to its render texture: binding asks it which texture a bound
// surface belongs to. It lives as long as the graphics device (Initialize when the device is
// made, Cleanup when it goes; without it every query finds nothing). Any thread: a 32-bit
// reader-writer spin lock guards it, readers share it, a writer excludes them.

class RenderSurfaceBase;
class RenderTexture;

namespace RenderTextureMap
{
void Initialize();
void Cleanup();
bool IsInitialized();
// Inserts or overwrites the entry of the surface; a null surface is ignored.
void Update(const RenderSurfaceBase* surface, RenderTexture* texture);
void Remove(const RenderSurfaceBase* surface);
// The render texture of the surface, or null.
RenderTexture* Query(const RenderSurfaceBase* surface);
} // namespace RenderTextureMap
