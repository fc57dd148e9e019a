#pragma once
// How a command names a render target: one of the built-in textures of the camera rendering
// it, a temporary render texture by its shader property name, or a texture itself by its
// instance ID.

#include "runtime/gfxdevice/FastPropertyName.h"

#include <cstdint>

// Types 1 to 19 are built-in textures of the current camera-stack rendering state (5 to 19
// numbered by that state); any other value, 0 among them, names a temporary or an explicit
// texture.
enum BuiltinRenderTextureType : std::int32_t
{
    kBuiltinRTNone = 0,
    kBuiltinRTCurrentActive = 1,
    kBuiltinRTCameraTarget = 2,
    kBuiltinRTDepth = 3,
    kBuiltinRTDepthNormals = 4,
    kBuiltinRTCount = 20,
};

struct RenderTextureParam
{
    BuiltinRenderTextureType type = kBuiltinRTNone;
    Quellform::FastPropertyName name; // a temporary render texture; -1 for none
    std::int32_t instanceID = 0;      // an explicit texture; 0 for none

    static RenderTextureParam Builtin(BuiltinRenderTextureType type)
    {
        RenderTextureParam p;
        p.type = type;
        return p;
    }
    static RenderTextureParam Temporary(const Quellform::FastPropertyName& name)
    {
        RenderTextureParam p;
        p.name = name;
        return p;
    }
    static RenderTextureParam Texture(std::int32_t instanceID)
    {
        RenderTextureParam p;
        p.instanceID = instanceID;
        return p;
    }
};
