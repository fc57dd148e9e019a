/*
 * Culling entry points for a camera. Cull and StandaloneCull build a CameraCullingParameters
 * request from the camera's flags and hand it to CustomCull, which fills a CullResults in a fixed
 * order. CustomCull refuses reentry through m_IsCulling and sends the pre-cull message. It then
 * lets PrepareCullingParameters choose the occlusion tome and fill the scene culling parameters,
 * and runs static occlusion, culling groups, renderer updates, shader replacement selection and
 * shadow setup before CullScene. CalculateRenderingPath resolves the camera's rendering path with
 * fallbacks, and SetDepthTextureMode keeps bit 1 set whenever bit 4 is.
 */
#include "runtime/camera/Camera.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/CullResults.h"
#include "runtime/camera/CullingGroupManager.h"
#include "runtime/camera/GraphicsSettings.h"
#include "runtime/camera/RenderManagerStandIn.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/RendererUpdateManager.h"
#include "runtime/camera/SceneCulling.h"
#include "runtime/camera/ScriptableCulling.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/QualitySettings.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/scenemanager/PlenxScene.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/shaderimpl/ShaderTags.h"

#include <algorithm>

void Camera::Cull(CullResults& results, int flags)
{
    CameraCullingParameters request;
    request.camera = this;
    // Lighting is always requested, and occlusion culling only when the camera has it enabled;
    // caller flags are OR'd in and never cleared.
    request.cullFlag = flags | kCullFlagNeedsLighting | (GetUseOcclusionCulling() ? kCullFlagOcclusionCull : 0);
    CustomCull(request, results, true);
}

void Camera::StandaloneCull(Shader* replacement, const core::string& tag, CullResults& results)
{
    CameraCullingParameters request;
    request.camera = this;
    // The force flag lets a disabled camera or an inactive game object still be culled (see
    // SendOnPreCullMessage).
    request.cullFlag = kCullFlagForceEvenIfCameraIsNotActive | kCullFlagNeedsLighting |
                       (GetUseOcclusionCulling() ? kCullFlagOcclusionCull : 0);
    // Without a replacement shader the tag is ignored, and CustomCull may still use the camera's
    // own replacement shader.
    if (replacement != nullptr)
    {
        request.replacementShader = replacement;
        request.replacementTag = shadertag::GetShaderTagID(tag);
    }
    CustomCull(request, results, true);
}

bool Camera::SendOnPreCullMessage(const CameraCullingParameters& request)
{
    Camera* current = RenderManager::GetCurrentCameraPtr();
    MessageData data;
    // The message goes out before the activity check, so an inactive camera that is then skipped
    // still receives it.
    SendMessageAny(kPreCull, data);
    // The managed camera's pre-cull event goes through the scripting runtime once it lands.
    const GameObject* go = GetGameObjectPtr();
    const bool active = go != nullptr && go->IsActive() && GetEnabled();
    // Returning false makes CustomCull stop before it writes anything to the results.
    if (!active && (request.cullFlag & kCullFlagForceEvenIfCameraIsNotActive) == 0)
        return false;
    // The render manager keeps no camera of its own while the stand-in serves it.
    (void)current;
    return true;
}

void Camera::PrepareCullingParameters(const CameraCullingParameters& request, int renderingPath,
                                      CullResults& results)
{
    RendererScene* scene = GetRendererScene();
    // A tome is used only when occlusion culling was requested and a renderer scene exists. Null
    // here also turns off the Umbra pass in CustomCull, since useOcclusionCulling is derived from
    // it.
    const Umbra::Tome* tome = (request.cullFlag & kCullFlagOcclusionCull) != 0 && scene != nullptr
                                  ? scene->GetUmbraTome()
                                  : nullptr;
    // Init runs first so that it does not reset the parameters written after it.
    results.Init(tome);
    SceneCullingParameters& p = results.sceneCullingParameters;
    // The frustum, planes and layer distances come from request.camera, which Cull and
    // StandaloneCull set to this camera.
    request.camera->CalculateCullingParameters(p);
    p.umbraCullingOutput = &results.sceneCullingOutput;
    p.umbraDebugRenderer = request.umbraDebugRenderer;
    p.umbraQueryFlags = request.umbraQueryFlags;
    p.umbraTome = tome;
    p.umbraGateState = scene != nullptr ? scene->GetUmbraGateState() : nullptr;
    p.cullLights = (request.cullFlag & kCullFlagNeedsLighting) != 0;
    p.stereo = (request.cullFlag & kCullFlagStereo) != 0;
    // No lightmaps are loaded yet, so there is no shadowmask to cull for.
    p.useShadowmaskCulling = false;
    p.renderPath = renderingPath;
    // Without a scene, sceneMask keeps its earlier value.
    if (const PlenxScene* own = request.camera->GetScene())
        p.sceneMask = own->GetCullingMask();
    results.sceneCullingOutput.useOcclusionCulling = tome != nullptr;
}

void Camera::CustomCull(const CameraCullingParameters& request, CullResults& results, bool sendOnPreCullMessage)
{
    // m_IsCulling is set only after the early returns below and cleared at the end. A nested call
    // made while this pass runs logs an error and leaves its results alone.
    if (m_IsCulling)
    {
        DebugStringToFile("Recursive culling with the same camera is not possible.", 0, __FILE__, __LINE__,
                          kLogFlagError, GetInstanceID());
        return;
    }
    // Each early return leaves results exactly as they were, isValid included.
    if (!IsValidToRender())
        return;
    if (sendOnPreCullMessage && !SendOnPreCullMessage(request))
        return;
    m_IsCulling = true;
    PrepareCullingParameters(request, CalculateRenderingPath(), results);
    ScriptableCullingParameters scriptable{};
    (void)GetScriptableCullingParameters(*this, false, scriptable);
    // Terrains join here through their module once it lands.
    SceneCullingParameters& p = results.sceneCullingParameters;
    // Static Umbra culling runs before the culling groups, because the groups are handed the same
    // fence and output.
    if (results.sceneCullingOutput.useOcclusionCulling)
        CullStaticSceneWithUmbra(results.occlusionCullingFence, p, results.sceneCullingOutput);
    if (CullingGroupManager* groups = GetCullingGroupManagerPtr())
        groups->CullAndSendEvents(p, GetInstanceID(), results.sceneCullingOutput, results.occlusionCullingFence);
    RendererScene* scene = GetRendererScene();
    RendererUpdateManager* updates = GetRendererUpdateManagerPtr();
    // Renderers are updated before their arrays are gathered for culling. Without a scene or an
    // update manager this step is skipped.
    if (scene != nullptr && updates != nullptr)
        updates->UpdateAll(*scene);
    PrepareCullingParametersRendererArrays(scriptable.coreCameraValues, results);
    // A replacement shader in the request wins over the camera's own one.
    if (request.replacementShader != nullptr)
        results.shaderReplace = ShaderReplaceData{request.replacementShader, request.replacementTag};
    else if (Shader* own = GetReplacementShader())
        results.shaderReplace = ShaderReplaceData{own, shadertag::GetShaderTagID(GetReplacementTag())};
    if (p.cullLights)
    {
        // ShadowCullData is allocated on the temp job allocator only on first need, then reused by
        // later culls into the same results.
        if (results.shadowCullData == nullptr)
            results.shadowCullData = PLX_NEW(ShadowCullData, kMemTempJobAlloc)();
        const QualitySettings* quality = GetQualitySettingsPtr();
        // The shadow projection falls back to 0 when there are no quality settings.
        SetupShadowCullData(scriptable, results.shaderReplace, &p, CalculateShadowDistance(),
                            quality != nullptr ? quality->GetCurrent().shadowProjection : 0,
                            *results.shadowCullData);
    }
    CullScene(p, scriptable, results);
    // isValid is set only here, after a complete pass.
    results.isValid = true;
    m_IsCulling = false;
}

int Camera::CalculateRenderingPath() const
{
    // An unset path (-1) takes the current tier's setting, or 1 when there are no graphics
    // settings.
    int path = m_State.m_RenderingPath;
    if (path == -1)
    {
        const GraphicsSettings* settings = GetGraphicsSettingsPtr();
        path = settings != nullptr ? settings->GetCurrentTierSettings().renderingPath : 1;
    }
    // Paths 2 and 3 fall back to 1 in three cases: the device lacks the matching render loop, the
    // camera is orthographic, or the projection has a nonzero (2,0) or (2,1) term. For example,
    // path 3 on an orthographic camera returns 1.
    if (path == 2 || path == 3)
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        const bool supported = path == 2 ? caps.hasPrePassRenderLoop : caps.hasDeferredRenderLoop;
        const Matrix4x4f& projection = GetProjectionMatrix();
        const bool oblique = projection.Get(2, 0) != 0.0f || projection.Get(2, 1) != 0.0f;
        if (!supported || GetOrthographic() || oblique)
            return 1;
    }
    return path;
}

float Camera::CalculateShadowDistance() const
{
    // Shadows never reach past the far clip: far 1000 with a shadow distance of 150 gives 150, and
    // far 50 gives 50.
    return std::min(GetFar(), QualitySettings::GetShadowDistanceForRendering());
}

void Camera::SetDepthTextureMode(std::uint32_t mode)
{
    // As the warning states, bit 4 needs bit 1: a mode of 4 is stored as 5, with a scripting
    // warning.
    if ((mode & 4u) != 0 && (mode & 1u) == 0)
    {
        DebugStringToFile("Motion vectors require depth texture. Adding this flag to depthTexureMode", 0, __FILE__,
                          __LINE__, kLogFlagScriptingWarning, GetInstanceID());
        mode |= 1u;
    }
    m_State.m_DepthTextureMode = mode;
}
