#pragma once
// A material's saved property values: the values its author gave to shader properties, kept
// by property name in three lists (textures with their placement, floats, colours, which
// also carry vector properties). The runtime sheet the renderer reads is rebuilt from the
// shader's defaults and these values; values of properties the current shader lacks stay
// here, so that switching back to a shader that has them restores them.
//
// In memory the lists are ordered by property id (the ids of this run); files hold the
// names, written in name order so that a written material never depends on one run's ids.
// Used on the thread that reads or changes the material (the loading thread while it is
// read, the main thread otherwise); the name table it interns into has its own lock.

#include "runtime/baseclasses/PPtr.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/FastPropertyName.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/Vector2f.h"
#include "runtime/serialize/SerializeTraits.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

class ShaderPropertySheet;

namespace materials
{
inline constexpr char kTextureClassName[] = "Texture";
}

class PlenxPropertySheet
{
public:
    struct PlenxTexEnv
    {
        PlenxTexEnv() : m_Scale(1.0f, 1.0f), m_Offset(0.0f, 0.0f) {}

        Vector2f m_Scale;
        Vector2f m_Offset;
        NamedClassPPtr<materials::kTextureClassName> m_Texture;

        static const char* GetTypeString() { return "PlenxTexEnv"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
        bool operator==(const PlenxTexEnv& o) const
        {
            return m_Scale == o.m_Scale && m_Offset == o.m_Offset && m_Texture == o.m_Texture;
        }
    };

    typedef Quellform::FastPropertyName Name;
    typedef std::map<Name, PlenxTexEnv> TexEnvMap;
    typedef std::map<Name, float> FloatMap;
    typedef std::map<Name, ColorRGBAf> ColorMap;

    TexEnvMap m_TexEnvs;
    FloatMap m_Floats;
    ColorMap m_Colors;

    void Clear()
    {
        m_TexEnvs.clear();
        m_Floats.clear();
        m_Colors.clear();
    }

    // Writes each saved value into the sheet when it has a property of that name and type;
    // the sheet's other properties keep their values.
    void AssignDefinedPropertiesTo(ShaderPropertySheet& sheet) const;
    // Adds every property of the shader's default sheet that the lists lack (floats and
    // colours in gamma space, textures without a texture at their "_ST" placement). True
    // when anything was added; existing entries never change.
    bool AddNewQuellformProps(const ShaderPropertySheet& sheet);
    // Adds every entry of the other sheet whose name the list lacks.
    void AddNewSerializedProps(const PlenxPropertySheet& other);

    static const char* GetTypeString() { return "PlenxPropertySheet"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// The lists sorted by name text (strcmp order), as they are written.
void PlenxPropertySheet_MakeSortedTexEnvs(const PlenxPropertySheet::TexEnvMap& map,
                                          std::vector<std::pair<Quellform::FastPropertyName, PlenxPropertySheet::PlenxTexEnv>>& out);
void PlenxPropertySheet_MakeSortedFloats(const PlenxPropertySheet::FloatMap& map,
                                         std::vector<std::pair<Quellform::FastPropertyName, float>>& out);
void PlenxPropertySheet_MakeSortedColors(const PlenxPropertySheet::ColorMap& map,
                                         std::vector<std::pair<Quellform::FastPropertyName, ColorRGBAf>>& out);

// The key of saved lists of version 2 and older: a record with the name text.
struct DeprecatedFastPropertyNameSerialization
{
    core::string name;

    static const char* GetTypeString() { return "FastPropertyName"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
    }
    bool operator<(const DeprecatedFastPropertyNameSerialization& o) const
    {
        return std::strcmp(name.c_str(), o.name.c_str()) < 0;
    }
};
