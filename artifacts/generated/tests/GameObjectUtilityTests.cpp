// The component rules of the game code over the engine module's table of the script
// bindings and the scripting runtime's script behaviours and assets.
#include "runtime/gamecode/GameObjectUtility.h"

#include "artifacts/generated/ScriptingBindingsStandIn.h"
#include "runtime/gamecode/ComponentRequirements.h"
#include "runtime/gamecode/tests/ComponentTestClasses.h"
#include "runtime/scripting/ScriptingStandIn.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace componenttest;

namespace
{
// Component fixture that also registers the script behaviour and script asset classes and points
// the requirement registry at the engine module's table for each test.
class ComponentRules : public ComponentTest
{
protected:
    // MonoBehaviour and MonoScript are registered after the base fixture's classes so that script
    // components and script assets can be produced.
    void RegisterExtraClasses() override
    {
        ComponentTest::RegisterExtraClasses();
        RegisterClass<MonoBehaviour>();
        RegisterClass<MonoScript>();
    }
    // The query is installed before the base SetUp so that it is already in place for anything the
    // base fixture does at start.
    void SetUp() override
    {
        RegisterScriptingBindingsStandIn();
        ComponentTest::SetUp();
    }
    void TearDown() override
    {
        ComponentTest::TearDown();
        // Cleared after the base teardown, so the next fixture starts with no query installed.
        SetEngineModuleSpecQuery(nullptr);
    }

    // A script asset of the class, known to the scripting manager as its runtime script.
    MonoScript* MakeScript(ScriptingClassStandIn& klass, int code = kScriptTypeValid, bool editor = false)
    {
        // The script asset is named after the class and kept in m_Loose with the other detached
        // objects the tests create.
        MonoScript* script = Object::Produce<MonoScript>();
        script->SetName(klass.name);
        // code defaults to a valid script type; other codes make ValidateScriptComponent refuse
        // the script, and editor marks it as an editor script.
        SetMonoScriptDataStandIn(*script, &klass, code, editor);
        GetScriptingManager().RegisterRuntimeScriptStandIn(*script);
        m_Loose.push_back(script);
        return script;
    }
    Plenx::Component* AddScript(GameObject& go, ScriptingClassStandIn& klass, core::string* error)
    {
        // Adds a MonoBehaviour bound to the given script class, not a component type chosen by
        // name.
        return AddComponent(go, TypeOf<MonoBehaviour>(), &klass, error);
    }
};

// Converts to std::string so that gtest compares the text and prints it on failure.
std::string Str(const core::string& s)
{
    return std::string(s.c_str());
}
} // namespace

// Checks the registry's lookups against the engine table: required sets, conflict sets, multiple
// inclusion and the recursive requirement search.
TEST_F(ComponentRules, TheRegistryReflectsTheRegisteredClasses)
{
    // Requirements reach derived types; conflicts too; pairs naming absent classes are left out.
    ASSERT_EQ(FindRequiredComponentsForComponent(TypeOf<HingeJoint>()).size(), 1u);
    // HingeJoint's direct requirement is Rigidbody alone; Rigidbody's own need for a Transform is
    // not in this set and only appears in the recursive search below.
    EXPECT_EQ(FindRequiredComponentsForComponent(TypeOf<HingeJoint>())[0], TypeOf<Rigidbody>());
    // SpriteRenderer is found by name through the test helper; its row in the table requires a
    // Transform.
    EXPECT_NE(FindRequiredComponentsForComponent(plenxtest::EngineType("SpriteRenderer")).find(TypeOf<Transform>()),
              FindRequiredComponentsForComponent(plenxtest::EngineType("SpriteRenderer")).end());
    EXPECT_TRUE(FindRequiredComponentsForComponent(TypeOf<Rigidbody>()).find(TypeOf<Transform>()) !=
                FindRequiredComponentsForComponent(TypeOf<Rigidbody>()).end());
    // The conflict set holds the base type Effector2D rather than a concrete sibling.
    const ComponentTypeSet& effector = FindConflictingComponents(TypeOf<AreaEffector2D>());
    EXPECT_NE(effector.find(TypeOf<Effector2D>()), effector.end());
    // The table's only requirement row for the low-pass filter names AudioBehaviour.
    EXPECT_EQ(FindRequiredComponentsForComponent(TypeOf<AudioLowPassFilter>()).size(), 1u);

    // BoxCollider2D and MonoBehaviour may appear more than once on one object; Rigidbody and
    // Collider2D may not.
    EXPECT_TRUE(DoesComponentAllowMultipleInclusion(TypeOf<BoxCollider2D>()));
    EXPECT_TRUE(DoesComponentAllowMultipleInclusion(TypeOf<MonoBehaviour>()));
    EXPECT_FALSE(DoesComponentAllowMultipleInclusion(TypeOf<Rigidbody>()));
    EXPECT_FALSE(DoesComponentAllowMultipleInclusion(TypeOf<Collider2D>()));

    ComponentTypeSet all;
    // The recursive search goes on from Rigidbody to its own requirements, so the set ends with
    // three entries and the call returns true.
    EXPECT_TRUE(FindAllRequiredComponentsRecursive(TypeOf<HingeJoint>(), all));
    EXPECT_EQ(all.size(), 3u);
    // all already holds Rigidbody's requirements from the first call, and this second call returns
    // false.
    EXPECT_FALSE(FindAllRequiredComponentsRecursive(TypeOf<Rigidbody>(), all));
    // HingeJoint has no replacement class.
    EXPECT_EQ(GetAllowComponentReplacementClass(TypeOf<HingeJoint>()), nullptr);
}

TEST_F(ComponentRules, RequiredComponentsAreAddedFirst)
{
    GameObject* go = Make("Body");
    // Cleared so that only this add's awake and notification events are compared.
    s_Events.clear();
    core::string error;
    // The Rigidbody is created before the joint because HingeJoint requires it; the object's
    // Transform already exists.
    Plenx::Component* joint = AddComponent(*go, TypeOf<HingeJoint>(), nullptr, &error);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->GetType(), TypeOf<HingeJoint>());
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(Names(*go), (std::vector<std::string>{"Transform", "Rigidbody", "HingeJoint"}));
    // Each is awakened when attached (inactive: 0), told of additions, then awakened as made from code.
    EXPECT_EQ(s_Events, (std::vector<std::string>{"Rigidbody awake 0", "Rigidbody told of Rigidbody",
                                                  "Rigidbody awake 4", "HingeJoint awake 0",
                                                  "Rigidbody told of HingeJoint", "HingeJoint told of HingeJoint",
                                                  "HingeJoint awake 4"}));

    // A text mesh brings its renderer; a mesh filter then conflicts with the text mesh.
    GameObject* text = Make("Label");
    // TextMesh's row requires MeshRenderer, which is added before it.
    ASSERT_NE(AddComponent(*text, "TextMesh", &error), nullptr);
    EXPECT_EQ(Names(*text), (std::vector<std::string>{"Transform", "MeshRenderer", "TextMesh"}));

    // Names may carry the engine's namespace; colliders may appear more than once.
    GameObject* body = Make("Rig");
    // The PlenxEngine. prefix on a class name is accepted.
    EXPECT_NE(AddComponent(*body, "PlenxEngine.Rigidbody2D", &error), nullptr);
    EXPECT_NE(AddComponent(*body, "BoxCollider2D", &error), nullptr);
    // The second BoxCollider2D is accepted because that type allows multiple inclusion.
    EXPECT_NE(AddComponent(*body, "BoxCollider2D", &error), nullptr);
    EXPECT_EQ(Names(*body), (std::vector<std::string>{"Transform", "Rigidbody2D", "BoxCollider2D", "BoxCollider2D"}));
}

// Each case starts from a new object that holds the listed components, tries to add one more, and
// checks both the exact message and that the object's components did not change.
TEST_F(ComponentRules, RefusalsLeaveTheGameObjectUnchanged)
{
    struct Case
    {
        std::vector<const char*> present;
        const char* added;
        const char* message;
    };
    // Covers conflicts, duplicates, a missing requirement, an abstract type, a class that is not a
    // component and an unknown name.
    const Case cases[] = {
        {{"SpriteRenderer"}, "MeshRenderer",
         "Can't add component 'MeshRenderer' to G because it conflicts with the existing 'SpriteRenderer' derived "
         "component!"},
        {{"TextMesh"}, "MeshFilter",
         "Can't add component 'MeshFilter' to G because it conflicts with the existing 'TextMesh' derived component!"},
        {{"Rigidbody"}, "Rigidbody",
         "Can't add component 'Rigidbody' to G because such a component is already added to the game object!"},
        {{"Rigidbody"}, "Rigidbody2D",
         "Can't add component 'Rigidbody2D' to G because it conflicts with the existing 'Rigidbody' derived "
         "component!"},
        {{"AreaEffector2D"}, "PointEffector2D",
         "Can't add component 'PointEffector2D' to G because it conflicts with the existing 'AreaEffector2D' derived "
         "component!"},
        {{}, "Transform", "Can't add component 'Transform' to G because such a component is already added to the game "
                          "object!"},
        {{}, "AudioLowPassFilter",
         "Adding component failed. Add required component of type 'AudioSource' to the game object 'G' first."},
        {{}, "Joint", "Cannot add component of type 'Joint' because it is abstract. Add component of type that is "
                      "derived from 'Joint' instead."},
        {{}, "Material", "Can't add component because 'Material' is not derived from Component."},
        {{}, "NoSuchThing", "Can't add component because class 'NoSuchThing' doesn't exist!"},
    };
    for (const Case& c : cases)
    {
        GameObject* go = Make("G");
        for (const char* name : c.present)
            ASSERT_NE(AddComponent(*go, name, nullptr), nullptr) << name;
        // Snapshot of component names, so a refused add can be shown to leave nothing partly
        // added.
        const std::vector<std::string> before = Names(*go);
        core::string error;
        EXPECT_EQ(AddComponent(*go, c.added, &error), nullptr) << c.added;
        EXPECT_EQ(Str(error), c.message);
        EXPECT_EQ(Names(*go), before) << c.added;
        // Without an error string the refusal is the same, silently.
        EXPECT_EQ(AddComponent(*go, c.added, nullptr), nullptr);
    }

    // An object marked for destruction refuses every add.
    GameObject* dying = Make("Dying");
    dying->WillDestroyGameObject();
    core::string error;
    EXPECT_EQ(AddComponent(*dying, "AreaEffector2D", &error), nullptr);
    EXPECT_EQ(Str(error), "Can't add component to object that is being destroyed.");
    // A null type on a dying object is refused as well.
    EXPECT_EQ(AddComponent(*dying, nullptr, nullptr, &error), nullptr);

    // A persistent object that is not editable counts as a generated prefab and refuses adds.
    GameObject* prefab = Make("Prefab");
    prefab->SetIsPersistent(true);
    prefab->SetHideFlags(kNotEditable);
    EXPECT_EQ(AddComponent(*prefab, "Rigidbody", &error), nullptr);
    EXPECT_EQ(Str(error), "Can't add component 'Rigidbody' to Prefab because the game object is a generated prefab "
                          "and can only be modified through an AssetPostprocessor.");
    prefab->SetIsPersistent(false);

    // The unchecked add still refuses a second plain transform.
    GameObject* go = Make("T");
    // The unchecked path reports its own message, which differs from the checked path's duplicate
    // message.
    EXPECT_EQ(AddComponentUnchecked(*go, TypeOf<Transform>(), static_cast<MonoScript*>(nullptr), &error), nullptr);
    EXPECT_EQ(Str(error), "Can't add a Transform component because one is already added.");
}

// AddComponents takes a name list ended by null; each failure is logged as an error and the later
// names are still tried.
TEST_F(ComponentRules, TheListFormLogsEachFailureAndGoesOn)
{
    GameObject* go = Make("G");
    EXPECT_LOG(kLogTypeError, "Can't add component because class 'Nothing' doesn't exist!");
    EXPECT_LOG(kLogTypeError, "Can't add component 'Rigidbody' to G because such a component is already added");
    // Of the four names, Rigidbody and HingeJoint are added: Nothing is unknown and the second
    // Rigidbody is a duplicate.
    AddComponents(*go, "Rigidbody", "Nothing", "Rigidbody", "HingeJoint", nullptr);
    // An empty list adds nothing.
    AddComponents(*go, nullptr);
    EXPECT_EQ(Names(*go), (std::vector<std::string>{"Transform", "Rigidbody", "HingeJoint"}));
}

// Adding a RectTransform replaces the plain Transform with a new object that keeps its parent,
// children, local position and hierarchy.
TEST_F(ComponentRules, ARectTransformReplacesThePlainTransform)
{
    GameObject* parent = Make("Parent");
    GameObject* go = Make("G", parent);
    GameObject* child = Make("Child", go);
    Transform* old = go->QueryTransform();
    old->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
    const int oldID = old->GetInstanceID();
    // Added directly, without the rule checks, so the object has a second component that must
    // survive the replacement.
    go->AddComponentInternal(Object::Produce<Rigidbody>());

    // The replacement can be predicted before adding; a joint would not change the transform.
    EXPECT_TRUE(WillAddComponentChangeTransform(*go, TypeOf<UI::RectTransform>(), nullptr));
    EXPECT_FALSE(WillAddComponentChangeTransform(*go, TypeOf<HingeJoint>(), nullptr));
    Plenx::Component* rect = AddComponent(*go, "RectTransform", nullptr);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(Object::IDToPointer(oldID), nullptr) << "the old transform is destroyed";
    // The RectTransform takes the Transform's first slot, ahead of Rigidbody.
    EXPECT_EQ(Names(*go), (std::vector<std::string>{"RectTransform", "Rigidbody"}));
    Transform& t = *go->QueryTransform();
    EXPECT_EQ(&t, rect);
    EXPECT_EQ(t.GetParent(), parent->QueryTransform());
    EXPECT_EQ(&parent->QueryTransform()->GetChild(0), &t);
    ASSERT_EQ(t.GetChildrenCount(), 1);
    EXPECT_EQ(child->QueryTransform()->GetParent(), &t);
    EXPECT_EQ(t.GetLocalPosition(), Vector3f(1.0f, 2.0f, 3.0f));
    // The child's world position of (1, 2, 3) shows it now sits under the new transform at the
    // carried-over offset.
    EXPECT_EQ(child->QueryTransform()->GetPosition(), Vector3f(1.0f, 2.0f, 3.0f));
    // The new transform shares the parent's transform hierarchy.
    EXPECT_EQ(t.GetTransformHierarchy(), parent->QueryTransform()->GetTransformHierarchy());
}

// Disallowing multiples applies to a class and to every class derived from a class that sets it.
TEST_F(ComponentRules, ScriptsObeyTheirOneInstanceRules)
{
    ScriptingClassStandIn single;
    single.name = "Single";
    single.disallowMultipleComponent = true;
    ScriptingClassStandIn parent;
    parent.name = "Controller";
    parent.disallowMultipleComponent = true;
    ScriptingClassStandIn walker;
    walker.name = "Walker";
    // Walker and Runner both derive from Controller, which disallows multiples, so each one
    // excludes the other.
    walker.parent = &parent;
    ScriptingClassStandIn runner;
    runner.name = "Runner";
    runner.parent = &parent;
    MakeScript(single);
    MakeScript(walker);
    MakeScript(runner);

    GameObject* go = Make("Hero");
    core::string error;
    ASSERT_NE(AddScript(*go, single, &error), nullptr);
    // Index 1, because the Transform holds index 0.
    EXPECT_EQ(MonoBehaviourGetClass(*static_cast<MonoBehaviour*>(go->GetComponentPtrAtIndex(1))), &single);
    EXPECT_EQ(AddScript(*go, single, &error), nullptr);
    EXPECT_EQ(Str(error), "Can't add 'Single' to Hero because a 'Single' is already added to the game object!");

    // Walker is added by its class name, found through its registered runtime script.
    ASSERT_NE(AddComponent(*go, "Walker", &error), nullptr);
    EXPECT_EQ(AddScript(*go, runner, &error), nullptr);
    EXPECT_EQ(Str(error), "Can't add 'Runner' to Hero because a 'Walker' is already added to the game object!\nA "
                          "GameObject can only contain one 'Controller' component.");
    // Transform, Single and Walker remain; neither refusal added anything.
    EXPECT_EQ(go->GetComponentCount(), 3);
}

// Mover requires a native Rigidbody named with its namespace, a null slot, a script class and a
// class that has no script asset.
TEST_F(ComponentRules, ScriptRequirementsAddNativeAndScriptComponents)
{
    ScriptingClassStandIn rigidbody;
    rigidbody.name = "Rigidbody";
    rigidbody.nameSpace = "PlenxEngine";
    ScriptingClassStandIn helper;
    helper.name = "Helper";
    ScriptingClassStandIn unloaded;
    unloaded.name = "Unloaded";
    ScriptingClassStandIn mover;
    mover.name = "Mover";
    mover.requiredComponents.elements[0] = &rigidbody;
    // A null entry in the required list is skipped.
    mover.requiredComponents.elements[1] = nullptr;
    mover.requiredComponents.elements[2] = &helper;
    // Unloaded gets no MakeScript; the expected names show it adds nothing and the add still
    // succeeds.
    mover.requiredComponents.elements[3] = &unloaded;
    mover.requiredComponents.length = 4;
    MakeScript(helper);
    MakeScript(mover);

    GameObject* go = Make("G");
    core::string error;
    ASSERT_NE(AddScript(*go, mover, &error), nullptr);
    EXPECT_TRUE(error.empty());
    // Requirements are added before the script that needs them, in list order: Rigidbody, then
    // Helper, then Mover.
    ASSERT_EQ(Names(*go), (std::vector<std::string>{"Transform", "Rigidbody", "MonoBehaviour", "MonoBehaviour"}));
    EXPECT_EQ(MonoBehaviourGetClass(*static_cast<MonoBehaviour*>(go->GetComponentPtrAtIndex(2))), &helper);
    EXPECT_EQ(MonoBehaviourGetClass(*static_cast<MonoBehaviour*>(go->GetComponentPtrAtIndex(3))), &mover);

    // Requirements that conflict among themselves are refused before anything is added.
    ScriptingClassStandIn filter;
    filter.name = "MeshFilter";
    // The two namespaces are written in different forms, yet the message shows both resolve to the
    // engine's MeshFilter and TextMesh.
    filter.nameSpace = "PlenxEngine.Rendering";
    ScriptingClassStandIn textMesh;
    textMesh.name = "TextMesh";
    textMesh.nameSpace = "plenxengine";
    ScriptingClassStandIn label;
    label.name = "Label";
    label.requiredComponents.elements[0] = &filter;
    label.requiredComponents.elements[1] = &textMesh;
    label.requiredComponents.length = 2;
    MakeScript(label);
    GameObject* other = Make("Other");
    EXPECT_EQ(AddScript(*other, label, &error), nullptr);
    EXPECT_EQ(Str(error), "Can't add component 'TextMesh' to Other because it conflicts with the 'MeshFilter' "
                          "derived component!");
    // Only the Transform remains, because the conflict is found across the whole requirement list
    // before anything is added.
    EXPECT_EQ(other->GetComponentCount(), 1);
}

// Each script type code gives its own refusal, both from validation and from AddComponent.
TEST_F(ComponentRules, InvalidScriptsAreRefusedWithTheirReason)
{
    struct Case
    {
        int code;
        bool editor;
        const char* message;
    };
    // The interface code with editor set gives the editor-script message, so the editor check
    // comes before the type checks.
    const Case cases[] = {
        {kScriptTypeClassNameMismatch, true,
         "Can't add script behaviour S. The scripts file name does not match the name of the class defined in the "
         "script!"},
        {kScriptTypeInterface, true,
         "Can't add script behaviour S because it is an editor script. To attach a script it needs to be outside the "
         "'Editor' folder."},
        {kScriptTypeInterface, false, "Can't add script behaviour S. The script can't be an interface!"},
        {kScriptTypeAbstract, false, "Can't add script behaviour S. The script class can't be abstract!"},
        {kScriptTypeNotCompiled, false, "Script S has not finished compilation yet. Please wait until compilation of "
                                        "the script has finished and try again."},
        {kScriptTypeGeneric, false, "Can't add script behaviour S. Generic MonoBehaviours are not supported!"},
        {-2, false, "Can't add script behaviour S. The script needs to derive from MonoBehaviour!"},
    };
    ScriptingClassStandIn klass;
    klass.name = "S";
    GameObject* go = Make("G");
    for (const Case& c : cases)
    {
        // Each case makes a new script asset for the same class S.
        MonoScript* script = MakeScript(klass, c.code, c.editor);
        core::string error;
        EXPECT_FALSE(ValidateScriptComponent(script, &error));
        EXPECT_EQ(Str(error), c.message);
        EXPECT_EQ(AddScript(*go, klass, &error), nullptr);
        EXPECT_EQ(Str(error), c.message);
    }
    core::string error;
    // A null script is refused with its own message.
    EXPECT_FALSE(ValidateScriptComponent(nullptr, &error));
    EXPECT_EQ(Str(error), "Can't add script behaviour because the script couldn't be found.");
    // No case added a component; only the Transform remains.
    EXPECT_EQ(go->GetComponentCount(), 1);
}

TEST_F(ComponentRules, AScriptThatDestroysItsBehaviourYieldsNull)
{
    ScriptingClassStandIn suicidal;
    suicidal.name = "Suicidal";
    // The constructor removes and destroys its own behaviour, so AddComponent returns null with no
    // error text and the object is left with only its Transform.
    suicidal.constructor = [](MonoBehaviour& behaviour) {
        GameObject& go = behaviour.GetGameObject();
        go.RemoveComponentAtIndex(go.GetComponentIndex(&behaviour));
        DestroySingleObject(&behaviour);
    };
    MakeScript(suicidal);
    GameObject* go = Make("G");
    core::string error;
    EXPECT_EQ(AddScript(*go, suicidal, &error), nullptr);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(go->GetComponentCount(), 1);
}

TEST_F(ComponentRules, RemovalIsRefusedWhileAnotherComponentNeedsIt)
{
    GameObject* go = Make("G");
    Plenx::Component* joint = AddComponent(*go, "HingeJoint", nullptr);
    Plenx::Component* body = go->QueryComponent<Rigidbody>();
    core::string error;
    // Refused while the joint that required the Rigidbody is present.
    EXPECT_FALSE(CanRemoveComponent(*body, &error));
    EXPECT_EQ(Str(error), "Can't remove Rigidbody because HingeJoint depends on it");
    // Nothing requires the joint; on success the error string is left empty.
    EXPECT_TRUE(CanRemoveComponent(*joint, &error));
    EXPECT_TRUE(error.empty());

    // This check never allows removing the Transform.
    EXPECT_FALSE(CanRemoveComponent(*go->QueryTransform(), &error));
    EXPECT_EQ(Str(error), "Can't destroy Transform component of 'G'. If you want to destroy the game object, please "
                          "call 'Destroy' on the game object instead. Destroying the transform component is not "
                          "allowed.");

    // Requirements name exact types: the filter needs an audio behaviour, not this source.
    GameObject* audio = Make("Audio");
    Plenx::Component* source = AddComponent(*audio, "AudioSource", nullptr);
    ASSERT_NE(AddComponent(*audio, "AudioLowPassFilter", nullptr), nullptr);
    EXPECT_TRUE(CanRemoveComponent(*source, &error));

    // A detached component is refused without a message.
    Plenx::Component* loose = Object::Produce<Rigidbody>();
    m_Loose.push_back(loose);
    // Preset so the test can show that a detached component leaves the string untouched.
    error = "unchanged";
    EXPECT_FALSE(CanRemoveComponent(*loose, &error));
    EXPECT_EQ(Str(error), "unchanged");
}

// A requires B; once a second B exists, either B may be removed because one would remain.
TEST_F(ComponentRules, ScriptsRequiringAScriptKeepTheLastOne)
{
    ScriptingClassStandIn b;
    b.name = "B";
    ScriptingClassStandIn a;
    a.name = "A";
    a.requiredComponents.elements[0] = &b;
    a.requiredComponents.length = 1;
    MakeScript(a);
    MakeScript(b);

    GameObject* go = Make("G");
    ASSERT_NE(AddScript(*go, a, nullptr), nullptr);
    // Transform, B and A.
    ASSERT_EQ(go->GetComponentCount(), 3);
    Plenx::Component* first = go->GetComponentPtrAtIndex(1);
    core::string error;
    EXPECT_FALSE(CanRemoveComponent(*first, &error));
    EXPECT_EQ(Str(error), "Can't remove B (Script) because A (Script) depends on it");

    // Adds a second B through the unchecked path.
    Plenx::Component* second = AddComponentUnchecked(*go, TypeOf<MonoBehaviour>(), &b, &error);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(CanRemoveComponent(*first, &error));
    EXPECT_TRUE(CanRemoveComponent(*second, &error));
}

TEST_F(ComponentRules, UncheckedCreationOutsideAGameObject)
{
    ScriptingClassStandIn klass;
    klass.name = "Settings";
    MonoScript* script = MakeScript(klass);
    core::string error;
    // A script behaviour made outside a game object takes its class from the script and has no
    // game object.
    MonoBehaviour* behaviour = CreateScriptableObjectUnchecked(TypeOf<MonoBehaviour>(), script, &error);
    ASSERT_NE(behaviour, nullptr);
    m_Loose.push_back(behaviour);
    EXPECT_EQ(MonoBehaviourGetClass(*behaviour), &klass);
    EXPECT_EQ(behaviour->GetGameObjectPtr(), nullptr);

    Plenx::Component* body = nullptr;
    // Fails for Rigidbody with no script yet leaves the object alive, so the test finds it and
    // keeps it in m_Loose like the other detached objects.
    EXPECT_EQ(CreateScriptableObjectUnchecked(TypeOf<Rigidbody>(), nullptr, &error), nullptr);
    // The object was created all the same: it is the newest run-time object.
    dynamic_array<Object*> bodies(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Rigidbody>(), bodies);
    ASSERT_EQ(bodies.size(), 1u);
    body = static_cast<Plenx::Component*>(bodies[0]);
    m_Loose.push_back(body);

    // The abstract Joint cannot be created; the message carries the type name and a hexadecimal
    // value.
    EXPECT_EQ(AddComponentUnchecked(*Make("G"), TypeOf<Joint>(), static_cast<MonoScript*>(nullptr), &error),
              nullptr);
    EXPECT_EQ(Str(error), "Failure to create component of type 'Joint' (0x00018A80)");
}
