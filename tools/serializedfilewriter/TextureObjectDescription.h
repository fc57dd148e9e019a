#pragma once
// The description fields of a 2D texture that the writer reads itself (the class's own stored
// fields are set as any others: m_Name, m_IsReadable, m_TextureSettings, m_ColorSpace, ...):
//
//   image = "file.png"    a PNG (relative to the description) decoded to the texture's pixels,
//                          top row first in the file, bottom row first in the texture; into
//                          m_TextureFormat when given (uncompressed formats), else RGBA 32 bit
//   pixels = "file"        the stored bytes themselves (or pixels = [0, 255, ...], the bytes
//                          listed), exactly the image of m_Width x
//                          m_Height in m_TextureFormat with m_MipCount levels (1 when not
//                          given), or its level 0 alone when mipmaps is set
//   mipmaps = true         the full mip chain, the levels after 0 made from it
//   stream = true          the pixels go to "<file>.resS" beside the texture's serialized file
//                          ("m_StreamData"); the texture itself holds none
//
// With image or pixels the writer makes the texture's size, format, mip and image counts and
// its bytes; those stored fields may not be given besides. Render textures need no fields of
// their own: their stored fields describe them whole. Main thread.

// Installs the handler of Texture2D for the data-folder writer.
void RegisterTextureDescriptionHandlers();
