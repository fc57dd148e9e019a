#pragma once
// The global manager that finds shaders by name for the whole game: one entry per known
// shader with the name it is found under, stored with the settings managers (manager
// context slot 4), and the name look-up through which the shader runtime resolves the names
// in fallback, use-pass and dependency statements. Main thread only; no locks. A destroyed
// shader simply stops being found.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/String.h"
#include "runtime/serialize/SerializeMacros.h"

#include <cstring>
#include <map>
#include <vector>

class Shader;

// A two-way map between shaders and their names. The shader-to-name half is stored; the
// name-to-shader half (several shaders may share a name, in insertion order) is rebuilt
// after every read and kept in step by Add and Remove.
class NameToObjectMap
{
public:
    // Signed instance-ID order.
    typedef std::map<PPtr<Shader>, core::string> ObjectToName;
    // Bytes as unsigned over the common length, then the shorter name first.
    struct NameLess
    {
        bool operator()(const core::string& a, const core::string& b) const
        {
            const std::size_t common = a.size() < b.size() ? a.size() : b.size();
            const int order = std::memcmp(a.c_str(), b.c_str(), common);
            return order != 0 ? order < 0 : a.size() < b.size();
        }
    };
    typedef std::multimap<core::string, PPtr<Shader>, NameLess> NameToObject;

    // Removes the shader, then adds it under its current name.
    void Add(Shader& shader);
    // True when some name entry was removed.
    bool Remove(int instanceID);
    void Rebuild();
    // The last live shader of the name whose hide flags lack some bit of 61, else the
    // first live one; null when none.
    Shader* Find(const core::string& name) const;

    const ObjectToName& GetObjectToName() const { return m_ObjectToName; }
    const NameToObject& GetNameToObject() const { return m_NameToObject; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "NameToObjectMap"; }

private:
    ObjectToName m_ObjectToName;
    NameToObject m_NameToObject;
};

template <>
struct SerializeTraits<NameToObjectMap> : SerializeTraitsBase<NameToObjectMap>
{
    static constexpr bool kMightContainPPtr = true;
    static constexpr std::size_t kMinimumStreamedSize = 4;
    static const char* GetTypeString(const void* = nullptr) { return NameToObjectMap::GetTypeString(); }
    template <class TransferFunction>
    static void Transfer(NameToObjectMap& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

class ScriptMapper : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(ScriptMapper, GlobalGameManager)
    PLX_DECLARE_SERIALIZE()
    ScriptMapper(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}

    // The shader of the name (loading it when needed), or through the table of older names.
    Shader* FindShader(const core::string& name) const;
    // Registers the shader under its current name.
    void AddShader(Shader& shader) { m_Shaders.Add(shader); }
    bool RemoveShader(int instanceID) { return m_Shaders.Remove(instanceID); }

    const NameToObjectMap& GetShaders() const { return m_Shaders; }
    bool GetPreloadShaders() const { return m_PreloadShaders; }
    void SetPreloadShaders(bool preload) { m_PreloadShaders = preload; }

private:
    NameToObjectMap m_Shaders;
    bool m_PreloadShaders = false;
};

// The manager of context slot 4; the first for callers that rely on it, the second may be null.
inline ScriptMapper& GetScriptMapper()
{
    return *static_cast<ScriptMapper*>(GetManagerPtrFromContext(ManagerContext::kScriptMapper));
}
inline ScriptMapper* GetScriptMapperPtr()
{
    return static_cast<ScriptMapper*>(GetManagerPtrFromContext(ManagerContext::kScriptMapper));
}

// The name a renamed built-in shader had before, mapped to its current name; null when the
// name is not an old one.
const char* FindBackwardsCompatShaderName(const core::string& oldName);

// The shader a shader's fallback, use-pass or dependency names: among `dependencies` when
// the requesting shader is baked, else through the script mapper (and then appended to
// `dependencies` once). A shader still waiting for its runtime form is built first; one
// being built right now (a naming cycle) is not found.
Shader* FindQuellformShader(const core::string& name, std::vector<PPtr<Shader>>& dependencies, bool baked);
