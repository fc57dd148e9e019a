#pragma once
// The build settings: the global game manager (context slot 10, persistent type 141) that
// describes the built game as a whole: its scenes in build order, the native plug-ins to
// load at start, the VR devices and graphics device kinds it was built for, its tags and
// identity, the engine version that wrote the data, per-class and per-script layout
// hashes for asset-bundle compatibility, and feature switches.
//
// Data written by an engine older than 5.0.0a1 cannot be played: reading such a record
// logs "Incompatible build settings." and marks the settings incompatible, and the
// start-up loader turns that into its failure (PlayerLoadSettingsAndInput), so the player
// ends with its start-up exit code instead of running on data it cannot read.
//
// Main thread: loaded at engine start and read afterwards; scripts may replace the build
// tags.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/serialize/TypePointerTransfer.h"
#include "runtime/utilities/Hash128.h"
#include "runtime/utilities/PlenxGUID.h"

#include <cstdint>
#include <functional>
#include <map>

class BuildSettings : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(BuildSettings, GlobalGameManager)
    PLX_DECLARE_SERIALIZE()
    BuildSettings(MemLabelId label, ObjectCreationMode mode);
    ~BuildSettings() override;

    // Rebuilds the scene file names from the number of scenes.
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    // The oldest engine whose data the player reads.
    static constexpr const char* kOldestCompatibleVersion = "5.0.0a1";

    // The scene's path without folders and extension; empty out of range.
    core::string GetSceneName(int buildIndex) const;
    // The scene's file name in the data folder ("level" and the index); empty out of range.
    core::string GetScenePathName(int buildIndex) const;
    // The file name of the scene a name or path finds, empty when none.
    core::string GetScenePathName(const core::string& nameOrPath) const;
    // A text with a "/" is a path: stored paths first, then their display forms; any other
    // text is a scene name. Equal length, ASCII case ignored; the lowest index wins; -1
    // when nothing matches.
    int GetSceneIndex(const core::string& nameOrPath) const;
    // As GetSceneIndex, logging that the scene is not in the build when nothing matches.
    int GetSceneIndexChecked(const core::string& nameOrPath) const;
    int GetSceneCount() const { return static_cast<int>(scenes.size()); }

    // Without extension and without a leading "Assets/" (any case).
    static core::string ConvertScenePathToDisplayScenePath(const core::string& scenePath);
    // "Assets/" in front and ".plenx" at the end, each unless already there (any case).
    static core::string ConvertDisplayScenePathToScenePath(const core::string& displayPath);

    // The zero hash for a type or script the build does not list.
    Hash128 GetHashOfType(const Plenx::Type* type) const;
    Hash128 GetHashOfScript(const Hash128& scriptHash) const;

    // Set by a reader when the data comes from an engine older than 5.0.0a1.
    bool IsIncompatible() const { return m_IsIncompatible; }

    // Orders types by their persistent type ID (none, -1, first): the stored order, and one
    // in which placeholder types of unknown classes keep their own places.
    struct TypeByPersistentID
    {
        bool operator()(const Plenx::Type* a, const Plenx::Type* b) const
        {
            return (a != nullptr ? a->GetPersistentTypeID() : -1) < (b != nullptr ? b->GetPersistentTypeID() : -1);
        }
    };
    typedef std::map<const Plenx::Type*, Hash128, TypeByPersistentID,
                     stl_allocator<std::pair<const Plenx::Type* const, Hash128>, kMemDefaultId>>
        ClassHashes;
    typedef std::map<Hash128, Hash128, std::less<Hash128>,
                     stl_allocator<std::pair<const Hash128, Hash128>, kMemDefaultId>>
        ScriptHashes;

    // ---- The serialized record, in its stored order --------------------------------------
    dynamic_array<core::string> scenes;
    dynamic_array<core::string> preloadedPlugins;
    dynamic_array<core::string> enabledVRDevices;
    dynamic_array<core::string> buildTags;
    PlenxGUID buildGUID;
    // Switches of the record that this player reads and ignores.
    bool reservedFlag1;
    bool reservedFlag2;
    bool reservedFlag3;
    bool reservedFlag4;
    bool isEmbedded;
    bool reservedFlag5;
    bool hasShadows;
    bool hasSoftShadows;
    bool hasLocalLightShadows;
    bool reservedFlag6;
    bool enableDynamicBatching;
    bool isDebugBuild;
    bool usesOnMouseEvents;
    bool hasClusterRendering;
    core::string m_Version;
    core::string m_AuthToken;
    ClassHashes runtimeClassHashes;
    ScriptHashes scriptHashes;
    dynamic_array<std::int32_t> m_GraphicsAPIs;

private:
    template <class TransferFunction> void CheckVersionAfterReading(TransferFunction& transfer);
    // Drops plug-in names that would reach outside the plug-in folder once made into paths.
    void RefuseUnsafePluginNames();

    // "level0", "level1", ...: the scenes' files in the data folder.
    dynamic_array<core::string> m_SceneFileNames;
    bool m_IsIncompatible;
};

// The build settings of context slot 10, which must be loaded.
inline BuildSettings& GetBuildSettings()
{
    return *static_cast<BuildSettings*>(GetManagerFromContext(ManagerContext::kBuildSettings));
}
// The build settings, or null before they are loaded.
inline BuildSettings* GetBuildSettingsPtr()
{
    return static_cast<BuildSettings*>(GetManagerPtrFromContext(ManagerContext::kBuildSettings));
}
