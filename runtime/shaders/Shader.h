#pragma once
// The shader asset. It carries its serialized description (the parsed form) and the
// compiled GPU programs of the compiler platform of the active device only from reading
// until its runtime shader (Quellform::IntShader) has been built from them, and owns the
// runtime shader afterwards. A shader that cannot run on the device, or that fails while
// drawing, switches to the runtime shader of the built-in error shader, which every such
// shader then shares.
//
// The GPU programs of every platform travel in one compressed blob; only the range of the
// device's platform is unpacked, with one LZ4 call into the shader's own buffer. Files are
// outside input: every table position, range and decoded entry is checked before use, in
// 64-bit arithmetic, and a decode that fails or falls short leaves no programs at all.
//
// Threads: reading and AwakeFromLoadThreaded run on the loading thread and touch only the
// shader being loaded; MarkShaderHasErrors and MarkShaderStateNotSupported run on any
// thread that applies passes (under one mutex, which the main thread's handling holds while
// it runs); everything else is the main thread's.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/shaders/shaderimpl/ShaderTags.h"

#include <cstdint>
#include <vector>

class ShaderPropertySheet;
namespace Quellform
{
class IntShader;
class Pass;
struct SerializedShader;
struct ShaderPlatformTables;
} // namespace Quellform

// Compiler platforms: the form a shader's GPU programs were compiled to.
typedef std::uint32_t ShaderCompilerPlatform;
inline constexpr ShaderCompilerPlatform kShaderCompPlatformMetal = 14;
inline constexpr ShaderCompilerPlatform kShaderCompPlatformOpenGLCore = 15;
inline constexpr ShaderCompilerPlatform kShaderCompPlatformNone = 21;
// The platform of a renderer kind (renderers 0 to 23); kShaderCompPlatformNone beyond.
ShaderCompilerPlatform ShaderCompilerPlatformFromGfxDeviceRenderer(GfxDeviceRenderer renderer);

class Shader : public NamedObject
{
    PLX_DECLARE_OBJECT(Shader, NamedObject)
    PLX_DECLARE_SERIALIZE()
    Shader(MemLabelId label, ObjectCreationMode mode);
    ~Shader() override;

    // Installs what the shader runtime asks of the asset.
    static void InitializeClass();
    static void CleanupClass();

    void MainThreadCleanup() override;
    void AwakeFromLoadThreaded() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    // Builds the runtime shader when it is due (a dependency another shader resolves first).
    void CreateAndPostLoad();
    // Recomputes what derives from tags and levels of detail.
    void PostLoad();

    const char* GetName() const override { return GetScriptClassName(); }
    void SetName(const char* name) override;
    virtual const char* GetScriptClassName() const { return m_ShaderName.c_str(); }

    // False for a shader on the error shader (and for the error shader itself).
    bool IsSupported() const;
    int GetActiveSubShaderIndex() const;
    Quellform::Pass* GetShadowCasterPassToUse(int subShaderIndex, int& passIndex) const;
    // The shadow-caster pass of the active sub-shader, found when the runtime shader was
    // built; null when it has none.
    Quellform::Pass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    int GetSubShaderWithTagValue(ShaderTagID tag, ShaderTagID value) const;
    Shader* GetDependency(const core::string& name);
    // The compiled data of a platform-blob entry, while the runtime shader is being built.
    bool GetBlobData(unsigned int index, const unsigned char*& data, unsigned int& size) const;
    // A copy of the default property values under the label; the caller owns it.
    ShaderPropertySheet* CreatePropertySheet(MemLabelId label) const;
    int GetMaximumShaderLOD() const;
    void SetMaximumShaderLOD(int lod);

    static int GetGlobalMaximumShaderLOD();
    static void SetGlobalMaximumShaderLOD(int lod);
    static const core::string& GetGlobalRenderPipeline();
    static void SetGlobalRenderPipeline(const core::string& pipeline);

    // The error shader, loaded from the built-in resources on first use (null when missing).
    static Shader* GetDefault();
    static Shader* GetDefaultOrNull();
    static void LoadDefaultShaders();
    static Shader* GetScreenClearShader();

    // Any thread that applies passes.
    static void MarkShaderHasErrors(const Shader* shader);
    static void MarkShaderStateNotSupported(const Shader* shader);
    // The main thread's handling of both lists (the player loop and every camera's end).
    static void HandleShadersWithErrors();
    // What the lists hold now (tests).
    static std::size_t GetShadersWithErrorsCount();
    static std::size_t GetShadersWithUnsupportedStatesCount();

    Quellform::IntShader* GetShader() const { return m_Shader; }
    // Null once the runtime shader has been built.
    Quellform::SerializedShader* GetParsedForm() const { return m_ParsedForm; }
    std::vector<PPtr<Shader>>& GetDependencies() { return m_Dependencies; }
    bool GetShaderIsBaked() const { return m_ShaderIsBaked; }
    void SetShaderIsBaked(bool baked) { m_ShaderIsBaked = baked; }
    bool NeedsParsing() const { return m_NeedsParsing; }
    // While its runtime shader is being built: look-ups that re-enter find nothing.
    bool IsBeingBuilt() const { return m_IsBeingBuilt; }
    const dynamic_array<std::uint8_t>& GetPlatformBlob() const { return m_PlatformBlob; }

    // Chooses and unpacks the device platform's programs from tables read from a file.
    void ReadPlatformTables(const Quellform::ShaderPlatformTables& tables);

    // The data writer's tables, written in place of the empty ones the player writes.
    typedef const Quellform::ShaderPlatformTables* (*PlatformTablesWriteSource)(const Shader& shader);
    static void SetPlatformTablesWriteSource(PlatformTablesWriteSource source);

private:
    friend void CleanupShaders();
    // Shut-down: the runtime shader is about to be deleted by its owner.
    void SetRuntimeShaderDuringCleanup()
    {
        m_Shader = nullptr;
        m_ShadowCasterPass = nullptr;
        m_ShadowCasterPassIndex = 0;
    }
    void CreateFromParsedForm();
    void FindShadowCasterPass();
    void DropRuntimeShader();
    static void HandleOneShaderWithErrors(Shader& shader);

    Quellform::IntShader* m_Shader;
    Quellform::Pass* m_ShadowCasterPass = nullptr;
    int m_ShadowCasterPassIndex = 0;
    core::string m_ShaderName;
    dynamic_array<std::uint8_t> m_PlatformBlob{kMemDynamicArray};
    std::vector<PPtr<Shader>> m_Dependencies;
    bool m_ShaderIsBaked = false;
    bool m_NeedsParsing = false;
    bool m_IsBeingBuilt = false;
    Quellform::SerializedShader* m_ParsedForm;
};

// Deletes the error shader's runtime shader and forgets the clear shader (graphics and
// engine shut-down).
void CleanupShaders();

// The script bindings' current pass: the instance ID of the shader whose pass a script set
// last, and the channels that pass returned (-1 when none is current). A shader whose
// runtime shader goes away clears the channels.
extern int s_ScriptingCurrentShader;
extern int s_ScriptingCurrentChannels;
