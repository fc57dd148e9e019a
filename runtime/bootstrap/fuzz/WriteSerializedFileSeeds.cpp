// Writes the seed corpora of the serialized-file and data-folder fuzzers with the
// project's writers: files of every accepted format version in both byte orders, with
// and without type trees, one of them larger than a cache block of the file reader; and
// small data folders (the managers, a scene referring to shared assets, resource images)
// in several layouts.
//   serializedfile_fuzz_seeds <serialized-file corpus folder> <data-folder corpus folder>
#include "runtime/bootstrap/fuzz/DataFolderFuzzEntry.h"
#include "runtime/bootstrap/fuzz/FuzzImageUser.h"
#include "runtime/bootstrap/fuzz/FuzzObjectModel.h"
#include "runtime/camera/Camera.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/input/TimeManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/shaders/ShadersStandIn.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/DataFolderWriter.h"

#include <cstdio>
#include <string>

namespace
{
// A scene whose objects refer to each other and to the shared assets, and shared assets
// referring back; the image users name ranges of the images written beside the files.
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
object 3 FuzzImageUser
  m_Image = 1
  m_Data = {offset: 40, size: 24, path: "sharedassets0.assets.res"}
)";

bool ReadWholeFile(const core::string& path, std::vector<std::uint8_t>& bytes)
{
    if (!IsFileCreated(path))
        return false;
    const std::uint64_t length = GetFileLength(path);
    bytes.resize(static_cast<std::size_t>(length));
    return length == 0 || ReadFromFile(path, bytes.data(), 0, length);
}

bool WriteSeed(const char* path, const std::vector<std::uint8_t>& bytes)
{
    if (WriteBytesToFile(bytes.data(), bytes.size(), core::string(path)))
        return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

std::vector<std::uint8_t> ImageBytes(std::uint8_t first)
{
    std::vector<std::uint8_t> image(64);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(first + i);
    return image;
}

int WriteSerializedFileSeeds(const char* folder)
{
    int count = 0;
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
        options.bigEndian = form == 1;
        SerializedFileWriter writer(options);
        const core::string path(name);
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
    return count;
}

int WriteDataFolderSeeds(const char* folder)
{
    DataFolderManifest manifest;
    core::string error;
    // A name long enough that the shared assets' objects run across the reader's cache
    // blocks.
    const std::string text = std::string(kFolderManifest) + "  m_Name = \"" + std::string(8000, 'n') + "\"\n";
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
    const Layout layouts[] = {{17, false, true}, {17, true, true}, {17, false, false},
                              {14, true, false}, {9, false, true}, {5, true, true}};
    int count = 0;
    for (const Layout& layout : layouts)
    {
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
        for (int slot : {0, 1, 4})
        {
            std::vector<std::uint8_t> bytes;
            if (!ReadWholeFile(AppendPathName(files, datafolderfuzz::kSlotFiles[slot]), bytes))
                return -1;
            slots.emplace_back(slot, std::move(bytes));
        }
        slots.emplace_back(2, ImageBytes(0x10));
        slots.emplace_back(5, ImageBytes(0x80));
        if (layout.version == 17 && !layout.bigEndian && layout.typeTrees)
            slots.emplace_back(3, ImageBytes(0x40));
        (void)DeleteFileOrDirectoryIfExists(files, true);

        char name[512];
        std::snprintf(name, sizeof(name), "%s/seed-v%02d-%s-%s.bin", folder, layout.version,
                      layout.bigEndian ? "big" : "little", layout.typeTrees ? "trees" : "notrees");
        if (!WriteSeed(name, datafolderfuzz::MakeInput(slots)))
            return -1;
        ++count;
    }
    return count;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <serialized-file corpus folder> <data-folder corpus folder>\n", argv[0]);
        return 2;
    }
    fuzzobjectmodel::Start();
    InitPathNamePersistentManager();
    const int files = WriteSerializedFileSeeds(argv[1]);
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
    std::printf("%d serialized-file seeds and %d data-folder seeds written\n", files, folders);
    return 0;
}
