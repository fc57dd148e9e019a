#pragma once
// The engine's enumerations turned into GL values once per device, from the capability
// record and the context level, so that every later operation is a table look-up: graphics
// formats, vertex formats, debug-label object kinds, texture targets and sampler types, and
// the framebuffer targets. Values from game data are checked at entry: a format outside its
// table is refused with a logged error and never indexes one.

#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include <cstdint>
#include <utility>
#include <vector>

struct GraphicsCaps;

class TranslateGLES
{
public:
    struct FormatDesc
    {
        GLenum internalFormat = 0;
        GLenum externalFormat = 0;
        GLenum type = 0;
        std::uint32_t flags = 0; // kFormatFlagStorage: allocate with immutable storage
    };
    static constexpr std::uint32_t kFormatFlagStorage = 1;
    static constexpr std::uint32_t kVertexFlagInteger = 1;
    static constexpr std::uint32_t kVertexFlagNormalized = 2;

    void Init(const GraphicsCaps& caps, GfxDeviceLevelGL level);
    bool AddExtendedTextureDefinition(TextureDimension dimension, GLenum target, GLenum samplerType);

    static bool IsValidFormat(GraphicsFormat format) { return format >= 0 && format < kGraphicsFormatCount; }
    static bool IsValidVertexFormat(int format) { return format >= 0 && format < kVertexFormatCount; }
    // The row of the format; a value outside the table logs an error and gives row 0 (all 0).
    const FormatDesc& GetFormatDesc(GraphicsFormat format) const;
    // GL type in the low 32 bits, the integer flag in bit 32, the normalized flag in bit 33;
    // 0 (error logged) for a value outside the table.
    std::uint64_t GetVertexFormatDesc(int format) const;
    GLenum ObjectType(gl::ObjectType type) const;
    GLenum FramebufferTarget(gl::FramebufferTarget target) const { return m_FramebufferTargets[target & 1]; }
    TextureDimension GetTextureTargetDimension(GLenum target) const;
    int GetTextureTargetCount(TextureDimension dimension) const;
    GLenum GetTextureTarget(TextureDimension dimension, int index) const;
    TextureDimension GetTextureSamplerDimension(GLenum samplerType) const;
    bool GetTextureSamplerIsMultisampled(GLenum samplerType) const { return samplerType == GL_SAMPLER_2D_MULTISAMPLE; }

private:
    void InitFormats(const GraphicsCaps& caps, GfxDeviceLevelGL level);

    GLenum m_FramebufferTargets[2] = {GL_FRAMEBUFFER, GL_FRAMEBUFFER};
    std::vector<std::pair<GLenum, TextureDimension>> m_ExtendedTargets; // sorted by target
    std::vector<GLenum> m_ExtraTargets[6];
    std::vector<std::pair<GLenum, TextureDimension>> m_SamplerTypes; // sorted by sampler type
    FormatDesc m_Formats[kGraphicsFormatCount];
    struct VertexType
    {
        GLenum type = 0;
        std::uint32_t flags = 0;
    };
    VertexType m_VertexTypes[kVertexFormatCount];
    GLenum m_ObjectTypes[gl::kObjectTypeCount] = {};
};

namespace gl
{
// The built-in target of a dimension (2D multisample with multisampled set for 2D); 0 for
// a dimension without one.
GLenum GetTextureTarget(TextureDimension dimension, bool multisampled);
GraphicsFormat GetGraphicsFormatFromGL(GLenum internalFormat);
} // namespace gl
