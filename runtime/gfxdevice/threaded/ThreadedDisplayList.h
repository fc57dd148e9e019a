#pragma once
// A display list of the render-thread client: the commands written while it was recorded,
// frozen with the patch records of the shader values that may differ at the next call.
// Each call takes those values on the calling thread (from the caller's global property
// sheet and the client's built-in values) and sends only them; the thread that replays the
// list copies them into the recorded bytes right before it replays them, so calls queued
// back to back each replay with their own values. Patches read only what lies inside the
// sheet's value buffer, the built-in tables and the recorded bytes.
//
// Called on the thread that owns the client. Every queued call holds a reference, which the
// render thread drops after the replay.

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDisplayList.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include <cstdint>

class BuiltinShaderParamValues;
class ThreadedStreamBuffer;

class ThreadedDisplayList : public GfxDisplayList
{
public:
    // Copies the recorded bytes and the context's patches, active stages and stencil reference.
    ThreadedDisplayList(GfxDeviceClient& client, const void* bytes, std::uint32_t size,
                        const GfxDeviceClient::DisplayListContext& recorded);
    ~ThreadedDisplayList() override;

    void Call(const ShaderPropertySheet& properties) override;

    // The thread that replays: reads one call's values from the stream into the recorded bytes.
    void Patch(ThreadedStreamBuffer& stream);
    const std::uint8_t* GetBytes() const { return m_Bytes.data(); }
    std::uint32_t GetSize() const { return static_cast<std::uint32_t>(m_Bytes.size()); }
    const GfxPatchInfo& GetPatches() const { return m_Patches; }

private:
    struct StreamTarget;
    struct InPlaceTarget;
    template <class Target>
    void FillValues(const ShaderPropertySheet& sheet, const BuiltinShaderParamValues& builtins, Target& target) const;

    GfxDeviceClient& m_Client;
    dynamic_array<std::uint8_t> m_Bytes;
    GfxPatchInfo m_Patches;
    bool m_ShadersSet = false;
    bool m_ShaderActive[kShaderTypeCount] = {};
    std::int32_t m_StencilRef = 0;
};
