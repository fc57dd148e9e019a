/*
 * Holds a shader asset's stored form and turns it into the runtime shader. Transfer reads the
 * parsed form and the compiled-program tables. ReadPlatformTables picks the entry for the current
 * device, unpacks it into m_PlatformBlob and checks it, and GetBlobData hands out its entries.
 * AwakeFromLoad then calls CreateAndPostLoad, which builds the runtime IntShader from the parsed
 * form, frees that form and the blob, and runs PostLoad. The error shader's runtime is shared by
 * every unsupported, failed or unbuilt shader, and no shader's own delete path frees it; only
 * CleanupShaders does. Problems found while drawing are queued under a mutex and applied by
 * HandleShadersWithErrors.
 */
#include "runtime/shaders/Shader.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/ScriptMapper.h"
#include "runtime/shaders/SerializedShader.h"
#include "runtime/shaders/ShaderConstruction.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/shaderimpl/ShaderAssetHooks.h"
#include "runtime/shaders/shaderimpl/ShaderRuntimeSetup.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/Lz4Decompressor.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>

PLX_IMPLEMENT_CLASS(Shader, 48, kClassNoFlags)
PLX_IMPLEMENT_SERIALIZE(Shader)

int s_ScriptingCurrentShader = 0;
// Set back to -1 by DropRuntimeShader and MainThreadCleanup when the shader whose instance ID
// equals s_ScriptingCurrentShader loses its runtime shader.
int s_ScriptingCurrentChannels = -1;

namespace
{
// The error shader, loaded once by GetDefault. The destructor clears it if that object is
// destroyed.
Shader* gDefaultShader = nullptr;
// The error shader's runtime shader. New shaders start on it, failed builds fall back to it, and
// IsSupported compares against it. Each delete path in this file skips it except CleanupShaders.
Quellform::IntShader* gDefaultQuellformShader = nullptr;
// Cached by GetScreenClearShader. The destructor clears it so the next call loads the shader
// again.
Shader* s_ClearShader = nullptr;
// Set by SetPlatformTablesWriteSource. When writing, Transfer asks it for the tables to store;
// when it is null, no tables are passed.
Shader::PlatformTablesWriteSource s_PlatformTablesWriteSource = nullptr;

// A decoded blob is at most this many times its packed size: LZ4 cannot expand more.
constexpr std::uint64_t kMaxLz4Expansion = 255;

// Shaders flagged while drawing, kept as PPtrs so shaders destroyed since then resolve to null.
// Both lists are touched only under mutex.
struct ShaderErrorLists
{
    Mutex mutex;
    dynamic_array<PPtr<Shader>> withErrors{kMemShader};
    dynamic_array<PPtr<Shader>> withUnsupportedStates{kMemShader};
};
// A function-local static, built on first use, so no order of global construction matters.
ShaderErrorLists& GetErrorLists()
{
    static ShaderErrorLists s_Lists;
    return s_Lists;
}

// Nothing to set up, because GetErrorLists builds the lists on first use.
void InitializeShaderErrorLists(void*)
{
}
void CleanupShaderErrorLists(void*)
{
    ShaderErrorLists& lists = GetErrorLists();
    Mutex::AutoLock lock(lists.mutex);
    lists.withErrors.clear();
    lists.withUnsupportedStates.clear();
}
RegisterRuntimeInitializeAndCleanup s_ShaderErrorListCallbacks(InitializeShaderErrorLists, CleanupShaderErrorLists, 0);

// Renderer kinds 0 to 23.
const ShaderCompilerPlatform kRendererToCompilerPlatform[] = {
    21, 21, 4, 21, 21, 21, 21, 21, 5, 21, 21, 9, 10, 11, 12, 21, 14, 15, 4, 16, 17, 18, 19, 20,
};

Shader* LoadBuiltinShader(const char* name)
{
    const BuiltinResourceManager* resources = GetBuiltinResourceManager();
    return resources != nullptr ? resources->GetResource<Shader>(core::string(name)) : nullptr;
}

// Reads a little-endian 32-bit word byte by byte, so host byte order and alignment don't matter.
// For example, the bytes 01 02 00 00 give 513.
std::uint32_t ReadWord(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

// Every entry of an unpacked platform blob lies inside it.
bool IsPlatformBlobWellFormed(const dynamic_array<std::uint8_t>& blob)
{
    // Layout: a 4-byte entry count, then one pair of 4-byte words (offset, size) per entry.
    // Offsets are measured from the start of the blob.
    if (blob.size() < 4)
        return false;
    const std::uint64_t count = ReadWord(blob.data());
    // Worked in 64 bits, so a huge count can't wrap. For example, a count of 2 needs at least 4 +
    // 16 = 20 bytes.
    if (4 + 8 * count > blob.size())
        return false;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const std::uint64_t offset = ReadWord(blob.data() + 4 + 8 * i);
        const std::uint64_t size = ReadWord(blob.data() + 8 + 8 * i);
        // Each entry must end within the blob. An empty entry at the very end passes.
        if (offset + size > blob.size())
            return false;
    }
    return true;
}

void ReadTablesHook(const Quellform::ShaderPlatformTables& tables, void* userData)
{
    // userData is the Shader that Transfer passed in, so reading the tables lands in that object's
    // ReadPlatformTables.
    static_cast<Shader*>(userData)->ReadPlatformTables(tables);
}

// The shader runtime's questions to the asset.
const char* HookGetName(const Shader* shader)
{
    return shader->GetName();
}
int HookGetInstanceID(const Shader* shader)
{
    return shader->GetInstanceID();
}
Quellform::IntShader* HookGetDefaultIntShader()
{
    // Loads the error shader on first use through GetDefault; gives null if it can't be loaded.
    Shader* shader = Shader::GetDefault();
    return shader != nullptr ? shader->GetShader() : nullptr;
}
} // namespace

ShaderCompilerPlatform ShaderCompilerPlatformFromGfxDeviceRenderer(GfxDeviceRenderer renderer)
{
    const int index = static_cast<int>(renderer);
    // A renderer outside the table maps to kShaderCompPlatformNone instead of indexing past the
    // end.
    if (index < 0 || index >= static_cast<int>(std::size(kRendererToCompilerPlatform)))
        return kShaderCompPlatformNone;
    return kRendererToCompilerPlatform[index];
}

// ---- Object life ---------------------------------------------------------------------------

Shader::Shader(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_ShaderName(kMemString), m_ParsedForm(PLX_NEW(Quellform::SerializedShader, kMemShader)())
{
    // Until GetDefault has recorded the error runtime, each construction calls InitQuellform. The
    // new shader starts on that shared runtime, which is null before it exists.
    if (gDefaultQuellformShader == nullptr)
        Quellform::InitQuellform();
    m_Shader = gDefaultQuellformShader;
    // Objects produced on the loading thread skip PostLoad here.
    if (mode != kProduceOnLoadingThread)
        PostLoad();
}

Shader::~Shader()
{
    // Clears the globals that point at this object, so GetDefault and GetScreenClearShader load
    // again instead of returning a freed object.
    if (gDefaultShader == this)
        gDefaultShader = nullptr;
    if (s_ClearShader == this)
        s_ClearShader = nullptr;
    // Normally gone in MainThreadCleanup; an object destroyed without it must not leak.
    if (m_Shader != nullptr && m_Shader != gDefaultQuellformShader)
        PLX_DELETE(m_Shader, kMemShader);
    PLX_DELETE(m_ParsedForm, kMemShader);
}

void Shader::InitializeClass()
{
    // Gives the shader runtime the asset's callbacks with release stores. CleanupClass stores null
    // into the same five hooks.
    Quellform::ShaderAssetHooks& hooks = Quellform::GetShaderAssetHooks();
    hooks.getName.store(&HookGetName, std::memory_order_release);
    hooks.getInstanceID.store(&HookGetInstanceID, std::memory_order_release);
    hooks.getDefaultIntShader.store(&HookGetDefaultIntShader, std::memory_order_release);
    hooks.markHasErrors.store(&Shader::MarkShaderHasErrors, std::memory_order_release);
    hooks.markStateNotSupported.store(&Shader::MarkShaderStateNotSupported, std::memory_order_release);
}

void Shader::CleanupClass()
{
    Quellform::ShaderAssetHooks& hooks = Quellform::GetShaderAssetHooks();
    hooks.getName.store(nullptr);
    hooks.getInstanceID.store(nullptr);
    hooks.getDefaultIntShader.store(nullptr);
    hooks.markHasErrors.store(nullptr);
    hooks.markStateNotSupported.store(nullptr);
}

void Shader::SetName(const char* name)
{
    // A null name is stored as an empty name.
    m_ShaderName.assign(name != nullptr ? name : "");
}

void Shader::DropRuntimeShader()
{
    // The cached channel value belongs to the current scripting shader, so it is invalidated along
    // with that shader's runtime.
    if (GetInstanceID() == s_ScriptingCurrentShader)
        s_ScriptingCurrentChannels = -1;
    // The shared error runtime is left alone, because other shaders still point at it.
    if (m_Shader != nullptr && m_Shader != gDefaultQuellformShader)
        PLX_DELETE(m_Shader, kMemShader);
    // Left null in every case, so CreateAndPostLoad builds again on the next load.
    m_Shader = nullptr;
}

void Shader::MainThreadCleanup()
{
    if (GetInstanceID() == s_ScriptingCurrentShader)
        s_ScriptingCurrentChannels = -1;
    if (m_Shader != gDefaultQuellformShader)
        DropRuntimeShader();
    // The parsed form is freed here. A later read has Transfer make a new one.
    PLX_DELETE(m_ParsedForm, kMemShader);
    // Materials that cached data from this shader must not keep it past cleanup.
    Material::ResetAllCachedMaterialData(this);
    Super::MainThreadCleanup();
}

// ---- Stored form ---------------------------------------------------------------------------

template <class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The parsed form is gone once the runtime shader is built: a write stores an empty one,
    // a second read makes a new one.
    if (transfer.IsReading() && m_ParsedForm == nullptr)
        m_ParsedForm = PLX_NEW(Quellform::SerializedShader, kMemShader)();
    Quellform::SerializedShader empty;
    transfer.Transfer(m_ParsedForm != nullptr ? *m_ParsedForm : empty, "m_ParsedForm");
    // While reading, no tables are passed; TransferShaderPlatformTables hands what it reads to
    // ReadTablesHook, and so to ReadPlatformTables.
    const Quellform::ShaderPlatformTables* written =
        !transfer.IsReading() && s_PlatformTablesWriteSource != nullptr ? s_PlatformTablesWriteSource(*this) : nullptr;
    Quellform::TransferShaderPlatformTables(transfer, &ReadTablesHook, this, written);
    transfer.Transfer(m_Dependencies, "m_Dependencies");
    transfer.Align();
    // Written shaders always resolve their names through their dependency list.
    bool baked = transfer.IsReading() ? m_ShaderIsBaked : true;
    transfer.Transfer(baked, "m_ShaderIsBaked");
    transfer.Align();
    if (transfer.IsReading())
        m_ShaderIsBaked = baked;
}

void Shader::SetPlatformTablesWriteSource(PlatformTablesWriteSource source)
{
    s_PlatformTablesWriteSource = source;
}

void Shader::ReadPlatformTables(const Quellform::ShaderPlatformTables& tables)
{
    // A second read never keeps programs that belong to the previous description.
    m_PlatformBlob.clear();
    if (tables.platforms.empty())
        return;
    // The name is only used in error messages. It prefers the parsed form's name and falls back to
    // the asset name.
    const char* name = m_ParsedForm != nullptr ? m_ParsedForm->m_Name.c_str() : m_ShaderName.c_str();

    // With no device, or the null renderer, the first platform entry is used.
    std::size_t index = 0;
    const GfxDevice* device = GetUncheckedRealGfxDevice();
    const GfxDeviceRenderer renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNull;
    if (renderer != kGfxRendererNull)
    {
        const ShaderCompilerPlatform platform = ShaderCompilerPlatformFromGfxDeviceRenderer(renderer);
        std::size_t found = tables.platforms.size();
        // Takes the first entry that matches the device's compiler platform.
        for (std::size_t i = 0; i < tables.platforms.size() && found == tables.platforms.size(); ++i)
            if (tables.platforms[i] == platform)
                found = i;
        // A missing platform is logged, and the loader then goes on with entry 0.
        if (found == tables.platforms.size())
            ErrorString(Format("Desired shader compiler platform %u is not available in shader blob", platform));
        else
            index = found;
    }
    // The tables are parallel arrays whose lengths are not checked against one another, so each is
    // checked for the chosen index.
    if (index >= tables.decompressedLengths.size() || index >= tables.offsets.size() ||
        index >= tables.compressedLengths.size())
    {
        ErrorString(Format("Shader '%s': the compiled-program tables have no entry %zu; no programs are loaded.", name,
                           index));
        return;
    }
    const std::uint64_t decompressed = tables.decompressedLengths[index];
    const std::uint64_t compressed = tables.compressedLengths[index];
    const std::uint64_t offset = tables.offsets[index];
    // A zero length means this platform has no programs. The blob stays empty and no error is
    // logged.
    if (compressed == 0 || decompressed == 0)
        return;
    // Worked in 64 bits. The packed bytes must lie inside compressedBlob, and the unpacked size
    // must stay within the LZ4 expansion limit. For example, 100 packed bytes may unpack to at
    // most 25500, so a claimed 30000 is rejected. The decompressor must also accept the size.
    if (offset + compressed > tables.compressedBlob.size() || decompressed > kMaxLz4Expansion * compressed ||
        !Lz4Decompressor::ValidateBufferSize(decompressed))
    {
        ErrorString(Format("Shader '%s': the compiled programs of platform %u (%llu bytes at %llu, %llu unpacked) do "
                           "not fit the shader's data; no programs are loaded.",
                           name, tables.platforms[index], static_cast<unsigned long long>(compressed),
                           static_cast<unsigned long long>(offset), static_cast<unsigned long long>(decompressed)));
        return;
    }

    // Not zeroed, because the decompressor writes every byte that the check below requires.
    m_PlatformBlob.resize_uninitialized(static_cast<std::size_t>(decompressed));
    std::size_t sourceSize = static_cast<std::size_t>(compressed);
    std::size_t produced = static_cast<std::size_t>(decompressed);
    const Lz4Decompressor decompressor;
    const bool decoded = decompressor.DecompressMemory(tables.compressedBlob.data() + offset, sourceSize,
                                                       m_PlatformBlob.data(), produced);
    // produced comes back as the count actually written. Anything other than exactly the announced
    // size is treated as a failure.
    if (!decoded || produced != decompressed)
    {
        m_PlatformBlob.clear();
        ErrorString(Format("Shader '%s': the compiled programs of platform %u could not be unpacked; no programs are "
                           "loaded.",
                           name, tables.platforms[index]));
        return;
    }
    // Entries are checked once here, so a blob kept in m_PlatformBlob always has a well-formed
    // header.
    if (!IsPlatformBlobWellFormed(m_PlatformBlob))
    {
        m_PlatformBlob.clear();
        ErrorString(Format("Shader '%s': the compiled programs of platform %u list entries outside their data; no "
                           "programs are loaded.",
                           name, tables.platforms[index]));
    }
}

bool Shader::GetBlobData(unsigned int index, const unsigned char*& data, unsigned int& size) const
{
    data = nullptr;
    size = 0;
    // The header is checked again on every call, since the blob may be empty (no tables, a
    // failure, or after a build).
    if (m_PlatformBlob.size() < 4)
        return false;
    const std::uint64_t count = ReadWord(m_PlatformBlob.data());
    // The entry's 8-byte record must fit. For example, index 1 needs 4 + 16 = 20 bytes.
    if (index >= count || 4 + 8 * (std::uint64_t(index) + 1) > m_PlatformBlob.size())
        return false;
    const std::uint64_t offset = ReadWord(m_PlatformBlob.data() + 4 + 8 * std::uint64_t(index));
    const std::uint64_t length = ReadWord(m_PlatformBlob.data() + 8 + 8 * std::uint64_t(index));
    if (offset + length > m_PlatformBlob.size())
        return false;
    data = m_PlatformBlob.data() + offset;
    // The length came from a 32-bit word, so it fits an unsigned int.
    size = static_cast<unsigned int>(length);
    return true;
}

// ---- Building ------------------------------------------------------------------------------

void Shader::AwakeFromLoadThreaded()
{
    Super::AwakeFromLoadThreaded();
    // Only a shader still on the shared error runtime, such as a freshly constructed one, is
    // marked for building. A built shader keeps its runtime.
    if (m_Shader != gDefaultQuellformShader)
        return;
    // Null rather than the error runtime, so that CreateAndPostLoad builds it.
    m_Shader = nullptr;
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    m_NeedsParsing = true;
}

void Shader::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    CreateAndPostLoad();
}

void Shader::CreateAndPostLoad()
{
    // A build that reaches back to this shader (a fallback or use-pass cycle) finds it busy.
    if (m_IsBeingBuilt || !(m_NeedsParsing || m_Shader == nullptr))
        return;
    if (m_ParsedForm == nullptr)
    {
        // Nothing left to build from: the shader stays as it is.
        m_NeedsParsing = false;
        return;
    }
    CreateFromParsedForm();
    PostLoad();
}

void Shader::CreateFromParsedForm()
{
    // Cleared before the build, so a failed build is not retried on every awake.
    m_NeedsParsing = false;
    if (m_Shader != gDefaultQuellformShader)
        DropRuntimeShader();
    if (!m_ParsedForm->m_Name.empty())
        m_ShaderName = m_ParsedForm->m_Name;

    // Set for the length of the build, so CreateAndPostLoad returns early if the build reaches
    // back to this shader.
    m_IsBeingBuilt = true;
    Quellform::IntShader* built = ShaderFromSerializedShader(m_ParsedForm, m_Dependencies, m_ShaderIsBaked, this);
    m_IsBeingBuilt = false;
    m_Shader = built;

    // The parsed form and the program blob are freed right after the build. From then on
    // GetBlobData finds nothing, and building again needs a new read.
    PLX_DELETE(m_ParsedForm, kMemShader);
    m_PlatformBlob.clear();
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    // A failed build falls back to the shared error runtime, which makes IsSupported return false.
    if (m_Shader == nullptr)
    {
        printf_console("WARNING: Shader ");
        printf_console("Unsupported: '%s' - Setting to default shader.\n", m_ShaderName.c_str());
        m_Shader = gDefaultQuellformShader;
    }
}

void Shader::PostLoad()
{
    if (m_Shader == nullptr)
    {
        m_ShadowCasterPass = nullptr;
        m_ShadowCasterPassIndex = 0;
        return;
    }
    m_Shader->PostLoad(this);
    // The runtime's post-load runs first, then the shadow caster pass is found in the result.
    FindShadowCasterPass();
}

void Shader::FindShadowCasterPass()
{
    m_ShadowCasterPass = nullptr;
    m_ShadowCasterPassIndex = 0;
    if (m_Shader == nullptr)
        return;
    // Takes the first pass, subshader by subshader, whose LightMode tag is ShadowCaster. For
    // example, pass 2 of subshader 1 gives index 2, which is its index within that subshader.
    for (int s = 0; s < m_Shader->GetSubShaderCount(); ++s)
    {
        const Quellform::SubShader& subShader = m_Shader->GetSubShader(s);
        for (int p = 0; p < subShader.GetPassCount(); ++p)
            if (subShader.GetPass(p)->GetTag(shadertag::kLightMode) ==
                shadertag::kPassLightModeTagNameIDs[Quellform::kLightModeShadowCaster])
            {
                m_ShadowCasterPass = subShader.GetPass(p);
                m_ShadowCasterPassIndex = p;
                return;
            }
    }
}

// ---- Queries -------------------------------------------------------------------------------

bool Shader::IsSupported() const
{
    return m_Shader != gDefaultQuellformShader;
}

int Shader::GetActiveSubShaderIndex() const
{
    return m_Shader != nullptr ? m_Shader->GetActiveSubShaderIndex() : 0;
}

Quellform::Pass* Shader::GetShadowCasterPassToUse(int subShaderIndex, int& passIndex) const
{
    passIndex = 0;
    if (m_Shader == nullptr || subShaderIndex < 0 || subShaderIndex >= m_Shader->GetSubShaderCount())
        return nullptr;
    const Quellform::SubShader& subShader = m_Shader->GetSubShader(subShaderIndex);
    if (!subShader.GetShadowCastingAllowed())
        return nullptr;
    // A subshader's own shadow caster index wins. Otherwise the shader-wide pass from
    // FindShadowCasterPass is used, which may sit in another subshader.
    if (subShader.GetShadowCasterPassIndex() >= 0)
    {
        passIndex = subShader.GetShadowCasterPassIndex();
        return subShader.GetPass(passIndex);
    }
    passIndex = m_ShadowCasterPassIndex;
    return m_ShadowCasterPass;
}

int Shader::GetSubShaderWithTagValue(ShaderTagID tag, ShaderTagID value) const
{
    if (m_Shader == nullptr)
        return -1;
    // Gives the first subshader, in order, whose tag maps to value, or -1 when none does.
    for (int i = 0; i < m_Shader->GetSubShaderCount(); ++i)
    {
        const Quellform::ShaderTagMap& tags = m_Shader->GetSubShader(i).GetTags();
        const Quellform::ShaderTagMap::const_iterator it = tags.find(tag);
        if (it != tags.end() && it->second == value)
            return i;
    }
    return -1;
}

Shader* Shader::GetDependency(const core::string& name)
{
    if (m_Shader == nullptr)
        return nullptr;
    const core::string* target = m_Shader->GetDependency(name);
    // An empty or unknown dependency gives null. Otherwise the name is resolved through
    // m_Dependencies and the baked flag.
    if (target == nullptr || target->empty())
        return nullptr;
    return FindQuellformShader(*target, m_Dependencies, m_ShaderIsBaked);
}

ShaderPropertySheet* Shader::CreatePropertySheet(MemLabelId label) const
{
    return m_Shader != nullptr ? m_Shader->CreatePropertySheet(label) : nullptr;
}

int Shader::GetMaximumShaderLOD() const
{
    return m_Shader != nullptr ? m_Shader->GetMaximumShaderLOD() : -1;
}

void Shader::SetMaximumShaderLOD(int lod)
{
    // Calls into the runtime only when the value actually changes.
    if (m_Shader != nullptr && lod != m_Shader->GetMaximumShaderLOD())
        m_Shader->SetMaximumShaderLOD(this, lod);
}

namespace
{
void PostLoadEveryShader()
{
    // Re-runs the runtime post-load of every loaded shader after a global LOD or pipeline change.
    // Shaders without a runtime are skipped.
    dynamic_array<Object*> shaders(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Shader>(), shaders);
    for (Object* object : shaders)
        if (Quellform::IntShader* runtime = static_cast<Shader*>(object)->GetShader())
            runtime->PostLoad(nullptr);
}
} // namespace

int Shader::GetGlobalMaximumShaderLOD()
{
    return Quellform::g_GlobalMaximumShaderLOD;
}

void Shader::SetGlobalMaximumShaderLOD(int lod)
{
    // An unchanged value returns early, skipping the pass over every shader.
    if (lod == Quellform::g_GlobalMaximumShaderLOD)
        return;
    Quellform::g_GlobalMaximumShaderLOD = lod;
    PostLoadEveryShader();
}

const core::string& Shader::GetGlobalRenderPipeline()
{
    return Quellform::GlobalRenderPipeline();
}

void Shader::SetGlobalRenderPipeline(const core::string& pipeline)
{
    core::string& current = Quellform::GlobalRenderPipeline();
    // An unchanged pipeline returns early, skipping the pass over every shader.
    if (current == pipeline)
        return;
    current = pipeline;
    PostLoadEveryShader();
}

// ---- Default shaders -----------------------------------------------------------------------

Shader* Shader::GetDefault()
{
    if (gDefaultShader == nullptr)
    {
        // Loaded once and recorded as the shared error runtime. If the load fails, the next call
        // tries again.
        gDefaultShader = LoadBuiltinShader("Internal-ErrorShader.shader");
        if (gDefaultShader != nullptr)
            gDefaultQuellformShader = gDefaultShader->m_Shader;
    }
    return gDefaultShader;
}

Shader* Shader::GetDefaultOrNull()
{
    return gDefaultShader;
}

void Shader::LoadDefaultShaders()
{
    (void)GetDefault();
}

Shader* Shader::GetScreenClearShader()
{
    if (s_ClearShader == nullptr)
        s_ClearShader = LoadBuiltinShader("Internal-Clear.shader");
    return s_ClearShader;
}

void CleanupShaders()
{
    Quellform::IntShader* shared = gDefaultQuellformShader;
    // The global is cleared first, so that from here on no delete path treats this runtime as
    // shared.
    gDefaultQuellformShader = nullptr;
    // Every shader still on the error shader lets go of it before it is deleted, so none is
    // left pointing at freed memory.
    dynamic_array<Object*> shaders(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Shader>(), shaders);
    for (Object* object : shaders)
    {
        Shader& shader = *static_cast<Shader*>(object);
        // Shaders still on the error runtime let go of it before it is freed.
        if (shared != nullptr && shader.GetShader() == shared)
            shader.SetRuntimeShaderDuringCleanup();
    }
    if (gDefaultShader != nullptr)
        gDefaultShader->SetRuntimeShaderDuringCleanup();
    // Freed once, after no shader refers to it any more.
    PLX_DELETE(shared, kMemShader);
    Quellform::CleanupQuellform();
    s_ClearShader = nullptr;
}

// ---- Errors found while drawing ------------------------------------------------------------

void Shader::MarkShaderHasErrors(const Shader* shader)
{
    ShaderErrorLists& lists = GetErrorLists();
    Mutex::AutoLock lock(lists.mutex);
    // A null shader is queued as instance ID 0.
    lists.withErrors.push_back(PPtr<Shader>(shader != nullptr ? shader->GetInstanceID() : 0));
}

void Shader::MarkShaderStateNotSupported(const Shader* shader)
{
    ShaderErrorLists& lists = GetErrorLists();
    Mutex::AutoLock lock(lists.mutex);
    lists.withUnsupportedStates.push_back(PPtr<Shader>(shader != nullptr ? shader->GetInstanceID() : 0));
}

std::size_t Shader::GetShadersWithErrorsCount()
{
    ShaderErrorLists& lists = GetErrorLists();
    Mutex::AutoLock lock(lists.mutex);
    return lists.withErrors.size();
}

std::size_t Shader::GetShadersWithUnsupportedStatesCount()
{
    ShaderErrorLists& lists = GetErrorLists();
    Mutex::AutoLock lock(lists.mutex);
    return lists.withUnsupportedStates.size();
}

void Shader::HandleShadersWithErrors()
{
    ShaderErrorLists& lists = GetErrorLists();
    // One lock is held for the whole pass, so new marks wait until both lists are handled.
    Mutex::AutoLock lock(lists.mutex);
    if (lists.withErrors.empty() && lists.withUnsupportedStates.empty())
        return;

    const std::size_t unsupported = lists.withUnsupportedStates.size();
    for (std::size_t i = 0; i < unsupported; ++i)
    {
        // Resolved without loading. Destroyed shaders, and shaders already on the error runtime,
        // are skipped.
        Shader* shader = PPtrToObjectDontLoadNoThreadCheck(lists.withUnsupportedStates[i]);
        if (shader == nullptr || shader->m_Shader == nullptr || shader->m_Shader == gDefaultQuellformShader)
            continue;
        const bool hadShadowCaster = shader->m_ShadowCasterPass != nullptr;
        // Removing subshaders may remove the one that holds the cached shadow caster pass, so that
        // pass is searched for again.
        shader->m_Shader->RemoveUnsupportedSubShaders(shader);
        if (hadShadowCaster)
            shader->FindShadowCasterPass();
        // A shader left with no subshaders is handled as an error in the loop below.
        if (shader->m_Shader->GetSubShaderCount() == 0)
            lists.withErrors.push_back(PPtr<Shader>(shader->GetInstanceID()));
    }
    lists.withUnsupportedStates.clear();

    for (const PPtr<Shader>& entry : lists.withErrors)
    {
        Shader* shader = PPtrToObjectDontLoadNoThreadCheck(entry);
        if (shader == nullptr || shader->m_Shader == gDefaultQuellformShader)
            continue;
        // The runtime is dropped and replaced by the shared error runtime, and the cached shadow
        // caster pass goes with it.
        shader->DropRuntimeShader();
        shader->m_Shader = gDefaultQuellformShader;
        shader->m_ShadowCasterPass = nullptr;
        shader->m_ShadowCasterPassIndex = 0;
    }
    lists.withErrors.clear();
    // Runs once after all changes, so no material keeps data from a runtime that was replaced.
    Material::ResetAllCachedMaterialData(nullptr);
}
