// Compute on Mesa through the engine's device: a kernel reflected, fed through uniforms, a
// constant buffer and storage buffers and dispatched gives numpy's output in every threading
// mode; counters of buffers sharing a slot of the shared counter buffer survive switching
// owners; reads after a dispatch issue one barrier; bad bindings and element counts are
// refused with their messages.
#include "runtime/gfxdevice/opengles/tests/GLDeviceFixture.h"

#include "runtime/gfxdevice/opengles/BufferGLES.h"
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/gfxdevice/opengles/tests/GLCallCounter.h"
#include "runtime/gfxdevice/opengles/tests/GLDrawHelpers.h"
#include "runtime/gfxdevice/opengles/tests/NumpyRaster.h"
#include "runtime/shaders/ComputeShaderKernelStandIn.h"
#include "runtime/testing/LogCapture.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Passed as the target of every buffer that a test gives a counter.
constexpr GfxBufferTarget kAppendTarget = 0x10;
// Passed as the binding when a buffer is bound for its counter alone.
constexpr std::uint32_t kNoBinding = 0x7FFFFFFF;
// Or-ed into a binding index to mark an image binding; the image test binds image units 0 and 1
// this way and reads those units back.
constexpr std::uint32_t kImageBit = 0x80000000u;

// Each invocation computes inputs[i] * factors.x + factors.y * (i % period) + bias.z. With the
// first test's values (0.5, 2, period 5, bias 0.25), element 1 has input 3 and becomes 1.5 + 2 +
// 0.25 = 3.75. The kernel uses every resource kind once: two storage buffers, a std140 block and
// two plain uniforms.
const char* const kScaleKernel =
    "#version 430\n"
    "layout(local_size_x = 16) in;\n"
    "layout(std430, binding = 0) readonly buffer Input { float inputs[]; };\n"
    "layout(std430, binding = 1) writeonly buffer Output { float outputs[]; };\n"
    "layout(std140) uniform Params { vec4 bias; };\n"
    "uniform vec4 factors;\n"
    "uniform int period;\n"
    "void main() {\n"
    "    uint i = gl_GlobalInvocationID.x;\n"
    "    outputs[i] = inputs[i] * factors.x + factors.y * float(int(i) % period) + bias.z;\n"
    "}\n";

// Each invocation adds one to the counter at byte offset 8 of atomic binding 0, so a dispatch of N
// groups adds N.
const char* const kCountKernel =
    "#version 430\n"
    "layout(local_size_x = 1) in;\n"
    "layout(binding = 0, offset = 8) uniform atomic_uint counter;\n"
    "void main() { atomicCounterIncrement(counter); }\n";

// Runs the program through the shell as python3 -c, with the program in single quotes, and
// collects all of its output. Each whitespace-separated number it parses is appended to values. A
// failed start or a nonzero exit status gives false with error set.
bool RunNumpy(const std::string& program, std::vector<double>& values, std::string& error)
{
    std::string command = "/usr/bin/python3 -c '" + program + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        error = "python did not start";
        return false;
    }
    std::string output;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    if (pclose(pipe) != 0)
    {
        error = "the numpy script failed";
        return false;
    }
    std::istringstream in(output);
    double v = 0;
    // Parsing stops at the first token that is not a number.
    while (in >> v)
        values.push_back(v);
    return true;
}

// Parameterised by threading mode; the suite below instantiates it for modes 0, 1 and 2.
class GLComputeTest : public GLDeviceFixture, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        SetUpDevice(GetParam());
        // SetUpDevice may have skipped or failed before m_Real was set, and Real() would then
        // dereference null.
        if (IsSkipped() || HasFatalFailure())
            return;
        if ((Real().GetApi().GetCaps().shaderCaps & gles::kShaderReqCompute) == 0)
            GTEST_SKIP() << "the context has no compute shaders";
    }
    void TearDown() override
    {
        for (GfxBuffer* buffer : m_Buffers)
            Device().DeleteBuffer(buffer);
        m_Buffers.clear();
        for (ComputeProgramHandle& program : m_Programs)
            Device().DestroyComputeProgram(program);
        m_Programs.clear();
        GLDeviceFixture::TearDown();
    }

    // Only valid handles are kept, so a program that fails to build leaves nothing for TearDown to
    // destroy.
    ComputeProgramHandle Program(const char* source)
    {
        ComputeProgramHandle program =
            Device().CreateComputeProgram(reinterpret_cast<const std::uint8_t*>(source), std::strlen(source));
        if (program.IsValid())
            m_Programs.push_back(program);
        return program;
    }
    // Every buffer gets its own compute buffer ID and a 4-byte stride, is made without initial
    // data, and is recorded for TearDown.
    GfxBuffer* Buffer(std::uint64_t size, GfxBufferTarget target = kGfxBufferTargetStructured)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.target = target;
        desc.stride = 4;
        desc.computeBufferID = Device().CreateComputeBufferID();
        GfxBuffer* buffer = Device().CreateBuffer(desc, nullptr, 0);
        m_Buffers.push_back(buffer);
        return buffer;
    }
    static ComputeBufferID Id(GfxBuffer* buffer) { return buffer->GetDesc().computeBufferID; }
    // Binds one buffer through the last argument group of UpdateComputeResources, the group that
    // also takes a texture, a dimension and a counter, with every other group empty. The texture
    // is a default TextureID, so only the buffer is bound.
    void BindOut(GfxBuffer* buffer, std::uint32_t binding, ComputeBufferCounter counter = ComputeBufferCounter())
    {
        const ComputeBufferID id = Id(buffer);
        const TextureID none;
        const TextureDimension dim = kTexDim2D;
        Device().UpdateComputeResources(0, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 1, &id,
                                        &none, &dim, &binding, &counter);
    }
    // Reads one 32-bit word at a byte offset, for example a counter copied to offset 4.
    std::uint32_t ReadWord(GfxBuffer* buffer, std::size_t offset)
    {
        std::uint32_t value = 0;
        Device().GetComputeBufferData(buffer, &value, 4, offset);
        return value;
    }

    std::vector<GfxBuffer*> m_Buffers;
    std::vector<ComputeProgramHandle> m_Programs;
};

// A linear search by property name; it returns null when the kernel has no such uniform.
const ComputeShaderParam* FindParam(const ComputeShaderParamArray& params, const char* name)
{
    const Quellform::FastPropertyName wanted(name);
    for (const ComputeShaderParam& param : params)
        if (param.name == wanted)
            return &param;
    return nullptr;
}

TEST_P(GLComputeTest, AReflectedKernelFedByUniformsAConstantBufferAndBuffersGivesNumpysOutput)
{
    std::string reason;
    if (!gltest::NumpyRasterAvailable(reason))
        GTEST_SKIP() << reason;
    ComputeProgramHandle program = Program(kScaleKernel);
    ASSERT_TRUE(program.IsValid());
    ComputeShaderKernel kernel;
    ComputeShaderCBArray cbs;
    ComputeShaderParamArray uniforms;
    // Reflection fills in the kernel's thread-group size, its buffers and constant-buffer
    // bindings, and the list of plain uniforms.
    Device().ResolveComputeProgramResources(program, kernel, cbs, uniforms, false);
    EXPECT_EQ(kernel.threadGroupSize[0], 16u);
    EXPECT_EQ(kernel.threadGroupSize[1], 1u);
    ASSERT_EQ(kernel.inBuffers.size(), 2u);
    ASSERT_EQ(cbs.size(), 1u);
    ASSERT_EQ(kernel.cbs.size(), 1u);
    // Params holds one vec4, hence 16 bytes.
    EXPECT_EQ(cbs[0].byteSize, 16);
    const ComputeShaderParam* factors = FindParam(uniforms, "factors");
    const ComputeShaderParam* period = FindParam(uniforms, "period");
    ASSERT_NE(factors, nullptr);
    ASSERT_NE(period, nullptr);
    // A vector is one column of rows.
    EXPECT_EQ(factors->rowCount, 4);
    EXPECT_EQ(factors->colCount, 1);
    EXPECT_EQ(period->type, 1);

    constexpr int kCount = 64;
    std::vector<float> inputs(kCount);
    // Inputs run from -11 to 11: for i = 1, 37 % 23 is 14, which gives 3.
    for (int i = 0; i < kCount; ++i)
        inputs[i] = static_cast<float>((i * 37) % 23) - 11.0f;
    // 64 floats of 4 bytes each.
    GfxBuffer* in = Buffer(kCount * 4);
    GfxBuffer* out = Buffer(kCount * 4);
    Device().SetComputeBufferData(in, inputs.data(), inputs.size() * 4, 0);

    const float factorValues[4] = {0.5f, 2.0f, 0, 0};
    const int periodValue = 5;
    ComputeShaderParam factorParam = *factors;
    ComputeShaderParam periodParam = *period;
    Device().SetComputeUniform(program, factorParam, sizeof(factorValues), factorValues);
    Device().SetComputeUniform(program, periodParam, sizeof(periodValue), &periodValue);

    const std::uint32_t sizes[1] = {16};
    ConstantBufferHandle constants[1];
    Device().CreateComputeConstantBuffers(1, sizes, constants);
    ASSERT_TRUE(constants[0].IsValid());
    const float bias[4] = {0, 0, 0.25f, 0};
    const std::uint32_t offsets[1] = {0};
    // The reflected bind point of Params, so the upload lands where the kernel reads bias.
    const int bindPoints[1] = {kernel.cbs[0].bindPoint};
    Device().UpdateComputeConstantBuffers(1, constants, 1, sizeof(bias), reinterpret_cast<const std::uint8_t*>(bias),
                                          sizes, offsets, bindPoints);

    const ComputeBufferID ids[2] = {Id(in), Id(out)};
    int bindings[2] = {};
    for (const ComputeShaderResource& buffer : kernel.inBuffers)
        bindings[buffer.name == Quellform::FastPropertyName("Input") ? 0 : 1] = buffer.bindPoint;
    const ComputeBufferCounter counters[2];
    Device().UpdateComputeResources(0, nullptr, nullptr, nullptr, 0, nullptr, 2, ids, bindings, counters, 0, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
    // The output is written: stamped as such.
    BindOut(out, static_cast<std::uint32_t>(bindings[1]));
    // 64 elements in groups of 16 need 4 groups, and each invocation writes exactly one element.
    Device().DispatchComputeProgram(program, kCount / 16, 1, 1);
    std::vector<float> result(kCount);
    Device().GetComputeBufferData(out, result.data(), result.size() * 4, 0);
    // Destroying the constant buffers resets their handles, which the next line checks.
    Device().DestroyComputeConstantBuffers(1, constants);
    EXPECT_FALSE(constants[0].IsValid());

    std::ostringstream script;
    // The script mirrors the kernel in float32 throughout, and each result is compared for exact
    // equality after a cast to float.
    script << "import numpy as np\n"
              "i = np.arange(64)\n"
              "x = ((i * 37) % 23 - 11).astype(np.float32)\n"
              "y = x * np.float32(0.5) + np.float32(2.0) * (i % 5).astype(np.float32) + np.float32(0.25)\n"
              "print(\" \".join(repr(float(v)) for v in y))\n";
    std::vector<double> expected;
    std::string error;
    ASSERT_TRUE(RunNumpy(script.str(), expected, error)) << error;
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(result[i], static_cast<float>(expected[i])) << "element " << i;
}

TEST_P(GLComputeTest, CountersSharingASlotSurviveSwitchingOwnersAndCanBeSetAndCopied)
{
    ComputeProgramHandle program = Program(kCountKernel);
    ASSERT_TRUE(program.IsValid());
    GfxBuffer* a = Buffer(16, kAppendTarget);
    GfxBuffer* b = Buffer(16, kAppendTarget);
    GfxBuffer* counts = Buffer(16);
    // Offset 8 matches the kernel's counter; at 4 bytes a slot, it is slot 2 of the shared counter
    // buffer, which a and b take in turn.
    const ComputeBufferCounter counter{0, 8};
    Device().SetComputeBufferCounterValue(a, 10);
    BindOut(a, kNoBinding, counter);
    // a starts at 10 and 3 groups add 3, which leaves 13.
    Device().DispatchComputeProgram(program, 3, 1, 1);
    // b takes the slot, so a's 13 has to be kept elsewhere; b was never set and reaches 5 after 5
    // groups.
    BindOut(b, kNoBinding, counter);
    Device().DispatchComputeProgram(program, 5, 1, 1);
    // a takes the slot back with its 13, and 4 more groups make 17.
    BindOut(a, kNoBinding, counter);
    Device().DispatchComputeProgram(program, 4, 1, 1);
    // The counts go to offsets 0 and 4 of counts, one word each.
    Device().CopyComputeBufferCount(a, counts, 0);
    Device().CopyComputeBufferCount(b, counts, 4);
    EXPECT_EQ(ReadWord(counts, 0), 17u);
    EXPECT_EQ(ReadWord(counts, 4), 5u);
    // A value set while the buffer holds the slot reaches the slot.
    Device().SetComputeBufferCounterValue(a, 100);
    Device().DispatchComputeProgram(program, 1, 1, 1);
    Device().CopyComputeBufferCount(a, counts, 8);
    EXPECT_EQ(ReadWord(counts, 8), 101u);
    // A copy past the end of the destination is refused.
    EXPECT_LOG(kLogTypeError, "outside the buffer's 16 bytes");
    // A 4-byte copy at offset 14 would end at byte 18, past the 16 bytes of counts.
    Device().CopyComputeBufferCount(a, counts, 14);
}

TEST_P(GLComputeTest, UniformsWithTooManyElementsWarnAndUploadWithTooFewTheyAreRefused)
{
    ComputeProgramHandle program = Program(kScaleKernel);
    ASSERT_TRUE(program.IsValid());
    ComputeShaderKernel kernel;
    ComputeShaderCBArray cbs;
    ComputeShaderParamArray uniforms;
    Device().ResolveComputeProgramResources(program, kernel, cbs, uniforms, false);
    const ComputeShaderParam* found = FindParam(uniforms, "factors");
    ASSERT_NE(found, nullptr);
    ComputeShaderParam factors = *found;
    const float five[5] = {1, 2, 3, 4, 5};
    const float three[3] = {7, 8, 9};
    // Five floats for a vec4: a warning follows, and the first four are uploaded.
    Device().SetComputeUniform(program, factors, sizeof(five), five);
    // Three floats are too few, so the call is refused and the uniform keeps 1, 2, 3, 4.
    Device().SetComputeUniform(program, factors, sizeof(three), three);
    EXPECT_LOG(kLogTypeError,
               "ComputeShader: Trying to set uniform with 3 elements whereas 4 were expected. Could not set uniform.");
    if (Mode() != 0)
        return; // the GL program is the render thread's to read
    // In mode 0, the handle's object points at the GL program name, which is read directly here.
    const GLuint name = *static_cast<const GLuint*>(program.object);
    float value[4] = {};
    auto getUniform = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(gles::GetProcAddress_core("glGetUniformfv"));
    ASSERT_NE(getUniform, nullptr);
    // factors.offset is passed as the uniform location.
    getUniform(name, factors.offset, value);
    EXPECT_EQ(value[0], 1.0f);
    EXPECT_EQ(value[3], 4.0f);
    // The warning is found by searching every captured log message for its text.
    bool warned = false;
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        warned |= log.message.find("Trying to set uniform with 5 elements whereas only 4 were expected. The excess "
                                   "data is being discarded.") != std::string::npos;
    EXPECT_TRUE(warned);
}

// Each test runs three times, named Mode0, Mode1 and Mode2 by ModeName.
INSTANTIATE_TEST_SUITE_P(Modes, GLComputeTest, ::testing::Values(0, 1, 2), gldevice::ModeName);

// For tests that inspect the real device or count its GL calls; it is instantiated for mode 0
// only.
class GLComputeDirectTest : public GLComputeTest
{
};

TEST_P(GLComputeDirectTest, AReadAfterADispatchIssuesOneBufferUpdateBarrier)
{
    ComputeProgramHandle program = Program(kScaleKernel);
    ASSERT_TRUE(program.IsValid());
    GfxBuffer* out = Buffer(64);
    BindOut(out, 1);
    // The first dispatch happens before any counting, so whatever it binds is already in place
    // when the steady state is measured.
    Device().DispatchComputeProgram(program, 1, 1, 1);
    {
        // Steady state: each dispatch waits for the one before behind one barrier, and
        // nothing is bound again.
        gltest::GLCallCounter steady(Real().GetApi());
        for (int i = 0; i < 3; ++i)
        {
            BindOut(out, 1);
            Device().DispatchComputeProgram(program, 1, 1, 1);
        }
        EXPECT_EQ(steady.Count("glMemoryBarrier"), 3);
        // A total of 3 means the barriers are the only GL calls that the three binds and
        // dispatches make.
        EXPECT_EQ(steady.Total(), 3);
    }
    // Two reads after the last dispatch, of which only the first needs a barrier.
    gltest::GLCallCounter calls(Real().GetApi());
    std::uint8_t bytes[16];
    Device().GetComputeBufferData(out, bytes, sizeof(bytes), 0);
    Device().GetComputeBufferData(out, bytes, sizeof(bytes), 16);
    ASSERT_EQ(calls.Count("glMemoryBarrier"), 1);
    EXPECT_EQ(calls.Last("glMemoryBarrier").at(0), static_cast<unsigned long long>(GL_BUFFER_UPDATE_BARRIER_BIT));
    // 16 bytes at offset 56 would end at byte 72, past the 64-byte buffer.
    EXPECT_LOG(kLogTypeError, "outside the compute buffer's 64 bytes");
    Device().GetComputeBufferData(out, bytes, sizeof(bytes), 56);
}

TEST_P(GLComputeDirectTest, APartialWriteAfterAGPUUseKeepsTheRestOfTheContents)
{
    GfxBuffer* buffer = Buffer(16);
    const std::uint32_t whole[4] = {1, 2, 3, 4};
    Device().SetComputeBufferData(buffer, whole, sizeof(whole), 0);
    // Read by a kernel this frame: the contents are in flight.
    const ComputeBufferID id = Id(buffer);
    const int binding = 0;
    const ComputeBufferCounter counter;
    Device().UpdateComputeResources(0, nullptr, nullptr, nullptr, 0, nullptr, 1, &id, &binding, &counter, 0, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
    const std::uint32_t middle[2] = {20, 30};
    // The 8 bytes at offset 4 replace words 1 and 2 only; the read must still show 1 and 4 around
    // them.
    Device().SetComputeBufferData(buffer, middle, sizeof(middle), 4);
    std::uint32_t read[4] = {};
    Device().GetComputeBufferData(buffer, read, sizeof(read), 0);
    EXPECT_EQ(read[0], 1u);
    EXPECT_EQ(read[1], 20u);
    EXPECT_EQ(read[2], 30u);
    EXPECT_EQ(read[3], 4u);
}

TEST_P(GLComputeDirectTest, AProgramThatDoesNotLinkIsRefusedWithItsMessage)
{
    // Compiles, but a compute program needs its work-group size to link.
    const char* noGroupSize = "#version 430\nvoid main() {}\n";
    // Both expected errors are registered before the two failing builds.
    EXPECT_LOG(kLogTypeError, "ERROR: Unable to link compute shader!");
    EXPECT_LOG(kLogTypeError, "GLSL link error");
    EXPECT_FALSE(Program(noGroupSize).IsValid());
    // This one fails to compile, so the handle is invalid and is not recorded.
    EXPECT_FALSE(Program("#version 430\nnot glsl\n").IsValid());
}

TEST_P(GLComputeDirectTest, RandomWriteIndicesOutsideZeroToSevenAreRefused)
{
    GfxBuffer* buffer = Buffer(16);
    // Each bad index is tried with a texture and with a buffer, hence two expected errors for each
    // pass.
    for (int index : {8, -1, 100})
    {
        EXPECT_LOG(kLogTypeError, "Random write target index out of bounds");
        EXPECT_LOG(kLogTypeError, "Random write target index out of bounds");
        Device().SetRandomWriteTargetTexture(index, TextureID(5));
        Device().SetRandomWriteTargetBuffer(index, Id(buffer));
    }
    EXPECT_FALSE(Device().HasActiveRandomWriteTarget());
    // No refused index was recorded, so the highest index in use is still -1.
    EXPECT_EQ(Real().GetState().randomWriteMaxIndex, -1);
    Device().SetRandomWriteTargetBuffer(3, Id(buffer));
    Device().SetRandomWriteTargetTexture(1, TextureID(5));
    EXPECT_TRUE(Device().HasActiveRandomWriteTarget());
    // The highest index set is 3, from the buffer, although the texture at 1 was set later.
    EXPECT_EQ(Real().GetState().randomWriteMaxIndex, 3);
    Device().ClearRandomWriteTargets();
    EXPECT_FALSE(Device().HasActiveRandomWriteTarget());
    // Clearing also drops the buffer held at index 3.
    EXPECT_FALSE(Real().GetState().randomWriteBuffers[3].IsValid());
}

TEST_P(GLComputeDirectTest, ACounterOffsetPastTheSharedBufferIsRefused)
{
    GfxBuffer* buffer = Buffer(16, kAppendTarget);
    EXPECT_LOG(kLogTypeError, "counter offset 1024 is outside the 1024-byte counter buffer");
    // Byte offset 1024 is one past the last 4-byte slot of the 1024-byte buffer, so no slot is
    // taken and counterSlot stays -1.
    BindOut(buffer, kNoBinding, ComputeBufferCounter{0, 1024});
    EXPECT_EQ(static_cast<BufferGLES*>(buffer)->GetComputeState()->counterSlot, -1);
    BindOut(buffer, kNoBinding, ComputeBufferCounter{0, 1020});
    // 1020 / 4 = 255, the last slot.
    EXPECT_EQ(static_cast<BufferGLES*>(buffer)->GetComputeState()->counterSlot, 255);
    EXPECT_EQ(Real().GetCounterSlotOwner(255), static_cast<BufferGLES*>(buffer));
    // A deleted buffer gives its slot up.
    Device().DeleteBuffer(buffer);
    // Removed from m_Buffers so that TearDown does not delete it a second time.
    m_Buffers.pop_back();
    EXPECT_EQ(Real().GetCounterSlotOwner(255), nullptr);
}

TEST_P(GLComputeDirectTest, ImagesAreBoundReadWriteAndSRGBOnesThroughTheirLinearView)
{
    ApiGLES& api = Real().GetApi();
    // A 4x4 RGBA8 image with every byte 0x80.
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 0x80);
    const TextureID linear = Device().CreateTextureID();
    const TextureID srgb = Device().CreateTextureID();
    Device().UploadTexture2D(linear, kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), 4, 4,
                             kFormatRGBA8_UNorm, 1, static_cast<TextureUploadFlags>(0), static_cast<TextureUsageMode>(0));
    Device().UploadTexture2D(srgb, kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), 4, 4,
                             kFormatRGBA8_SRGB, 1, static_cast<TextureUploadFlags>(0), static_cast<TextureUsageMode>(0));
    const TextureID textures[2] = {linear, srgb};
    const TextureDimension dims[2] = {kTexDim2D, kTexDim2D};
    const std::uint32_t bindings[2] = {kImageBit | 0, kImageBit | 1};
    const ComputeBufferID none[2];
    const ComputeBufferCounter counters[2];
    // Images go through the last argument group, with no buffer IDs.
    Device().UpdateComputeResources(0, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 2, none,
                                    textures, dims, bindings, counters);
    GLint access = 0, name = 0, format = 0;
    api.glGetIntegeri_v(GL_IMAGE_BINDING_ACCESS, 0, &access);
    api.glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 0, &name);
    EXPECT_EQ(access, GL_READ_WRITE);
    EXPECT_EQ(static_cast<GLuint>(name), TextureIdMapGLES_GetName(linear));
    const GLESTexture* record = TextureIdMapGLES_Find(srgb);
    ASSERT_NE(record, nullptr);
    if (!api.GetCaps().gles.hasTextureView)
        GTEST_SKIP() << "no texture views: an sRGB image is not bound";
    api.glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 1, &name);
    api.glGetIntegeri_v(GL_IMAGE_BINDING_FORMAT, 1, &format);
    EXPECT_NE(record->linearView, 0u);
    // The sRGB texture is bound through its linear view, so the image format reads back as
    // GL_RGBA8.
    EXPECT_EQ(static_cast<GLuint>(name), record->linearView);
    EXPECT_EQ(format, GL_RGBA8);
    Device().DeleteTexture(linear);
    Device().DeleteTexture(srgb);
}

// A triangle covering the target made from the vertex IDs alone.
const char* const kNullGeometryBlob = R"(#version 410
#ifdef VERTEX
void main() { gl_Position = vec4(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0, 0.0, 1.0); }
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
layout(location = 0) out vec4 SV_Target0;
void main() { SV_Target0 = _Color; }
#endif
)";

// One invocation writes five uints: 3, then 1, then three zeros. Both indirect draws read these 20
// bytes from offset 0, as a count of 3 and one instance.
const char* const kArgumentsKernel =
    "#version 430\n"
    "layout(local_size_x = 1) in;\n"
    "layout(std430, binding = 0) writeonly buffer Args { uint args[]; };\n"
    "void main() { args[0] = 3u; args[1] = 1u; args[2] = 0u; args[3] = 0u; args[4] = 0u; }\n";

TEST_P(GLComputeDirectTest, NullGeometryDrawsDirectIndexedAndFromArgumentsAShaderWrote)
{
    gldraw::ScopedSubProgramHooks hooks;
    std::unique_ptr<gldraw::TestProgram> draw = gldraw::MakeProgram(Device(), kNullGeometryBlob, "NullGeometry");
    ASSERT_TRUE(draw->IsValid());
    // An 8x8 colour target.
    RenderSurfaceHandle color = MakeColor(8, 8, kRTFormatARGB32);
    Bind(color);
    ShaderPropertySheet material(kMemTempAlloc);
    material.SetVector(Quellform::FastPropertyName("_Color"), Vector4f(1, 0, 0, 1));
    gldraw::SetPass(Device(), 0, *draw, &material);

    GfxBufferDesc indexDesc;
    indexDesc.size = 6;
    indexDesc.target = kGfxBufferTargetIndex;
    indexDesc.stride = 2;
    const std::uint16_t indices[3] = {0, 1, 2};
    // Three 16-bit indices, 6 bytes in all.
    GfxBuffer* indexBuffer = Device().CreateBuffer(indexDesc, indices, 0);
    m_Buffers.push_back(indexBuffer);
    ComputeProgramHandle writer = Program(kArgumentsKernel);
    ASSERT_TRUE(writer.IsValid());
    GfxBuffer* args = Buffer(20, kGfxBufferTargetStructured | 0x40);
    BindOut(args, 0);
    Device().DispatchComputeProgram(writer, 1, 1, 1);

    // Counts the pixels with full red and no green; all 64 pixels of the 8x8 target must match.
    auto allRed = [&](const char* what) {
        const std::vector<std::uint8_t> pixels = ReadRGBA8(8, 8);
        int red = 0;
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
            red += pixels[i] == 255 && pixels[i + 1] == 0 ? 1 : 0;
        EXPECT_EQ(red, 64) << what << " " << int(pixels[0]) << " " << int(pixels[1]) << " " << int(pixels[2]) << " " << int(pixels[3]);
    };
    // Four draw paths, none with vertex buffers. The vertex shader puts vertices 0, 1 and 2 at
    // (-1,-1), (-1,3) and (3,-1), a triangle that covers the whole target.
    const std::function<void()> draws[4] = {
        [&] { Real().DrawNullGeometry(kPrimitiveTriangles, 3, 1); },
        [&] { Real().DrawIndexedNullGeometry(kPrimitiveTriangles, indexBuffer, 3, 1, 0); },
        [&] {
            // The barrier is checked on the first indirect draw, the first read of the arguments
            // since the kernel wrote them.
            gltest::GLCallCounter calls(Real().GetApi());
            Real().DrawNullGeometryIndirect(kPrimitiveTriangles, Id(args), 0);
            // The arguments the kernel wrote are behind a command barrier.
            ASSERT_EQ(calls.Count("glMemoryBarrier"), 1);
            EXPECT_NE(calls.Last("glMemoryBarrier").at(0) & GL_COMMAND_BARRIER_BIT, 0u);
        },
        [&] { Real().DrawIndexedNullGeometryIndirect(kPrimitiveTriangles, indexBuffer, Id(args), 0); },
    };
    const char* names[4] = {"direct", "indexed", "indirect", "indexed indirect"};
    for (int i = 0; i < 4; ++i)
    {
        // The target is cleared to black before each draw, so a path that draws nothing fails the
        // check.
        Device().Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        draws[i]();
        allRed(names[i]);
    }
    // The back buffer is rebound before TearDown destroys the colour target.
    BindBackBuffer();
    gldraw::DestroyProgram(Device(), draw);
}

INSTANTIATE_TEST_SUITE_P(Direct, GLComputeDirectTest, ::testing::Values(0), gldevice::ModeName);
} // namespace
