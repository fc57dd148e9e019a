// The client's state objects, fixed-function state, transforms and stereo state: what the
// engine reads back is kept here on the calling thread, and each change travels to the real
// device as a command (or is made on it directly while the calling thread holds it).
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/gfxdevice/threaded/GfxCommandArguments.h"

#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <cstring>

namespace
{
// The record made for exactly this key, or null: a pointer this client did not hand out.
template <class TRecord, class TMap, class TState>
const TRecord* FindOwnRecord(const TMap& map, const TState* state)
{
    // A null state finds nothing.
    if (state == nullptr)
        return nullptr;
    // The lookup uses the key of the state's own source description and then compares addresses. A
    // state from another device, or an equal state at another address, gives null even when its
    // contents match.
    const auto found = map.find(MakeStateKey(state->sourceState));
    if (found == map.end() || static_cast<const void*>(&found->second) != static_cast<const void*>(state))
        return nullptr;
    return &found->second;
}
} // namespace

template <class TRecord, class TState, class TMap>
TRecord* GfxDeviceClient::FindOrAddStateRecord(TMap& map, const TState& state, bool& added)
{
    // One lower_bound serves both the lookup and the insertion hint, so adding a record costs a
    // single search.
    const auto key = MakeStateKey(state);
    auto position = map.lower_bound(key);
    // The first call for a given description adds a record, and any later call with an equal
    // description returns the same record with added set to false.
    added = position == map.end() || position->first != key;
    if (added)
    {
        position = map.emplace_hint(position, key, TRecord());
        // The record's source state is rebuilt from the key, so it holds exactly what the key
        // encodes.
        DescriptionFromKey(key, position->second.sourceState);
    }
    return &position->second;
}

void GfxDeviceClient::Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, std::uint32_t stencil)
{
    if (!m_Serialize)
    {
        m_RealDevice->Clear(clearFlags, color, depth, stencil);
        return;
    }
    // A clear is submitted at once.
    WriteCommand(kGfxCmd_Clear);
    // The flags are widened to 32 bits inside the argument record.
    WriteRecord(ClearArguments{static_cast<std::uint32_t>(clearFlags), color, depth, stencil});
    SubmitCommands();
}

void GfxDeviceClient::SetUserBackfaceMode(bool enable)
{
    // The client's copy changes and the state is marked dirty before the command goes out, so
    // reads on this thread see the new mode at once.
    SetUserBackfaceModeInternal(enable);
    SetStateDirty();
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetUserBackfaceMode);
        WriteBool(enable);
    }
    else
        m_RealDevice->SetUserBackfaceMode(enable);
}

void GfxDeviceClient::SetForceCullMode(CullMode mode)
{
    SetForceCullModeInternal(mode);
    SetStateDirty();
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetForceCullMode);
        WriteValue<std::int32_t>(mode);
    }
    else
        m_RealDevice->SetForceCullMode(mode);
}

void GfxDeviceClient::SetInvertProjectionMatrix(bool enable)
{
    // An unchanged setting sends nothing.
    if (enable == GetInvertProjectionMatrix())
        return;
    // The base recomputes the view-projection through the virtual operation; the real device
    // does the same when it runs the command, so that update stays on this side.
    m_KeepOnClient = true;
    // UpdateViewProjectionMatrix tests the flag set around this call to skip its own command.
    GfxDevice::SetInvertProjectionMatrix(enable);
    m_KeepOnClient = false;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetInvertProjectionMatrix);
        WriteBool(enable);
    }
    else
        m_RealDevice->SetInvertProjectionMatrix(enable);
}

void GfxDeviceClient::RenderTargetBarrier()
{
    // This is not submitted here.
    if (m_Serialize)
        WriteCommand(kGfxCmd_RenderTargetBarrier);
    else
        m_RealDevice->RenderTargetBarrier();
}

DeviceBlendState* GfxDeviceClient::CreateBlendState(const GfxBlendState& state)
{
    bool added = false;
    ClientDeviceBlendState* record = FindOrAddStateRecord<ClientDeviceBlendState>(m_BlendStates, state, added);
    // Only a newly added record creates a device object. When serialized, the record pointer
    // travels, the render thread makes its real state, and the command is submitted at once. On
    // the direct path, the real state is stored in the record now.
    if (added)
    {
        if (m_Serialize)
        {
            WriteCommand(kGfxCmd_CreateBlendState);
            WriteValue(record);
            SubmitCommands();
        }
        else
            record->inner = m_RealDevice->CreateBlendState(record->sourceState);
    }
    // Callers hold this record and later pass it back to SetBlendState.
    return record;
}

DeviceDepthState* GfxDeviceClient::CreateDepthState(const GfxDepthState& state)
{
    bool added = false;
    // Depth states follow the same scheme as blend states: one record per description, created on
    // the real device only once.
    ClientDeviceDepthState* record = FindOrAddStateRecord<ClientDeviceDepthState>(m_DepthStates, state, added);
    if (added)
    {
        if (m_Serialize)
        {
            WriteCommand(kGfxCmd_CreateDepthState);
            WriteValue(record);
            SubmitCommands();
        }
        else
            record->inner = m_RealDevice->CreateDepthState(record->sourceState);
    }
    return record;
}

DeviceStencilState* GfxDeviceClient::CreateStencilState(const GfxStencilState& state)
{
    bool added = false;
    ClientDeviceStencilState* record = FindOrAddStateRecord<ClientDeviceStencilState>(m_StencilStates, state, added);
    if (added)
    {
        if (m_Serialize)
        {
            WriteCommand(kGfxCmd_CreateStencilState);
            WriteValue(record);
            SubmitCommands();
        }
        else
            record->inner = m_RealDevice->CreateStencilState(record->sourceState);
    }
    return record;
}

DeviceRasterState* GfxDeviceClient::CreateRasterState(const GfxRasterState& state)
{
    bool added = false;
    ClientDeviceRasterState* record = FindOrAddStateRecord<ClientDeviceRasterState>(m_RasterStates, state, added);
    if (added)
    {
        if (m_Serialize)
        {
            WriteCommand(kGfxCmd_CreateRasterState);
            WriteValue(record);
            SubmitCommands();
        }
        else
            record->inner = m_RealDevice->CreateRasterState(record->sourceState);
    }
    return record;
}

void GfxDeviceClient::SetBlendState(const DeviceBlendState* state)
{
    // A state this client did not make is reported and dropped, with no command and no change on
    // the real device.
    const ClientDeviceBlendState* record = FindOwnRecord<ClientDeviceBlendState>(m_BlendStates, state);
    if (record == nullptr)
    {
        AssertString("GfxDevice: SetBlendState with a state this device did not create");
        return;
    }
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetBlendState);
        // The record travels, and the render thread takes its real state from it.
        WriteValue(record);
    }
    else
        m_RealDevice->SetBlendState(record->inner);
}

void GfxDeviceClient::SetDepthState(const DeviceDepthState* state)
{
    const ClientDeviceDepthState* record = FindOwnRecord<ClientDeviceDepthState>(m_DepthStates, state);
    if (record == nullptr)
    {
        AssertString("GfxDevice: SetDepthState with a state this device did not create");
        return;
    }
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetDepthState);
        WriteValue(record);
    }
    else
        m_RealDevice->SetDepthState(record->inner);
}

void GfxDeviceClient::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    const ClientDeviceStencilState* record = FindOwnRecord<ClientDeviceStencilState>(m_StencilStates, state);
    if (record == nullptr)
    {
        AssertString("GfxDevice: SetStencilState with a state this device did not create");
        return;
    }
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetStencilState);
        WriteValue(record);
        // The reference value goes along with the record.
        WriteValue<std::int32_t>(stencilRef);
    }
    else
        m_RealDevice->SetStencilState(record->inner, stencilRef);
}

void GfxDeviceClient::SetRasterState(const DeviceRasterState* state)
{
    const ClientDeviceRasterState* record = FindOwnRecord<ClientDeviceRasterState>(m_RasterStates, state);
    if (record == nullptr)
    {
        AssertString("GfxDevice: SetRasterState with a state this device did not create");
        return;
    }
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetRasterState);
        WriteValue(record);
    }
    else
        m_RealDevice->SetRasterState(record->inner);
}

void GfxDeviceClient::SetStencilRefWhenStencilWasSkipped(int stencilRef)
{
    // The base keeps the value, and the current context, which may be a list being recorded, also
    // stores it.
    GfxDevice::SetStencilRefWhenStencilWasSkipped(stencilRef);
    // A recorded list hands it back through this operation when it is called.
    m_CurrentContext->stencilRef = stencilRef;
}

void GfxDeviceClient::SetSRGBWrite(bool enable)
{
    // The client keeps its own copy for reads on this thread.
    m_SRGBWrite = enable;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetSRGBWrite);
        WriteBool(enable);
    }
    else
        m_RealDevice->SetSRGBWrite(enable);
}

void GfxDeviceClient::SetWireframe(bool wire)
{
    m_Wireframe = wire;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetWireframe);
        WriteBool(wire);
    }
    else
        m_RealDevice->SetWireframe(wire);
}

void GfxDeviceClient::SetBackfaceMode(bool backface)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetBackfaceMode);
        // This is written as one byte, and the client keeps no copy of this mode.
        gfxstream::WriteBoolByte(*m_CommandQueue, backface);
    }
    else
        m_RealDevice->SetBackfaceMode(backface);
}

void GfxDeviceClient::SetViewport(const RectInt& rect)
{
    // The viewport is kept on the client so it can be read back without the render thread.
    m_Viewport = rect;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetViewport);
        WriteRecord(rect);
    }
    else
        m_RealDevice->SetViewport(rect);
}

void GfxDeviceClient::SetScissorRect(const RectInt& rect)
{
    m_ScissorRect = rect;
    // A value of 1 marks the scissor as enabled, and DisableScissor sets it back to 0.
    m_ScissorState = 1;
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetScissorRect);
        WriteRecord(rect);
    }
    else
        m_RealDevice->SetScissorRect(rect);
}

void GfxDeviceClient::DisableScissor()
{
    m_ScissorState = 0;
    if (m_Serialize)
        WriteCommand(kGfxCmd_DisableScissor);
    else
        m_RealDevice->DisableScissor();
}

void GfxDeviceClient::SetGlobalDepthBias(float bias, float slopeBias)
{
    // The base runs first so the client's copy is up to date before the change leaves.
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetGlobalDepthBias);
        WriteValue(bias);
        WriteValue(slopeBias);
    }
    else
        m_RealDevice->SetGlobalDepthBias(bias, slopeBias);
}

// ---- Transforms and stereo ----------------------------------------------------------------

void GfxDeviceClient::SetWorldMatrix(const Matrix4x4f& matrix)
{
    // The base updates the client's matrices first, then the same matrix goes to the real device.
    GfxDevice::SetWorldMatrix(matrix);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetWorldMatrix);
        WriteRecord(matrix);
    }
    else
        m_RealDevice->SetWorldMatrix(matrix);
}

void GfxDeviceClient::SetViewMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetViewMatrix(matrix);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetViewMatrix);
        WriteRecord(matrix);
    }
    else
        m_RealDevice->SetViewMatrix(matrix);
}

void GfxDeviceClient::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    // The caller may pass one of the client's own matrices, which the base rewrites.
    const Matrix4x4f requested = matrix;
    // The saved copy goes to the real device, whatever the base has since written to the caller's
    // matrix.
    GfxDevice::SetProjectionMatrix(requested);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetProjectionMatrix);
        WriteRecord(requested);
    }
    else
        m_RealDevice->SetProjectionMatrix(requested);
}

void GfxDeviceClient::UpdateViewProjectionMatrix()
{
    GfxDevice::UpdateViewProjectionMatrix();
    // This flag is set only during SetInvertProjectionMatrix. The client's view-projection is
    // still recomputed, but no command is written, because the real device recomputes it while
    // running that command.
    if (m_KeepOnClient)
        return;
    if (m_Serialize)
        WriteCommand(kGfxCmd_UpdateViewProjectionMatrix);
    else
        m_RealDevice->UpdateViewProjectionMatrix();
}

void GfxDeviceClient::SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param,
                                      const Matrix4x4f& matrix)
{
    // The client's stereo support is updated first, so reads on this thread match the new matrix.
    GetStereoSupport().SetupStereoMatrixParams(eye, param, matrix);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetStereoMatrix);
        WriteValue(static_cast<std::uint32_t>(eye));
        WriteValue(static_cast<std::uint32_t>(param));
        WriteRecord(matrix);
    }
    else
        m_RealDevice->SetStereoMatrix(eye, param, matrix);
}

void GfxDeviceClient::UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye)
{
    GetStereoSupport().UpdateStereoViewProjectionMatrix(eye, true);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_UpdateStereoViewProjectionMatrix);
        WriteValue(static_cast<std::uint32_t>(eye));
    }
    else
        m_RealDevice->UpdateStereoViewProjectionMatrix(eye);
}

void GfxDeviceClient::SetSinglePassStereoEyeMask(TargetEyeMask mask)
{
    // An unchanged mask sends nothing.
    if (GetSinglePassStereoEyeMask() == mask)
        return;
    GfxDevice::SetSinglePassStereoEyeMask(mask);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetSinglePassStereoEyeMask);
        WriteValue(static_cast<std::uint32_t>(mask));
    }
    else
        m_RealDevice->SetSinglePassStereoEyeMask(mask);
}

void GfxDeviceClient::SaveStereoConstants()
{
    if (m_Serialize)
        WriteCommand(kGfxCmd_SaveStereoConstants);
    else
        m_RealDevice->SaveStereoConstants();
}

void GfxDeviceClient::RestoreStereoConstants()
{
    if (m_Serialize)
        WriteCommand(kGfxCmd_RestoreStereoConstants);
    else
        m_RealDevice->RestoreStereoConstants();
}

void GfxDeviceClient::SetStereoViewport(StereoscopicEye eye, const RectInt& rect)
{
    GetStereoSupport().SetStereoViewport(eye, rect, true);
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetStereoViewport);
        WriteValue(static_cast<std::uint32_t>(eye));
        WriteRecord(rect);
    }
    else
        m_RealDevice->SetStereoViewport(eye, rect);
}

void GfxDeviceClient::SetStereoScissorRects(const RectInt* rects)
{
    if (m_Serialize)
    {
        // Copied: the caller's array may change before the render thread reads it.
        WriteCommand(kGfxCmd_SetStereoScissorRects);
        // Exactly two rects are copied from the caller's array.
        std::memcpy(m_CommandQueue->GetWriteDataPointer(2 * sizeof(RectInt), 4), rects, 2 * sizeof(RectInt));
    }
    else
        m_RealDevice->SetStereoScissorRects(rects);
}

void GfxDeviceClient::SetStereoConstantBuffers(int leftName, int rightName, int publicName, std::size_t size)
{
    if (!m_Serialize)
    {
        m_RealDevice->SetStereoConstantBuffers(leftName, rightName, publicName, size);
        return;
    }
    WriteCommand(kGfxCmd_SetStereoConstantBuffers);
    // Three names, four bytes left unwritten, the 64-bit size.
    std::uint8_t* record = static_cast<std::uint8_t*>(m_CommandQueue->GetWriteDataPointer(24, 8));
    const std::int32_t names[3] = {leftName, rightName, publicName};
    const std::uint64_t size64 = size;
    // The names fill bytes 0 to 11, bytes 12 to 15 stay as they were, and the size fills bytes 16
    // to 23.
    std::memcpy(record, names, sizeof(names));
    std::memcpy(record + 16, &size64, sizeof(size64));
}

void GfxDeviceClient::SetStereoTarget(StereoscopicEye eye)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetStereoTarget);
        // The eye goes as a 32-bit value and is not submitted here.
        WriteValue<std::int32_t>(eye);
    }
    else
        m_RealDevice->SetStereoTarget(eye);
}

void GfxDeviceClient::EndStereoEye(StereoscopicEye eye)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_EndStereoEye);
        WriteValue<std::int32_t>(eye);
    }
    else
        m_RealDevice->EndStereoEye(eye);
}

void GfxDeviceClient::SetSinglePassStereo(SinglePassStereo mode)
{
    // An unchanged mode sends nothing and leaves the state unmarked.
    if (GetSinglePassStereoMode() == mode)
        return;
    SetSinglePassStereoModeInternal(mode);
    SetStateDirty();
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_SetSinglePassStereo);
        WriteValue<std::int32_t>(mode);
    }
    else
        m_RealDevice->SetSinglePassStereo(mode);
}

void GfxDeviceClient::SendVRDeviceEvent(std::uint32_t eventID, std::uint32_t data)
{
    if (m_Serialize)
    {
        // The event id and the data are written as two 32-bit values and are not submitted here.
        WriteCommand(kGfxCmd_SendVRDeviceEvent);
        WriteValue(eventID);
        WriteValue(data);
    }
    else
        m_RealDevice->SendVRDeviceEvent(eventID, data);
}
