/*
 * Turns property name strings into integer ids and back, and holds the one global property sheet
 * and the default pass context that points at it. Built-in names are encoded from their parameter
 * tables. Every other name gets its position in a shared table, which is created on first use and
 * freed along with the global sheet by the cleanup callback registered here. Texture properties
 * are kept as name, texture and dimension records, searched one by one.
 */
#include "runtime/gfxdevice/ShaderServicesStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>
#include <deque>
#include <string>

namespace
{
// Ordinary property names in registration order; a deque keeps the texts in place while
// it grows, so GetName may hand out pointers without holding the lock.
struct PropertyNameTable
{
    Mutex mutex;
    std::deque<std::string> names;
};

// Guards only the creation and deletion of the table pointer; look-ups in the table take the
// table's own mutex.
Mutex s_TableCreationMutex;
PropertyNameTable* s_NameTable = nullptr;
ShaderPropertySheet* s_GlobalProperties = nullptr;

PropertyNameTable& GetNameTable()
{
    Mutex::AutoLock lock(s_TableCreationMutex);
    if (s_NameTable == nullptr)
        s_NameTable = PLX_NEW(PropertyNameTable, kMemShader)();
    return *s_NameTable;
}

// The shader runtime's common property names start and stop the built-in name lookups.
void InitializeCommonPropertyNames(void*)
{
    InitializeBuiltinShaderParamNames();
}
void CleanupCommonPropertyNames(void*)
{
    CleanupBuiltinShaderParamNames();
    PLX_DELETE(s_GlobalProperties, kMemShader);
    // Taken so that GetNameTable cannot hand out the table while it is being deleted.
    Mutex::AutoLock lock(s_TableCreationMutex);
    PLX_DELETE(s_NameTable, kMemShader);
}
RegisterRuntimeInitializeAndCleanup s_CommonPropertyNamesCallbacks(InitializeCommonPropertyNames,
                                                                   CleanupCommonPropertyNames);
} // namespace

namespace Quellform
{
void FastPropertyName::Init(const char* name)
{
    int builtin = 0;
    if (IsVectorBuiltinParam(name, &builtin))
        index = kBuiltinVectorPropertyBit | builtin;
    else if (IsMatrixBuiltinParam(name, &builtin))
        index = kBuiltinMatrixPropertyBit | builtin;
    else if (IsTexEnvBuiltinParam(name, &builtin))
        index = kBuiltinTexEnvPropertyBit | builtin;
    else if (name == nullptr)
        index = -1;
    else
    {
        PropertyNameTable& table = GetNameTable();
        Mutex::AutoLock lock(table.mutex);
        // A linear scan, so a name registered twice gets the same id: the first ordinary name gets
        // 0, the next new one gets 1, and registering the first again yields 0 without growing the
        // table.
        for (std::size_t i = 0; i < table.names.size(); ++i)
            if (table.names[i] == name)
            {
                index = static_cast<std::int32_t>(i);
                return;
            }
        table.names.emplace_back(name);
        index = static_cast<std::int32_t>(table.names.size() - 1);
    }
}

const char* FastPropertyName::GetName() const
{
    const std::uint32_t id = static_cast<std::uint32_t>(index);
    if (index == -1)
        return "";
    // The top two bits select the built-in table (01 vector, 10 matrix, 11 texture environment),
    // and the low 30 bits are the index in it; 00 is an ordinary name.
    switch (id & 0xC0000000u)
    {
    case 0x40000000u:
        return GetBuiltinVectorParamName(static_cast<int>(id & 0x3FFFFFFFu));
    case 0x80000000u:
        return GetBuiltinMatrixParamName(static_cast<int>(id & 0x3FFFFFFFu));
    case 0xC0000000u:
        return GetBuiltinTexEnvParamName(static_cast<int>(id & 0x3FFFFFFFu));
    default:
        break;
    }
    PropertyNameTable& table = GetNameTable();
    Mutex::AutoLock lock(table.mutex);
    // An ordinary id outside the table gives an empty string rather than reading past the end.
    return id < table.names.size() ? table.names[id].c_str() : "";
}
} // namespace Quellform

ShaderPropertySheet::ShaderPropertySheet() : m_Textures(kMemShader)
{
}

void ShaderPropertySheet::SetTextureWithNoAuxiliaryProperties(const Quellform::FastPropertyName& name,
                                                              TextureID texture, TextureDimension dimension,
                                                              std::uint32_t)
{
    // Names are matched one by one and an existing entry is rebound in place, so each name appears
    // at most once; the last parameter is ignored.
    for (TextureProperty& property : m_Textures)
        if (property.name == name)
        {
            property.texture = texture;
            property.dimension = dimension;
            return;
        }
    m_Textures.push_back(TextureProperty{name, texture, dimension});
}

TextureID ShaderPropertySheet::GetTexture(const Quellform::FastPropertyName& name) const
{
    for (const TextureProperty& property : m_Textures)
        if (property.name == name)
            return property.texture;
    // A name never set yields a default-constructed TextureID.
    return TextureID();
}

ShaderPropertySheet& GetGlobalShaderPropertiesStandIn()
{
    // Created on first request; the cleanup callback deletes it.
    if (s_GlobalProperties == nullptr)
        s_GlobalProperties = PLX_NEW(ShaderPropertySheet, kMemShader)();
    return *s_GlobalProperties;
}

ShaderPassContext& GetDefaultPassContext()
{
    static ShaderPassContext context;
    // Re-pointed on every call so the context follows the global sheet even after it has been
    // deleted and created again.
    context.properties = &GetGlobalShaderPropertiesStandIn();
    return context;
}

void ShaderPassContextInitialize()
{
    // Only records the call in the call log.
    GetStandInCallLog().Record("ShaderPassContextInitialize");
}

void ShaderPassContextCleanup()
{
    GetStandInCallLog().Record("ShaderPassContextCleanup");
}
