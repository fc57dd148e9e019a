// The data writer on a scene description of many game objects, each with a transform:
// reading the description and writing the folder, beside the player's own load of the
// scene file it wrote.
#include "runtime/baseclasses/GameObject.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/DataFolderWriter.h"
#include "bench/BenchEngine.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// Starts with one header line. For each i it adds a GameObject with ID 2i+1 and a Transform with
// ID 2i+2 that point at each other. For example, i = 0 gives object 1 referring to @2 and object 2
// referring to @1.
std::string Description(int gameObjects)
{
    std::string text = "file level0\n";
    // Reserves about 120 bytes per game object so that appending seldom regrows the string.
    text.reserve(static_cast<std::size_t>(gameObjects) * 120);
    for (int i = 0; i < gameObjects; ++i)
    {
        const std::string go = std::to_string(2 * i + 1);
        const std::string transform = std::to_string(2 * i + 2);
        text += "object " + go + " GameObject\n  m_Name = \"go\"\n  m_Component = [{component: @" + transform +
                "}]\n  m_IsActive = true\nobject " + transform + " Transform\n  m_GameObject = @" + go + "\n";
    }
    return text;
}

core::string Folder()
{
    // A static, so one temporary folder serves both benchmarks for the life of the process.
    static const core::string s_Folder = CreateUniqueTempDirectory("/tmp/plenx-bench-datawriter-", 100);
    return s_Folder;
}

void BM_DataWriter_GameObjects(benchmark::State& state)
{
    bench::StartEngine();
    // The description is built before the loop, so only parsing and writing are timed.
    const core::string text(Description(static_cast<int>(state.range(0))).c_str());
    const core::string folder = AppendPathName(Folder(), "Data");
    // Each pass parses the text again and writes into the same Data folder.
    for (auto _ : state)
    {
        DataFolderManifest manifest;
        core::string error;
        if (!manifest.Parse(text, error))
            state.SkipWithError(error.c_str());
        DataFolderWriter writer;
        if (!writer.Write(manifest, folder, error))
            state.SkipWithError(error.c_str());
    }
    // Counts game objects only, though each brings a Transform too.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DataWriter_GameObjects)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reference: the player's persistent manager reads every object of the scene file just
// written.
void BM_DataWriter_PlayerLoadsTheScene(benchmark::State& state)
{
    bench::StartEngine();
    // InitializeBatchDelete runs once per process, even though this body runs again for every
    // argument and repetition.
    static bool s_BatchDelete = false;
    if (!s_BatchDelete)
    {
        s_BatchDelete = true;
        InitializeBatchDelete();
    }
    const core::string folder = AppendPathName(Folder(), "Load");
    {
        DataFolderManifest manifest;
        core::string error;
        DataFolderWriter writer;
        if (!manifest.Parse(core::string(Description(static_cast<int>(state.range(0))).c_str()), error) ||
            !writer.Write(manifest, folder, error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    // The file name matches the name on the description's first line.
    const core::string scene = AppendPathName(folder, "level0");
    PersistentManager& manager = GetPersistentManager();
    for (auto _ : state)
    {
        // As a scene loads: fresh instance IDs, so each pass makes new objects.
        LoadProgress progress;
        if (manager.LoadFileCompletelyThreaded(scene, nullptr, nullptr, -1, true, progress) == kLoadFileFailed)
            state.SkipWithError("the scene did not load");
        // Integration of the loaded objects is part of the timed work.
        manager.IntegrateAllThreadedObjects();
        // Destroying the objects and unloading the stream go untimed. They return the manager to
        // an empty scene for the next pass.
        state.PauseTiming();
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), objects);
        for (Object* object : objects)
            DestroyObjectHighLevel(static_cast<GameObject*>(object), true);
        manager.UnloadStream(scene);
        state.ResumeTiming();
    }
    // Doubled because each game object comes with a Transform, so items are all objects loaded.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_DataWriter_PlayerLoadsTheScene)->Arg(100000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
