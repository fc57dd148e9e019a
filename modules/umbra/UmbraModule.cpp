/*
 * Implements an occlusion module that accepts no occlusion data. One heap instance is created on
 * initialisation and published through SetIUmbra, then withdrawn and deleted at clean-up. Its
 * queries answer as if nothing were occluded. Both life-cycle steps check the static pointer, so
 * repeated calls do nothing.
 */
#include "modules/umbra/UmbraModule.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/modules/ModuleManager.h"

namespace
{
UmbraModule* s_Module = nullptr;

// The module has no script calls of its own.
void RegisterModuleICalls_Umbra() {}
} // namespace

const Umbra::Tome* UmbraModule::LoadUmbraTome(const std::uint8_t* data, std::size_t size)
{
    // Absent or empty data yields no tome and logs nothing. Only non-empty data reaches the
    // warning.
    if (data == nullptr || size == 0)
        return nullptr;
    WarningString("Loading deprecated Occlusion Culling is not supported. Please rebake the occlusion culling data.");
    return nullptr;
}

void UmbraModule::SetOcclusionPortalEnabled(const Umbra::Tome* tome, void*, unsigned, bool)
{
    if (tome == nullptr)
        return;
    ErrorString("Invalid portal index");
}

void UmbraModule::CullBoundingSpheresUmbra(const Vector4f*, const Umbra::OcclusionBuffer*, std::size_t begin,
                                           std::size_t end, std::uint8_t* flags, std::uint8_t visibleBit, bool)
{
    // Marks every sphere in [begin, end) visible by OR-ing in the bit, leaving other bits and
    // entries outside the range untouched. An empty range changes nothing.
    for (std::size_t i = begin; i < end; ++i)
        flags[i] |= visibleBit;
}

void InitializeModule_Umbra()
{
    if (s_Module != nullptr)
        return;
    s_Module = PLX_NEW(UmbraModule, kMemCulling)();
    SetIUmbra(s_Module);
}

void CleanupModule_Umbra()
{
    if (s_Module == nullptr)
        return;
    // The kit is withdrawn before deletion, so the published pointer never refers to a freed
    // module.
    SetIUmbra(nullptr);
    PLX_DELETE(s_Module, kMemCulling);
    s_Module = nullptr;
}

void RegisterModule_Umbra()
{
    ModuleManager::Get().RegisterModule(RegisterModuleICalls_Umbra, InitializeModule_Umbra, CleanupModule_Umbra);
}
