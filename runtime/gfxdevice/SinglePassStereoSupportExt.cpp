/*
 * Keeps the device-side state of single-pass stereo and sends each change to the installed
 * ISinglePassStereoImpl. It holds two CPU copies of the stereo constant buffer: index 0 for mono
 * and index 1 for the two eyes. WriteMatrix updates the copy before the platform call, so later
 * recomputations can read values back from it. Matrices are set in two steps:
 * SetupStereoMatrixParams fills the kept table that GetStereoMatrix answers from, and
 * SetStereoMatrixCommon fills the buffer copies. Mode, eye mask and scissor state are read from
 * m_Device, with fixed answers when no device is set. BeforeDrawCallStereo zeroes a masked-out
 * eye's constants and AfterDrawCallStereo puts them back.
 */
#include "runtime/gfxdevice/SinglePassStereoSupportExt.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <cstring>

namespace
{
// The rendering-extension query a native plug-in answers true when it issues both eyes of a
// side-by-side draw itself.
constexpr int kRenderingExtQuerySinglePassStereoDraw = 8;

// These are the strides between the two eyes' entries: eye e's entry sits at its field offset plus
// e times this size, so the right eye's view is at kViewOffset + kMatrixBytes.
constexpr unsigned kMatrixBytes = sizeof(Matrix4x4f);
constexpr unsigned kVectorBytes = sizeof(Vector4f);

// Every eye other than right, mono included, maps to the left bit, in the same way that EyeIndex
// maps mono to slot 0.
TargetEyeMask EyeBit(MonoOrStereoscopicEye eye)
{
    return eye == kMonoOrStereoscopicEyeRight ? kTargetEyeMaskRight : kTargetEyeMaskLeft;
}

MonoOrStereoscopicEye OtherEye(MonoOrStereoscopicEye eye)
{
    return eye == kMonoOrStereoscopicEyeRight ? kMonoOrStereoscopicEyeLeft : kMonoOrStereoscopicEyeRight;
}

Matrix4x4f ZeroMatrix()
{
    Matrix4x4f zero;
    zero.SetZero();
    return zero;
}
} // namespace

// A function-local static builds one shared default on first use. Every instance without its own
// implementation points at it, and SetImplementation(nullptr) falls back to it.
DefaultGfxDeviceImpl& DefaultGfxDeviceImpl::Get()
{
    static DefaultGfxDeviceImpl s_Instance;
    return s_Instance;
}

// Starting with the default means m_Implementation is never null, even before
// InitSinglePassStereoSupport runs.
SinglePassStereoSupportExt::SinglePassStereoSupportExt() : m_Implementation(&DefaultGfxDeviceImpl::Get())
{
    // Both buffer copies and the save slot start as zero bytes, and the kept matrices start as
    // zero too, so GetStereoMatrix answers a zero matrix before any set.
    std::memset(static_cast<void*>(m_StereoGlobals), 0, sizeof(m_StereoGlobals));
    std::memset(static_cast<void*>(&m_SavedStereoGlobals), 0, sizeof(m_SavedStereoGlobals));
    for (auto& eyes : m_Kept)
        for (Matrix4x4f& matrix : eyes)
            matrix.SetZero();
}

void SinglePassStereoSupportExt::InitSinglePassStereoSupport(ISinglePassStereoImpl* impl, GfxDevice* device)
{
    // A null impl keeps the current one, so a later call made without an implementation does not
    // undo one installed earlier.
    if (impl != nullptr)
        m_Implementation = impl;
    m_Device = device;

    StereoGlobalsConstantBuffer& mono = m_StereoGlobals[0];
    // The mono contents use scale (1, 1) and offset (0, 0) in both entries, which covers the whole
    // target.
    mono.screenScaleOffset[0] = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    mono.screenScaleOffset[1] = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    m_Implementation->InitStereoGlobalsBuffersPlatform(0, StereoGlobalsConstantBuffer::kCbKey.GetNameID(),
                                                       sizeof(StereoGlobalsConstantBuffer), &mono);
    // Side by side: each eye renders into its half of the target.
    StereoGlobalsConstantBuffer& perEye = m_StereoGlobals[1];
    // The left eye halves x with no offset, and the right eye halves x and shifts it by 0.5. For
    // example, x = 0.8 maps to 0.4 for the left eye and 0.9 for the right.
    perEye.screenScaleOffset[0] = Vector4f(0.5f, 1.0f, 0.0f, 0.0f);
    perEye.screenScaleOffset[1] = Vector4f(0.5f, 1.0f, 0.5f, 0.0f);
    const int perEyeName = StereoGlobalsConstantBuffer::kInternalStereoCbKey.GetNameID();
    m_Implementation->InitStereoGlobalsBuffersPlatform(1, perEyeName, sizeof(StereoGlobalsConstantBuffer), &perEye);

    if (m_Device != nullptr)
    {
        // Both eye arguments carry the per-eye buffer's name, because that one buffer holds
        // entries for both eyes; the mono key's name goes in the third argument.
        m_Device->SetStereoConstantBuffers(perEyeName, perEyeName, StereoGlobalsConstantBuffer::kCbKey.GetNameID(),
                                           sizeof(StereoGlobalsConstantBuffer));
        // With nonzero platform settings, the eye indices go into one float buffer: zeros for the
        // mono key, and four 0s then four 1s for the internal key shared by both eyes. Otherwise
        // each eye gets its own int[4], where the left and mono buffers hold 0 and the right
        // buffer's first element is 1.
        if (m_Implementation->GetPlatformSettings() != 0)
        {
            const float zeros[8] = {};
            const float indices[8] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
            const CbKey internal = StereoEyeIndicesConstantBuffer::kInternalStereoCbKey;
            m_Device->UpdateConstantBuffer(StereoEyeIndicesConstantBuffer::kCbKey, zeros, sizeof(zeros));
            m_Device->UpdateConstantBuffer(internal, indices, sizeof(indices));
            m_Device->SetStereoConstantBuffers(internal.GetNameID(), internal.GetNameID(),
                                               StereoEyeIndicesConstantBuffer::kCbKey.GetNameID(), sizeof(indices));
        }
        else
        {
            std::int32_t index[4] = {};
            m_Device->UpdateConstantBuffer(StereoEyeIndexConstantBuffer::kCbKey, index, sizeof(index));
            const CbKey left = StereoEyeIndexConstantBuffer::kInternalStereoCbKeys[0];
            const CbKey right = StereoEyeIndexConstantBuffer::kInternalStereoCbKeys[1];
            m_Device->UpdateConstantBuffer(left, index, sizeof(index));
            index[0] = 1;
            m_Device->UpdateConstantBuffer(right, index, sizeof(index));
            m_Device->SetStereoConstantBuffers(left.GetNameID(), right.GetNameID(),
                                               StereoEyeIndexConstantBuffer::kCbKey.GetNameID(), sizeof(index));
        }
        // The device is left without stereo, which matches the mono active eye set just below.
        m_Device->SetSinglePassStereo(kSinglePassStereoNone);
    }
    m_ActiveEye = kMonoOrStereoscopicEyeMono;
    if (m_Device != nullptr)
        m_Device->SetSinglePassStereoEyeMask(kTargetEyeMaskBoth);
    // This drops any earlier save, so a RestoreStereoConstants right after re-initialisation does
    // nothing.
    m_StereoConstantsSaved = false;
}

// ---- Mode, viewports and scissor rects ------------------------------------------------

void SinglePassStereoSupportExt::SetSinglePassStereo(SinglePassStereo mode)
{
    // Returning early on an unchanged mode keeps repeated calls from resetting m_ActiveEye in the
    // middle of a frame.
    if (m_Device == nullptr || m_Device->GetSinglePassStereoMode() == mode)
        return;
    if (mode != kSinglePassStereoNone)
    {
        // Only side by side applies a half viewport straight away. Every stereo mode starts on the
        // left eye.
        if (mode == kSinglePassStereoSideBySide)
            m_Implementation->SetViewportPlatform(m_Viewports[0]);
        m_ActiveEye = kMonoOrStereoscopicEyeLeft;
    }
    else
    {
        // Leaving side by side restores the device's full viewport, because the last one applied
        // was one eye's half. This check has to read the old mode, which is why the device's mode
        // changes last.
        if (m_Device->GetSinglePassStereoMode() == kSinglePassStereoSideBySide)
            m_Implementation->SetViewportPlatform(m_Device->GetPlatformAdjustedViewport());
        m_ActiveEye = kMonoOrStereoscopicEyeMono;
    }
    m_Device->SetSinglePassStereoModeInternal(mode);
}

void SinglePassStereoSupportExt::SetStereoViewport(StereoscopicEye eye, const RectInt& rect, bool storeOnly)
{
    // Any value other than left or right is refused with an error and stores nothing.
    if (eye != kStereoscopicEyeLeft && eye != kStereoscopicEyeRight)
    {
        ErrorString(Format("Invalid eye %d to SetStereoViewport()", static_cast<int>(eye)));
        return;
    }
    m_Viewports[eye] = rect;
    // A stored rect takes effect now only for the active eye in side by side. Otherwise it is
    // applied later by SwitchToEye or by entering side by side.
    if (!storeOnly && Mode() == kSinglePassStereoSideBySide && m_ActiveEye == static_cast<MonoOrStereoscopicEye>(eye))
        m_Implementation->SetViewportPlatform(rect);
}

RectInt SinglePassStereoSupportExt::GetStereoViewport(StereoscopicEye eye) const
{
    // Any other eye value answers an empty RectInt.
    return eye == kStereoscopicEyeLeft || eye == kStereoscopicEyeRight ? m_Viewports[eye] : RectInt();
}

void SinglePassStereoSupportExt::SetStereoScissorRects(const RectInt rects[2])
{
    // Platform scissoring is enabled on every call, including outside stereo, where the rects are
    // only stored.
    m_Implementation->EnableScissorRectsPlatform();
    m_ScissorRects[0] = rects[0];
    m_ScissorRects[1] = rects[1];
    // Outside stereo no eye is active and there is no rect to apply.
    if (m_ActiveEye != kMonoOrStereoscopicEyeMono)
        m_Implementation->SetScissorRectPlatform(m_ScissorRects[EyeIndex(m_ActiveEye)]);
}

RectInt SinglePassStereoSupportExt::GetStereoScissorRect(MonoOrStereoscopicEye eye) const
{
    return IsValidEye(eye) ? m_ScissorRects[EyeIndex(eye)] : RectInt();
}

// ---- Per-eye matrices -----------------------------------------------------------------

bool SinglePassStereoSupportExt::IsSupportedSetParam(BuiltinShaderMatrixParam param)
{
    // View-projection is absent from this list because it is always derived from projection and
    // view; GetStereoMatrix still answers it.
    switch (param)
    {
    case kShaderMatProj:
    case kShaderMatView:
    case kShaderMatWorldToCamera:
    case kShaderMatCameraToWorld:
    case kShaderMatCameraProjection:
    case kShaderMatCameraInvProjection:
        return true;
    default:
        return false;
    }
}

// Converts a projection to the device's clip-space conventions. Without a device, the matrix comes
// back unchanged.
Matrix4x4f SinglePassStereoSupportExt::DeviceProjection(const Matrix4x4f& projection) const
{
    Matrix4x4f result = projection;
    if (m_Device == nullptr)
        return result;
    // As the device's own projection: the back end decides the clip-space conventions.
    const GfxDevice* real = GetUncheckedRealGfxDevice();
    (real != nullptr ? real : m_Device)
        ->CalculateDeviceProjectionMatrix(result, GetGraphicsCaps().usesOpenGLTextureCoords,
                                          m_Device->GetInvertProjectionMatrix());
    return result;
}

// offset is a byte offset into the buffer struct. The CPU copy is written first so that readers
// such as SetStereoMatrixCommon's view-projection step see the new value.
void SinglePassStereoSupportExt::WriteMatrix(int index, unsigned offset, const Matrix4x4f& value)
{
    std::memcpy(reinterpret_cast<std::uint8_t*>(&m_StereoGlobals[index]) + offset, &value, kMatrixBytes);
    m_Implementation->SetStereoConstantPlatform(index, offset, value);
}

void SinglePassStereoSupportExt::WriteVector(int index, unsigned offset, const Vector4f& value)
{
    std::memcpy(reinterpret_cast<std::uint8_t*>(&m_StereoGlobals[index]) + offset, &value, kVectorBytes);
    m_Implementation->SetStereoConstantPlatform(index, offset, value);
}

// Mono and left share kept slot 0. The view-projection is recomputed only when the view is set,
// from the device projection kept so far, so set the projection before the view or call
// UpdateStereoViewProjectionMatrix afterwards.
void SinglePassStereoSupportExt::SetupStereoMatrixParams(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param,
                                                         const Matrix4x4f& matrix)
{
    if (!IsValidEye(eye) || !IsSupportedSetParam(param))
    {
        ErrorString("Trying to set an unsupported stereo matrix.");
        return;
    }
    const int e = EyeIndex(eye);
    switch (param)
    {
    case kShaderMatProj:
        m_Kept[kKeptProjection][e] = matrix;
        // Both the raw and the device-converted projection are kept, but GetStereoMatrix only
        // answers the converted one.
        m_Kept[kKeptDeviceProjection][e] = DeviceProjection(matrix);
        break;
    case kShaderMatView:
        m_Kept[kKeptView][e] = matrix;
        MultiplyMatrices4x4(&m_Kept[kKeptDeviceProjection][e], &matrix, &m_Kept[kKeptViewProjection][e]);
        break;
    case kShaderMatWorldToCamera:
        m_Kept[kKeptWorldToCamera][e] = matrix;
        break;
    case kShaderMatCameraToWorld:
        m_Kept[kKeptCameraToWorld][e] = matrix;
        break;
    case kShaderMatCameraProjection:
        m_Kept[kKeptCameraProjection][e] = matrix;
        break;
    default: // kShaderMatCameraInvProjection
        m_Kept[kKeptCameraInvProjection][e] = matrix;
        break;
    }

    // When copying is on, a mono matrix of any supported parameter replaces both eyes' kept views
    // and recomputes their kept view-projections.
    if (eye == kMonoOrStereoscopicEyeMono && m_CopyMonoTransformsToStereo)
    {
        // The mono view drives both eyes: their kept views follow it, and the per-eye
        // buffer's view-projections are brought up to date with what it holds.
        StereoGlobalsConstantBuffer& perEye = m_StereoGlobals[1];
        for (int i = 0; i < 2; ++i)
        {
            m_Kept[kKeptView][i] = matrix;
            MultiplyMatrices4x4(&m_Kept[kKeptDeviceProjection][i], &m_Kept[kKeptView][i],
                                &m_Kept[kKeptViewProjection][i]);
            Matrix4x4f viewProjection;
            MultiplyMatrices4x4(&perEye.projection[i], &perEye.view[i], &viewProjection);
            WriteMatrix(1, StereoGlobalsConstantBuffer::kViewProjectionOffset + i * kMatrixBytes, viewProjection);
        }
    }
}

// Selects buffer and entry from the eye: mono writes entry 0 of buffer 0, left writes entry 0 of
// buffer 1, and right writes entry 1 of buffer 1. For example, a right-eye view goes to buffer 1
// at kViewOffset + kMatrixBytes. The kept table is not touched here.
void SinglePassStereoSupportExt::SetStereoMatrixCommon(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param,
                                                       const Matrix4x4f& matrix)
{
    if (!IsValidEye(eye) || !IsSupportedSetParam(param))
    {
        ErrorString("Invalid param to SetStereoMatrix()");
        return;
    }
    const int b = BufferIndex(eye);
    const unsigned e = static_cast<unsigned>(EyeIndex(eye));
    switch (param)
    {
    case kShaderMatProj:
        WriteMatrix(b, StereoGlobalsConstantBuffer::kProjectionOffset + e * kMatrixBytes, DeviceProjection(matrix));
        break;
    case kShaderMatView:
    {
        WriteMatrix(b, StereoGlobalsConstantBuffer::kViewOffset + e * kMatrixBytes, matrix);
        Matrix4x4f inverse;
        InvertMatrix4x4_General3D(matrix.GetPtr(), inverse.GetPtr());
        WriteMatrix(b, StereoGlobalsConstantBuffer::kInvViewOffset + e * kMatrixBytes, inverse);
        Matrix4x4f viewProjection;
        // The view-projection uses the projection already held in this buffer entry, so a
        // projection set after the view leaves it stale until UpdateStereoViewProjectionMatrix
        // runs.
        MultiplyMatrices4x4(&m_StereoGlobals[b].projection[e], &matrix, &viewProjection);
        WriteMatrix(b, StereoGlobalsConstantBuffer::kViewProjectionOffset + e * kMatrixBytes, viewProjection);
        break;
    }
    case kShaderMatWorldToCamera:
        WriteMatrix(b, StereoGlobalsConstantBuffer::kWorldToCameraOffset + e * kMatrixBytes, matrix);
        break;
    case kShaderMatCameraToWorld:
        WriteMatrix(b, StereoGlobalsConstantBuffer::kCameraToWorldOffset + e * kMatrixBytes, matrix);
        WriteVector(b, StereoGlobalsConstantBuffer::kCameraPositionOffset + e * kVectorBytes,
                    Vector4f(matrix[12], matrix[13], matrix[14], 1.0f));
        break;
    case kShaderMatCameraProjection:
        WriteMatrix(b, StereoGlobalsConstantBuffer::kCameraProjectionOffset + e * kMatrixBytes, matrix);
        break;
    default: // kShaderMatCameraInvProjection
        WriteMatrix(b, StereoGlobalsConstantBuffer::kCameraInvProjectionOffset + e * kMatrixBytes, matrix);
        break;
    }
}

void SinglePassStereoSupportExt::GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param,
                                                 Matrix4x4f& outMatrix) const
{
    // kKeptMatrixCount marks an unsupported parameter. Mono reads the left slot.
    KeptMatrix kept = kKeptMatrixCount;
    switch (param)
    {
    case kShaderMatProj:
        kept = kKeptDeviceProjection;
        break;
    case kShaderMatView:
        kept = kKeptView;
        break;
    case kShaderMatViewProj:
        kept = kKeptViewProjection;
        break;
    case kShaderMatWorldToCamera:
        kept = kKeptWorldToCamera;
        break;
    case kShaderMatCameraToWorld:
        kept = kKeptCameraToWorld;
        break;
    case kShaderMatCameraProjection:
        kept = kKeptCameraProjection;
        break;
    case kShaderMatCameraInvProjection:
        kept = kKeptCameraInvProjection;
        break;
    default:
        break;
    }
    if (kept == kKeptMatrixCount || !IsValidEye(eye))
    {
        ErrorString("Trying to get an unsupported stereo matrix.");
        return;
    }
    outMatrix = m_Kept[kept][EyeIndex(eye)];
}

void SinglePassStereoSupportExt::UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye, bool keptOnly)
{
    if (!IsValidEye(eye))
        return;
    const int e = EyeIndex(eye);
    // The kept view-projection is always recomputed; the buffer's is recomputed only when keptOnly
    // is false, and only from the projection and view that buffer holds.
    MultiplyMatrices4x4(&m_Kept[kKeptDeviceProjection][e], &m_Kept[kKeptView][e], &m_Kept[kKeptViewProjection][e]);
    if (keptOnly)
        return;
    const int b = BufferIndex(eye);
    Matrix4x4f viewProjection;
    MultiplyMatrices4x4(&m_StereoGlobals[b].projection[e], &m_StereoGlobals[b].view[e], &viewProjection);
    WriteMatrix(b, StereoGlobalsConstantBuffer::kViewProjectionOffset + e * kMatrixBytes, viewProjection);
}

// ---- Saving ---------------------------------------------------------------------------

void SinglePassStereoSupportExt::SaveStereoConstants()
{
    // Only the per-eye contents are saved, with no platform call. A second save overwrites the
    // first, so saves do not nest.
    m_SavedStereoGlobals = m_StereoGlobals[1];
    m_StereoConstantsSaved = true;
}

void SinglePassStereoSupportExt::RestoreStereoConstants()
{
    // Without a save there is nothing to go back to: copying the saved slot would wipe the
    // per-eye matrices with stale or zero contents.
    if (!m_StereoConstantsSaved)
        return;
    m_StereoGlobals[1] = m_SavedStereoGlobals;
    // The whole restored buffer goes to the platform in one call, replacing any partial per-eye
    // writes made since the save.
    m_Implementation->SetStereoGlobalsBufferPlatform(1, &m_StereoGlobals[1]);
    // Clearing the flag makes a second restore do nothing.
    m_StereoConstantsSaved = false;
}

// ---- Mono mirroring -------------------------------------------------------------------

void SinglePassStereoSupportExt::AfterSetProjectionMatrix()
{
    if (m_Device != nullptr)
        WriteMatrix(0, StereoGlobalsConstantBuffer::kProjectionOffset, m_Device->GetDeviceProjectionMatrix());
}

void SinglePassStereoSupportExt::AfterSetInvertProjectionMatrix()
{
    if (m_Device == nullptr)
        return;
    WriteMatrix(0, StereoGlobalsConstantBuffer::kProjectionOffset, m_Device->GetDeviceProjectionMatrix());
    // Inverting changes the device projection, so the mirrored view-projection must follow it.
    AfterUpdateViewProjectionMatrix();
}

void SinglePassStereoSupportExt::AfterSetViewMatrix()
{
    if (m_Device == nullptr)
        return;
    // The view and its inverse are both taken from the device's builtin values rather than
    // inverted here.
    const BuiltinShaderParamValues& values = m_Device->GetBuiltinParamValues();
    WriteMatrix(0, StereoGlobalsConstantBuffer::kViewOffset, values.GetMatrixParam(kShaderMatView));
    WriteMatrix(0, StereoGlobalsConstantBuffer::kInvViewOffset, values.GetMatrixParam(kShaderMatInvView));
    AfterUpdateViewProjectionMatrix();
}

void SinglePassStereoSupportExt::AfterUpdateViewProjectionMatrix()
{
    if (m_Device != nullptr)
        WriteMatrix(0, StereoGlobalsConstantBuffer::kViewProjectionOffset,
                    m_Device->GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj));
}

// ---- Per draw -------------------------------------------------------------------------

TargetEyeMask SinglePassStereoSupportExt::EyeMask() const
{
    // Mask bits beyond the two eyes are discarded. Without a device, both eyes are answered.
    return m_Device != nullptr ? static_cast<TargetEyeMask>(m_Device->GetSinglePassStereoEyeMask() & kTargetEyeMaskBoth)
                               : kTargetEyeMaskBoth;
}

SinglePassStereo SinglePassStereoSupportExt::Mode() const
{
    return m_Device != nullptr ? m_Device->GetSinglePassStereoMode() : kSinglePassStereoNone;
}

bool SinglePassStereoSupportExt::IsScissorEnabled() const
{
    return m_Device != nullptr && m_Device->IsScissorEnabled();
}

void SinglePassStereoSupportExt::SwitchToEye(MonoOrStereoscopicEye eye)
{
    m_ActiveEye = eye;
    const int e = EyeIndex(eye);
    // Mono uses the left slot, as in EyeIndex.
    m_Implementation->SetViewportPlatform(m_Viewports[e]);
    if (IsScissorEnabled())
        m_Implementation->SetScissorRectPlatform(m_ScissorRects[e]);
    m_Implementation->UpdateActiveConstantBuffersPlatform(eye, true);
}

void SinglePassStereoSupportExt::SendUndrawnEyeMatrices(TargetEyeMask mask, bool zero)
{
    const StereoGlobalsConstantBuffer& perEye = m_StereoGlobals[1];
    // Bit e of the mask stands for slot e, so a right-only mask (bit 1) leaves e = 0 to be
    // handled. The zero path writes only to the platform and never to m_StereoGlobals, which is
    // why the non-zero path can resend the unchanged CPU values.
    for (unsigned e = 0; e < 2; ++e)
    {
        if ((mask & (1 << e)) != 0)
            continue;
        const Matrix4x4f projection = zero ? ZeroMatrix() : perEye.projection[e];
        const Matrix4x4f viewProjection = zero ? ZeroMatrix() : perEye.viewProjection[e];
        m_Implementation->SetStereoConstantPlatform(
            1, StereoGlobalsConstantBuffer::kProjectionOffset + e * kMatrixBytes, projection);
        m_Implementation->SetStereoConstantPlatform(
            1, StereoGlobalsConstantBuffer::kViewProjectionOffset + e * kMatrixBytes, viewProjection);
    }
}

void SinglePassStereoSupportExt::BeforeDrawCallStereo()
{
    const TargetEyeMask mask = EyeMask();
    const SinglePassStereo mode = Mode();
    // Only instancing and multi-view handle a partial mask here; side by side handles it in
    // DrawBuffersStereo by skipping an eye's draw.
    if (mask != kTargetEyeMaskBoth && (mode == kSinglePassStereoInstancing || mode == kSinglePassStereoMultiview))
    {
        // Only an exact left mask draws single instances. A right-only mask keeps double instances
        // and relies on the zeroed left matrices to collapse that eye's geometry.
        m_DoubleInstances = mask != kTargetEyeMaskLeft;
        SendUndrawnEyeMatrices(mask, true);
        // A right-only draw needs the right viewport and scissor, and AfterDrawCallStereo returns
        // them to the left's.
        if (mask == kTargetEyeMaskRight)
        {
            m_Implementation->SetViewportPlatform(m_Viewports[1]);
            if (IsScissorEnabled())
                m_Implementation->SetScissorRectPlatform(m_ScissorRects[1]);
        }
    }
    m_Implementation->UpdateActiveConstantBuffersPlatform(m_ActiveEye, false);
}

void SinglePassStereoSupportExt::DrawBuffersStereo(GfxBuffer* indexBuffer, int indexStride,
                                                   const VertexStreamSource* streams, int streamCount,
                                                   const DrawBuffersRange* ranges, int rangeCount,
                                                   VertexDeclaration* vertexDecl, ShaderChannelMask channels,
                                                   std::size_t backEndValue)
{
    // Every draw path forwards the same arguments and varies only the double-instance flag.
    auto draw = [&](bool doubleInstances)
    {
        m_Implementation->DrawBufferRangesPlatform(indexBuffer, indexStride, streams, streamCount, ranges, rangeCount,
                                                   vertexDecl, channels, backEndValue, doubleInstances);
    };
    const SinglePassStereo mode = Mode();
    // Instancing uses the flag that BeforeDrawCallStereo chose for this draw.
    if (mode == kSinglePassStereoInstancing)
    {
        draw(m_DoubleInstances);
        return;
    }
    // Multi-view and no stereo both issue a single plain draw.
    if (mode != kSinglePassStereoSideBySide)
    {
        draw(false);
        return;
    }

    const TargetEyeMask mask = EyeMask();
    if (mask == kTargetEyeMaskBoth)
    {
        GfxPluginRenderingExtQueryFunc query = GetGfxPluginRenderingExtQuery();
        // When the plug-in answers true it draws both eyes itself, so the draw is issued once and
        // the active eye stays as it is.
        if (query != nullptr && query(kRenderingExtQuerySinglePassStereoDraw))
        {
            draw(false);
            return;
        }
    }
    if (m_ActiveEye == kMonoOrStereoscopicEyeMono)
        m_ActiveEye = kMonoOrStereoscopicEyeLeft;
    // The active eye draws first if the mask includes it, then the other eye is switched to and
    // drawn, and it stays active for the next draw. For example, with left active and both eyes
    // masked in, this draws left then right, and the next draw starts with right. With right
    // active and a left-only mask, right is skipped and the call switches to left and draws.
    if ((mask & EyeBit(m_ActiveEye)) != 0)
        draw(false);
    const MonoOrStereoscopicEye other = OtherEye(m_ActiveEye);
    if ((mask & EyeBit(other)) != 0)
    {
        SwitchToEye(other);
        draw(false);
    }
}

void SinglePassStereoSupportExt::AfterDrawCallStereo()
{
    const TargetEyeMask mask = EyeMask();
    const SinglePassStereo mode = Mode();
    // There is nothing to undo unless BeforeDrawCallStereo zeroed an eye in instancing or
    // multi-view.
    if (mask == kTargetEyeMaskBoth || (mode != kSinglePassStereoInstancing && mode != kSinglePassStereoMultiview))
        return;
    // Double instances return to their default, and the left-out eye gets its real matrices back.
    m_DoubleInstances = true;
    SendUndrawnEyeMatrices(mask, false);
    if (mask == kTargetEyeMaskRight)
    {
        // This undoes BeforeDrawCallStereo's switch to the right eye's viewport and scissor.
        m_Implementation->SetViewportPlatform(m_Viewports[0]);
        if (IsScissorEnabled())
            m_Implementation->SetScissorRectPlatform(m_ScissorRects[0]);
    }
}

void SinglePassStereoSupportExt::BeforeSecondEyeDrawCall()
{
    // A mono active eye counts as not right, so this switches to the right eye.
    SwitchToEye(m_ActiveEye == kMonoOrStereoscopicEyeRight ? kMonoOrStereoscopicEyeLeft : kMonoOrStereoscopicEyeRight);
}
