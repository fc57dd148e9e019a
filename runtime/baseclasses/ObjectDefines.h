#pragma once
// Small value types shared by every engine object: how an object is created, why it is
// awakened, its hide flags and the restrictions that callbacks run under.

#include <cstdint>

// How Object::Produce registers a new object.
enum ObjectCreationMode : std::int32_t
{
    // Registered in the instance-ID map under the object-creation lock.
    kProduceOnMainThread = 0,
    // Produced on a loading thread: an object given an instance ID stays out of the map
    // until the persistent manager integrates it.
    kProduceOnLoadingThread = 1,
    // The caller already holds the object-creation lock.
    kProduceLockHeld = 2,
};

// Why an object's AwakeFromLoad runs; handed to it unchanged.
enum AwakeFromLoadMode : std::int32_t
{
    kDefaultAwakeFromLoad = 0,                     // after Reset or SmartReset, or added to an inactive game object
    kDidLoadFromDisk = 3,                          // loaded from a file
    kInstantiateOrCreateFromCodeAwakeFromLoad = 4, // created from code or cloned
    kActivateAwakeFromLoad = 8,                    // a component awakened by game-object activation
};

// The 7-bit hide flags of an object; engine code tests single values.
enum HideFlags : std::uint32_t
{
    kHideFlagsNone = 0,
    kHideInHierarchy = 1,
    kHideInInspector = 2,
    kDontSaveInEditor = 4, // also keeps an object out of the set destroyed with the game world
    kNotEditable = 8,
    kDontSaveInBuild = 16,
    kDontUnloadUnusedAsset = 32,
    kDontAllowDestruction = 64,
    kHideAndDontSave = 61,
    kHideFlagsMask = 127,
};

// One process-wide word of restrictions that callbacks run under.
enum ExecutionRestrictions : std::uint32_t
{
    kNoRestriction = 0,
    kForbidImmediateDestroy = 1,
    kForbidSendMessage = 4,
};

// Kinds of object events.
enum ObjectEventKind : std::int32_t
{
    kRendererBecameVisibleEvent = 0,
    kRendererBecameInvisibleEvent = 1,
    kObjectDestroyedEvent = 2,
    kAnimatorClearedEvent = 3,
};
