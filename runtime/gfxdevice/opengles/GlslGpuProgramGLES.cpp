/*
 * Turns a shader blob of GLSL text into linked GL programs and binds them for draws. The blob is
 * split into per-stage blocks plus shared text that is put in front of each stage, then compiled
 * with per-driver source patches and linked with vertex attributes bound to fixed channels. When
 * any stage carries the instancing marker, the stage sources are kept so that SwitchProgram can
 * build further programs, one per instancing array size, and keep them sorted by that size. Bind
 * chooses or builds the variant for a draw, makes it current and submits the cached uniform
 * values.
 */
#include "runtime/gfxdevice/opengles/GlslGpuProgramGLES.h"

#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GlslParameterNames.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/DeviceStateGLES.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/opengles/GpuProgramParamsGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* kInstancingMarker = "#ifndef PLENX_RUNTIME_INSTANCING_ARRAY_SIZE";
constexpr const char* kClipDistanceMarker = "HLSLcc_ClipDistances_";
// GL guarantees eight clip distances; a count naming more would enable planes that do not
// exist.
constexpr std::uint32_t kClipDistanceBits = 0xFFu;
// The index of the built-in keyword "INSTANCING_ON".
constexpr int kInstancingOnKeyword = 26;

// Maps a vertex input name that may appear in the source to the mesh channel it is fed from;
// old-style and cross-compiled names share a channel.
struct KnownAttribute
{
    const char* name;
    int channel;
};
const KnownAttribute kKnownGLSLAttributes[] = {
    {"_glesVertex", kShaderChannelVertex},          {"in_POSITION0", kShaderChannelVertex},
    {"_glesInternalTessPos", kShaderChannelVertex}, {"in_INTERNALTESSPOS0", kShaderChannelVertex},
    {"_glesNormal", kShaderChannelNormal},          {"in_NORMAL0", kShaderChannelNormal},
    {"_glesColor", kShaderChannelColor},            {"in_COLOR0", kShaderChannelColor},
    {"_glesMultiTexCoord0", kShaderChannelTexCoord0}, {"in_TEXCOORD0", kShaderChannelTexCoord0},
    {"_glesMultiTexCoord1", kShaderChannelTexCoord1}, {"in_TEXCOORD1", kShaderChannelTexCoord1},
    {"_glesMultiTexCoord2", kShaderChannelTexCoord2}, {"in_TEXCOORD2", kShaderChannelTexCoord2},
    {"_glesMultiTexCoord3", kShaderChannelTexCoord3}, {"in_TEXCOORD3", kShaderChannelTexCoord3},
    {"_glesTANGENT", kShaderChannelTangent},        {"in_TANGENT0", kShaderChannelTangent},
};

// Uses the global GL API object; every GL call in this file goes through it.
ApiGLES& Api()
{
    return *gGL;
}

// Substring test on the raw text, so it also matches inside longer identifiers and comments.
bool Contains(const core::string& text, const char* part)
{
    return std::strstr(text.c_str(), part) != nullptr;
}

// Drops only space, newline, tab and carriage return from both ends; an all-blank string becomes
// empty, which later counts as an absent stage.
core::string Trim(const core::string& text)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return core::string(text.c_str() + begin, end - begin);
}

// Makes the program current through the device's record when there is one.
void UseProgram(GLuint program, bool tessellation, int patchVertices, std::uint32_t clipPlanes)
{
    // Going through the device's state record lets it track the current program, patch size and
    // clip planes. That record is only used when it belongs to the same API object; otherwise the
    // program is bound directly.
    if (g_DeviceStateGLES != nullptr && g_DeviceStateGLES->api == gGL)
        gles::UseGLSLProgram(*g_DeviceStateGLES, program, tessellation, patchVertices, clipPlanes);
    else
        Api().BindProgram(program, tessellation);
}

// The blob's text up to its end or its first NUL, whichever comes first.
core::string BlobText(const dynamic_array<std::uint8_t>& blob)
{
    // A blob with no NUL gives its full length, so the text never reads past the buffer.
    const char* text = reinterpret_cast<const char*>(blob.data());
    const void* nul = std::memchr(text, 0, blob.size());
    const std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                                              : blob.size();
    return core::string(text, length);
}

// ORs together the numbers found after each occurrence of the marker in the vertex source and
// keeps the low eight bits. For example, numbers 3 and 12 give 3 | 12 = 15, which enables planes 0
// to 3.
std::uint32_t ScanClipDistances(const core::string& vertex)
{
    std::uint32_t mask = 0;
    const std::size_t markerLength = std::strlen(kClipDistanceMarker);
    std::size_t at = vertex.find(kClipDistanceMarker);
    while (at != core::string::npos)
    {
        // The count follows the marker: at most nine digits, read within the text.
        std::size_t pos = at + markerLength;
        std::uint64_t value = 0;
        int digits = 0;
        while (pos < vertex.size() && digits < 9 && vertex[pos] >= '0' && vertex[pos] <= '9')
        {
            value = value * 10 + static_cast<std::uint64_t>(vertex[pos] - '0');
            ++pos;
            ++digits;
        }
        mask |= static_cast<std::uint32_t>(value);
        const std::size_t next = at + markerLength;
        if (next + markerLength + 21 > vertex.size())
            break;
        at = vertex.find(kClipDistanceMarker, next);
    }
    return mask & kClipDistanceBits;
}

GLuint CompileStage(gl::ShaderStage stage, const core::string& source)
{
    return Api().CreateShader(stage, source.c_str());
}
} // namespace

// ---- Construction -----------------------------------------------------------------------

GlslGpuProgramGLES::GlslGpuProgramGLES(const dynamic_array<std::uint8_t>& blob, CreateGpuProgramOutput& output)
{
    // Every stage starts with no instancing marker so that SwitchProgram patches nothing until
    // Create records a position.
    m_ImplType = kGpuProgramKindGLSL;
    for (std::size_t& pos : m_PatchingInfo.instancingDefinePos)
        pos = kNoMarker;
    if (blob.empty())
        return;

    // Unsupported until every step below succeeds, so an early return leaves the program unusable.
    SetSupported(false);
    // All channels to begin with; BindVertexProgramAttributes narrows this to the channels the
    // vertex source actually uses.
    ShaderChannelMask channels = 0xFFFFFFFFu;
    if (!Create(blob, channels))
    {
        // A failed build releases any program that was created, so the object holds no GL names.
        Clear();
        printf_console("Note: Creation of internal variant of shader '%s' failed.\n",
                       output.name.empty() ? "<unknown>" : output.name.c_str());
        return;
    }

    output.channelMask = static_cast<std::int32_t>(channels);
    GpuProgramParameters& params = *output.CreateParams();
    GLProgram& base = m_Programs[0];
    // The base program is made current before its parameters are read and the uniform cache is
    // built from its locations.
    UseProgram(base.program, UsesTessellation(), m_PatchVertexCount, 0);

    // The list of active uniforms is collected only for instancing variants, because SwitchProgram
    // uses it to look up the same uniforms in each program it builds.
    const bool instancing = output.m_Keywords.IsEnabled(kInstancingOnKeyword);
    FillParamsBaseGLES(Api(), base.program, params, output.m_Names, instancing ? &m_PatchingInfo.activeUniforms : nullptr,
                       0);
    m_UniformCache.Create(params.GetValueParams(), base.locations.values);
    // Six built-in matrix slots; a slot whose matrix sits outside a constant buffer keeps its
    // location and also records the index of the matching matrix value parameter, and if several
    // match, the last one wins.
    for (int slot = 0; slot < 6; ++slot)
    {
        // A built-in inside a constant buffer has an offset, not a location.
        const GpuProgramParameters::BuiltinMatrixParamIndex& builtin = params.GetBuiltinMatrixParam(slot);
        base.locations.builtinMatrixLocations[slot] = builtin.m_CbKey.m_Key == 0 ? builtin.m_Index : -1;
        const GpuProgramParameters::ValueParameterArray& values = params.GetValueParams();
        for (std::size_t v = 0; v < values.size() && base.locations.builtinMatrixLocations[slot] >= 0; ++v)
            if (values[v].m_Index == builtin.m_Index && values[v].IsMatrix())
                m_BuiltinValueIndices[slot] = static_cast<std::int32_t>(v);
    }

    // Each declared constant buffer is passed to the device by a key made of its name and size,
    // with no data.
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        for (const GpuProgramParameters::ConstantBuffer& cb : params.GetConstantBuffers())
            device->UpdateConstantBuffer(CbKey(cb.m_Name.index, cb.m_Size), nullptr, 0);

    // More samplers than texture units cannot all be bound. For example, 17 texture parameters
    // with 16 units marks the shader unsupported, but it keeps its program.
    if (static_cast<int>(params.GetTextureParams().size()) <= Api().GetCaps().maxTexUnits)
        SetSupported(true);
    else
        printf_console("Warning: Shader '%s' exceeds the number of texture image units, marking as unsupported.\n",
                       output.name.empty() ? "<unknown>" : output.name.c_str());
}

GlslGpuProgramGLES::~GlslGpuProgramGLES()
{
    Clear();
}

bool GlslGpuProgramGLES::HasStage(ShaderType type) const
{
    switch (type)
    {
    case kShaderVertex:
        return m_HasVertex;
    case kShaderFragment:
        return m_HasFragment;
    case kShaderHull:
        return m_HasHull;
    case kShaderDomain:
        return m_HasDomain;
    case kShaderGeometry:
        return m_HasGeometry;
    default:
        return false;
    }
}

bool GlslGpuProgramGLES::Create(const dynamic_array<std::uint8_t>& blob, ShaderChannelMask& channels)
{
    static const ShaderType kStageOrder[] = {kShaderVertex, kShaderFragment, kShaderGeometry, kShaderHull,
                                             kShaderDomain};
    static const char* const kStageNames[] = {"VERTEX", "FRAGMENT", "GEOMETRY", "HULL", "DOMAIN"};
    // Each ExtractDefineBlock call removes one stage's block from rest, so after the loop rest
    // holds only the text common to all stages.
    core::string rest = BlobText(blob);
    core::string stages[kShaderTypeCount];
    for (int i = 0; i < 5; ++i)
        stages[kStageOrder[i]] = glsl::ExtractDefineBlock(kStageNames[i], rest, &rest);
    bool anyMarker = false;
    for (ShaderType stage : kStageOrder)
    {
        core::string& source = stages[stage];
        // Only a block longer than two characters is treated as a real stage and gets the common
        // text put in front of it; a shorter block trims to nothing or stays tiny.
        if (source.size() > 2)
            source = rest + source;
        source = Trim(source);
        const std::size_t at = source.find(kInstancingMarker);
        // Positions are measured in the final trimmed source, which is the same text SwitchProgram
        // later patches.
        m_PatchingInfo.instancingDefinePos[stage] = at != core::string::npos ? at : kNoMarker;
        anyMarker |= at != core::string::npos;
    }
    // Sources are stored only when some stage can be patched; an empty stored vertex source is
    // what tells SwitchProgram that no variants can be built.
    if (anyMarker)
        for (ShaderType stage : kStageOrder)
            m_PatchingInfo.sources[stage] = stages[stage];

    m_ClipDistanceMask = Api().GetCaps().gles.hasClipDistance ? ScanClipDistances(stages[kShaderVertex]) : 0;

    m_Programs.push_back(GLProgram());
    if (!CompileProgram(m_Programs[0].program, stages[kShaderVertex], stages[kShaderFragment],
                        stages[kShaderGeometry], stages[kShaderHull], stages[kShaderDomain], channels))
        return false;

    // Stage flags are set only after a successful link, so HasStage reports nothing for a failed
    // build.
    m_HasVertex = !stages[kShaderVertex].empty();
    m_HasFragment = !stages[kShaderFragment].empty();
    m_HasGeometry = !stages[kShaderGeometry].empty();
    m_HasHull = !stages[kShaderHull].empty();
    m_HasDomain = !stages[kShaderDomain].empty();
    ApiGLES& api = Api();
    if (m_HasHull)
    {
        GLint vertices = 0;
        // The patch size comes from the linked program itself and is later passed along whenever
        // the program is made current.
        api.glGetProgramiv(m_Programs[0].program, GL_TESS_CONTROL_OUTPUT_VERTICES, &vertices);
        m_PatchVertexCount = vertices;
    }
    if (m_HasGeometry)
    {
        GLint input = 0;
        api.glGetProgramiv(m_Programs[0].program, GL_GEOMETRY_INPUT_TYPE, &input);
        // Maps GL's geometry input type to the engine's primitive kind; any other type makes
        // Create fail, and the constructor then clears the object.
        switch (input)
        {
        case GL_POINTS:
            m_GeometryInputPrimitive = kPrimitivePoints;
            break;
        case GL_LINES:
            m_GeometryInputPrimitive = kPrimitiveLines;
            break;
        case GL_LINE_STRIP:
            m_GeometryInputPrimitive = kPrimitiveLineStrip;
            break;
        case GL_TRIANGLES:
            m_GeometryInputPrimitive = kPrimitiveTriangles;
            break;
        case GL_TRIANGLE_STRIP:
            m_GeometryInputPrimitive = kPrimitiveTriangleStrip;
            break;
        default:
            ErrorString("GLSL shader program has a geometry shader with unsupported primitive input type");
            return false;
        }
    }
    return true;
}

// ---- Compilation ----------------------------------------------------------------------------

bool GlslGpuProgramGLES::CompileProgram(GLuint& program, const core::string& vertexSource,
                                        const core::string& fragmentSource, const core::string& geometry,
                                        const core::string& hull, const core::string& domain,
                                        ShaderChannelMask& channels)
{
    ApiGLES& api = Api();
    const GraphicsCaps& caps = api.GetCaps();
    const bool es = gl::IsLevelES(api.GetLevel());
    core::string vertex = vertexSource;
    core::string fragment = fragmentSource;
    if (es)
    {
        // A source without its own version directive is compiled as ES GLSL 1.00; sources that
        // already name a version are left alone.
        if (!vertex.empty() && !Contains(vertex, "#version"))
            vertex = core::string("#version 100\n") + vertex;
        if (!fragment.empty() && !Contains(fragment, "#version"))
            fragment = core::string("#version 100\n") + fragment;
    }
    // A stage the device cannot run fails the build before any shader is compiled.
    if (!geometry.empty() && (caps.shaderCaps & gles::kShaderReqGeometry) == 0)
        return false;
    if ((!hull.empty() || !domain.empty()) && (caps.shaderCaps & 0x20000u) == 0)
        return false;

    GLuint vs = 0, fs = 0, gs = 0, hs = 0, ds = 0;
    if (!vertex.empty())
    {
        // When the vertex stage samples textures on a device without vertex texture units, an
        // error is logged and that stage is not compiled.
        if (!caps.gles.hasVertexTextureUnits && (Contains(vertex, "texture2D") || Contains(vertex, "tex2D")))
            ErrorString("GLES20: vprog textures are used, but not supported.\n");
        else
        {
            if (caps.gles.isAdreno)
            {
                core::string patched;
                PatchShaderSourceForAdrenoES3Workaround(vertex, &patched);
                vertex = patched;
            }
            const std::size_t name = vertex.find("GL_OES_EGL_image_external");
            // On this driver, without vertex texture units, the whole external-image extension
            // line is removed from the vertex source. The nearest "#extension" before the name is
            // cut up to the line's newline, and the newline itself is kept, so the line count does
            // not change.
            if (!caps.gles.hasVertexTextureUnits && caps.gles.isNvidia && name != core::string::npos)
            {
                const std::size_t extension = vertex.rfind("#extension", name);
                if (extension != core::string::npos)
                {
                    const std::size_t lineEnd = vertex.find('\n', name);
                    const std::size_t end = lineEnd != core::string::npos ? lineEnd : vertex.size();
                    vertex = core::string(vertex.c_str(), extension) + core::string(vertex.c_str() + end);
                }
            }
            vs = CompileStage(gl::kVertexShaderStage, vertex);
        }
    }
    if (!fragment.empty())
        fs = CompileFragmentShader(fragment);
    if (!geometry.empty())
        gs = CompileStage(gl::kGeometryShaderStage, geometry);
    if (!hull.empty())
        hs = CompileStage(gl::kControlShaderStage, hull);
    if (!domain.empty())
        ds = CompileStage(gl::kEvalShaderStage, domain);

    bool compiled = true;
    // A shader that failed to compile, checked through CheckShader, stops the link; stages that
    // were not compiled stay 0 and are skipped.
    for (GLuint* shader : {&vs, &fs, &gs, &hs, &ds})
        if (*shader != 0 && !api.CheckShader(*shader, false, 0))
            compiled = false;

    bool linked = false;
    if (compiled)
    {
        program = api.CreateGraphicsProgram(vs, hs, ds, gs, fs);
        (void)BindVertexProgramAttributes(vertex, program, channels);
        api.LinkProgram(program);
        // Once linked, the program no longer needs its shaders, so they are detached here and
        // every one of them is deleted below whether or not the link succeeded.
        api.DetachShaders(program, vs, hs, ds, gs, fs);
        linked = api.CheckProgram(program);
        if (!linked)
            program = 0;
    }
    for (GLuint* shader : {&vs, &fs, &gs, &hs, &ds})
        api.DeleteShader(*shader);
    return linked;
}

GLuint GlslGpuProgramGLES::CompileFragmentShader(const core::string& source)
{
    ApiGLES& api = Api();
    const GraphicsCaps& caps = api.GetCaps();
    core::string text = source;
    // GLSL ES fragment shaders have no default float precision, so one is added after the header
    // (version, extension and comment lines), where a declaration is allowed.
    if (gl::IsLevelES(api.GetLevel()) && !Contains(text, "precision highp float") &&
        !Contains(text, "precision mediump float"))
    {
        core::string header;
        core::string program;
        SplitSourceIntoHeaderAndProgram(text.c_str(), &header, &program);
        // Uses highp when the device supports it in fragment shaders, otherwise mediump.
        text = header + (caps.gles.hasHighpFragment ? "precision highp float" : "precision mediump float") + ";\n" +
               program;
    }
    if (caps.gles.isAdreno)
    {
        core::string patched;
        PatchShaderSourceForAdrenoES3Workaround(text, &patched);
        text = patched;
    }
    return CompileStage(gl::kFragmentShaderStage, text);
}

bool GlslGpuProgramGLES::BindVertexProgramAttributes(const core::string& vertexSource, GLuint program,
                                                     ShaderChannelMask& channels)
{
    ApiGLES& api = Api();
    // Locations are handed out in table order, one for each known name the source contains. For
    // example, a source using in_POSITION0 and in_TEXCOORD0 gets locations 0 and 1 and a mask with
    // the vertex and texcoord0 bits.
    const int limit = api.GetCaps().gles.maxAttributes;
    ShaderChannelMask mask = 0;
    GLuint location = 0;
    for (const KnownAttribute& attribute : kKnownGLSLAttributes)
    {
        if (!Contains(vertexSource, attribute.name))
            continue;
        if (static_cast<int>(location) >= limit)
        {
            ErrorString(Format("Shader uses too many vertex attributes for this platform (max is %i)", limit));
            // What was bound is still bound: the draw path must feed those channels.
            channels = mask;
            return false;
        }
        api.glBindAttribLocation(program, location, attribute.name);
        ++location;
        mask |= 1u << attribute.channel;
    }
    channels = mask;
    return true;
}

// Scans past leading whitespace, comments and preprocessor lines; header gets that prefix and
// program gets the text from the first other character. For example, "#version 300 es\n// x\nvoid
// main" splits just before "void".
void GlslGpuProgramGLES::SplitSourceIntoHeaderAndProgram(const char* source, core::string* header,
                                                         core::string* program)
{
    const char* p = source;
    while (*p != '\0')
    {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
            ++p;
        else if (p[0] == '/' && p[1] == '/')
        {
            while (*p != '\0' && *p != '\n')
                ++p;
        }
        else if (p[0] == '/' && p[1] == '*')
        {
            const char* end = std::strstr(p + 2, "*/");
            p = end != nullptr ? end + 2 : p + std::strlen(p);
        }
        else if (*p == '#')
        {
            while (*p != '\0' && *p != '\n')
            {
                // A block comment inside a directive is skipped whole, so a directive line
                // continues past a comment that spans lines; an unterminated comment consumes the
                // rest of the text.
                if (p[0] == '/' && p[1] == '*')
                {
                    const char* end = std::strstr(p + 2, "*/");
                    p = end != nullptr ? end + 2 : p + std::strlen(p);
                }
                else
                    ++p;
            }
        }
        else
            break;
    }
    if (header != nullptr)
        header->assign(source, static_cast<std::size_t>(p - source));
    if (program != nullptr)
        program->assign(p);
}

void GlslGpuProgramGLES::PatchShaderSourceForAdrenoES3Workaround(const core::string& source, core::string* out)
{
    core::string header;
    core::string program;
    SplitSourceIntoHeaderAndProgram(source.c_str(), &header, &program);
    *out = header + "#define PLENX_ADRENO_ES3 1\n" + program;
}

// ---- Variants and binding -------------------------------------------------------------------

bool GlslGpuProgramGLES::SwitchProgram(std::uint32_t instancingArraySize)
{
    // Returns false both when the size is already current and when no variant can be made; true
    // means the current program changed.
    if (m_Programs.empty() || m_Programs[m_CurrentProgram].instancingArraySize == instancingArraySize)
        return false;
    // m_Programs stays sorted by array size; lower_bound finds either the existing variant or the
    // place where a new one must be inserted to keep that order.
    GLProgram* at = std::lower_bound(m_Programs.begin(), m_Programs.end(), instancingArraySize,
                                     [](const GLProgram& p, std::uint32_t size) { return p.instancingArraySize < size; });
    const std::size_t position = static_cast<std::size_t>(at - m_Programs.begin());
    if (at != m_Programs.end() && at->instancingArraySize == instancingArraySize)
    {
        m_CurrentProgram = static_cast<std::uint32_t>(position);
        return true;
    }
    if (m_PatchingInfo.sources[kShaderVertex].empty())
        return false;

    core::string sources[kShaderTypeCount];
    const core::string define = Format("#define PLENX_RUNTIME_INSTANCING_ARRAY_SIZE %d\n", instancingArraySize);
    for (int stage = kShaderVertex; stage < kShaderTypeCount; ++stage)
    {
        const core::string& source = m_PatchingInfo.sources[stage];
        const std::size_t marker = m_PatchingInfo.instancingDefinePos[stage];
        if (marker == kNoMarker || marker > source.size())
            sources[stage] = source;
        else
            sources[stage] = core::string(source.c_str(), marker) + define + core::string(source.c_str() + marker);
    }
    GLuint program = 0;
    ShaderChannelMask unused = 0;
    if (!CompileProgram(program, sources[kShaderVertex], sources[kShaderFragment], sources[kShaderGeometry],
                        sources[kShaderHull], sources[kShaderDomain], unused))
    {
        Api().DeleteProgram(program);
        return false;
    }
    GLProgram entry;
    entry.instancingArraySize = instancingArraySize;
    entry.program = program;
    m_Programs.insert(m_Programs.begin() + position, std::move(entry));
    m_CurrentProgram = static_cast<std::uint32_t>(position);
    GLProgram& current = m_Programs[position];
    // The new variant is made current first so its uniform locations can be looked up against the
    // base program's active uniforms.
    UseProgram(current.program, UsesTessellation(), m_PatchVertexCount, m_ClipDistanceMask);
    FindUniformLocations(Api(), current.program, m_Programs[0].program, m_PatchingInfo.activeUniforms,
                         current.locations, 0);
    // A name set earlier through SetGpuProgramName is also given to variants that are built later.
    if (!m_PatchingInfo.programName.empty())
        Api().DebugLabel(gl::kProgram, current.program, m_PatchingInfo.programName.c_str());
    return true;
}

void GlslGpuProgramGLES::Bind(std::uint32_t stamp, const GpuProgramParameters& params,
                              std::uint32_t instancingArraySize)
{
    if (m_Programs.empty())
        return;
    // A failed switch leaves the previous variant current, and the draw uses that one.
    if (m_Programs[m_CurrentProgram].instancingArraySize != instancingArraySize)
        (void)SwitchProgram(instancingArraySize);
    GLProgram& current = m_Programs[m_CurrentProgram];
    ApiGLES& api = Api();
    // Already current with its planes (and no patches to set): nothing to tell GL.
    if (UsesTessellation() || api.GetCurrentProgram() != current.program || !api.AreClipPlanesEnabled(m_ClipDistanceMask))
        UseProgram(current.program, UsesTessellation(), m_PatchVertexCount, m_ClipDistanceMask);
    // The cache receives the variant's previous stamp, which is then replaced with this bind's
    // stamp.
    m_UniformCache.Submit(api, current.uniformStamp, params.GetValueParams(), current.locations.values);
    current.uniformStamp = stamp;
}

void GlslGpuProgramGLES::SetGpuProgramName(const char* name)
{
    if (name == nullptr)
        return;
    // The name is kept only when later variants could need it, which is when patchable sources
    // were stored.
    if (!m_PatchingInfo.sources[kShaderVertex].empty())
        m_PatchingInfo.programName = name;
    for (const GLProgram& program : m_Programs)
        if (program.program != 0)
            Api().DebugLabel(gl::kProgram, program.program, name);
}

void GlslGpuProgramGLES::Clear()
{
    // GL programs are deleted only while the GL API object exists; the records are always dropped
    // and the current index goes back to 0.
    if (gGL != nullptr)
        for (GLProgram& program : m_Programs)
            if (program.program != 0)
                gGL->DeleteProgram(program.program);
    m_Programs.clear();
    m_CurrentProgram = 0;
}

GpuProgram* CreateGlslGpuProgramGLES(ShaderGpuProgramType, const dynamic_array<std::uint8_t>& blob,
                                     CreateGpuProgramOutput& output)
{
    return new GlslGpuProgramGLES(blob, output);
}
