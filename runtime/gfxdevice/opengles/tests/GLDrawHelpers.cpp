/*
 * Helpers the draw-path tests share. MakeProgram turns a GLSL blob into a device program and its
 * parameter layout, and SetPass applies that program through hooks that ScopedSubProgramHooks
 * installs, so the shader runtime reads the TestProgram's embedded sub-program; DestroyProgram
 * frees both through the device. The external checks go through RunCommand. glslangValidator runs
 * once for each stage the blob guards with #ifdef. A scene is written as JSON for a Python peer
 * script, whose text image is parsed back into four ints per pixel. CompareWithReference then
 * counts the pixels whose channels differ from that image by more than one level.
 */
#include "runtime/gfxdevice/opengles/tests/GLDrawHelpers.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/CreateGpuProgramOutput.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/GraphicsHelperStandIn.h"
#include "runtime/testing/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace gldraw
{
namespace
{
// The desktop GLSL program type every desktop level runs.
constexpr int kDesktopGlslType = 6;

// Writes count values as a JSON array with no separator before the first value, e.g. {1, 0.5}
// gives "[1, 0.5]".
void Floats(std::ostringstream& out, const float* values, int count)
{
    out << "[";
    for (int i = 0; i < count; ++i)
        out << (i ? ", " : "") << values[i];
    out << "]";
}
} // namespace

// Appends 2>&1 so that stderr is merged into the returned text. code stays -1 when popen fails or
// the child did not exit normally (e.g. it was killed by a signal); otherwise it holds the exit
// status.
std::string RunCommand(const std::string& command, int& code)
{
    std::string output;
    code = -1;
    if (std::FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
    {
        char buffer[4096];
        std::size_t got = 0;
        // Reads in 4 KiB chunks until fread returns 0, so output of any length is kept whole.
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, got);
        const int status = pclose(pipe);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return output;
}

// Both hooks reinterpret the engine's SubProgram pointer as a TestSubProgram, so while an instance
// lives only pointers to a TestProgram's sub, as SetPass builds them, may reach the device.
ScopedSubProgramHooks::ScopedSubProgramHooks()
{
    Quellform::g_GetSubProgramGpuProgram = [](const Quellform::SubProgram* sub) {
        return reinterpret_cast<const TestSubProgram*>(sub)->program;
    };
    Quellform::g_GetSubProgramParameters = [](const Quellform::SubProgram* sub) {
        return reinterpret_cast<const TestSubProgram*>(sub)->params;
    };
}

// Clears both hooks unconditionally, so instances do not nest: destroying any one leaves no hooks
// installed even if another is still alive.
ScopedSubProgramHooks::~ScopedSubProgramHooks()
{
    Quellform::g_GetSubProgramGpuProgram = nullptr;
    Quellform::g_GetSubProgramParameters = nullptr;
}

// Copies the blob into a temporary byte array and creates a program of the desktop GLSL type. The
// device fills output with the layout, the names (written into program->names, so the TestProgram
// must outlive any use of them) and the channel mask. The result is never null, but a failed build
// leaves program or params null, which IsValid reports.
std::unique_ptr<TestProgram> MakeProgram(GfxDevice& device, const std::string& blob, const char* name,
                                         const std::vector<int>& keywords)
{
    auto program = std::make_unique<TestProgram>();
    CreateGpuProgramOutput output;
    output.name = name;
    output.m_Names = &program->names;
    for (int keyword : keywords)
        output.m_Keywords.Enable(keyword);
    dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
    bytes.assign(reinterpret_cast<const std::uint8_t*>(blob.data()),
                 reinterpret_cast<const std::uint8_t*>(blob.data()) + blob.size());
    program->program = device.CreateGpuProgram(static_cast<ShaderGpuProgramType>(kDesktopGlslType), bytes, output);
    program->params = output.m_Params;
    // Ownership of the layout moves to the TestProgram; output's pointer is nulled so that only
    // DestroyProgram frees it.
    output.m_Params = nullptr;
    program->channels = static_cast<ShaderChannelMask>(output.channelMask);
    // sub mirrors the two pointers so that the hooks can hand them to the device.
    program->sub.program = program->program;
    program->sub.params = program->params;
    return program;
}

// A null program is a no-op. The program pointer is reset to null at the end, so calling this
// twice is harmless.
void DestroyProgram(GfxDevice& device, std::unique_ptr<TestProgram>& program)
{
    if (program == nullptr)
        return;
    // Queued passes still name the layout: the device finishes them first.
    device.FinishRendering();
    if (program->program != nullptr)
        device.DestroyGpuProgram(program->program);
    // Finishes again after the program is destroyed and before the layout is deleted with the same
    // allocator label the device gave it.
    device.FinishRendering();
    if (program->params != nullptr)
        plx_delete(program->params, kMemDynamicArray);
    program.reset();
}

// The program built from the whole blob goes into the vertex slot only. Mode 0 takes the
// GraphicsHelper path on the device viewed as threadable; every other mode calls the main-thread
// entry.
void SetPass(GfxDevice& device, int mode, TestProgram& program, const ShaderPropertySheet* material)
{
    Quellform::SubPrograms subPrograms;
    subPrograms.programs[kShaderVertex] = reinterpret_cast<Quellform::SubProgram*>(&program.sub);
    if (mode == 0)
        GraphicsHelper::SetShaders(static_cast<GfxThreadableDevice&>(device), subPrograms, material, nullptr);
    else
        device.SetShadersMainThread(subPrograms, material, nullptr);
}

// Writes the blob to a temporary file and validates it once per stage, defining that stage's macro
// so only its section compiles. Stages whose #ifdef is absent are skipped, so kSceneBlob yields
// two runs (VERTEX and FRAGMENT). Each failing stage's output is appended after the stage's name.
std::string CheckBlobWithReferenceCompiler(const std::string& blob)
{
    if (access("/usr/bin/glslangValidator", X_OK) != 0)
        return "skip: glslangValidator (glslang-tools) is not installed";
    plenxtest::TempFolder folder;
    const std::string path = folder.Path() + "/blob.glsl";
    std::ofstream(path) << blob;
    std::string complaints;
    const struct
    {
        const char* stage;
        const char* define;
    } stages[] = {{"vert", "VERTEX"}, {"frag", "FRAGMENT"}, {"geom", "GEOMETRY"}};
    for (const auto& stage : stages)
    {
        if (blob.find(std::string("#ifdef ") + stage.define) == std::string::npos)
            continue;
        int code = 0;
        const std::string output =
            RunCommand(std::string("/usr/bin/glslangValidator -l -S ") + stage.stage + " -D" + stage.define + " " + path, code);
        if (code != 0)
            complaints += std::string(stage.define) + ": " + output;
    }
    return complaints;
}

// True only when python3 exists and importing numpy exits with 0.
bool HasNumpy()
{
    return access("/usr/bin/python3", X_OK) == 0 &&
           std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
}

// Serialises the scene as JSON, runs the peer script on it and reads the image back. Matrices are
// written as 16 floats in their stored order, and the stencil, scissor and eyeShift keys appear
// only when set. Returns false with the script's output, or with the pixel count, when the script
// fails or the image does not have width*height*4 values.
bool RasteriseWithNumpy(const ReferenceScene& scene, std::vector<int>& expected, std::string& error)
{
    plenxtest::TempFolder folder;
    std::ostringstream json;
    json << "{\"width\": " << scene.width << ", \"height\": " << scene.height
         << ", \"srgb\": " << (scene.srgb ? "true" : "false") << ", \"clear\": ";
    Floats(json, scene.clear, 4);
    json << ", \"draws\": [";
    for (std::size_t d = 0; d < scene.draws.size(); ++d)
    {
        const ReferenceDraw& draw = scene.draws[d];
        json << (d ? ", " : "") << "{\"positions\": [";
        // Trailing values that do not make a whole vertex are dropped: 7 floats give two vertices.
        for (std::size_t v = 0; v + 2 < draw.positions.size(); v += 3)
            json << (v ? ", " : "") << "[" << draw.positions[v] << ", " << draw.positions[v + 1] << ", "
                 << draw.positions[v + 2] << "]";
        json << "], \"indices\": [";
        for (std::size_t i = 0; i < draw.indices.size(); ++i)
            json << (i ? ", " : "") << draw.indices[i];
        json << "], \"world\": ";
        Floats(json, draw.world, 16);
        json << ", \"viewProj\": ";
        Floats(json, draw.viewProj, 16);
        json << ", \"viewport\": [" << draw.viewport[0] << ", " << draw.viewport[1] << ", " << draw.viewport[2] << ", "
             << draw.viewport[3] << "], \"color\": ";
        Floats(json, draw.color, 4);
        json << ", \"blend\": \"" << (draw.alphaBlend ? "alpha" : "none") << "\", \"colorMask\": "
             << (draw.colorMask ? "true" : "false") << ", \"depthFunc\": \"" << draw.depthFunc
             << "\", \"depthWrite\": " << (draw.depthWrite ? "true" : "false");
        if (draw.stencilFunc != nullptr)
            json << ", \"stencil\": {\"func\": \"" << draw.stencilFunc << "\", \"ref\": " << draw.stencilRef
                 << ", \"pass\": \"" << (draw.stencilReplace ? "replace" : "keep") << "\"}";
        if (draw.scissor)
            json << ", \"scissor\": [" << draw.scissorRect[0] << ", " << draw.scissorRect[1] << ", "
                 << draw.scissorRect[2] << ", " << draw.scissorRect[3] << "]";
        if (draw.eyeShift)
            json << ", \"eyeShift\": " << draw.eyeShiftValue;
        json << "}";
    }
    json << "]}";
    const std::string scenePath = folder.Path() + "/scene.json";
    const std::string outPath = folder.Path() + "/image.txt";
    std::ofstream(scenePath) << json.str();
    // Tests run in the library's folder; by hand, the source path still finds the script.
    std::string script = "tests/peers/draw_peer.py";
    if (access(script.c_str(), R_OK) != 0)
        script = (std::filesystem::path(__FILE__).parent_path() / "peers" / "draw_peer.py").string();
    int code = 0;
    const std::string output = RunCommand("/usr/bin/python3 " + script + " " + scenePath + " " + outPath, code);
    if (code != 0)
    {
        error = "the reference script failed: " + output;
        return false;
    }
    std::ifstream in(outPath);
    expected.clear();
    std::string line;
    // A line of four values is one pixel. A line of one value is padded with three -1s, so each
    // pixel still occupies four ints and keeps later pixels aligned.
    while (std::getline(in, line))
    {
        std::istringstream values(line);
        int value = 0;
        int n = 0;
        while (values >> value)
        {
            expected.push_back(value);
            ++n;
        }
        if (n == 1)
            expected.insert(expected.end(), 3, -1);
    }
    // E.g. a 64x48 scene must yield 12288 ints.
    if (expected.size() != static_cast<std::size_t>(scene.width) * static_cast<std::size_t>(scene.height) * 4)
    {
        error = "the reference gave " + std::to_string(expected.size() / 4) + " pixels";
        return false;
    }
    return true;
}

// Walks pixels up to the shorter of the two buffers and skips those whose first expected value is
// negative. A pixel mismatches when any channel differs by more than 1 (e.g. 200 against 202). It
// is counted once, and for the first such pixel, first receives its x and y (derived from width)
// and both colours. compared, when given, receives the number of pixels checked.
int CompareWithReference(const std::vector<std::uint8_t>& pixels, const std::vector<int>& expected, int width,
                         std::string& first, int* compared)
{
    int mismatches = 0;
    int checked = 0;
    for (std::size_t p = 0; p * 4 < expected.size() && p * 4 < pixels.size(); ++p)
    {
        if (expected[p * 4] < 0)
            continue;
        ++checked;
        for (int c = 0; c < 4; ++c)
            if (std::abs(static_cast<int>(pixels[p * 4 + c]) - expected[p * 4 + c]) > 1)
            {
                if (mismatches == 0)
                {
                    std::ostringstream text;
                    text << "pixel (" << p % static_cast<std::size_t>(width) << ", " << p / static_cast<std::size_t>(width)
                         << "): " << int(pixels[p * 4]) << " " << int(pixels[p * 4 + 1]) << " " << int(pixels[p * 4 + 2])
                         << " " << int(pixels[p * 4 + 3]) << " for " << expected[p * 4] << " " << expected[p * 4 + 1]
                         << " " << expected[p * 4 + 2] << " " << expected[p * 4 + 3];
                    first = text.str();
                }
                ++mismatches;
                break;
            }
    }
    if (compared != nullptr)
        *compared = checked;
    return mismatches;
}
} // namespace gldraw
