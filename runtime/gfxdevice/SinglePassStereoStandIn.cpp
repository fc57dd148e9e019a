/*
 * Keeps one matrix per kind and per eye in a two-column table: column 0 serves the mono and left
 * eyes, column 1 the right. It also holds two viewports, two scissor rectangles and the active
 * eye. SetupStereoMatrixParams writes the table and GetStereoMatrix reads it. A view write
 * recomputes that eye's view-projection from the stored device projection, so the projection must
 * be set before the view for the product to use it. Mode changes go to the device given at
 * initialisation, and nothing happens without one.
 */
#include "runtime/gfxdevice/SinglePassStereoStandIn.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/logging/LogAssert.h"

SinglePassStereoSupportExt::SinglePassStereoSupportExt()
{
    // Every kept matrix starts as zero, so reading one before it is set yields a zero matrix, not
    // identity.
    for (auto& eyes : m_Kept)
        for (Matrix4x4f& matrix : eyes)
            matrix.SetZero();
}

void SinglePassStereoSupportExt::InitSinglePassStereoSupport(ISinglePassStereoImpl* impl, GfxDevice* device)
{
    // A null implementation keeps the one stored before.
    if (impl != nullptr)
        m_Implementation = impl;
    m_Device = device;
    if (m_Device != nullptr)
    {
        m_Device->SetSinglePassStereo(kSinglePassStereoNone);
        m_Device->SetSinglePassStereoEyeMask(kTargetEyeMaskBoth);
    }
    // Always returns to mono and clears the saved flag, even without a device.
    m_ActiveEye = kMonoOrStereoscopicEyeMono;
    m_StereoConstantsSaved = false;
}

void SinglePassStereoSupportExt::SetSinglePassStereo(SinglePassStereo mode)
{
    // A request for the current mode is ignored, as is every request when no device was given.
    if (m_Device == nullptr || m_Device->GetSinglePassStereoMode() == mode)
        return;
    // Any stereo mode makes the left eye active; turning stereo off makes the active eye mono.
    m_ActiveEye = mode != kSinglePassStereoNone ? kMonoOrStereoscopicEyeLeft : kMonoOrStereoscopicEyeMono;
    m_Device->SetSinglePassStereoModeInternal(mode);
}

void SinglePassStereoSupportExt::SetStereoViewport(StereoscopicEye eye, const RectInt& rect, bool)
{
    // Any eye other than the right is stored in slot 0; the last argument is ignored.
    m_Viewports[eye == kStereoscopicEyeRight ? 1 : 0] = rect;
}

void SinglePassStereoSupportExt::SetStereoScissorRects(const RectInt rects[2])
{
    m_ScissorRects[0] = rects[0];
    m_ScissorRects[1] = rects[1];
}

RectInt SinglePassStereoSupportExt::GetStereoScissorRect(MonoOrStereoscopicEye eye) const
{
    return m_ScissorRects[EyeIndex(eye)];
}

void SinglePassStereoSupportExt::SetupStereoMatrixParams(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param,
                                                         const Matrix4x4f& matrix)
{
    const int e = EyeIndex(eye);
    switch (param)
    {
    case kShaderMatProj:
    {
        m_Kept[kKeptProjection][e] = matrix;
        // The raw matrix stays in its own slot. GetStereoMatrix returns this copy, converted for
        // the device's texture-coordinate and inversion conventions; without a device the two are
        // equal.
        Matrix4x4f deviceProjection = matrix;
        if (m_Device != nullptr)
            m_Device->CalculateDeviceProjectionMatrix(deviceProjection, GetGraphicsCaps().usesOpenGLTextureCoords,
                                                      m_Device->GetInvertProjectionMatrix());
        m_Kept[kKeptDeviceProjection][e] = deviceProjection;
        break;
    }
    case kShaderMatView:
        m_Kept[kKeptView][e] = matrix;
        // With copying on, a mono view also becomes the right eye's view, and the right
        // view-projection is recomputed with the right eye's own device projection.
        if (eye == kMonoOrStereoscopicEyeMono && m_CopyMonoTransformsToStereo)
            m_Kept[kKeptView][1] = matrix;
        UpdateStereoViewProjectionMatrix(eye, true);
        if (eye == kMonoOrStereoscopicEyeMono && m_CopyMonoTransformsToStereo)
            UpdateStereoViewProjectionMatrix(kMonoOrStereoscopicEyeRight, true);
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
    case kShaderMatCameraInvProjection:
        m_Kept[kKeptCameraInvProjection][e] = matrix;
        break;
    default:
        ErrorString("Trying to set an unsupported stereo matrix.");
        break;
    }
}

void SinglePassStereoSupportExt::SetStereoMatrixCommon(MonoOrStereoscopicEye, BuiltinShaderMatrixParam param,
                                                       const Matrix4x4f&)
{
    // Only checks that the parameter is one SetupStereoMatrixParams stores; the eye and the matrix
    // are ignored, and the view-projection is rejected.
    switch (param)
    {
    case kShaderMatProj:
    case kShaderMatView:
    case kShaderMatWorldToCamera:
    case kShaderMatCameraToWorld:
    case kShaderMatCameraProjection:
    case kShaderMatCameraInvProjection:
        break;
    default:
        ErrorString("Invalid param to SetStereoMatrix()");
        break;
    }
}

void SinglePassStereoSupportExt::GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param,
                                                 Matrix4x4f& outMatrix) const
{
    const int e = EyeIndex(eye);
    switch (param)
    {
    case kShaderMatProj:
        outMatrix = m_Kept[kKeptDeviceProjection][e];
        break;
    case kShaderMatView:
        outMatrix = m_Kept[kKeptView][e];
        break;
    // Readable but not settable: it exists only as the product kept current by view writes.
    case kShaderMatViewProj:
        outMatrix = m_Kept[kKeptViewProjection][e];
        break;
    case kShaderMatWorldToCamera:
        outMatrix = m_Kept[kKeptWorldToCamera][e];
        break;
    case kShaderMatCameraToWorld:
        outMatrix = m_Kept[kKeptCameraToWorld][e];
        break;
    case kShaderMatCameraProjection:
        outMatrix = m_Kept[kKeptCameraProjection][e];
        break;
    case kShaderMatCameraInvProjection:
        outMatrix = m_Kept[kKeptCameraInvProjection][e];
        break;
    default:
        // On an unsupported parameter, outMatrix is left as it was.
        ErrorString("Trying to get an unsupported stereo matrix.");
        break;
    }
}

void SinglePassStereoSupportExt::UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye, bool)
{
    const int e = EyeIndex(eye);
    // Writes the product of the eye's device projection and view into its view-projection slot;
    // the second argument is ignored.
    MultiplyMatrices4x4(&m_Kept[kKeptDeviceProjection][e], &m_Kept[kKeptView][e], &m_Kept[kKeptViewProjection][e]);
}
