// plenx-datawriter: builds a player data folder from a text description.
//   plenx-datawriter [--version N] [--big-endian] [--no-type-trees] [--files-only] <description> <data folder>
//   plenx-datawriter --shader-records <description> <output file>
// The description's form is in DataFolderManifest.h and README.md beside this file;
// samples/minimal-game.txt describes the smallest game the player runs. The shader records'
// form is in ShaderRecordDescription.h (samples/shader-pass.txt).
// Exit codes: 0 written, 1 a fault of the description or of writing, 2 wrong usage.
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/DataFolderWriter.h"
#include "tools/serializedfilewriter/MeshDescription.h"
#include "tools/serializedfilewriter/ShaderAssetWriter.h"
#include "tools/serializedfilewriter/ShaderRecordDescription.h"
#include "runtime/utilities/PathNameUtility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Prints both command forms to stderr. It returns 2, the wrong-usage exit code, so any caller can
// simply `return Usage(argv[0])`.
int Usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--version N] [--big-endian] [--no-type-trees] [--files-only] <description> <data folder>\n"
                 "       %s --shader-records <description> <output file>\n"
                 "Writes globalgamemanagers, globalgamemanagers.assets and the files the description lists.\n"
                 "The options set the layout of every file whose description does not choose its own;\n"
                 "--files-only writes the listed files alone (the built-in resources, say).\n"
                 "With --shader-records: writes the streamed bytes of the shader passes described.\n",
                 program, program);
    return 2;
}

// Follows three steps: read the text, parse it into a DataFolderManifest, then write it with a
// DataFolderWriter built from the command-line options. The first step that fails prints the
// description path with its message and returns 1, and the later steps do not run.
int Run(const core::string& descriptionPath, const core::string& folder, const SerializedFileWriter::Options& options,
        bool filesOnly)
{
    core::string text;
    if (!ReadStringFromFile(text, descriptionPath))
    {
        std::fprintf(stderr, "%s: cannot be read\n", descriptionPath.c_str());
        return 1;
    }
    DataFolderManifest manifest;
    core::string error;
    if (!manifest.Parse(text, error))
    {
        std::fprintf(stderr, "%s: %s\n", descriptionPath.c_str(), error.c_str());
        return 1;
    }
    DataFolderWriter writer(options);
    // The writer receives the description's path with its last component removed, e.g. "samples"
    // for "samples/minimal-game.txt".
    writer.SetDescriptionFolder(DeleteLastPathNameComponent(descriptionPath));
    writer.SetListedFilesOnly(filesOnly);
    if (!writer.Write(manifest, folder, error))
    {
        std::fprintf(stderr, "%s: %s\n", descriptionPath.c_str(), error.c_str());
        return 1;
    }
    std::printf("%zu files written into %s\n", writer.GetWrittenFiles().size(), folder.c_str());
    return 0;
}

// Follows the same read-then-parse flow as Run, except that the parsed description streams itself
// into a byte vector, which is written whole to one output file. Parse and WriteStreamed share one
// error string, so whichever step fails supplies the printed message.
int RunShaderRecords(const core::string& descriptionPath, const core::string& outputPath)
{
    core::string text;
    if (!ReadStringFromFile(text, descriptionPath))
    {
        std::fprintf(stderr, "%s: cannot be read\n", descriptionPath.c_str());
        return 1;
    }
    ShaderRecordDescription description;
    core::string error;
    std::vector<std::uint8_t> bytes;
    // The || short-circuits, so WriteStreamed runs only after Parse has succeeded.
    if (!description.Parse(text, error, DeleteLastPathNameComponent(descriptionPath)) ||
        !description.WriteStreamed(bytes, error))
    {
        std::fprintf(stderr, "%s: %s\n", descriptionPath.c_str(), error.c_str());
        return 1;
    }
    if (!WriteBytesToFile(bytes.data(), bytes.size(), outputPath))
    {
        std::fprintf(stderr, "%s: cannot be written\n", outputPath.c_str());
        return 1;
    }
    std::printf("%zu passes (%zu bytes) written into %s\n", description.m_Passes.size(), bytes.size(),
                outputPath.c_str());
    return 0;
}
} // namespace

// Reads the options, starts the engine without graphics, runs one of the two commands, and then
// shuts the engine down. The exit code is that of the command or of argument handling.
int main(int argc, char** argv)
{
    SerializedFileWriter::Options options;
    bool filesOnly = false;
    int argument = 1;
    // "--shader-records" counts only as the first argument. When it is there, the option loop
    // below is skipped, so the layout options cannot be combined with it. For example, "tool
    // --shader-records a b" leaves argument = 2 and two paths remain.
    const bool shaderRecords = argc > 1 && std::strcmp(argv[1], "--shader-records") == 0;
    if (shaderRecords)
        ++argument;
    // The loop stops at the first argument that does not begin with "--". Any unknown "--" option
    // ends in Usage. So does "--version" given as the last argument, because it fails `argument +
    // 1 < argc` and reaches the final else.
    for (; !shaderRecords && argument < argc && std::strncmp(argv[argument], "--", 2) == 0; ++argument)
    {
        const char* option = argv[argument];
        if (std::strcmp(option, "--version") == 0 && argument + 1 < argc)
        {
            const char* text = argv[++argument];
            char* end = nullptr;
            const long version = std::strtol(text, &end, 10);
            // Rejects empty text, trailing characters, 1, negatives and anything above 17. For
            // example, "3x" leaves end on 'x' and is refused, while "0" and "17" pass.
            if (end == text || *end != '\0' || version == 1 || version < 0 || version > 17)
            {
                std::fprintf(stderr, "%s: the player reads format versions 0 and 2 to 17\n", argv[0]);
                return 2;
            }
            options.version = static_cast<std::int32_t>(version);
        }
        else if (std::strcmp(option, "--big-endian") == 0)
            options.bigEndian = true;
        else if (std::strcmp(option, "--no-type-trees") == 0)
            options.typeTrees = false;
        else if (std::strcmp(option, "--files-only") == 0)
            filesOnly = true;
        else
            return Usage(argv[0]);
    }
    // Exactly two positional arguments must remain: the description and the output folder or file.
    if (argc - argument != 2)
        return Usage(argv[0]);

    // Initialization finishes before either command runs. RegisterMeshDescription adds the "Mesh"
    // builder only after the engine types and the persistent manager are set up.
    RuntimeInitialize();
    (void)InitializeEngineNoGraphics();
    // The class hooks of the graphics half; no device is needed here.
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
    InitPathNamePersistentManager();
    RegisterMeshDescription();
    RegisterShaderAssetWriter();
    const int result = shaderRecords
                           ? RunShaderRecords(core::string(argv[argument]), core::string(argv[argument + 1]))
                           : Run(core::string(argv[argument]), core::string(argv[argument + 1]), options, filesOnly);
    // Cleanup runs on every path after startup, whether the command succeeded or failed, because
    // the result is held in a variable until this point.
    CleanupEngine();
    CleanupPersistentManager();
    RuntimeCleanup();
    return result;
}
