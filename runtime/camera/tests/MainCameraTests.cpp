// The main camera among the tagged game objects: the game code's queries over the cameras'
// class.
#include "runtime/camera/MainCamera.h"

#include "runtime/camera/Camera.h"
#include "runtime/gamecode/GameObjectUtility.h"
#include "runtime/gamecode/tests/QueriesTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The queries' fixture with the camera's class registered.
class Queries : public plenxtest::Queries
{
protected:
    // Calls the base registration before adding Camera, so the fixture's own classes are
    // registered first and Camera is added on top of them.
    void RegisterExtraClasses() override
    {
        plenxtest::Queries::RegisterExtraClasses();
        RegisterClass<Camera>();
    }
};

// Four objects: one untagged, one inactive with tag 5, and two active ones with tag 5 that each
// carry a camera. The first of those cameras is disabled.
TEST_F(Queries, TaggedGameObjectsAndTheMainCamera)
{
    GameObject* untagged = MakeActive("untagged");
    GameObject* hidden = Make("hidden");
    hidden->SetTag(5);
    GameObject* off = MakeActive("off");
    off->SetTag(5);
    Camera* offCamera = static_cast<Camera*>(AddComponent(*off, "Camera", nullptr));
    offCamera->SetEnabled(false);
    GameObject* main = MakeActive("main");
    main->SetTag(5);
    Camera* camera = static_cast<Camera*>(AddComponent(*main, "Camera", nullptr));

    // No object was given tag 0, so the single lookup expects null.
    EXPECT_EQ(FindGameObjectWithTag(0), nullptr);
    // Hidden also has tag 5 but was made with Make rather than MakeActive, so the first match
    // expected is off, and the list holds off and then main.
    EXPECT_EQ(FindGameObjectWithTag(5), off);
    dynamic_array<GameObject*> found(kMemTempAlloc);
    FindGameObjectsWithTag(5, found);
    EXPECT_EQ(plenxtest::NamesOf(found), (std::vector<std::string>{"off", "main"}));
    // Off's disabled camera is passed over for main's enabled one; once main's camera is disabled
    // too, no main camera is found.
    EXPECT_EQ(FindMainCamera(), camera);
    camera->SetEnabled(false);
    EXPECT_EQ(FindMainCamera(), nullptr);
    (void)untagged;
}

} // namespace
