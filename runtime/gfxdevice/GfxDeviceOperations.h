// The virtual operations of GfxDevice, in the order of its virtual table. This one list is
// shared by every device kind: GfxDevice declares its table from it, and a device that
// overrides every operation (the render-thread client) generates its overrides from it, so
// no kind can drift from the others in name, parameters or order.
//
// No include guard: the includer defines
//     GFX_DEVICE_OPERATION(Return, Name, Parameters, Arguments, Qualifier, Base)
// and includes this file where the list is wanted; the macro is undefined at the end.
// Parameters are written with their names, Arguments are the same names in call form,
// Qualifier is const or empty, and Base says what GfxDevice itself does:
//     PURE         every device provides it
//     NOTHING      an empty body
//     RETURNS(v)   returns v and does nothing else
//     BODY         the base body is written out in the device's sources
// Return types are single names (no commas) so that they pass through the macro.

#ifndef GFX_DEVICE_OPERATION
#error "Define GFX_DEVICE_OPERATION before including GfxDeviceOperations.h"
#endif

// ---- Device control ------------------------------------------------------------------
GFX_DEVICE_OPERATION(void, InvalidateState, (), (), , BODY)
GFX_DEVICE_OPERATION(void, BeforePluginRender, (), (), , BODY)
GFX_DEVICE_OPERATION(void, AfterPluginRender, (), (), , BODY)
GFX_DEVICE_OPERATION(int, GetDeviceLevel, (), (), const, RETURNS(0))
GFX_DEVICE_OPERATION(void, SetActiveTier, (GraphicsTier tier), (tier), , BODY)
GFX_DEVICE_OPERATION(void, SetMaxBufferedFrames, (int count), (count), , BODY)
GFX_DEVICE_OPERATION(void, Clear, (GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, std::uint32_t stencil), (clearFlags, color, depth, stencil), , PURE)
GFX_DEVICE_OPERATION(void, SetInvertProjectionMatrix, (bool enable), (enable), , BODY)
GFX_DEVICE_OPERATION(void, RenderTargetBarrier, (), (), , NOTHING)
GFX_DEVICE_OPERATION(int, GetNumGraphicsJobs, (std::size_t nodeCount), (nodeCount), , BODY)
GFX_DEVICE_OPERATION(int, GetMinimumNodesPerGraphicsJob, (), (), , BODY)

// ---- State -----------------------------------------------------------------------------
GFX_DEVICE_OPERATION(DeviceBlendState*, CreateBlendState, (const GfxBlendState& state), (state), , PURE)
GFX_DEVICE_OPERATION(DeviceDepthState*, CreateDepthState, (const GfxDepthState& state), (state), , PURE)
GFX_DEVICE_OPERATION(DeviceStencilState*, CreateStencilState, (const GfxStencilState& state), (state), , PURE)
GFX_DEVICE_OPERATION(DeviceRasterState*, CreateRasterState, (const GfxRasterState& state), (state), , PURE)
GFX_DEVICE_OPERATION(void, SetBlendState, (const DeviceBlendState* state), (state), , PURE)
GFX_DEVICE_OPERATION(void, SetRasterState, (const DeviceRasterState* state), (state), , PURE)
GFX_DEVICE_OPERATION(void, SetDepthState, (const DeviceDepthState* state), (state), , PURE)
GFX_DEVICE_OPERATION(void, SetStencilState, (const DeviceStencilState* state, int stencilRef), (state, stencilRef), , PURE)
GFX_DEVICE_OPERATION(void, SetStencilRefWhenStencilWasSkipped, (int stencilRef), (stencilRef), , BODY)
GFX_DEVICE_OPERATION(void, SetSRGBWrite, (bool enable), (enable), , PURE)
GFX_DEVICE_OPERATION(bool, GetSRGBWrite, (), (), , PURE)
GFX_DEVICE_OPERATION(void, SetUserBackfaceMode, (bool enable), (enable), , PURE)
GFX_DEVICE_OPERATION(void, SetForceCullMode, (CullMode mode), (mode), , PURE)
GFX_DEVICE_OPERATION(void, SetWireframe, (bool wire), (wire), , PURE)
GFX_DEVICE_OPERATION(bool, GetWireframe, (), (), const, PURE)

// ---- Transforms and stereo -----------------------------------------------------------
GFX_DEVICE_OPERATION(void, SetWorldMatrixAndType, (const Matrix4x4f& matrix, TransformType type), (matrix, type), , BODY)
GFX_DEVICE_OPERATION(void, SetWorldMatrix, (const Matrix4x4f& matrix), (matrix), , BODY)
GFX_DEVICE_OPERATION(void, SetViewMatrix, (const Matrix4x4f& matrix), (matrix), , BODY)
GFX_DEVICE_OPERATION(void, SetProjectionMatrix, (const Matrix4x4f& matrix), (matrix), , BODY)
GFX_DEVICE_OPERATION(void, UpdateViewProjectionMatrix, (), (), , BODY)
GFX_DEVICE_OPERATION(void, UpdateStereoViewProjectionMatrix, (MonoOrStereoscopicEye eye), (eye), , BODY)
GFX_DEVICE_OPERATION(void, SetStereoMatrix, (MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix), (eye, param, matrix), , BODY)
GFX_DEVICE_OPERATION(void, GetStereoMatrix, (MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, Matrix4x4f& outMatrix), (eye, param, outMatrix), , BODY)
GFX_DEVICE_OPERATION(void, SetStereoViewport, (StereoscopicEye eye, const RectInt& rect), (eye, rect), , BODY)
GFX_DEVICE_OPERATION(void, SetStereoScissorRects, (const RectInt* rects), (rects), , BODY)
GFX_DEVICE_OPERATION(void, SetStereoConstantBuffers, (int leftName, int rightName, int publicName, std::size_t size), (leftName, rightName, publicName, size), , NOTHING)
GFX_DEVICE_OPERATION(void, SetSinglePassStereoEyeMask, (TargetEyeMask mask), (mask), , BODY)
GFX_DEVICE_OPERATION(void, SaveStereoConstants, (), (), , BODY)
GFX_DEVICE_OPERATION(void, RestoreStereoConstants, (), (), , BODY)
GFX_DEVICE_OPERATION(const Matrix4x4f&, GetWorldViewMatrix, (), (), const, BODY)
GFX_DEVICE_OPERATION(const Matrix4x4f&, GetWorldMatrix, (), (), const, BODY)
GFX_DEVICE_OPERATION(const Matrix4x4f&, GetViewMatrix, (), (), const, BODY)
GFX_DEVICE_OPERATION(const Matrix4x4f&, GetProjectionMatrix, (), (), const, BODY)
GFX_DEVICE_OPERATION(const Matrix4x4f&, GetDeviceProjectionMatrix, (), (), const, BODY)
GFX_DEVICE_OPERATION(void, CalculateDeviceProjectionMatrix, (Matrix4x4f& matrix, bool usesOpenGLTextureCoords, bool invertY), (matrix, usesOpenGLTextureCoords, invertY), const, BODY)

// ---- Viewport and scissor ------------------------------------------------------------
GFX_DEVICE_OPERATION(void, SetBackfaceMode, (bool backface), (backface), , PURE)
GFX_DEVICE_OPERATION(void, SetViewport, (const RectInt& rect), (rect), , PURE)
GFX_DEVICE_OPERATION(RectInt, GetViewport, (), (), const, PURE)
GFX_DEVICE_OPERATION(RectInt, GetPlatformAdjustedViewport, (), (), const, BODY)
GFX_DEVICE_OPERATION(void, SetScissorRect, (const RectInt& rect), (rect), , PURE)
GFX_DEVICE_OPERATION(void, DisableScissor, (), (), , PURE)
GFX_DEVICE_OPERATION(bool, IsScissorEnabled, (), (), const, PURE)
GFX_DEVICE_OPERATION(RectInt, GetScissorRect, (), (), const, PURE)

// ---- Textures and properties ---------------------------------------------------------
GFX_DEVICE_OPERATION(void, SetTextures, (ShaderType shaderType, int count, const GfxTextureParam* textures), (shaderType, count, textures), , PURE)
GFX_DEVICE_OPERATION(void, SetSamplers, (ShaderType shaderType, int count, const GfxSamplerParam* samplers), (shaderType, count, samplers), , NOTHING)
GFX_DEVICE_OPERATION(void, SetTextureSamplingParams, (TextureID texture, const GfxTextureSamplingParams& params), (texture, params), , PURE)
GFX_DEVICE_OPERATION(void, SetShaderPropertiesCopied, (const ShaderPropertySheet& properties), (properties), , PURE)
GFX_DEVICE_OPERATION(void, SetShaderPropertiesShared, (const ShaderPropertySheet& properties), (properties), , BODY)

// ---- GPU programs --------------------------------------------------------------------
GFX_DEVICE_OPERATION(GpuProgram*, CreateGpuProgram, (ShaderGpuProgramType type, const dynamic_array<std::uint8_t>& source, CreateGpuProgramOutput& output), (type, source, output), , BODY)
GFX_DEVICE_OPERATION(void, SetShadersMainThread, (const Quellform::SubPrograms& programs, const ShaderPropertySheet* localProperties, const ShaderPropertySheet* globalProperties), (programs, localProperties, globalProperties), , PURE)
GFX_DEVICE_OPERATION(bool, IsShaderActive, (ShaderType type), (type), const, PURE)
GFX_DEVICE_OPERATION(void, DestroySubProgram, (Quellform::SubProgram* subProgram), (subProgram), , PURE)
GFX_DEVICE_OPERATION(void, DestroyGpuProgram, (const GpuProgram* program), (program), , BODY)

// ---- Constant buffers ----------------------------------------------------------------
GFX_DEVICE_OPERATION(void, UpdateConstantBuffer, (CbKey key, const void* data, std::size_t size), (key, data, size), , NOTHING)
GFX_DEVICE_OPERATION(void, AdjustInstancingConstantBufferBindings, (const CbKey* keys, const CbKey* replacementKeys, std::size_t count, std::uint32_t instanceCount), (keys, replacementKeys, count, instanceCount), , NOTHING)
GFX_DEVICE_OPERATION(void, MapConstantBuffers, (void** outData, const CbKey* keys, std::size_t* sizes, std::size_t count), (outData, keys, sizes, count), , BODY)
GFX_DEVICE_OPERATION(void, UnmapConstantBuffers, (JobFence& fence, void** data, const CbKey* keys, std::size_t* sizes, std::size_t count), (fence, data, keys, sizes, count), , BODY)

// ---- Buffers and declarations --------------------------------------------------------
GFX_DEVICE_OPERATION(GfxBuffer*, CreateBuffer, (const GfxBufferDesc& desc, const void* initData, GfxUpdateBufferFlags flags), (desc, initData, flags), , PURE)
GFX_DEVICE_OPERATION(void, UpdateBuffer, (GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags), (buffer, data, flags), , PURE)
GFX_DEVICE_OPERATION(void*, BeginBufferWrite, (GfxBuffer* buffer, std::size_t offset, std::size_t size), (buffer, offset, size), , PURE)
GFX_DEVICE_OPERATION(void, EndBufferWrite, (GfxBuffer* buffer, std::size_t bytesWritten), (buffer, bytesWritten), , PURE)
GFX_DEVICE_OPERATION(void, DeleteBuffer, (GfxBuffer* buffer), (buffer), , PURE)
GFX_DEVICE_OPERATION(VertexDeclaration*, GetVertexDeclaration, (const VertexChannelsInfo& channels), (channels), , RETURNS(nullptr))
GFX_DEVICE_OPERATION(VertexStreamSource, GetDefaultVertexBuffer, (GfxDefaultVertexBufferType type, std::size_t vertexCount), (type, vertexCount), , BODY)

// ---- Draws ---------------------------------------------------------------------------
GFX_DEVICE_OPERATION(void, DrawBuffers, (GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* vertexStreams, int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl, ShaderChannelMask channels), (indexBuffer, indexStride, vertexStreams, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl, channels), , NOTHING)
GFX_DEVICE_OPERATION(void, DrawBuffersIndirect, (GfxBuffer* indexBuffer, const VertexStreamSource* vertexStreams, int vertexStreamCount, VertexDeclaration* vertexDecl, ShaderChannelMask channels, GfxPrimitiveType topology, ComputeBufferID argsBuffer, std::uint32_t argsOffset), (indexBuffer, vertexStreams, vertexStreamCount, vertexDecl, channels, topology, argsBuffer, argsOffset), , NOTHING)

// ---- Geometry jobs and batching ------------------------------------------------------
GFX_DEVICE_OPERATION(void, ScheduleGeometryJobsInternal, (GeometryJobFunc* jobFunction, const GeometryJobInstruction* instructions, std::uint32_t instructionCount), (jobFunction, instructions, instructionCount), , BODY)
GFX_DEVICE_OPERATION(void, ScheduleDynamicVBOGeometryJobsInternal, (DynamicVBOGeometryJobFunc* jobFunction, DynamicVBOGeometryJobCleanupFunc* cleanupFunction, DynamicVBOGeometryJobFenceFunc* fenceFunction, DynamicVBOGeometryJobData* jobData, std::uint32_t jobCount, GfxPrimitiveType topology, DynamicVBOChunkHandle* outChunk), (jobFunction, cleanupFunction, fenceFunction, jobData, jobCount, topology, outChunk), , BODY)
GFX_DEVICE_OPERATION(void, PutGeometryJobFence, (UniqueSmallID fenceID), (fenceID), , BODY)
GFX_DEVICE_OPERATION(void, EndGeometryJobFrame, (), (), , BODY)
GFX_DEVICE_OPERATION(void, EndAsyncJobFrame, (), (), , BODY)
GFX_DEVICE_OPERATION(bool, BeginDynamicBatching, (ShaderChannelMask shaderChannels, ShaderChannelMask batchChannels, std::uint32_t stride, VertexDeclaration* vertexDecl, std::size_t maxVertices, std::size_t maxIndices, GfxPrimitiveType topology), (shaderChannels, batchChannels, stride, vertexDecl, maxVertices, maxIndices, topology), , BODY)
GFX_DEVICE_OPERATION(void, DynamicBatchMesh, (const Matrix4x4f& matrix, const VertexBufferData& vertices, std::uint32_t firstVertex, std::uint32_t vertexCount, const std::uint16_t* indices, std::uint32_t indexCount, GfxTransformVerticesFlags flags, std::uint32_t defaultColor), (matrix, vertices, firstVertex, vertexCount, indices, indexCount, flags, defaultColor), , BODY)
GFX_DEVICE_OPERATION(void, EndDynamicBatching, (TransformType transformType), (transformType), , BODY)
GFX_DEVICE_OPERATION(void, AddSetPassStat, (), (), , BODY)

// ---- Shared data ---------------------------------------------------------------------
GFX_DEVICE_OPERATION(void, ReleaseSharedMeshData, (SharedMeshDataBase* data), (data), , BODY)
GFX_DEVICE_OPERATION(void, ReleaseSharedTextureData, (SharedTextureData* data), (data), , BODY)
GFX_DEVICE_OPERATION(void, ReleaseAsyncCommandHeader, (GfxDeviceAsyncCommand::Arg* header), (header), , BODY)

// ---- Skinning ------------------------------------------------------------------------
GFX_DEVICE_OPERATION(GPUSkinPoseBuffer*, CreateGPUSkinPoseBuffer, (), (), , RETURNS(nullptr))
GFX_DEVICE_OPERATION(void, DeleteGPUSkinPoseBuffer, (GPUSkinPoseBuffer* poseBuffer), (poseBuffer), , NOTHING)
GFX_DEVICE_OPERATION(void, UpdateSkinPoseBuffer, (GPUSkinPoseBuffer* poseBuffer, SkinMeshInfo* skin), (poseBuffer, skin), , NOTHING)
GFX_DEVICE_OPERATION(void, SkinOnGPU, (const VertexStreamSource& source, GfxBuffer* skinBuffer, GPUSkinPoseBuffer* poseBuffer, GfxBuffer* destBuffer, int vertexCount, int bonesPerVertex, ShaderChannelMask channels, bool lastThisFrame), (source, skinBuffer, poseBuffer, destBuffer, vertexCount, bonesPerVertex, channels, lastThisFrame), , NOTHING)
GFX_DEVICE_OPERATION(void, ComputeSkinning, (const VertexStreamSource& source, GfxBuffer* skinBuffer, ComputeSkinPoseBuffer* poseBuffer, GfxBuffer* destBuffer, int vertexCount, int bonesPerVertex, ShaderChannelMask channels), (source, skinBuffer, poseBuffer, destBuffer, vertexCount, bonesPerVertex, channels), , BODY)
GFX_DEVICE_OPERATION(void, UpdateComputeSkinPoseBuffer, (GfxBuffer* poseBuffer, SkinMeshInfo* skin), (poseBuffer, skin), , BODY)

// ---- Render surfaces -----------------------------------------------------------------
GFX_DEVICE_OPERATION(RenderSurfaceHandle, CreateRenderColorSurface, (TextureID textureID, int width, int height, int samples, int depth, TextureDimension dim, RenderTextureFormat format, SurfaceCreateFlags createFlags), (textureID, width, height, samples, depth, dim, format, createFlags), , BODY)
GFX_DEVICE_OPERATION(RenderSurfaceHandle, CreateRenderDepthSurface, (TextureID textureID, int width, int height, int samples, int depth, TextureDimension dim, DepthBufferFormat format, SurfaceCreateFlags createFlags), (textureID, width, height, samples, depth, dim, format, createFlags), , BODY)
GFX_DEVICE_OPERATION(void, DestroyRenderSurface, (RenderSurfaceHandle& surface), (surface), , BODY)
GFX_DEVICE_OPERATION(void, ResolveColorSurface, (RenderSurfaceHandle source, RenderSurfaceHandle destination), (source, destination), , PURE)
GFX_DEVICE_OPERATION(void, ResolveDepthIntoTexture, (RenderSurfaceHandle colorSurface, RenderSurfaceHandle depthSurface), (colorSurface, depthSurface), , NOTHING)
GFX_DEVICE_OPERATION(void, DiscardContents, (RenderSurfaceHandle& surface), (surface), , PURE)
GFX_DEVICE_OPERATION(void, IgnoreNextUnresolveOnCurrentRenderTarget, (), (), , NOTHING)
GFX_DEVICE_OPERATION(void, IgnoreNextUnresolveOnRS, (RenderSurfaceHandle surface), (surface), , NOTHING)
GFX_DEVICE_OPERATION(RenderSurfaceHandle, GetActiveRenderColorSurface, (int index), (index), const, PURE)
GFX_DEVICE_OPERATION(RenderSurfaceHandle, GetActiveRenderDepthSurface, (), (), const, PURE)
GFX_DEVICE_OPERATION(int, GetActiveRenderTargetCount, (), (), const, PURE)
GFX_DEVICE_OPERATION(int, GetActiveRenderTargets, (RenderSurfaceHandle (&outColors)[kMaxSupportedRenderTargets], RenderSurfaceHandle& outDepth), (outColors, outDepth), const, BODY)
GFX_DEVICE_OPERATION(int, GetActiveRenderSurfaceWidth, (), (), const, BODY)
GFX_DEVICE_OPERATION(int, GetActiveRenderSurfaceHeight, (), (), const, BODY)
GFX_DEVICE_OPERATION(bool, IsRenderingToBackBuffer, (), (), const, BODY)
GFX_DEVICE_OPERATION(RenderSurfaceHandle, GetBackBufferColorSurface, (), (), , BODY)
GFX_DEVICE_OPERATION(RenderSurfaceHandle, GetBackBufferDepthSurface, (), (), , BODY)
GFX_DEVICE_OPERATION(void, SetBackBufferColorDepthSurface, (RenderSurfaceBase* color, RenderSurfaceBase* depth), (color, depth), , BODY)
GFX_DEVICE_OPERATION(void, SetScalableBufferFrameData, (ScalableBufferFrameData* frameData), (frameData), , NOTHING)
GFX_DEVICE_OPERATION(std::size_t, RenderSurfaceStructMemorySize, (bool colorSurface), (colorSurface), , PURE)
GFX_DEVICE_OPERATION(RenderSurfaceBase*, AllocRenderSurface, (bool colorSurface), (colorSurface), , BODY)
GFX_DEVICE_OPERATION(void, DeallocRenderSurface, (RenderSurfaceBase* surface), (surface), , BODY)
GFX_DEVICE_OPERATION(bool, CreateColorRenderSurfacePlatform, (RenderSurfaceBase* surface, RenderTextureFormat format), (surface, format), , PURE)
GFX_DEVICE_OPERATION(bool, CreateDepthRenderSurfacePlatform, (RenderSurfaceBase* surface, DepthBufferFormat format), (surface, format), , PURE)
GFX_DEVICE_OPERATION(void, SwitchColorRenderSurfaceOutOfFastMemoryPlatform, (RenderSurfaceBase* surface, bool copyContents), (surface, copyContents), , NOTHING)
GFX_DEVICE_OPERATION(void, SwitchDepthRenderSurfaceOutOfFastMemoryPlatform, (RenderSurfaceBase* surface, bool copyContents), (surface, copyContents), , NOTHING)
GFX_DEVICE_OPERATION(void, SwitchColorRenderSurfaceIntoFastMemoryPlatform, (RenderSurfaceBase* surface, SurfaceUsage usage, FastMemoryFlags flags, bool copyContents, float residency), (surface, usage, flags, copyContents, residency), , NOTHING)
GFX_DEVICE_OPERATION(void, SwitchDepthRenderSurfaceIntoFastMemoryPlatform, (RenderSurfaceBase* surface, bool stencil, SurfaceUsage usage, FastMemoryFlags flags, bool copyContents, float residency), (surface, stencil, usage, flags, copyContents, residency), , NOTHING)
GFX_DEVICE_OPERATION(void, ResizeRenderSurface, (RenderSurfaceBase* surface, float widthScale, float heightScale), (surface, widthScale, heightScale), , NOTHING)
GFX_DEVICE_OPERATION(void, DestroyRenderSurfacePlatform, (RenderSurfaceBase* surface), (surface), , PURE)
GFX_DEVICE_OPERATION(void, CopyRenderSurfaceDesc, (RenderSurfaceBase* destination, const RenderSurfaceBase* source), (destination, source), , BODY)
GFX_DEVICE_OPERATION(void, AliasRenderSurfacePlatform, (RenderSurfaceBase* surface, TextureID sourceTexture), (surface, sourceTexture), , NOTHING)
GFX_DEVICE_OPERATION(bool, IsRenderTargetConfigValid, (std::uint32_t width, std::uint32_t height, RenderTextureFormat colorFormat, DepthBufferFormat depthFormat), (width, height, colorFormat, depthFormat), , BODY)
GFX_DEVICE_OPERATION(void, SetSurfaceFlags, (RenderSurfaceHandle surface, std::uint32_t flags), (surface, flags), , NOTHING)

// ---- Textures ------------------------------------------------------------------------
GFX_DEVICE_OPERATION(TextureID, CreateTextureID, (), (), , BODY)
GFX_DEVICE_OPERATION(void, FreeTextureID, (TextureID texture), (texture), , BODY)
GFX_DEVICE_OPERATION(void, RegisterNativeTexture, (TextureID texture, std::intptr_t nativeTexture, TextureDimension dim), (texture, nativeTexture, dim), , BODY)
GFX_DEVICE_OPERATION(void, UnregisterNativeTexture, (TextureID texture), (texture), , BODY)
GFX_DEVICE_OPERATION(void, UploadTexture2D, (TextureID texture, TextureDimension dim, const std::uint8_t* data, int dataSize, int width, int height, GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags, TextureUsageMode usageMode), (texture, dim, data, dataSize, width, height, format, mipCount, uploadFlags, usageMode), , PURE)
GFX_DEVICE_OPERATION(void, UploadTextureSubData2D, (TextureID texture, const std::uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height, GraphicsFormat format), (texture, data, dataSize, mipLevel, x, y, width, height, format), , PURE)
GFX_DEVICE_OPERATION(void, UploadTextureCube, (TextureID texture, const std::uint8_t* data, int faceDataSize, int size, int mipCount, GraphicsFormat format, int dataSize, TextureUploadFlags uploadFlags), (texture, data, faceDataSize, size, mipCount, format, dataSize, uploadFlags), , PURE)
GFX_DEVICE_OPERATION(void, UploadTexture3D, (TextureID texture, const std::uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags), (texture, data, dataSize, width, height, depth, format, mipCount, uploadFlags), , PURE)
GFX_DEVICE_OPERATION(void, DeleteTexture, (TextureID texture), (texture), , PURE)
GFX_DEVICE_OPERATION(void, UploadTexture2DArray, (TextureID texture, const std::uint8_t* data, std::size_t elementSize, int width, int height, int depth, GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags), (texture, data, elementSize, width, height, depth, format, mipCount, uploadFlags), , NOTHING)
GFX_DEVICE_OPERATION(void, UploadTextureCubeArray, (TextureID texture, const std::uint8_t* data, std::size_t elementSize, int width, int cubeCount, GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags), (texture, data, elementSize, width, cubeCount, format, mipCount, uploadFlags), , NOTHING)
GFX_DEVICE_OPERATION(void, GenerateRenderSurfaceMips, (RenderSurfaceBase* surface), (surface), , NOTHING)
GFX_DEVICE_OPERATION(void, CopyTexture, (TextureID source, TextureID destination), (source, destination), , NOTHING)
GFX_DEVICE_OPERATION(void, CopyTexture, (TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination, int destElement, int destMip, int destMipCount), (source, sourceElement, sourceMip, sourceMipCount, destination, destElement, destMip, destMipCount), , NOTHING)
GFX_DEVICE_OPERATION(void, CopyTexture, (TextureID source, int sourceElement, int sourceMip, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int sourceMipCount, TextureID destination, int destElement, int destMip, int destX, int destY, int destMipCount), (source, sourceElement, sourceMip, sourceX, sourceY, sourceWidth, sourceHeight, sourceMipCount, destination, destElement, destMip, destX, destY, destMipCount), , NOTHING)
GFX_DEVICE_OPERATION(SparseTextureTileSize, CreateSparseTexture, (TextureID texture, int width, int height, GraphicsFormat format, int mipCount), (texture, width, height, format, mipCount), , RETURNS(SparseTextureTileSize()))
GFX_DEVICE_OPERATION(void, UploadSparseTextureTile, (TextureID texture, int tileX, int tileY, int mip, const std::uint8_t* data, int dataSize, int dataStride), (texture, tileX, tileY, mip, data, dataSize, dataStride), , NOTHING)

// ---- Frame control -------------------------------------------------------------------
GFX_DEVICE_OPERATION(PresentMode, GetPresentMode, (), (), , PURE)
GFX_DEVICE_OPERATION(void, CommitVertexDecls, (), (), , NOTHING)
GFX_DEVICE_OPERATION(void, BeginFrame, (), (), , PURE)
GFX_DEVICE_OPERATION(void, EndFrame, (), (), , PURE)
GFX_DEVICE_OPERATION(void, PresentFrame, (), (), , PURE)
GFX_DEVICE_OPERATION(void, PresentFrame, (ShaderChannelMask channels), (channels), , BODY)
GFX_DEVICE_OPERATION(void, SwapDynamicVBOBuffers, (std::uint32_t frameNumber), (frameNumber), , BODY)
GFX_DEVICE_OPERATION(bool, IsValidState, (), (), , RETURNS(true))
GFX_DEVICE_OPERATION(bool, HandleInvalidState, (), (), , RETURNS(true))
GFX_DEVICE_OPERATION(void, Flush, (), (), , NOTHING)
GFX_DEVICE_OPERATION(void, FinishRendering, (), (), , PURE)
GFX_DEVICE_OPERATION(std::uint32_t, InsertCPUFence, (), (), , RETURNS(0))
GFX_DEVICE_OPERATION(std::uint32_t, GetNextCPUFence, (), (), , RETURNS(0))
GFX_DEVICE_OPERATION(void, WaitOnCPUFence, (std::uint32_t fence), (fence), , NOTHING)
GFX_DEVICE_OPERATION(void, AcquireThreadOwnership, (), (), , NOTHING)
GFX_DEVICE_OPERATION(void, ReleaseThreadOwnership, (), (), , NOTHING)

// ---- Immediate mode and display lists ------------------------------------------------
GFX_DEVICE_OPERATION(void, ImmediateVertex, (float x, float y, float z), (x, y, z), , BODY)
GFX_DEVICE_OPERATION(void, ImmediateNormal, (float x, float y, float z), (x, y, z), , BODY)
GFX_DEVICE_OPERATION(void, ImmediateColor, (float r, float g, float b, float a), (r, g, b, a), , BODY)
GFX_DEVICE_OPERATION(void, ImmediateTexCoordAll, (float x, float y, float z), (x, y, z), , BODY)
GFX_DEVICE_OPERATION(void, ImmediateTexCoord, (int unit, float x, float y, float z), (unit, x, y, z), , BODY)
GFX_DEVICE_OPERATION(void, ImmediateBegin, (GfxPrimitiveType type, ShaderChannelMask channels), (type, channels), , BODY)
GFX_DEVICE_OPERATION(void, ImmediateEnd, (), (), , BODY)
GFX_DEVICE_OPERATION(bool, BeginRecording, (), (), , RETURNS(false))
GFX_DEVICE_OPERATION(bool, EndRecording, (GfxDisplayList** outDisplayList, const ShaderPropertySheet& properties), (outDisplayList, properties), , RETURNS(false))

// ---- Read-back and draw hooks --------------------------------------------------------
GFX_DEVICE_OPERATION(bool, CaptureScreenshot, (int left, int bottom, int width, int height, std::uint8_t* rgba32), (left, bottom, width, height, rgba32), , PURE)
GFX_DEVICE_OPERATION(bool, ReadbackImage, (ImageReference& image, int left, int bottom, int width, int height, int destX, int destY), (image, left, bottom, width, height, destX, destY), , PURE)
GFX_DEVICE_OPERATION(void, GrabIntoRenderTexture, (RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height), (color, depth, x, y, width, height), , PURE)
GFX_DEVICE_OPERATION(void, BeforeDrawCall, (), (), , PURE)
GFX_DEVICE_OPERATION(void, AfterDrawCall, (), (), , NOTHING)
GFX_DEVICE_OPERATION(void, SetActiveContext, (void* context), (context), , NOTHING)

// ---- Statistics and profiling --------------------------------------------------------
GFX_DEVICE_OPERATION(void, ResetFrameStats, (), (), , BODY)
GFX_DEVICE_OPERATION(void, BeginFrameStats, (), (), , BODY)
GFX_DEVICE_OPERATION(void, EndFrameStats, (), (), , BODY)
GFX_DEVICE_OPERATION(void, SaveDrawStats, (), (), , BODY)
GFX_DEVICE_OPERATION(void, RestoreDrawStats, (), (), , BODY)
GFX_DEVICE_OPERATION(void, SynchronizeStats, (), (), , NOTHING)
GFX_DEVICE_OPERATION(void, SetGlobalDepthBias, (float bias, float slopeBias), (bias, slopeBias), , BODY)
GFX_DEVICE_OPERATION(void, GetGlobalDepthBias, (float& outBias, float& outSlopeBias), (outBias, outSlopeBias), const, BODY)
GFX_DEVICE_OPERATION(void, BeginProfileEvent, (profiling::Marker* marker), (marker), , NOTHING)
GFX_DEVICE_OPERATION(void, EndProfileEvent, (profiling::Marker* marker), (marker), , NOTHING)
GFX_DEVICE_OPERATION(void, ProfileControl, (GfxProfileControl control, std::uint32_t param), (control, param), , NOTHING)
GFX_DEVICE_OPERATION(GfxTimerQuery*, CreateTimerQuery, (), (), , RETURNS(nullptr))
GFX_DEVICE_OPERATION(void, DeleteTimerQuery, (GfxTimerQuery* query), (query), , NOTHING)
GFX_DEVICE_OPERATION(void, BeginTimerQueries, (), (), , NOTHING)
GFX_DEVICE_OPERATION(void, EndTimerQueries, (), (), , NOTHING)
GFX_DEVICE_OPERATION(bool, TimerQueriesIsActive, (), (), , RETURNS(false))

// ---- Names, native access, plug-in events --------------------------------------------
GFX_DEVICE_OPERATION(void, SetTextureName, (TextureID texture, const char* name), (texture, name), , NOTHING)
GFX_DEVICE_OPERATION(void, SetRenderSurfaceName, (RenderSurfaceBase* surface, const char* name), (surface, name), , NOTHING)
GFX_DEVICE_OPERATION(void, SetBufferName, (GfxBuffer* buffer, const char* name), (buffer, name), , NOTHING)
GFX_DEVICE_OPERATION(void, SetGpuProgramName, (GpuProgram* program, const char* name), (program, name), , NOTHING)
GFX_DEVICE_OPERATION(void, SetComputeProgramName, (ComputeProgramHandle program, const char* name), (program, name), , NOTHING)
GFX_DEVICE_OPERATION(RenderTextureFormat, GetDefaultRTFormat, (), (), const, RETURNS(kRTFormatARGB32))
GFX_DEVICE_OPERATION(RenderTextureFormat, GetDefaultHDRRTFormat, (), (), const, RETURNS(kRTFormatARGBHalf))
GFX_DEVICE_OPERATION(void*, GetNativeGfxDevice, (), (), , RETURNS(nullptr))
GFX_DEVICE_OPERATION(void*, GetNativeTexturePointer, (TextureID texture), (texture), , RETURNS(nullptr))
GFX_DEVICE_OPERATION(void*, GetNativeBufferPointer, (GfxBuffer* buffer), (buffer), , RETURNS(nullptr))
GFX_DEVICE_OPERATION(void*, GetNativeRenderSurfacePointer, (RenderSurfaceBase* surface), (surface), , RETURNS(surface))
GFX_DEVICE_OPERATION(void, InsertCustomMarkerCallbackAndData, (GfxCustomMarkerDataCallback* callback, int eventID, void* data, std::size_t dataSize), (callback, eventID, data, dataSize), , BODY)
GFX_DEVICE_OPERATION(void, InsertCustomBlitCallbackAndData, (GfxCustomMarkerDataCallback* callback, PlenxRenderingExtCustomBlitParams& params), (callback, params), , BODY)
GFX_DEVICE_OPERATION(void, InsertPluginTextureUpdateCallback, (GfxCustomMarkerDataCallback* callback, PlenxRenderingExtTextureUpdateParams& params), (callback, params), , NOTHING)
GFX_DEVICE_OPERATION(void, InsertCustomMarker, (int eventID), (eventID), , BODY)
GFX_DEVICE_OPERATION(void, InsertCustomMarkerCallback, (GfxCustomMarkerCallback* callback, int eventID), (callback, eventID), , BODY)

// ---- Compute -------------------------------------------------------------------------
GFX_DEVICE_OPERATION(ComputeBufferID, CreateComputeBufferID, (), (), , BODY)
GFX_DEVICE_OPERATION(void, FreeComputeBufferID, (ComputeBufferID buffer), (buffer), , BODY)
GFX_DEVICE_OPERATION(void, SetComputeBufferData, (GfxBuffer* buffer, const void* data, std::size_t size, std::size_t offset), (buffer, data, size, offset), , NOTHING)
GFX_DEVICE_OPERATION(void, GetComputeBufferData, (GfxBuffer* buffer, void* dest, std::size_t size, std::size_t offset), (buffer, dest, size, offset), , NOTHING)
GFX_DEVICE_OPERATION(void, SetComputeBufferCounterValue, (GfxBuffer* buffer, std::uint32_t value), (buffer, value), , NOTHING)
GFX_DEVICE_OPERATION(void, CopyComputeBufferCount, (GfxBuffer* source, GfxBuffer* destination, std::uint32_t destOffset), (source, destination, destOffset), , NOTHING)
GFX_DEVICE_OPERATION(void, SetRandomWriteTargetTexture, (int index, TextureID texture), (index, texture), , NOTHING)
GFX_DEVICE_OPERATION(void, SetRandomWriteTargetBuffer, (int index, ComputeBufferID buffer), (index, buffer), , NOTHING)
GFX_DEVICE_OPERATION(void, ClearRandomWriteTargets, (), (), , NOTHING)
GFX_DEVICE_OPERATION(bool, HasActiveRandomWriteTarget, (), (), const, RETURNS(false))
GFX_DEVICE_OPERATION(ComputeProgramHandle, CreateComputeProgram, (const std::uint8_t* code, std::size_t codeSize), (code, codeSize), , RETURNS(ComputeProgramHandle()))
GFX_DEVICE_OPERATION(void, DestroyComputeProgram, (ComputeProgramHandle& program), (program), , NOTHING)
GFX_DEVICE_OPERATION(void, ResolveComputeProgramResources, (ComputeProgramHandle program, ComputeShaderKernel& kernel, ComputeShaderCBArray& constantBuffers, ComputeShaderParamArray& uniforms, bool preResolved), (program, kernel, constantBuffers, uniforms, preResolved), , NOTHING)
GFX_DEVICE_OPERATION(void, CreateComputeConstantBuffers, (std::uint32_t count, const std::uint32_t* sizes, ConstantBufferHandle* outBuffers), (count, sizes, outBuffers), , NOTHING)
GFX_DEVICE_OPERATION(void, DestroyComputeConstantBuffers, (std::uint32_t count, ConstantBufferHandle* buffers), (count, buffers), , NOTHING)
GFX_DEVICE_OPERATION(void, SetComputeUniform, (ComputeProgramHandle program, ComputeShaderParam& param, std::size_t size, const void* data), (program, param, size, data), , NOTHING)
GFX_DEVICE_OPERATION(void, UpdateComputeConstantBuffers, (std::uint32_t count, ConstantBufferHandle* buffers, std::uint32_t dirtyMask, std::size_t dataSize, const std::uint8_t* data, const std::uint32_t* sizes, const std::uint32_t* offsets, const int* bindPoints), (count, buffers, dirtyMask, dataSize, data, sizes, offsets, bindPoints), , NOTHING)
GFX_DEVICE_OPERATION(void, UpdateComputeResources, (std::uint32_t textureCount, const TextureID* textures, const TextureDimension* textureDims, const int* textureBindPoints, std::uint32_t samplerCount, const std::uint32_t* samplers, std::uint32_t inBufferCount, const ComputeBufferID* inBuffers, const int* inBufferBindPoints, const ComputeBufferCounter* inBufferCounters, std::uint32_t outBufferCount, const ComputeBufferID* outBuffers, const TextureID* outTextures, const TextureDimension* outTextureDims, const std::uint32_t* outBufferBindPoints, const ComputeBufferCounter* outBufferCounters), (textureCount, textures, textureDims, textureBindPoints, samplerCount, samplers, inBufferCount, inBuffers, inBufferBindPoints, inBufferCounters, outBufferCount, outBuffers, outTextures, outTextureDims, outBufferBindPoints, outBufferCounters), , NOTHING)
GFX_DEVICE_OPERATION(void, SetComputeProgram, (ComputeProgramHandle program), (program), , NOTHING)
GFX_DEVICE_OPERATION(void, DispatchComputeProgram, (ComputeProgramHandle program, std::uint32_t threadGroupsX, std::uint32_t threadGroupsY, std::uint32_t threadGroupsZ), (program, threadGroupsX, threadGroupsY, threadGroupsZ), , NOTHING)
GFX_DEVICE_OPERATION(void, DispatchComputeProgram, (ComputeProgramHandle program, ComputeBufferID argsBuffer, std::uint32_t argsOffset), (program, argsBuffer, argsOffset), , NOTHING)
GFX_DEVICE_OPERATION(void, SetTargetQueueType, (ComputeQueueType queueType), (queueType), , NOTHING)
GFX_DEVICE_OPERATION(void, DrawNullGeometry, (GfxPrimitiveType topology, int vertexCount, int instanceCount), (topology, vertexCount, instanceCount), , NOTHING)
GFX_DEVICE_OPERATION(void, DrawNullGeometryIndirect, (GfxPrimitiveType topology, ComputeBufferID argsBuffer, std::uint32_t argsOffset), (topology, argsBuffer, argsOffset), , NOTHING)
GFX_DEVICE_OPERATION(void, DrawIndexedNullGeometry, (GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex), (topology, indexBuffer, indexCount, instanceCount, baseVertex), , NOTHING)
GFX_DEVICE_OPERATION(void, DrawIndexedNullGeometryIndirect, (GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer, std::uint32_t argsOffset), (topology, indexBuffer, argsBuffer, argsOffset), , NOTHING)

// ---- Stereo, VR and displays ---------------------------------------------------------
GFX_DEVICE_OPERATION(void, SetStereoTarget, (StereoscopicEye eye), (eye), , NOTHING)
GFX_DEVICE_OPERATION(void, EndStereoEye, (StereoscopicEye eye), (eye), , NOTHING)
GFX_DEVICE_OPERATION(void, SetSinglePassStereo, (SinglePassStereo mode), (mode), , BODY)
GFX_DEVICE_OPERATION(void, SendVRDeviceEvent, (std::uint32_t eventID, std::uint32_t data), (eventID, data), , BODY)
GFX_DEVICE_OPERATION(int, GetMultiGPUCount, (), (), , RETURNS(1))
GFX_DEVICE_OPERATION(int, GetCurrentGPU, (), (), , RETURNS(0))
GFX_DEVICE_OPERATION(bool, ActivateDisplay, (std::uint32_t displayID), (displayID), , RETURNS(false))
GFX_DEVICE_OPERATION(bool, SetDisplayTarget, (std::uint32_t displayID), (displayID), , RETURNS(false))

// ---- Upload, context data, jobs ------------------------------------------------------
GFX_DEVICE_OPERATION(void, AsyncResourceUpload, (int timeSliceMs, int bufferSizeMB, TextureID texture), (timeSliceMs, bufferSizeMB, texture), , BODY)
GFX_DEVICE_OPERATION(void, SyncAsyncResourceUpload, (TextureID texture, AsyncFence fence, int bufferSizeMB), (texture, fence, bufferSizeMB), , BODY)
GFX_DEVICE_OPERATION(void, StoreContextData, (GfxContextData* outData), (outData), const, BODY)
GFX_DEVICE_OPERATION(void, ApplyContextData, (GfxContextData* data), (data), , BODY)
GFX_DEVICE_OPERATION(void, CopyContextDataFrom, (const GfxDevice* other), (other), , BODY)
GFX_DEVICE_OPERATION(bool, ShouldJobsSyncAtEndOfFrame, (), (), const, RETURNS(true))
GFX_DEVICE_OPERATION(void, UpdateDeviceThreadID, (std::uint64_t threadID), (threadID), , NOTHING)
GFX_DEVICE_OPERATION(void, ExecuteAsync, (int count, GfxAsyncCommandFunc* function, GfxDeviceAsyncCommand::ArgScratch** scratches, const GfxDeviceAsyncCommand::Arg* argument, const JobFence& dependsOn), (count, function, scratches, argument, dependsOn), , BODY)

// ---- Surface wrappers and GPU fences -------------------------------------------------
GFX_DEVICE_OPERATION(RenderSurfaceHandle, CreateRenderSurfaceWrapper, (), (), , RETURNS(RenderSurfaceHandle()))
GFX_DEVICE_OPERATION(void, UpdateRenderSurfaceWrapper, (RenderSurfaceHandle& wrapper, RenderSurfaceBase* surface, DepthBufferFormat depthFormat), (wrapper, surface, depthFormat), , BODY)
GFX_DEVICE_OPERATION(void, CleanupRenderSurfaceWrapper, (RenderSurfaceHandle& wrapper), (wrapper), , BODY)
GFX_DEVICE_OPERATION(void, CreateGPUFence, (GPUFenceInternals* fence, SynchronisationStage stage), (fence, stage), , NOTHING)
GFX_DEVICE_OPERATION(void, WaitOnGPUFence, (GPUFenceInternals* fence, SynchronisationStage stage), (fence, stage), , NOTHING)

// ---- Internal hooks and render passes: called by the base's own non-virtual operations --
GFX_DEVICE_OPERATION(DynamicVBO*, CreateDynamicVBO, (), (), , PURE)
GFX_DEVICE_OPERATION(void, SetRenderTargetsImpl, (const GfxRenderTargetSetup& setup), (setup), , PURE)
GFX_DEVICE_OPERATION(bool, HasGPUFencePassedImpl, (void* fence), (fence), const, RETURNS(true))
GFX_DEVICE_OPERATION(void, ReleaseGPUFenceImpl, (void* fence), (fence), const, NOTHING)
GFX_DEVICE_OPERATION(void, BeginRenderPassImpl, (const RenderPassSetup& setup), (setup), , BODY)
GFX_DEVICE_OPERATION(void, NextSubPassImpl, (), (), , BODY)
GFX_DEVICE_OPERATION(void, EndRenderPassImpl, (), (), , NOTHING)

#undef GFX_DEVICE_OPERATION
