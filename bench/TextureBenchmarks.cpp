// Textures on Mesa's OpenGL device (the device itself, a 1920 x 1080 off-screen window
// context), each beside the raw GL it is built on, on the same context:
// - a 2048 x 2048 RGBA32 Texture2D upload (CPU time; the texture keeps its CPU copy) beside
//   glTexImage2D of the same bytes;
// - a 4 MB texture (1024 x 1024 RGBA32, not readable) read again from its serialized file
//   and uploaded (its read drops the device texture, so each load makes a new one) beside
//   pread of the same number of bytes from that file and glTexImage2D into a new texture;
// - SetActive between two 256 x 256 render textures (colour and 24-bit depth) with a clear
//   of each, beside glBindFramebuffer, glViewport and glClear on two framebuffers with the
//   same attachments.
// Skipped (with the reason) when no context can be made.
#include "bench/BenchEngine.h"
#include "bench/BenchGLSession.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/graphics/RenderTexture.h"
#include "runtime/graphics/RenderTextureMap.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/Texture2D.h"
#include "runtime/graphics/TextureServices.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using benchgl::Session;

constexpr int kUploadSide = 2048;
constexpr int kFileSide = 1024; // 1024 x 1024 RGBA32: 4 MB
constexpr int kTargetSide = 256;

// The engine's classes and the textures' services, then the device (textures take their
// device IDs when they are made).
Session* Start(benchmark::State& state)
{
    bench::StartEngine();
    static bool s_Connected = false;
    if (!s_Connected)
    {
        RegisterTextureServices();
        s_Connected = true;
    }
    Session* session = benchgl::GetSession(state, kGfxThreadingModeDirect);
    if (session != nullptr && !RenderTextureMap::IsInitialized())
        RenderTextureMap::Initialize();
    return session;
}

Texture2D* MakeTexture(int side, bool readable)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    if (!texture->InitTexture(side, side, kTextureFormatRGBA32, Texture2D::kNoMipmap))
        return nullptr;
    texture->SetIsReadable(readable);
    SharedTextureData* block = texture->GetWritableTextureData();
    std::memset(block->GetData(), 0x33, block->GetImageSize());
    return texture;
}

// ---- Uploads --------------------------------------------------------------------------------

void BM_Upload2048_Texture2D(benchmark::State& state)
{
    Session* session = Start(state);
    if (session == nullptr)
        return;
    Texture2D* texture = MakeTexture(kUploadSide, true);
    if (texture == nullptr)
        return state.SkipWithError("no 2048 x 2048 texture");
    for (auto _ : state)
        texture->UploadTexture(0);
    session->Real().GetApi().glFinish();
    DestroySingleObject(texture);
    state.SetBytesProcessed(state.iterations() * kUploadSide * kUploadSide * 4);
}
BENCHMARK(BM_Upload2048_Texture2D)->Unit(benchmark::kMillisecond);

void BM_Upload2048_RawTexImage2D(benchmark::State& state)
{
    Session* session = Start(state);
    if (session == nullptr)
        return;
    ApiGLES& api = session->Real().GetApi();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kUploadSide) * kUploadSide * 4, 0x33);
    GLuint texture = 0;
    api.glGenTextures(1, &texture);
    api.glActiveTexture(GL_TEXTURE0);
    api.glBindTexture(GL_TEXTURE_2D, texture);
    for (auto _ : state)
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kUploadSide, kUploadSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
    api.glFinish();
    api.glBindTexture(GL_TEXTURE_2D, 0);
    api.glDeleteTextures(1, &texture);
    api.Invalidate(*session->Real().GetContextRegistry());
    state.SetBytesProcessed(state.iterations() * kUploadSide * kUploadSide * 4);
}
BENCHMARK(BM_Upload2048_RawTexImage2D)->Unit(benchmark::kMillisecond);

// ---- From a serialized file -------------------------------------------------------------------

// The texture written to its own file and loaded from it (uploaded by its awakening), once
// per process: the benchmarks are called again and again, and the file stays open in the
// persistent manager.
struct FileTexture
{
    std::string path;
    Texture2D* texture = nullptr;
};

FileTexture& GetFileTexture()
{
    static FileTexture s_File;
    if (!s_File.path.empty())
        return s_File;
    s_File.path =
        (std::filesystem::temp_directory_path() / ("plenx-bench-texture-" + std::to_string(getpid()) + ".assets"))
            .string();
    Texture2D* texture = MakeTexture(kFileSide, false);
    if (texture == nullptr)
        return s_File;
    Texture2D* persistent = SerializedFileWriter::CreateObject<Texture2D>(core::string(s_File.path.c_str()), 1);
    dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
    WriteObjectToVector(*texture, bytes);
    ReadObjectFromVector(*persistent, bytes);
    DestroySingleObject(texture);
    SerializedFileWriter writer;
    writer.AddObject(*persistent, 1);
    if (!writer.WriteToFile(core::string(s_File.path.c_str())))
        return s_File;
    const int instanceID = persistent->GetInstanceID();
    UnloadObject(persistent);
    s_File.texture = dynamic_cast<Texture2D*>(GetPersistentManager().ReadObject(instanceID));
    return s_File;
}

void BM_FromFile4MB_ReloadFromDisk(benchmark::State& state)
{
    Session* session = Start(state);
    if (session == nullptr)
        return;
    Texture2D* texture = GetFileTexture().texture;
    if (texture == nullptr)
        return state.SkipWithError("the texture's file could not be written or read");
    for (auto _ : state)
        (void)GetPersistentManager().ReloadFromDisk(*texture);
    session->Real().GetApi().glFinish();
    state.SetBytesProcessed(state.iterations() * kFileSide * kFileSide * 4);
}
BENCHMARK(BM_FromFile4MB_ReloadFromDisk)->Unit(benchmark::kMillisecond);

void BM_FromFile4MB_RawPreadTexImage2D(benchmark::State& state)
{
    Session* session = Start(state);
    if (session == nullptr)
        return;
    const FileTexture& file = GetFileTexture(); // the same file
    const int fd = open(file.path.c_str(), O_RDONLY);
    struct stat info = {};
    const std::size_t bytes = static_cast<std::size_t>(kFileSide) * kFileSide * 4;
    if (file.texture == nullptr || fd < 0 || fstat(fd, &info) != 0 || static_cast<std::size_t>(info.st_size) < bytes)
    {
        if (fd >= 0)
            close(fd);
        return state.SkipWithError("the texture's file could not be written or read");
    }
    const off_t offset = info.st_size - static_cast<off_t>(bytes); // the pixels are the file's tail
    ApiGLES& api = session->Real().GetApi();
    std::vector<std::uint8_t> pixels(bytes);
    api.glActiveTexture(GL_TEXTURE0);
    GLuint name = 0;
    for (auto _ : state)
    {
        if (pread(fd, pixels.data(), bytes, offset) != static_cast<ssize_t>(bytes))
        {
            state.SkipWithError("short read");
            break;
        }
        // A load makes a new texture, as the engine's does (its read drops the old one).
        api.glDeleteTextures(1, &name);
        api.glGenTextures(1, &name);
        api.glBindTexture(GL_TEXTURE_2D, name);
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kFileSide, kFileSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
    }
    api.glFinish();
    api.glBindTexture(GL_TEXTURE_2D, 0);
    api.glDeleteTextures(1, &name);
    api.Invalidate(*session->Real().GetContextRegistry());
    close(fd);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FromFile4MB_RawPreadTexImage2D)->Unit(benchmark::kMillisecond);

// ---- Render targets ------------------------------------------------------------------------------

void BM_SwitchAndClear_SetActive(benchmark::State& state)
{
    Session* session = Start(state);
    if (session == nullptr)
        return;
    RenderTexture* targets[2] = {Object::Produce<RenderTexture>(), Object::Produce<RenderTexture>()};
    for (RenderTexture* target : targets)
    {
        target->SetWidth(kTargetSide);
        target->SetHeight(kTargetSide);
        target->Create();
    }
    GfxDevice& device = *session->device;
    const ColorRGBAf colors[2] = {ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f), ColorRGBAf(0.75f, 0.5f, 0.25f, 1.0f)};
    for (auto _ : state)
        for (int i = 0; i < 2; ++i)
        {
            RenderTexture::SetActive(targets[i], 0, kCubeFaceUnknown, 0, RenderTexture::kSetActiveNone);
            device.Clear(kGfxClearAll, colors[i], 1.0f, 0);
        }
    session->Real().GetApi().glFinish();
    RenderTexture::SetActive(nullptr, 0, kCubeFaceUnknown, 0, RenderTexture::kSetActiveNone);
    for (RenderTexture* target : targets)
        DestroySingleObject(target);
}
BENCHMARK(BM_SwitchAndClear_SetActive)->Unit(benchmark::kMicrosecond);

void BM_SwitchAndClear_RawBindViewportClear(benchmark::State& state)
{
    Session* session = Start(state);
    if (session == nullptr)
        return;
    ApiGLES& api = session->Real().GetApi();
    GLuint textures[2] = {}, depths[2] = {}, framebuffers[2] = {};
    api.glGenTextures(2, textures);
    api.glGenRenderbuffers(2, depths);
    api.glGenFramebuffers(2, framebuffers);
    api.glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < 2; ++i)
    {
        api.glBindTexture(GL_TEXTURE_2D, textures[i]);
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTargetSide, kTargetSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        api.glBindRenderbuffer(GL_RENDERBUFFER, depths[i]);
        api.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kTargetSide, kTargetSide);
        api.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
        api.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depths[i]);
    }
    const float colors[2][4] = {{0.25f, 0.5f, 0.75f, 1.0f}, {0.75f, 0.5f, 0.25f, 1.0f}};
    for (auto _ : state)
        for (int i = 0; i < 2; ++i)
        {
            api.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
            api.glViewport(0, 0, kTargetSide, kTargetSide);
            api.glClearColor(colors[i][0], colors[i][1], colors[i][2], colors[i][3]);
            api.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
    api.glFinish();
    api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    api.glDeleteFramebuffers(2, framebuffers);
    api.glDeleteRenderbuffers(2, depths);
    api.glDeleteTextures(2, textures);
    api.Invalidate(*session->Real().GetContextRegistry());
}
BENCHMARK(BM_SwitchAndClear_RawBindViewportClear)->Unit(benchmark::kMicrosecond);

// Made last: the session goes before the process's statics.
void BM_ZZ_EndSession(benchmark::State& state)
{
    for (auto _ : state)
    {
    }
    FileTexture& file = GetFileTexture();
    if (file.texture != nullptr)
        UnloadObject(file.texture);
    file.texture = nullptr;
    std::filesystem::remove(file.path);
    benchgl::EndSession();
}
BENCHMARK(BM_ZZ_EndSession)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
