#pragma once
// Tests of shader assets: the object model with the shader classes, a data folder the
// project's data writer fills (the tool itself, so that shaders carry their program blobs
// as the player reads them), a device the test chooses (the recording one of the runtime's
// tests, posing as the OpenGL back end or as the null device), console capture, and
// in-memory program tables packed with the engine's own LZ4 writer.

#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/misc/tests/SettingsTestFixture.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/ScriptMapper.h"
#include "runtime/shaders/SerializedShader.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/shaderimpl/tests/ShaderRuntimeTestHelpers.h"
#include "runtime/shaders/tests/GpuProgramBlobWriter.h"
#include "runtime/utilities/Lz4Compressor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace shadertest
{
// A platform blob of the entries: their count, offset and size each, then the entries.
inline std::vector<std::uint8_t> PlatformBlob(const std::vector<std::vector<std::uint8_t>>& entries)
{
    blobtest::BlobWriter w;
    w.Word(static_cast<std::uint32_t>(entries.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(4 + 8 * entries.size());
    for (const std::vector<std::uint8_t>& entry : entries)
    {
        w.Word(offset).Word(static_cast<std::uint32_t>(entry.size()));
        offset += static_cast<std::uint32_t>(entry.size());
    }
    for (const std::vector<std::uint8_t>& entry : entries)
        w.bytes.insert(w.bytes.end(), entry.begin(), entry.end());
    return w.bytes;
}

inline std::vector<std::uint8_t> Lz4(const std::vector<std::uint8_t>& data)
{
    const Lz4Compressor compressor;
    std::vector<std::uint8_t> packed(compressor.CalculateCompressedBufferSize(data.size()));
    std::size_t size = packed.size();
    EXPECT_TRUE(compressor.CompressMemory(data.data(), data.size(), packed.data(), size, kCompressionLevelNormal));
    packed.resize(size);
    return packed;
}

// Tables of the platforms, each with the same blob packed.
inline Quellform::ShaderPlatformTables Tables(std::initializer_list<std::uint32_t> platforms,
                                              const std::vector<std::uint8_t>& blob)
{
    Quellform::ShaderPlatformTables tables(kMemDynamicArray);
    const std::vector<std::uint8_t> packed = Lz4(blob);
    for (std::uint32_t platform : platforms)
    {
        tables.platforms.push_back(platform);
        tables.offsets.push_back(static_cast<std::uint32_t>(tables.compressedBlob.size()));
        tables.compressedLengths.push_back(static_cast<std::uint32_t>(packed.size()));
        tables.decompressedLengths.push_back(static_cast<std::uint32_t>(blob.size()));
        tables.compressedBlob.insert(tables.compressedBlob.end(), packed.begin(), packed.end());
    }
    return tables;
}

class ShaderAssetTest : public plenxtest::SettingsTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<Shader>();
        RegisterClass<ScriptMapper>();
        RegisterClass<Material>();
    }
    void SetUp() override
    {
        plenxtest::SettingsTest::SetUp();
        ResetGraphicsCaps();
        GetGraphicsCaps().npotSupport = 2;
        UseDevice(false);
    }
    void TearDown() override
    {
        // The error shader's runtime form goes first, so that no shader is left sharing it;
        // the shaders give their programs back to the device they were built with.
        CleanupShaders();
        plenxtest::SettingsTest::TearDown();
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        ResetGraphicsCaps();
    }
    // The recording device, posing as the OpenGL back end or as the null device.
    void UseDevice(bool poseAsOpenGL)
    {
        m_Device = std::make_unique<RecordingStateDevice>(poseAsOpenGL);
        SetGfxDevice(m_Device.get());
        SetRealGfxDevice(m_Device.get());
    }

    // Runs the data writer on the description (a data folder, or with --files-only the files
    // listed); shader descriptions named by it are written beside it first.
    bool RunWriter(const std::string& description, const std::vector<std::pair<std::string, std::string>>& files,
                   bool resources, std::string& output)
    {
        for (const auto& [name, text] : files)
            std::ofstream(std::string(m_Folder.c_str()) + "/" + name) << text;
        const std::string descriptionPath = std::string(m_Folder.c_str()) + "/description.txt";
        std::ofstream(descriptionPath) << description;
        return RunWriterOn(descriptionPath, std::string(m_Folder.c_str()), resources, output);
    }
    bool RunWriterOn(const std::string& descriptionPath, const std::string& folder, bool resources, std::string& output)
    {
        const std::string command = std::string(PLENX_DATAWRITER) + (resources ? " --files-only '" : " '") +
                                    descriptionPath + "' '" + folder + "' 2>&1";
        output.clear();
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return false;
        char buffer[4096];
        std::size_t read;
        while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, read);
        const int status = pclose(pipe);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // A data folder of the description; the files it lists are reachable under their names.
    void WriteFolder(const std::string& description, const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        std::string output;
        ASSERT_TRUE(RunWriter(description, files, false, output)) << output;
        for (const char* name : {"globalgamemanagers", "globalgamemanagers.assets", "sharedassets0.assets",
                                 "level0", "plenx default resources"})
            GetPersistentManager().SetPathRemap(core::string(name), AppendPathName(m_Folder, core::string(name)));
    }
    // The shader at the identifier of the file, loaded and awakened as the player loads it.
    static Shader* Load(const char* file, std::int64_t identifier)
    {
        const int id = GetPersistentManager().GetInstanceIDFromPathAndFileID(core::string(file), identifier);
        // A shader another one's build loaded is there already.
        if (Object* loaded = Object::IDToPointer(id))
            return dynamic_cast<Shader*>(loaded);
        return dynamic_cast<Shader*>(GetPersistentManager().ReadObject(id));
    }

    std::unique_ptr<RecordingStateDevice> m_Device;
};
} // namespace shadertest
