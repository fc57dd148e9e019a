#pragma once
// Shader assets for tests of the shaders and of the code that draws with them: stored
// descriptions made in code (a pass of a vertex and a fragment program with one variant each,
// their code carried in the variant) and a shader built from one the way loading builds it.

#include "runtime/shaders/SerializedShader.h"
#include "runtime/shaders/Shader.h"

#include <initializer_list>
#include <utility>

namespace shadertest
{
// A normal pass named `name` whose two stages read the mesh channels given.
inline Quellform::SerializedPass OnePass(const char* name, ShaderChannelMask channels,
                                         std::initializer_list<std::pair<const char*, const char*>> tags = {})
{
    Quellform::SerializedPass pass;
    pass.m_Type = Quellform::SerializedPass::kPassTypeNormal;
    pass.m_State.m_Name = name;
    pass.m_State.zTest.val = 4;
    pass.m_State.zWrite.val = 1;
    pass.m_State.culling.val = 2;
    pass.m_State.zClip.val = 1;
    pass.m_State.stencilReadMask.val = 255;
    pass.m_State.stencilWriteMask.val = 255;
    for (Quellform::SerializedStencilOp* op :
         {&pass.m_State.stencilOp, &pass.m_State.stencilOpFront, &pass.m_State.stencilOpBack})
        op->comp.val = 8;
    for (const auto& tag : tags)
        pass.m_State.m_Tags.tags[shadertag::GetShaderTagID(tag.first)] = shadertag::GetShaderTagID(tag.second);
    for (int stage : {kShaderVertex, kShaderFragment})
    {
        pass.m_ProgramMask |= 1u << stage;
        Quellform::SerializedSubProgram sub;
        sub.m_GpuProgramType = static_cast<ShaderGpuProgramType>(kShaderGpuProgramGLSLFirst);
        sub.m_Channels.m_SourceMap = channels;
        sub.m_ProgramCode.push_back(static_cast<std::uint8_t>(stage));
        pass.m_Programs[stage].m_SubPrograms.push_back(sub);
    }
    return pass;
}

inline Quellform::SerializedShader OnePassShader(const char* name, ShaderChannelMask channels)
{
    Quellform::SerializedShader shader;
    shader.m_Name = name;
    shader.m_SubShaders.emplace_back();
    shader.m_SubShaders.back().m_Passes.push_back(OnePass("", channels));
    return shader;
}

// Gives the shader the description and builds its runtime form as loading does.
inline void BuildShader(Shader& shader, const Quellform::SerializedShader& description)
{
    if (shader.GetParsedForm() != nullptr)
        *shader.GetParsedForm() = description;
    shader.AwakeFromLoadThreaded();
    shader.AwakeFromLoad(kDidLoadFromDisk);
}
} // namespace shadertest
