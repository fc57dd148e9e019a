#pragma once
// A GLSL program of the OpenGL device, made from one shader variant's blob: the text of all
// its stages in "#ifdef VERTEX" ... "#endif" blocks around common text. The stages are split
// out, patched for the context level, compiled and linked into one GL program with the
// vertex attributes bound to the engine's shader channels; its interface is reflected into
// the program's parameter layout (GpuProgramParamsGLES.h). A variant that uses instancing
// keeps its stage sources and links one more GL program per instancing array size asked
// for at bind time, all sharing one uniform cache. The GLSL goes to the driver as it is; the
// blob is parsed only within its length. Made, bound and destroyed on the thread that owns
// the device's GL context.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GpuProgram.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/UniformCacheGLES.h"

#include <cstddef>
#include <cstdint>
#include <string>

class GpuProgramParameters;
struct CreateGpuProgramOutput;

// The program's uniform locations: one per value parameter of the base program's layout (in
// its order) and one per built-in matrix slot (-1 where the program has none).
struct UniformLocations
{
    dynamic_array<std::int32_t> values{kMemShader};
    std::int32_t builtinMatrixLocations[6] = {-1, -1, -1, -1, -1, -1};
};

// What reflection of the base program remembers so that a later variant finds the same
// uniforms by name: the active-uniform index of each value parameter, built-in matrix and
// sampler (in unit order).
struct ActiveUniformIndices
{
    dynamic_array<std::int32_t> valueIndices{kMemShader};
    std::int32_t builtinMatrixIndices[6] = {-1, -1, -1, -1, -1, -1};
    dynamic_array<std::int32_t> samplerIndices{kMemShader};
};

inline constexpr std::int32_t kGpuProgramKindGLSL = kGpuProgramImplCombined;

class GlslGpuProgramGLES : public GpuProgram
{
public:
    struct GLProgram
    {
        std::uint32_t instancingArraySize = 0;
        GLuint program = 0;
        std::uint32_t uniformStamp = 0;
        UniformLocations locations;
    };

    struct ShaderPatchingInfo
    {
        // Indexed by ShaderType (1 vertex, 2 fragment, 3 hull, 4 domain, 5 geometry); kept only
        // when a stage holds the instancing marker.
        core::string sources[kShaderTypeCount];
        std::size_t instancingDefinePos[kShaderTypeCount];
        core::string programName;
        ActiveUniformIndices activeUniforms;
    };

    static constexpr std::size_t kNoMarker = static_cast<std::size_t>(-1);

    // Builds the program; output receives the channels it reads and its reflected layout.
    GlslGpuProgramGLES(const dynamic_array<std::uint8_t>& blob, CreateGpuProgramOutput& output);
    ~GlslGpuProgramGLES() override;

    // Splits, compiles and links the base program.
    bool Create(const dynamic_array<std::uint8_t>& blob, ShaderChannelMask& channels);
    // Compiles the stages that are not empty and links them, with the attributes bound.
    static bool CompileProgram(GLuint& program, const core::string& vertex, const core::string& fragment,
                               const core::string& geometry, const core::string& hull, const core::string& domain,
                               ShaderChannelMask& channels);
    static GLuint CompileFragmentShader(const core::string& source);
    // Binds every known attribute the source names, in table order, up to the attribute
    // limit; false (logged) when it runs out, with the channels bound so far in channels.
    static bool BindVertexProgramAttributes(const core::string& vertexSource, GLuint program,
                                            ShaderChannelMask& channels);
    static void SplitSourceIntoHeaderAndProgram(const char* source, core::string* header, core::string* program);
    static void PatchShaderSourceForAdrenoES3Workaround(const core::string& source, core::string* out);

    // Makes the variant of the array size current, linking it when new; false when nothing
    // changed or the variant cannot be made (the current one stays).
    bool SwitchProgram(std::uint32_t instancingArraySize);
    // Before a draw: the variant made current in GL, with the values stamped since its last
    // submit uploaded.
    void Bind(std::uint32_t stamp, const GpuProgramParameters& params, std::uint32_t instancingArraySize);
    // Applies a prepared value buffer (the layout's format) to the uniform cache and the
    // device's constant buffers, and binds its textures, buffers and samplers.
    void ApplyGpuProgramGLES(std::uint32_t stamp, const GpuProgramParameters& params, const std::uint8_t* values,
                             bool bindConstantBuffers);
    void SetGpuProgramName(const char* name);
    void Clear();

    bool HasGeometry() const { return m_HasGeometry; }
    bool UsesTessellation() const { return m_HasHull || m_HasDomain; }
    GfxPrimitiveType GetGeometryInputPrimitive() const { return m_GeometryInputPrimitive; }
    std::uint32_t GetClipDistanceMask() const { return m_ClipDistanceMask; }
    const dynamic_array<GLProgram>& GetPrograms() const { return m_Programs; }
    const GLProgram& GetCurrent() const { return m_Programs[m_CurrentProgram]; }
    UniformCacheGLES& GetUniformCache() { return m_UniformCache; }
    const ShaderPatchingInfo& GetPatchingInfo() const { return m_PatchingInfo; }
    bool HasStage(ShaderType type) const;
    // The uniform-cache slot of a built-in matrix that is also a value parameter, -1 when
    // it is not one.
    std::int32_t GetBuiltinValueIndex(int slot) const { return m_BuiltinValueIndices[slot]; }

private:
    dynamic_array<GLProgram> m_Programs{kMemShader};
    std::uint32_t m_CurrentProgram = 0;
    ShaderPatchingInfo m_PatchingInfo;
    bool m_HasVertex = false;
    bool m_HasFragment = false;
    bool m_HasGeometry = false;
    bool m_HasHull = false;
    bool m_HasDomain = false;
    GfxPrimitiveType m_GeometryInputPrimitive = kPrimitiveTriangles;
    std::int32_t m_PatchVertexCount = 0;
    UniformCacheGLES m_UniformCache;
    std::uint32_t m_ClipDistanceMask = 0;
    std::int32_t m_BuiltinValueIndices[6] = {-1, -1, -1, -1, -1, -1};
};

// The factory the device installs for CreateGpuProgram's GLSL types.
GpuProgram* CreateGlslGpuProgramGLES(ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& blob,
                                     CreateGpuProgramOutput& output);
