#include "runtime/plugininterface/PluginInterfaceRegistry.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <atomic>
#include <map>

namespace
{
typedef std::map<PlenxInterfaceGUID, IPlenxInterface*, std::less<PlenxInterfaceGUID>,
                 stl_allocator<std::pair<const PlenxInterfaceGUID, IPlenxInterface*>, kMemPermanentId>>
    InterfaceMap;

// Before every other start-up callback of the plug-in interface, so the graphics table and
// the plug-ins find the map.
RuntimeStatic<InterfaceMap> s_Interfaces(kMemPermanent, 16, "PluginInterface", "Interfaces", -1);

std::int32_t s_Renderer = kGfxRendererNull;
std::atomic<std::int32_t> s_EventIDCounter{9};

IPlenxInterface* GetInterfaceSplit(std::uint64_t high, std::uint64_t low)
{
    if (s_Interfaces.IsNull())
        return nullptr;
    const auto found = s_Interfaces->find(PlenxInterfaceGUID{high, low});
    return found == s_Interfaces->end() ? nullptr : found->second;
}

void RegisterInterfaceSplit(std::uint64_t high, std::uint64_t low, IPlenxInterface* table)
{
    // The first registration of an identifier wins: a plug-in cannot replace the engine's
    // own tables.
    if (!s_Interfaces.IsNull())
        s_Interfaces->emplace(PlenxInterfaceGUID{high, low}, table);
}

IPlenxInterface* GetInterface(PlenxInterfaceGUID guid)
{
    return GetInterfaceSplit(guid.m_GUIDHigh, guid.m_GUIDLow);
}

void RegisterInterface(PlenxInterfaceGUID guid, IPlenxInterface* table)
{
    RegisterInterfaceSplit(guid.m_GUIDHigh, guid.m_GUIDLow, table);
}

IPlenxInterfaces s_InterfacesTable = {GetInterface, RegisterInterface, GetInterfaceSplit, RegisterInterfaceSplit};

// The device-event list holds callbacks that take the event type as a plain int, which is
// how plug-ins' callbacks receive the 32-bit enumeration.
typedef void (*DeviceEventCallback)(int eventType);

void RegisterDeviceEventCallback(IPlenxGraphicsDeviceEventCallback callback)
{
    (void)GlobalCallbacks::Get().deviceEvent.Register(reinterpret_cast<DeviceEventCallback>(callback));
}

void UnregisterDeviceEventCallback(IPlenxGraphicsDeviceEventCallback callback)
{
    GlobalCallbacks::Get().deviceEvent.Unregister(reinterpret_cast<DeviceEventCallback>(callback));
}

IPlenxGraphics s_GraphicsTable = [] {
    IPlenxGraphics table;
    table.GetRenderer = GetPluginsRenderer;
    table.RegisterDeviceEventCallback = RegisterDeviceEventCallback;
    table.UnregisterDeviceEventCallback = UnregisterDeviceEventCallback;
    table.ReserveEventIDRange = ReserveEventIDRange;
    return table;
}();

void RegisterGraphicsInterface(void*)
{
    RegisterInterface(kIPlenxGraphicsGUID, &s_GraphicsTable);
}

RegisterRuntimeInitializeAndCleanup s_GraphicsRegistration(RegisterGraphicsInterface, nullptr, 0);
} // namespace

IPlenxInterfaces& GetPlenxInterfaces()
{
    return s_InterfacesTable;
}

std::int32_t GetPluginsRenderer()
{
    return s_Renderer;
}

void SetPluginsRenderer(std::int32_t renderer)
{
    s_Renderer = renderer;
}

std::int32_t ReserveEventIDRange(std::int32_t count)
{
    return s_EventIDCounter.fetch_add(count, std::memory_order_seq_cst) + count;
}
