#pragma once
// Stands in for the managed input system in tests: records every call it receives (the
// devices announced, the event batches with their records copied out, the update types).

#include "modules/input/InputEventData.h"
#include "runtime/mono/InputScriptingStandIn.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace plenxtest
{
struct ReceivedRecord
{
    std::vector<std::uint8_t> bytes;

    std::uint32_t Type() const { return Read<std::uint32_t>(0); }
    std::uint32_t Size() const { return Read<std::uint32_t>(4); }
    std::int32_t Device() const { return Read<std::int32_t>(8); }
    double Time() const { return Read<double>(12); }
    template <typename T> T Read(std::size_t offset) const
    {
        T value{};
        if (offset + sizeof(T) <= bytes.size())
            std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
};

struct ManagedInputReceiver
{
    std::vector<std::pair<int, std::string>> devices;
    // One entry per NotifyEvents call: its count and whether the pointer was null.
    std::vector<std::pair<int, bool>> batches;
    std::vector<ReceivedRecord> records;
    std::vector<int> updates;
    // Called inside NotifyEvents, after the batch was copied.
    void (*duringEvents)() = nullptr;

    static ManagedInputReceiver*& Current()
    {
        static ManagedInputReceiver* s_Current = nullptr;
        return s_Current;
    }
    // Installs the three methods (each may be left out).
    void Install(bool devicesMethod = true, bool eventsMethod = true, bool updateMethod = true)
    {
        Current() = this;
        InputScriptingClasses& classes = GetInputScriptingClasses();
        classes.notifyDeviceDiscovered = devicesMethod ? OnDevice : nullptr;
        classes.notifyEvents = eventsMethod ? OnEvents : nullptr;
        classes.notifyUpdate = updateMethod ? OnUpdate : nullptr;
    }
    ~ManagedInputReceiver()
    {
        GetInputScriptingClasses() = InputScriptingClasses();
        Current() = nullptr;
    }
    // The records of one type, in delivery order.
    std::vector<ReceivedRecord> OfType(std::uint32_t type) const
    {
        std::vector<ReceivedRecord> found;
        for (const ReceivedRecord& record : records)
            if (record.Type() == type)
                found.push_back(record);
        return found;
    }

private:
    static void OnDevice(const InputDeviceDiscoveredData& device)
    {
        Current()->devices.emplace_back(device.deviceId, scripting_cpp_string_for(device.description).c_str());
    }
    static void OnEvents(int count, void* events)
    {
        ManagedInputReceiver& receiver = *Current();
        receiver.batches.emplace_back(count, events == nullptr);
        const std::uint8_t* cursor = static_cast<const std::uint8_t*>(events);
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t size = 0;
            std::memcpy(&size, cursor + 4, sizeof(size));
            receiver.records.push_back(ReceivedRecord{std::vector<std::uint8_t>(cursor, cursor + size)});
            cursor += size;
        }
        if (receiver.duringEvents != nullptr)
            receiver.duringEvents();
    }
    static void OnUpdate(int type) { Current()->updates.push_back(type); }
};
} // namespace plenxtest
