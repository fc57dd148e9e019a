// Writes the seed corpora of the serialized-file and data-folder fuzzers with the
// project's writers: files of every accepted format version in both byte orders, with
// and without type trees, one of them larger than a cache block of the file reader, and
// files of meshes in every stored form; and small data folders (the managers, a scene
// referring to shared assets, resource images) in several layouts.
//   serializedfile_fuzz_seeds <serialized-file corpus folder> <data-folder corpus folder>
#include "runtime/bootstrap/fuzz/DataFolderFuzzEntry.h"
#include "runtime/bootstrap/fuzz/FuzzImageUser.h"
#include "runtime/bootstrap/fuzz/FuzzObjectModel.h"
#include "runtime/camera/Camera.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/input/TimeManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/shaders/Material.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/DataFolderWriter.h"
#include "tools/serializedfilewriter/MeshDescription.h"

#include <cstdio>
#include <string>

namespace
{
// A scene whose objects refer to each other and to the shared assets, and shared assets
// referring back, with a texture and a render texture; the image users name ranges of the
// images written beside the files.
const char* const kFolderManifest = R"(
file level0
object 1 GameObject
  m_Name = "Main Camera"
  m_Component = [{component: @2}, {component: @3}]
  m_IsActive = true
object 2 Transform
  m_GameObject = @1
object 3 Camera
  m_GameObject = @1
  m_Enabled = 1
object 4 FuzzImageUser
  m_Name = "scene image user"
  m_Image = 0
  m_Data = {offset: 2, size: 8, path: "level0.resG"}
  m_Reference = @"sharedassets0.assets":1

file sharedassets0.assets
object 1 FuzzImageUser
  m_Name = "shared image user"
  m_Image = 1
  m_Data = {offset: 16, size: 32, path: "sharedassets0.assets.res"}
  m_Reference = @"level0":4
object 2 Material
  m_Name = "material"
object 4 Texture2D
  m_Name = "texture"
  m_Width = 2
  m_Height = 2
  m_TextureFormat = 1
  m_CompleteImageSize = 4
  m_ImageCount = 1
  "image data" = [1, 2, 3, 4]
object 5 RenderTexture
  m_Name = "render texture"
  m_Width = 64
  m_Height = 32
  m_AntiAliasing = 2
object 3 FuzzImageUser
  m_Image = 1
  m_Data = {offset: 40, size: 24, path: "sharedassets0.assets.res"}
)";

// A missing file gives false; a file of length 0 gives an empty vector and true without a read.
bool ReadWholeFile(const core::string& path, std::vector<std::uint8_t>& bytes)
{
    if (!IsFileCreated(path))
        return false;
    const std::uint64_t length = GetFileLength(path);
    bytes.resize(static_cast<std::size_t>(length));
    return length == 0 || ReadFromFile(path, bytes.data(), 0, length);
}

// Failures are reported on stderr; each caller turns false into -1.
bool WriteSeed(const char* path, const std::vector<std::uint8_t>& bytes)
{
    if (WriteBytesToFile(bytes.data(), bytes.size(), core::string(path)))
        return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

// 64 bytes counting up from first: ImageBytes(0x10) holds 0x10 to 0x4F, so the slots' images hold
// different bytes.
std::vector<std::uint8_t> ImageBytes(std::uint8_t first)
{
    std::vector<std::uint8_t> image(64);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(first + i);
    return image;
}

// Meshes of each compression level, both index widths, quads and strips, a skin and blend
// of channels; written in each layout below.
const char* const kMeshesManifest = R"(
object 1 Mesh
  m_Name = "cube"
  primitive = "cube"
object 2 Mesh
  m_Name = "sphere, level 1"
  primitive = "sphere"
  m_MeshCompression = 1
object 3 Mesh
  primitive = "capsule"
  m_MeshCompression = 2
object 4 Mesh
  primitive = "icosphere"
  m_MeshCompression = 3
object 5 Mesh
  m_Name = "quads and a strip, 32-bit, skinned"
  vertices = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0]
  colors = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9]
  uv0 = [0, 0, 1, 0, 1, 1, 0, 1]
  uv1 = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0]
  uvDimensions = [2, 3]
  subMeshes = [{topology: "quads", indices: [0, 1, 2, 3]}, {topology: "strip", indices: [0, 1, 3, 2]}]
  indexFormat = 32
  skin = [{weights: [1, 0, 0, 0], bones: [0, 0, 0, 0]}, {weights: [0.5, 0.5, 0, 0], bones: [0, 1, 0, 0]},
          {weights: [0.25, 0.25, 0.25, 0.25], bones: [0, 1, 2, 3]}, {weights: [0.6, 0.3, 0.1, 0], bones: [3, 2, 1, 0]}]
object 6 Mesh
  m_Name = "skinned, level 2"
  vertices = [0, 0, 0, 1, 0, 0, 1, 1, 0]
  normals = [0, 0, -1, 0, 0, -1, 0, 0, -1]
  indices = [0, 1, 2]
  skin = [{weights: [1, 0, 0, 0], bones: [4, 0, 0, 0]}, {weights: [0.5, 0.5, 0, 0], bones: [0, 1, 0, 0]},
          {weights: [0.25, 0.25, 0.25, 0.25], bones: [0, 1, 2, 3]}]
  m_MeshCompression = 2
)";
// Two meshes written with storedVersion 5, used by the layouts seed-mesh-v5-little and
// seed-mesh-v5-big.
const char* const kOlderMeshesManifest = R"(
object 1 Mesh
  m_Name = "version 5"
  primitive = "pyramid"
  storedVersion = 5
object 2 Mesh
  vertices = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0]
  colors = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]
  subMeshes = [{topology: "strip", indices: [0, 1, 3, 2]}]
  storedVersion = 5
)";

// The mesh files, written through the data writer's descriptions, as seeds.
int WriteMeshSeeds(const char* folder)
{
    // name is the seed's file name, options follow the manifest's file line, and manifest is the
    // object list placed after that line.
    struct Layout
    {
        const char* name;
        const char* options;
        const char* manifest;
    };
    const Layout layouts[] = {{"seed-mesh-little", "", kMeshesManifest},
                              {"seed-mesh-big", " big-endian", kMeshesManifest},
                              {"seed-mesh-notrees", " no-type-trees", kMeshesManifest},
                              {"seed-mesh-v5-little", "", kOlderMeshesManifest},
                              {"seed-mesh-v5-big", " big-endian", kOlderMeshesManifest}};
    int count = 0;
    for (const Layout& layout : layouts)
    {
        // Example: seed-mesh-big parses "file meshes big-endian" followed by the mesh objects.
        const std::string text = std::string("file meshes") + layout.options + "\n" + layout.manifest;
        DataFolderManifest manifest;
        core::string error;
        if (!manifest.Parse(core::string(text.c_str()), error))
        {
            std::fprintf(stderr, "%s: %s\n", layout.name, error.c_str());
            return -1;
        }
        // Each layout is written into its own temporary folder, which is deleted before the result
        // is checked, so it goes on success and failure alike; an empty name means no folder was
        // made.
        const core::string files = CreateUniqueTempDirectory("/tmp/plenx-mesh-seeds-", 100);
        DataFolderWriter writer;
        writer.SetListedFilesOnly(true);
        std::vector<std::uint8_t> bytes;
        // Only the meshes file is read back, and its bytes become the seed.
        const bool written = !files.empty() && writer.Write(manifest, files, error) &&
                             ReadWholeFile(AppendPathName(files, "meshes"), bytes);
        (void)DeleteFileOrDirectoryIfExists(files, true);
        if (!written)
        {
            std::fprintf(stderr, "%s: %s\n", layout.name, error.c_str());
            return -1;
        }
        if (!WriteSeed((std::string(folder) + "/" + layout.name + ".bin").c_str(), bytes))
            return -1;
        ++count;
    }
    // 5 on success; the first failing layout ends the run with -1.
    return count;
}

int WriteSerializedFileSeeds(const char* folder)
{
    int count = 0;
    // Form 0 is little-endian with type trees, form 1 big-endian with type trees, and form 2
    // little-endian without them, only for versions 13 and up. The 15 versions give 30 + 5 = 35
    // files; seed-v05-1.bin, for example, is version 5 big-endian.
    for (int version : {0, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
        for (int form = 0; form < 3; ++form)
        {
            if (form == 2 && version < 13)
                continue;
            char name[512];
            std::snprintf(name, sizeof(name), "%s/seed-v%02d-%d.bin", folder, version, form);
            SerializedFileWriter::Options options;
            options.version = version;
            options.bigEndian = form == 1;
            options.typeTrees = form != 2;
            SerializedFileWriter writer(options);
            const core::string path(name);
            // Managers and assets of a small data folder, one referring to another file.
            writer.AddObject(*SerializedFileWriter::CreateObject<TimeManager>(path, 8), 8);
            writer.AddObject(*SerializedFileWriter::CreateObject<Material>(path, 20), 20);
            if (!writer.WriteToFile(path))
                return -1;
            ++count;
        }
    // Objects whose bytes run across the reader's cache blocks, in the current layout and
    // in the other byte order.
    for (int form = 0; form < 2; ++form)
    {
        char name[512];
        std::snprintf(name, sizeof(name), "%s/seed-blocks-%d.bin", folder, form);
        SerializedFileWriter::Options options;
        // No version is set, so the default options hold apart from the byte order.
        options.bigEndian = form == 1;
        SerializedFileWriter writer(options);
        const core::string path(name);
        // 24 users named with 400 copies of one letter ('b' for id 1 up to 'y' for id 24); m_Image
        // cycles 1, 2, 3, 0, and each range starts at its id and is 4 bytes long.
        for (int id = 1; id <= 24; ++id)
        {
            FuzzImageUser* user = SerializedFileWriter::CreateObject<FuzzImageUser>(path, id);
            user->SetName(std::string(400, static_cast<char>('a' + id)).c_str());
            user->m_Image = id % 4;
            user->m_Data.offset = static_cast<std::uint32_t>(id);
            user->m_Data.size = 4;
            writer.AddObject(*user, id);
        }
        if (!writer.WriteToFile(path))
            return -1;
        ++count;
    }
    // 37 files on success.
    return count;
}

int WriteDataFolderSeeds(const char* folder)
{
    DataFolderManifest manifest;
    core::string error;
    // A name long enough that the shared assets' objects run across the reader's cache
    // blocks.
    const std::string text = std::string(kFolderManifest) + "  m_Name = \"" + std::string(8000, 'n') + "\"\n";
    // The appended m_Name line follows the manifest's last line, so it belongs to object 3 of
    // sharedassets0.assets, the one FuzzImageUser with no name. The text is parsed once and
    // written in all six layouts.
    if (!manifest.Parse(core::string(text.c_str()), error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    struct Layout
    {
        int version;
        bool bigEndian;
        bool typeTrees;
    };
    // Version 17 comes in both byte orders and without type trees, then versions 14, 9 and 5
    // follow with mixed byte orders and trees.
    const Layout layouts[] = {{17, false, true}, {17, true, true}, {17, false, false},
                              {14, true, false}, {9, false, true}, {5, true, true}};
    int count = 0;
    for (const Layout& layout : layouts)
    {
        // Each layout gets a persistent manager for the write only, cleaned up before the result
        // is checked.
        InitPathNamePersistentManager();
        const core::string files = CreateUniqueTempDirectory("/tmp/plenx-datafolder-seeds-", 100);
        SerializedFileWriter::Options options;
        options.version = layout.version;
        options.bigEndian = layout.bigEndian;
        options.typeTrees = layout.typeTrees;
        DataFolderWriter writer(options);
        const bool written = !files.empty() && writer.Write(manifest, files, error);
        CleanupPersistentManager();
        if (!written)
        {
            std::fprintf(stderr, "cannot write the data folder: %s\n", error.c_str());
            return -1;
        }
        std::vector<std::pair<int, std::vector<std::uint8_t>>> slots;
        // Slots 0, 1 and 4 are read back from the written folder; a missing one ends the run with
        // -1.
        for (int slot : {0, 1, 4})
        {
            std::vector<std::uint8_t> bytes;
            if (!ReadWholeFile(AppendPathName(files, datafolderfuzz::kSlotFiles[slot]), bytes))
                return -1;
            slots.emplace_back(slot, std::move(bytes));
        }
        // The images of slots 2 and 5 come from ImageBytes, starting at 0x10 and 0x80.
        slots.emplace_back(2, ImageBytes(0x10));
        slots.emplace_back(5, ImageBytes(0x80));
        // Only the first layout, version 17 little-endian with type trees, also gets a slot 3
        // image starting at 0x40.
        if (layout.version == 17 && !layout.bigEndian && layout.typeTrees)
            slots.emplace_back(3, ImageBytes(0x40));
        (void)DeleteFileOrDirectoryIfExists(files, true);

        char name[512];
        // The first layout, for example, gives seed-v17-little-trees.bin.
        std::snprintf(name, sizeof(name), "%s/seed-v%02d-%s-%s.bin", folder, layout.version,
                      layout.bigEndian ? "big" : "little", layout.typeTrees ? "trees" : "notrees");
        if (!WriteSeed(name, datafolderfuzz::MakeInput(slots)))
            return -1;
        ++count;
    }
    // 6 on success.
    return count;
}
} // namespace

int main(int argc, char** argv)
{
    // A wrong argument count exits with 2; every other failure below exits with 1.
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <serialized-file corpus folder> <data-folder corpus folder>\n", argv[0]);
        return 2;
    }
    // The object model, the writer's mesh description and one persistent manager are started once
    // for the serialized-file seeds.
    fuzzobjectmodel::Start();
    RegisterMeshDescription();
    InitPathNamePersistentManager();
    int files = WriteSerializedFileSeeds(argv[1]);
    if (files >= 0)
    {
        const int meshes = WriteMeshSeeds(argv[1]);
        // A mesh failure makes the total -1; on success it is 37 + 5 = 42.
        files = meshes < 0 ? -1 : files + meshes;
    }
    // The objects the writers created are destroyed and the manager cleaned up before the
    // data-folder seeds, which start a manager of their own for each layout.
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Object>(), objects);
    for (Object* object : objects)
        DestroySingleObject(object);
    CleanupPersistentManager();
    if (files < 0)
        return 1;
    const int folders = WriteDataFolderSeeds(argv[2]);
    if (folders < 0)
        return 1;
    // A full run prints 42 serialized-file seeds and 6 data-folder seeds.
    std::printf("%d serialized-file seeds and %d data-folder seeds written\n", files, folders);
    return 0;
}
