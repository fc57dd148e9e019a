#pragma once
// The resource manager: the global game manager (context slot 12, persistent type 147)
// that lets a game load assets by path at run time. Its container maps each resource path
// to the objects stored under it; for each such object it also lists the objects that must
// be loaded with it. It loads nothing itself: the script calls and the preload manager ask
// it for the objects of a path and their dependencies and load them.
//
// Paths are stored in lower case; a lookup lowers the ASCII letters of the path it is
// asked for and compares bytes. Dependency graphs come from data and may be deep or
// cyclic: they are walked over an explicit stack with a visited set, never by recursion.
// Main thread: read at engine start, only read afterwards.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/serialize/SerializeMacros.h"

#include <functional>
#include <map>
#include <utility>

class ResourceManager : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(ResourceManager, GlobalGameManager)
    PLX_DECLARE_SERIALIZE()
    ResourceManager(MemLabelId label, ObjectCreationMode mode);
    ~ResourceManager() override;

    // The container must not keep resources alive when unused assets are collected.
    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    typedef std::multimap<core::string, PPtr<Object>, std::less<core::string>,
                          stl_allocator<std::pair<const core::string, PPtr<Object>>, kMemResourceId>>
        Container;
    typedef std::pair<Container::const_iterator, Container::const_iterator> Range;

    struct Dependency
    {
        PPtr<Object> m_Object;
        dynamic_array<PPtr<Object>> m_Dependencies{kMemResource};

        static const char* GetTypeString() { return "ResourceManager_Dependency"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_Object, "m_Object");
            transfer.Transfer(m_Dependencies, "m_Dependencies");
        }
    };

    // Every entry, in path order.
    Range GetAll() const { return Range(m_Container.begin(), m_Container.end()); }
    // The entries stored under the path's ASCII lower-case form, in stored order.
    Range GetPathRange(const core::string& path) const;

    // Loads the dependency closure of one container object: first every script record in
    // it, then every object, each before its own dependencies are visited. The object
    // itself is not loaded.
    void PreloadDependencies(int instanceID);
    // Appends the object and its dependency closure (depth first, pre-order) to ids, each
    // instance ID once, IDs already in ids included.
    void FindDependencies(int instanceID, dynamic_array<int>& ids) const;
    void ClearDependencyInfo() { m_DependentAssets.clear(); }

    Container m_Container;
    // Sorted by the instance ID of m_Object after every read.
    dynamic_array<Dependency> m_DependentAssets;

private:
    static constexpr std::size_t kNoRecord = ~std::size_t(0);
    // The index of the object's record, or kNoRecord.
    std::size_t FindDependencyRecord(int instanceID) const;
    // The next dependency of a record being walked; false past its last one. Records are
    // named by index: loading a dependency runs code that may read this manager.
    bool NextDependency(std::size_t record, std::size_t& next, int& dependency) const;
    // The depth-first walk from the object over the records: admit(id) decides whether an
    // object is visited (and its record expanded), onDependency(id) sees every listed
    // dependency before it is visited. An explicit stack: data decides the depth.
    template <class Admit, class OnDependency>
    void WalkDependencies(int instanceID, Admit admit, OnDependency onDependency) const;
    // One pass of PreloadDependencies: script records only, or every dependency.
    void PreloadDependencyPass(int instanceID, bool scriptsOnly);
    void SortDependencies();
};

// The resource manager of context slot 12, which must be loaded.
inline ResourceManager& GetResourceManager()
{
    return *static_cast<ResourceManager*>(GetManagerFromContext(ManagerContext::kResourceManager));
}
