#pragma once
// Stand-in for the device's single-pass stereo support until stereo rendering lands: it keeps
// the per-eye matrices, viewports and scissor rectangles and the active eye, switches the
// device's stereo mode, and keeps no stereo constant buffers (no back end of this player
// renders stereo yet). The device's stereo operations forward to it; the names stay.

#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/RectT.h"

class GfxDevice;
class ISinglePassStereoImpl;

class SinglePassStereoSupportExt
{
public:
    SinglePassStereoSupportExt();

    // Stores the implementation when one is given and the device, then turns stereo off.
    void InitSinglePassStereoSupport(ISinglePassStereoImpl* impl, GfxDevice* device);

    void SetSinglePassStereo(SinglePassStereo mode);
    void SetStereoViewport(StereoscopicEye eye, const RectInt& rect, bool storeOnly);
    RectInt GetStereoViewport(StereoscopicEye eye) const { return m_Viewports[eye]; }
    void SetStereoScissorRects(const RectInt rects[2]);
    RectInt GetStereoScissorRect(MonoOrStereoscopicEye eye) const;

    // The two halves of setting one per-eye matrix.
    void SetupStereoMatrixParams(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix);
    void SetStereoMatrixCommon(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix);
    void GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, Matrix4x4f& outMatrix) const;
    void UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye, bool keptOnly);

    void SaveStereoConstants() { m_StereoConstantsSaved = true; }
    void RestoreStereoConstants() { m_StereoConstantsSaved = false; }

    void SetCopyMonoTransformsToStereo(bool copy) { m_CopyMonoTransformsToStereo = copy; }
    bool GetCopyMonoTransformsToStereo() const { return m_CopyMonoTransformsToStereo; }
    MonoOrStereoscopicEye GetActiveMonoOrStereoscopicEye() const { return m_ActiveEye; }

private:
    enum KeptMatrix
    {
        kKeptDeviceProjection,
        kKeptView,
        kKeptViewProjection,
        kKeptCameraProjection,
        kKeptCameraInvProjection,
        kKeptWorldToCamera,
        kKeptCameraToWorld,
        kKeptProjection,
        kKeptMatrixCount,
    };

    static int EyeIndex(MonoOrStereoscopicEye eye) { return eye == kMonoOrStereoscopicEyeRight ? 1 : 0; }

    Matrix4x4f m_Kept[kKeptMatrixCount][2];
    RectInt m_Viewports[2];
    RectInt m_ScissorRects[2];
    MonoOrStereoscopicEye m_ActiveEye = kMonoOrStereoscopicEyeMono;
    ISinglePassStereoImpl* m_Implementation = nullptr;
    GfxDevice* m_Device = nullptr;
    bool m_CopyMonoTransformsToStereo = false;
    bool m_StereoConstantsSaved = false;
};
