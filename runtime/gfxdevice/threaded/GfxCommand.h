#pragma once
// The ids of the render thread's commands. A command in the stream is its 32-bit id at
// 4-byte alignment, followed directly by its arguments as the writing operation lays them
// out; there is no length, terminator or checksum, so the worker must read exactly what the
// client wrote. The ids form one dense range, kGfxCmdFirst to kGfxCmdLast, so the worker
// finds a command's case with one look-up. Only the commands whose writers exist are named
// here; the families still to come add theirs in their own range positions.

#include <cstdint>

enum GfxCommand : std::int32_t
{
    kGfxCmdFirst = 10001,

    // Frame control, presentation, fences, statistics and ownership.
    kGfxCmd_InvalidateState = 10001,
    kGfxCmd_SetMaxBufferedFrames = 10002,
    kGfxCmd_BeginFrame = 10091,
    kGfxCmd_EndFrame = 10092,
    kGfxCmd_PresentFrame = 10093,
    kGfxCmd_HandleInvalidState = 10094, // the worker answers it; no client writes it
    kGfxCmd_Flush = 10095,
    kGfxCmd_FinishRendering = 10096,
    kGfxCmd_InsertCPUFence = 10097,
    kGfxCmd_SetActiveContext = 10108,
    kGfxCmd_ResetFrameStats = 10109,
    kGfxCmd_BeginFrameStats = 10110,
    kGfxCmd_EndFrameStats = 10111,
    kGfxCmd_SaveDrawStats = 10112,
    kGfxCmd_RestoreDrawStats = 10113,
    kGfxCmd_SynchronizeStats = 10114,
    kGfxCmd_AcquireThreadOwnership = 10141, // the worker takes the device (ReleaseThreadOwnership writes it)
    kGfxCmd_ReleaseThreadOwnership = 10142, // the worker gives it up (AcquireThreadOwnership writes it)

    // Loop control.
    kGfxCmd_Quit = 10117,
    kGfxCmd_EndOfRecordedStream = 10129,
    kGfxCmd_EndOfJobStream = 10188,

    // State objects and fixed-function state.
    kGfxCmd_Clear = 10003,
    kGfxCmd_SetUserBackfaceMode = 10004,
    kGfxCmd_SetForceCullMode = 10005,
    kGfxCmd_SetInvertProjectionMatrix = 10006,
    kGfxCmd_RenderTargetBarrier = 10007,
    kGfxCmd_CreateBlendState = 10008,
    kGfxCmd_CreateDepthState = 10009,
    kGfxCmd_CreateStencilState = 10010,
    kGfxCmd_CreateRasterState = 10011,
    kGfxCmd_SetBlendState = 10012,
    kGfxCmd_SetDepthState = 10013,
    kGfxCmd_SetStencilState = 10014,
    kGfxCmd_SetRasterState = 10015,
    kGfxCmd_SetSRGBWrite = 10016,
    kGfxCmd_SetBackfaceMode = 10026,
    kGfxCmd_SetViewport = 10027,
    kGfxCmd_SetScissorRect = 10030,
    kGfxCmd_DisableScissor = 10031,
    kGfxCmd_SetGlobalDepthBias = 10115,
    kGfxCmd_SetWireframe = 10116,

    // Transforms and stereo state.
    kGfxCmd_SetWorldMatrix = 10017,
    kGfxCmd_SetViewMatrix = 10018,
    kGfxCmd_SetProjectionMatrix = 10019,
    kGfxCmd_UpdateViewProjectionMatrix = 10020,
    kGfxCmd_SetStereoMatrix = 10021,
    kGfxCmd_UpdateStereoViewProjectionMatrix = 10022,
    kGfxCmd_SetSinglePassStereoEyeMask = 10023,
    kGfxCmd_SaveStereoConstants = 10024,
    kGfxCmd_RestoreStereoConstants = 10025,
    kGfxCmd_SetStereoViewport = 10028,
    kGfxCmd_SetStereoScissorRects = 10029,
    kGfxCmd_SetStereoConstantBuffers = 10042,
    kGfxCmd_SetStereoTarget = 10180,
    kGfxCmd_EndStereoEye = 10181,
    kGfxCmd_SetSinglePassStereo = 10182,
    kGfxCmd_SendVRDeviceEvent = 10183,

    // Shader resources, properties, GPU programs and constant buffers.
    kGfxCmd_SetTextures = 10032,
    kGfxCmd_SetSamplers = 10033,
    kGfxCmd_SetShaderPropertiesCopied = 10035,
    kGfxCmd_SetShaderPropertiesShared = 10036,
    kGfxCmd_SetShaders = 10037, // written by SetShadersMainThread, replayed as SetShadersThreadable
    kGfxCmd_DestroySubProgram = 10038,
    kGfxCmd_UpdateConstantBuffer = 10039,
    kGfxCmd_AdjustInstancingConstantBufferBindings = 10040,
    kGfxCmd_UnmapConstantBuffers = 10041,
    kGfxCmd_DestroyGpuProgram = 10179,
    kGfxCmd_CreateGpuProgram = 10189, // makes every queued program; carries nothing

    // Buffers, vertex declarations and draws.
    kGfxCmd_CreateBuffer = 10118,
    kGfxCmd_DeleteBuffer = 10119,
    kGfxCmd_UpdateBuffer = 10120,
    kGfxCmd_EndBufferWrite = 10121,
    kGfxCmd_DrawBuffers = 10123,
    kGfxCmd_DrawBuffersIndirect = 10124,

    // Geometry jobs, dynamic batching, GPU skinning and deferred releases.
    kGfxCmd_EndGeometryJobFrame = 10043,
    kGfxCmd_PutGeometryJobFence = 10044,
    kGfxCmd_ScheduleGeometryJobs = 10045,
    kGfxCmd_ScheduleDynamicVBOGeometryJobs = 10046,
    kGfxCmd_BeginDynamicBatching = 10048,
    kGfxCmd_DynamicBatchMesh = 10049,
    kGfxCmd_EndDynamicBatching = 10050,
    kGfxCmd_AddSetPassStat = 10051,
    kGfxCmd_ReleaseSharedMeshData = 10052,
    kGfxCmd_ReleaseSharedTextureData = 10053,
    kGfxCmd_ReleaseAsyncCommandHeader = 10054,
    kGfxCmd_CreateGPUSkinPoseBuffer = 10055,
    kGfxCmd_DeleteGPUSkinPoseBuffer = 10056,
    kGfxCmd_UpdateSkinPoseBuffer = 10057,
    kGfxCmd_SkinOnGPU = 10058,
    kGfxCmd_UpdateComputeSkinPoseBuffer = 10059,
    kGfxCmd_SetScalableBufferFrameData = 10069,

    // The threaded dynamic vertex buffer.
    kGfxCmd_DynamicVBOReleaseChunk = 10125,
    kGfxCmd_DynamicVBODrawChunk = 10126,
    kGfxCmd_SwapDynamicVBOBuffers = 10127,

    // Immediate mode and display lists.
    kGfxCmd_ImmediateVertex = 10098,
    kGfxCmd_ImmediateNormal = 10099,
    kGfxCmd_ImmediateColor = 10100,
    kGfxCmd_ImmediateTexCoordAll = 10101,
    kGfxCmd_ImmediateTexCoord = 10102,
    kGfxCmd_ImmediateBegin = 10103,
    kGfxCmd_ImmediateEnd = 10104,
    kGfxCmd_CallDisplayList = 10128,

    // Compute and null-geometry draws.
    kGfxCmd_SetComputeBufferData = 10157,
    kGfxCmd_GetComputeBufferData = 10158,
    kGfxCmd_SetComputeBufferCounterValue = 10159,
    kGfxCmd_CopyComputeBufferCount = 10160,
    kGfxCmd_SetRandomWriteTargetTexture = 10161,
    kGfxCmd_SetRandomWriteTargetBuffer = 10162,
    kGfxCmd_ClearRandomWriteTargets = 10163,
    kGfxCmd_CreateComputeProgram = 10164,
    kGfxCmd_DestroyComputeProgram = 10165,
    kGfxCmd_ResolveComputeProgramResources = 10166,
    kGfxCmd_CreateComputeConstantBuffers = 10167,
    kGfxCmd_DestroyComputeConstantBuffers = 10168,
    kGfxCmd_UpdateComputeConstantBuffers = 10169,
    kGfxCmd_SetComputeProgram = 10170,
    kGfxCmd_UpdateComputeResources = 10171,
    kGfxCmd_DispatchComputeProgram = 10172,
    kGfxCmd_DispatchComputeProgramIndirect = 10173,
    kGfxCmd_DrawNullGeometry = 10174,
    kGfxCmd_DrawNullGeometryIndirect = 10175,
    kGfxCmd_DrawIndexedNullGeometry = 10176,
    kGfxCmd_DrawIndexedNullGeometryIndirect = 10177,
    kGfxCmd_SetTargetQueueType = 10198,

    // Textures.
    kGfxCmd_SetTextureSamplingParams = 10034,
    kGfxCmd_RegisterNativeTexture = 10077,
    kGfxCmd_UnregisterNativeTexture = 10078,
    kGfxCmd_UploadTexture2D = 10079,
    kGfxCmd_UploadTextureSubData2D = 10080,
    kGfxCmd_UploadTextureCube = 10081,
    kGfxCmd_UploadTexture3D = 10082,
    kGfxCmd_UploadTexture2DArray = 10083,
    kGfxCmd_UploadTextureCubeArray = 10084,
    kGfxCmd_DeleteTexture = 10085,
    kGfxCmd_CreateSparseTexture = 10086,
    kGfxCmd_UploadSparseTextureTile = 10087,
    kGfxCmd_CopyTexture = 10088,
    kGfxCmd_CopyTextureElement = 10089,
    kGfxCmd_CopyTextureRegion = 10090,

    // Render surfaces.
    kGfxCmd_CreateColorRenderSurfacePlatform = 10060,
    kGfxCmd_CreateDepthRenderSurfacePlatform = 10061,
    kGfxCmd_SwitchColorRenderSurfaceOutOfFastMemoryPlatform = 10062,
    kGfxCmd_SwitchDepthRenderSurfaceOutOfFastMemoryPlatform = 10063,
    kGfxCmd_SwitchColorRenderSurfaceIntoFastMemoryPlatform = 10064,
    kGfxCmd_SwitchDepthRenderSurfaceIntoFastMemoryPlatform = 10065,
    kGfxCmd_ResizeRenderSurface = 10066,
    kGfxCmd_AliasRenderSurfacePlatform = 10067,
    kGfxCmd_DestroyRenderSurfacePlatform = 10068,
    kGfxCmd_SetSurfaceFlags = 10075,
    kGfxCmd_GenerateRenderSurfaceMips = 10076,
    kGfxCmd_AllocRenderSurface = 10138,
    kGfxCmd_CopyRenderSurfaceDesc = 10139,
    kGfxCmd_DeallocRenderSurface = 10140,

    // Render targets, render passes and resolves.
    kGfxCmd_DiscardContents = 10070,
    kGfxCmd_SetRenderTargets = 10071,
    kGfxCmd_ResolveColorSurface = 10072,
    kGfxCmd_ResolveDepthIntoTexture = 10073,
    kGfxCmd_SetBackBufferColorDepthSurface = 10074,
    kGfxCmd_BeginRenderPass = 10184,
    kGfxCmd_NextSubPass = 10185,
    kGfxCmd_EndRenderPass = 10186,
    kGfxCmd_SetDisplayTarget = 10195,

    // Plug-in events.
    kGfxCmd_InsertCustomMarker = 10152,
    kGfxCmd_InsertPluginTextureUpdateCallback = 10153,
    kGfxCmd_InsertCustomBlitCallbackAndData = 10154,
    kGfxCmd_InsertCustomMarkerCallbackAndData = 10155,
    kGfxCmd_InsertCustomMarkerCallback = 10156,

    // Read-back.
    kGfxCmd_CaptureScreenshot = 10105,
    kGfxCmd_ReadbackImage = 10106,
    kGfxCmd_GrabIntoRenderTexture = 10107,

    kGfxCmdLast = 10200,
};

inline constexpr int kGfxCommandCount = kGfxCmdLast - kGfxCmdFirst + 1;

// The ids that no operation writes and the worker has no case for.
inline constexpr std::int32_t kGfxUnwrittenCommands[] = {10047, 10122, 10130, 10131, 10132, 10133, 10134,
                                                        10135, 10136, 10137, 10143, 10144, 10145, 10146,
                                                        10147, 10148, 10149, 10150, 10151, 10178};
