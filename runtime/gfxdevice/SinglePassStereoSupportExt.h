#pragma once
// The device side of single-pass stereo: both eyes of a head-mounted display rendered from
// one submission of each draw. Every device holds one; the device's stereo operations
// forward to it. It keeps the per-eye state (matrices, viewports, scissor rects, the active
// eye), keeps the two contents of the stereo constant buffer that shaders read (mono and
// per-eye), and wraps each draw of a back end that renders stereo:
//   mode 1 (side by side): the draw is issued once per eye, each with its own viewport and
//          constants; the active eye alternates from one draw to the next;
//   mode 2 (instancing): one draw with twice the instances, the shader picks the eye;
//   mode 3 (multi-view): one draw for both views.
// In modes 2 and 3 an eye that the mask leaves out gets zero projection and view-projection
// matrices for the draw, so its geometry collapses.
//
// What reaches the GPU goes through the installed ISinglePassStereoImpl; with the shared
// DefaultGfxDeviceImpl nothing does, and the state still tracks every call. The render-thread
// client keeps its own copy (default implementation) so that queries answer on the main
// thread. Used only on the thread that drives its device; no locks.

#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GlobalConstantBufferKeys.h"
#include "runtime/gfxdevice/ISinglePassStereoImpl.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/RectT.h"

#include <cstddef>

class GfxDevice;

class SinglePassStereoSupportExt
{
public:
    SinglePassStereoSupportExt();

    // Installs impl when given (else keeps the current one) and the device, uploads the
    // buffers' screen scale-offsets and eye indices, binds the per-eye contents for both eyes
    // and turns stereo off with both eyes in the mask. Called at device creation and again by
    // a back end with its own implementation.
    void InitSinglePassStereoSupport(ISinglePassStereoImpl* impl, GfxDevice* device);

    void SetSinglePassStereo(SinglePassStereo mode);
    // Stores the rect; unless storeOnly, applies it when that eye is active in mode 1.
    void SetStereoViewport(StereoscopicEye eye, const RectInt& rect, bool storeOnly);
    RectInt GetStereoViewport(StereoscopicEye eye) const;
    void SetStereoScissorRects(const RectInt rects[2]);
    // Mono answers the left eye's rect.
    RectInt GetStereoScissorRect(MonoOrStereoscopicEye eye) const;

    // The two halves of setting one per-eye matrix: the kept copy for queries, then the
    // buffer entries sent to the platform. Mono counts as the left eye and writes the mono
    // buffer. An eye or parameter outside what stereo keeps is refused with an error.
    void SetupStereoMatrixParams(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix);
    void SetStereoMatrixCommon(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix);
    // Leaves outMatrix untouched (and logs) for what stereo does not keep.
    void GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, Matrix4x4f& outMatrix) const;
    // Recomputes the eye's kept view-projection and, unless keptOnly, the buffer's.
    void UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye, bool keptOnly);

    // Around work that changes stereo matrices: the per-eye contents are copied aside and,
    // on restore, copied back and sent whole. A restore without a save does nothing.
    void SaveStereoConstants();
    void RestoreStereoConstants();
    bool AreStereoConstantsSaved() const { return m_StereoConstantsSaved; }
    const StereoGlobalsConstantBuffer& GetSavedStereoGlobals() const { return m_SavedStereoGlobals; }
    void SetSavedStereoGlobals(const StereoGlobalsConstantBuffer& globals) { m_SavedStereoGlobals = globals; }
    // index 0 the mono contents, 1 the per-eye contents; no platform call.
    const StereoGlobalsConstantBuffer& GetStereoGlobalsCache(int index) const { return m_StereoGlobals[index & 1]; }
    void SetStereoGlobalsCache(int index, const StereoGlobalsConstantBuffer& globals)
    {
        m_StereoGlobals[index & 1] = globals;
    }

    // Mirror the device's mono matrices into the mono buffer's left entries; a back end calls
    // them after changing its own.
    void AfterSetProjectionMatrix();
    void AfterSetInvertProjectionMatrix();
    void AfterSetViewMatrix();
    void AfterUpdateViewProjectionMatrix();

    // The per-draw steps of a back end that renders stereo, in this order around each draw.
    void BeforeDrawCallStereo();
    void DrawBuffersStereo(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* streams, int streamCount,
                           const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                           ShaderChannelMask channels, std::size_t backEndValue);
    void AfterDrawCallStereo();
    // For draw paths that issue the second eye themselves: switches to the other eye.
    void BeforeSecondEyeDrawCall();

    void SetCopyMonoTransformsToStereo(bool copy) { m_CopyMonoTransformsToStereo = copy; }
    bool GetCopyMonoTransformsToStereo() const { return m_CopyMonoTransformsToStereo; }
    ISinglePassStereoImpl* GetImplementation() const { return m_Implementation; }
    void SetImplementation(ISinglePassStereoImpl* impl)
    {
        m_Implementation = impl != nullptr ? impl : &DefaultGfxDeviceImpl::Get();
    }
    void SetParentGfxDevice(GfxDevice* device) { m_Device = device; }
    MonoOrStereoscopicEye GetActiveMonoOrStereoscopicEye() const { return m_ActiveEye; }
    bool GetDoubleInstances() const { return m_DoubleInstances; }
    void UpdateSinglePassStereoState() {}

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
    static int BufferIndex(MonoOrStereoscopicEye eye) { return eye == kMonoOrStereoscopicEyeMono ? 0 : 1; }
    static bool IsValidEye(MonoOrStereoscopicEye eye)
    {
        return eye >= kMonoOrStereoscopicEyeLeft && eye <= kMonoOrStereoscopicEyeMono;
    }
    static bool IsSupportedSetParam(BuiltinShaderMatrixParam param);
    Matrix4x4f DeviceProjection(const Matrix4x4f& projection) const;
    // Stores a matrix entry of buffer index and sends it to the platform.
    void WriteMatrix(int index, unsigned offset, const Matrix4x4f& value);
    void WriteVector(int index, unsigned offset, const Vector4f& value);
    TargetEyeMask EyeMask() const;
    SinglePassStereo Mode() const;
    bool IsScissorEnabled() const;
    // Makes eye the active one and applies its viewport, scissor and constants.
    void SwitchToEye(MonoOrStereoscopicEye eye);
    // The left (0) or right (1) eye left out by the mask gets zero matrices for one draw, or
    // its buffer entries back.
    void SendUndrawnEyeMatrices(TargetEyeMask mask, bool zero);

    StereoGlobalsConstantBuffer m_StereoGlobals[2];
    StereoGlobalsConstantBuffer m_SavedStereoGlobals;
    RectInt m_Viewports[2];
    RectInt m_ScissorRects[2];
    Matrix4x4f m_Kept[kKeptMatrixCount][2];
    MonoOrStereoscopicEye m_ActiveEye = kMonoOrStereoscopicEyeMono;
    ISinglePassStereoImpl* m_Implementation;
    GfxDevice* m_Device = nullptr;
    bool m_CopyMonoTransformsToStereo = false;
    bool m_StereoConstantsSaved = false;
    bool m_DoubleInstances = true;
};
