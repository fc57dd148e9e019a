#pragma once
// The shared light falloff tables: the counted holder of one realtime-GI kit table
// (PlenxInputLightFalloffTable) and the counted handle to it that lights keep and compare by
// the hash of its 13 samples. They sit with the module interfaces because the GI runtime
// makes the default table and lighting, above, makes the others. Holders are freed with their
// last reference, on any thread; everything else runs on the main thread.

#include "runtime/interfaces/GIModuleStandIn.h"
#include "runtime/utilities/Hash128.h"

// The SpookyHash 128 of 13 floats (52 bytes), both seeds 0.
Hash128 HashFalloffValues(const float values[Enlighten::InputLightFalloffTable::kSampleCount]);

class PlenxInputLightFalloffTable : public RefcountedData
{
public:
    // A new holder (count 1) owning a new kit table (GI label, 16-byte aligned) of the values.
    static PlenxInputLightFalloffTable* Create(const float values[Enlighten::InputLightFalloffTable::kSampleCount]);
    const Enlighten::InputLightFalloffTable* GetTable() const { return m_Table; }

protected:
    void Deallocate() override;

private:
    PlenxInputLightFalloffTable() = default;
    ~PlenxInputLightFalloffTable() override = default;

    Enlighten::InputLightFalloffTable* m_Table = nullptr;
};

// A counted pointer: copying retains, destroying or overwriting releases.
template <class T> class LightFalloffRefcountedDataHandle
{
public:
    LightFalloffRefcountedDataHandle() = default;
    // Takes over the caller's reference.
    static LightFalloffRefcountedDataHandle Adopt(T* data)
    {
        LightFalloffRefcountedDataHandle handle;
        handle.m_Data = data;
        return handle;
    }
    LightFalloffRefcountedDataHandle(const LightFalloffRefcountedDataHandle& other) : m_Data(other.m_Data)
    {
        if (m_Data != nullptr)
            m_Data->Retain();
    }
    LightFalloffRefcountedDataHandle& operator=(const LightFalloffRefcountedDataHandle& other)
    {
        if (other.m_Data != nullptr)
            other.m_Data->Retain();
        if (m_Data != nullptr)
            m_Data->Release();
        m_Data = other.m_Data;
        return *this;
    }
    ~LightFalloffRefcountedDataHandle() { Reset(); }

    void Reset()
    {
        if (m_Data != nullptr)
            m_Data->Release();
        m_Data = nullptr;
    }
    T* Get() const { return m_Data; }
    bool IsNull() const { return m_Data == nullptr; }
    // The hash of the kit table's samples; the zero hash for no table.
    Hash128 GetHash() const { return m_Data != nullptr ? HashFalloffValues(m_Data->GetTable()->values) : Hash128(); }

private:
    T* m_Data = nullptr;
};
