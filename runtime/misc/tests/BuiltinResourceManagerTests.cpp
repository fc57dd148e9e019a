// The built-in resources: the table by name and type, objects loaded on demand from a
// built-in resource file made by the project's writer, and the script-facing lookup.
#include "runtime/misc/BuiltinResourceManager.h"

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/misc/tests/SettingsTestFixture.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

// The text-rendering font class, which this program does not have yet.
class Font : public NamedObject
{
    // Registered under type ID 128 with no stored fields beyond the named object's, so the Font
    // object in the built-in file loads with only its name.
    PLX_DECLARE_OBJECT(Font, NamedObject)
    PLX_DECLARE_SERIALIZE()
    Font(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};
template <class TransferFunction> void Font::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}
PLX_IMPLEMENT_SERIALIZE(Font)
PLX_IMPLEMENT_CLASS(Font, 128, kClassNoFlags)

// The shader runtime's compute shader class, which the player registers from the shaders'
// library above the settings: here under its name and type ID only, as the table finds it.
class ComputeShader : public NamedObject
{
    PLX_DECLARE_OBJECT(ComputeShader, NamedObject)
    ComputeShader(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};
// No serialize declaration: the table resolves this type only by name and ID, and no ComputeShader
// object is written into the resource file.
PLX_IMPLEMENT_CLASS(ComputeShader, 72, kClassNoFlags)

namespace
{
class BuiltinResourcesTest : public plenxtest::SettingsTest
{
protected:
    // Both classes are registered here so that TypeOf<Font> and TypeOf<ComputeShader> give types
    // the table rows and the lookups can use.
    void RegisterExtraClasses() override
    {
        RegisterClass<Font>();
        RegisterClass<ComputeShader>();
    }

    // The built-in resource file with the Arial font's three objects, a cube and the soft
    // texture; the quad's mesh is missing from it.
    void WriteResourceFile()
    {
        core::string error;
        // Each object line gives a file ID and a class; the three Arial.ttf objects share one name
        // under different types, 10202 is the only mesh and so the cube's, and 10001 is the soft
        // texture.
        ASSERT_TRUE(BuildFolder("file builtin\n"
                                "object 10100 Material\n  m_Name = \"Arial.ttf\"\n"
                                "object 10102 Font\n  m_Name = \"Arial.ttf\"\n"
                                "object 10103 Texture2D\n"
                                "object 10202 Mesh\n"
                                "object 10001 Texture2D\n",
                                error))
            << error.c_str();
        // Redirects the built-in resource path to the folder's file, so loads through that path
        // read the objects written above.
        GetPersistentManager().SetPathRemap(core::string(BuiltinResourceManager::kResourcePath),
                                            AppendPathName(m_Folder, "builtin"));
    }
    BuiltinResourceManager& Manager() { return *GetBuiltinResourceManager(); }
};

TEST_F(BuiltinResourcesTest, ResourcesAreFoundByExactNameAndType)
{
    ASSERT_NE(GetBuiltinResourceManager(), nullptr);
    // Before InitializeResources the table is empty and any lookup gives instance ID 0.
    EXPECT_TRUE(Manager().GetResources().empty());
    EXPECT_EQ(Manager().GetResourceInstanceID(plenxtest::EngineType("Mesh"), core::string("Cube.fbx")), 0)
        << "before the table";
    Manager().InitializeResources();
    EXPECT_STREQ(Manager().GetResourcePath().c_str(), "Library/plenx default resources");

    const dynamic_array<BuiltinResourceManager::Resource>& rows = Manager().GetResources();
    // The table holds 75 rows sorted by name with strcmp and, for equal names, by persistent type
    // ID, so the Arial.ttf rows for Material, Font and Texture2D sit together in type-ID order.
    EXPECT_EQ(rows.size(), 75u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                               [](const auto& a, const auto& b)
                               {
                                   const int order = std::strcmp(a.name, b.name);
                                   return order != 0 ? order < 0
                                                     : a.type->GetPersistentTypeID() < b.type->GetPersistentTypeID();
                               }));

    const Plenx::Type* font = TypeOf<Font>();
    const int fontID = Manager().GetResourceInstanceID(font, core::string("Arial.ttf"));
    const int materialID =
        Manager().GetResourceInstanceID(plenxtest::EngineType("Material"), core::string("Arial.ttf"));
    const int textureID =
        Manager().GetResourceInstanceID(plenxtest::EngineType("Texture2D"), core::string("Arial.ttf"));
    EXPECT_NE(fontID, 0);
    EXPECT_NE(fontID, materialID);
    EXPECT_NE(materialID, textureID);
    // A row's instance ID is the one the persistent manager gives for the resource path and the
    // row's file ID, here 10102, and it exists without any load, since this test writes no
    // resource file.
    EXPECT_EQ(fontID, GetPersistentManager().GetInstanceIDFromPathAndFileID(
                          core::string(BuiltinResourceManager::kResourcePath), 10102));
    // Matches need the exact type rather than a base, and the name compared with case; a null type
    // or an empty name finds nothing.
    const struct
    {
        const Plenx::Type* type;
        const char* name;
        bool found;
    } kCases[] = {
        {plenxtest::EngineType("Mesh"), "Arial.ttf", false}, // no such pair
        {TypeOf<NamedObject>(), "Arial.ttf", false},         // a base type is not the row's type
        {plenxtest::EngineType("Mesh"), "Cube.fbx", true},
        {plenxtest::EngineType("Mesh"), "cube.fbx", false}, // names match with case
        {nullptr, "Cube.fbx", false},
        {plenxtest::EngineType("Texture2D"), "GameSkin/slidert humb hover.png", true},
        {plenxtest::EngineType("Sprite"), "PlenxSplash-cube.png", true},
        {plenxtest::EngineType("MonoScript"), "TileBase", true},
        {TypeOf<ComputeShader>(), "internalskinning.compute", true},
        {plenxtest::EngineType("Shader"), "Internal-ErrorShader.shader", true},
        {plenxtest::EngineType("Shader"), "", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Manager().GetResourceInstanceID(c.type, core::string(c.name)) != 0, c.found) << c.name;
    // Empties the table so each test starts from a fresh one.
    Manager().DestroyAllResources();
}

TEST_F(BuiltinResourcesTest, ObjectsLoadOnDemandAndAreDestroyedWithTheTable)
{
    WriteResourceFile();
    Manager().InitializeResources();
    // GetResource loads each object from the remapped file on its first request; the three
    // Arial.ttf rows give three distinct objects.
    Object* font = Manager().GetResource(TypeOf<Font>(), core::string("Arial.ttf"));
    Object* material = Manager().GetResource(plenxtest::EngineType("Material"), core::string("Arial.ttf"));
    Object* texture = Manager().GetResource(plenxtest::EngineType("Texture2D"), core::string("Arial.ttf"));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(font->Is<Font>());
    EXPECT_NE(font, material);
    EXPECT_STREQ(material->GetName(), "Arial.ttf");
    // A second request returns the object already loaded rather than reading it again.
    EXPECT_EQ(Manager().GetResource(plenxtest::EngineType("Material"), core::string("Arial.ttf")), material)
        << "loaded once";

    // Both failures log the same error: Mesh has no Arial.ttf row, and the Quad.fbx row exists but
    // its file ID has no object in the file.
    EXPECT_LOG(kLogTypeError, "The resource Arial.ttf could not be loaded from the resource file!");
    EXPECT_EQ(Manager().GetResource(plenxtest::EngineType("Mesh"), core::string("Arial.ttf")), nullptr);
    EXPECT_LOG(kLogTypeError, "The resource Quad.fbx could not be loaded from the resource file!");
    EXPECT_EQ(Manager().GetResource(plenxtest::EngineType("Mesh"), core::string("Quad.fbx")), nullptr)
        << "a row whose object is missing";

    // The ID is kept for the check after destruction, since the pointer itself dangles once the
    // table is destroyed.
    const int materialID = material->GetInstanceID();
    Manager().DestroyAllResources();
    // DestroyAllResources destroys the loaded objects as well as emptying the table, so later
    // lookups fail until InitializeResources runs again.
    EXPECT_EQ(Object::IDToPointer(materialID), nullptr);
    EXPECT_TRUE(Manager().GetResources().empty());
    EXPECT_LOG(kLogTypeError, "The resource Cube.fbx could not be loaded from the resource file!");
    EXPECT_EQ(Manager().GetResource(plenxtest::EngineType("Mesh"), core::string("Cube.fbx")), nullptr);

    Manager().InitializeResources();
    Object* cube = Manager().GetResource(plenxtest::EngineType("Mesh"), core::string("Cube.fbx"));
    EXPECT_NE(cube, nullptr) << "a new table loads again";
    Manager().DestroyAllResources();
}

TEST_F(BuiltinResourcesTest, ScriptsGetTheWrapperOfAResourceOfTheirClass)
{
    WriteResourceFile();
    Manager().InitializeResources();
    ScriptingClassStandIn objectClass;
    objectClass.name = "Object";
    ScriptingClassStandIn textureClass;
    textureClass.name = "Texture2D";
    textureClass.parent = &objectClass;
    ScriptingClassStandIn meshClass;
    meshClass.name = "Mesh";
    meshClass.parent = &objectClass;
    // Each managed class is tied to a native type, and the lookup uses the type tied to the class
    // it is given, so objectClass resolves to Object.
    SetManagedClassForNativeTypeStandIn(TypeOf<Object>(), &objectClass);
    SetManagedClassForNativeTypeStandIn(plenxtest::EngineType("Texture2D"), &textureClass);
    SetManagedClassForNativeTypeStandIn(plenxtest::EngineType("Mesh"), &meshClass);

    // An empty path throws the managed ArgumentException before any lookup; reaching the next line
    // means nothing was thrown.
    try
    {
        (void)GetScriptingBuiltinResource(&textureClass, core::string());
        ADD_FAILURE() << "an empty path raises";
    }
    catch (const Scripting::ManagedExceptionStandIn& exception)
    {
        EXPECT_STREQ(exception.GetClassName(), "System.ArgumentException");
        EXPECT_STREQ(exception.what(), "Invalid path");
    }

    Object* texture = Manager().GetResource(plenxtest::EngineType("Texture2D"), core::string("Soft.psd"));
    ASSERT_NE(texture, nullptr);
    ScriptingObjectStandIn wrapper;
    // The wrapper cached on the texture is what the script lookup returns for textureClass and
    // Soft.psd.
    texture->SetCachedScriptingObject(&wrapper);
    SetScriptingObjectClassStandIn(&wrapper, &textureClass);
    EXPECT_EQ(GetScriptingBuiltinResource(&textureClass, core::string("Soft.psd")), &wrapper);
    EXPECT_LOG(kLogTypeError, "The resource Soft.psd could not be loaded from the resource file!");
    // Mesh has no Soft.psd row and Object names none either, so both calls log the load error and
    // return null even though the texture is loaded.
    EXPECT_EQ(GetScriptingBuiltinResource(&meshClass, core::string("Soft.psd")), nullptr);
    EXPECT_LOG(kLogTypeError, "The resource Soft.psd could not be loaded from the resource file!");
    EXPECT_EQ(GetScriptingBuiltinResource(&objectClass, core::string("Soft.psd")), nullptr)
        << "the object class names no row";
    // The wrapper is a local, so the texture's cached pointer is cleared before the wrapper goes
    // out of scope and before the resources are destroyed.
    texture->SetCachedScriptingObject(nullptr);
    Manager().DestroyAllResources();
}
} // namespace
