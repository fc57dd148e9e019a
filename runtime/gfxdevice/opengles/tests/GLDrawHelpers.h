#pragma once
// What the draw-path tests share: GLSL blobs made through the engine's device (in any
// threading mode) with their layouts, passes applied as the engine applies them (through
// the pass helper in the direct mode, through the client otherwise), the reference
// compiler's judgement of a blob's stages, and a numpy rasterisation of a scene read back
// against the device's pixels.

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gldraw
{
// A sub-program as the device reads it through the shader runtime's hooks.
struct TestSubProgram
{
    GpuProgram* program = nullptr;
    const GpuProgramParameters* params = nullptr;
};

// Installs the sub-program hooks for its lifetime.
class ScopedSubProgramHooks
{
public:
    ScopedSubProgramHooks();
    ~ScopedSubProgramHooks();
};

// A program made from a blob through the device, owning its layout.
struct TestProgram
{
    GpuProgram* program = nullptr;
    GpuProgramParameters* params = nullptr;
    ShaderChannelMask channels = 0;
    PropertyNamesSet names;
    TestSubProgram sub;

    bool IsValid() const { return program != nullptr && params != nullptr; }
};

// keywords: built-in keyword indices to enable.
std::unique_ptr<TestProgram> MakeProgram(GfxDevice& device, const std::string& blob, const char* name,
                                         const std::vector<int>& keywords = {});
// Frees the program through the device (after the device finished with it).
void DestroyProgram(GfxDevice& device, std::unique_ptr<TestProgram>& program);
// Applies the program's pass with the material's values as the engine does.
void SetPass(GfxDevice& device, int mode, TestProgram& program, const ShaderPropertySheet* material);

// Empty when glslangValidator accepts every stage of the blob (or is absent: then
// "skip: ..."); otherwise its complaints.
std::string CheckBlobWithReferenceCompiler(const std::string& blob);

// One draw of a numpy scene (the peer script's fields).
struct ReferenceDraw
{
    std::vector<float> positions; // x, y, z per vertex
    std::vector<int> indices;
    float world[16];
    float viewProj[16];
    int viewport[4];
    float color[4];
    bool alphaBlend = false;
    bool colorMask = true;
    const char* depthFunc = "always";
    bool depthWrite = false;
    const char* stencilFunc = nullptr; // "always" or "equal"; null: stencil off
    int stencilRef = 0;
    bool stencilReplace = false;
    bool scissor = false;
    int scissorRect[4] = {};
    bool eyeShift = false;
    float eyeShiftValue = 0.0f;
};

struct ReferenceScene
{
    int width = 0;
    int height = 0;
    bool srgb = false;
    float clear[4] = {0, 0, 0, 1};
    std::vector<ReferenceDraw> draws;
};

// The numpy image: 4 bytes per pixel, -1 in every byte of an edge pixel. False with the
// reason when the peer cannot run.
bool RasteriseWithNumpy(const ReferenceScene& scene, std::vector<int>& expected, std::string& error);
// Mismatches beyond one level off edges; the first one described in first.
int CompareWithReference(const std::vector<std::uint8_t>& pixels, const std::vector<int>& expected, int width,
                         std::string& first, int* compared = nullptr);
bool HasNumpy();
// Runs a shell command; its output (both streams) and exit code.
std::string RunCommand(const std::string& command, int& code);
} // namespace gldraw
