/*
 * Tests the input manager. It covers the fixed key-name table and the 18 default axes. It checks
 * how key, joystick and mouse axes move each frame, and how axes sharing a name are combined. It
 * also covers keys pressed within one frame, the configuration dialog's key choice, descriptive
 * names, the stored form with keys as names plus the upgrade of old data, and the state record
 * with a corrupt input. Each test gets a fresh InputManager with the input and time classes and
 * the module table registered, in the same order as the engine start.
 */
#include "runtime/input/InputManager.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/input/TimeManager.h"
#include "runtime/input/tests/InputClassesForTests.h"
#include "runtime/input/tests/StateRecord.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
class InputManagerTest : public plenxtest::ObjectModelTest
{
protected:
    // The classes up to input and time, then the module table, as the engine start.
    void RegisterClasses() override
    {
        plenxtest::RegisterInputClassesForTests();
        plenxtest::LoadModulesForTests();
    }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        m_Input = Object::Produce<InputManager>();
    }
    void TearDown() override
    {
        DestroySingleObject(m_Input);
        plenxtest::ObjectModelTest::TearDown();
    }

    // Several axes share a name (Horizontal exists as a key axis and as a joystick axis), so the
    // lookup matches the type too. On a miss it records a failure and returns the first axis so
    // the test can go on.
    InputAxis& Axis(const char* name, int type)
    {
        for (InputAxis& axis : m_Input->GetAxes())
            if (axis.GetName() == name && axis.m_Type == type)
                return axis;
        ADD_FAILURE() << "no axis " << name;
        return m_Input->GetAxes()[0];
    }
    void Key(const char* name, bool down) { m_Input->SetKeyState(StringToKey(name), down); }
    // One frame of the key axis with this step, then the end of the frame.
    float Step(InputAxis& axis, float dt)
    {
        axis.Update(*m_Input, dt);
        m_Input->InputEndFrame();
        return axis.m_Value;
    }

    InputManager* m_Input = nullptr;
};

TEST_F(InputManagerTest, EveryKeyCodeHasItsFixedName)
{
    const struct
    {
        int key;
        const char* name;
    } cases[] = {
        {8, "backspace"},   {13, "return"},        {27, "escape"},      {32, "space"},
        {34, "\""},         {48, "0"},             {92, "\\"},          {97, "a"},
        {122, "z"},         {127, "delete"},       {160, "world 0"},    {255, "world 95"},
        {256, "[0]"},       {270, "[+]"},          {271, "enter"},      {272, "equals"},
        {275, "right"},     {282, "f1"},           {296, "f15"},        {304, "left shift"},
        {313, "alt gr"},    {322, "undo"},         {323, "mouse 0"},    {329, "mouse 6"},
        {330, "joystick button 0"},                {349, "joystick button 19"},
        {350, "joystick 1 button 0"},              {669, "joystick 16 button 19"},
        {37, ""},           {65, ""},              {128, ""},           {298, ""},
        {700, ""},          {-1, ""},
    };
    // Every listed code must map to its fixed name; codes without a name, including -1 and codes
    // past the table, give "".
    for (const auto& c : cases)
        EXPECT_STREQ(KeyToString(c.key), c.name) << c.key;

    int unnamed = 0;
    // Every named code must map back to itself through StringToKey; 92 codes in the table have no
    // name.
    for (int key = 0; key < kKeyCount; ++key)
    {
        const char* name = KeyToString(key);
        if (name[0] == '\0')
            ++unnamed;
        else
            EXPECT_EQ(StringToKey(name), key) << name;
    }
    EXPECT_EQ(unnamed, 92);
    EXPECT_EQ(StringToKey("Space"), 0) << "compared byte for byte";
    EXPECT_EQ(StringToKey(""), 0);
    EXPECT_EQ(StringToKey("no such key"), 0);
    // Joystick button keys advance by 20 per joystick from 330: (1, 3) gives 330 + 20 + 3 = 353.
    // Joystick 17 is past the table and gives 0.
    EXPECT_EQ(JoystickButtonToKey(0, 3), 333);
    EXPECT_EQ(JoystickButtonToKey(1, 3), 353);
    EXPECT_EQ(JoystickButtonToKey(16, 19), 669);
    EXPECT_EQ(JoystickButtonToKey(17, 0), 0);
    // Character 13 and character 3 both become line feed 10, and 127 becomes backspace 8.
    EXPECT_EQ(NormalizeInputCharacter(13), 10);
    EXPECT_EQ(NormalizeInputCharacter(3), 10);
    EXPECT_EQ(NormalizeInputCharacter(127), 8);
    EXPECT_EQ(NormalizeInputCharacter('a'), 'a');
}

TEST_F(InputManagerTest, TheDefaultsAreEighteenAxes)
{
    const dynamic_array<InputAxis>& axes = m_Input->GetAxes();
    ASSERT_EQ(axes.size(), 18u);
    EXPECT_EQ(axes[0].GetName(), "Horizontal");
    EXPECT_EQ(axes[0].m_PositiveButton, StringToKey("right"));
    EXPECT_EQ(axes[0].m_AltNegativeButton, StringToKey("a"));
    EXPECT_TRUE(axes[0].m_Snap);
    EXPECT_EQ(axes[8].GetName(), "Mouse ScrollWheel");
    EXPECT_EQ(axes[8].m_Axis, 2);
    EXPECT_TRUE(axes[10].m_Invert);
    EXPECT_FLOAT_EQ(axes[10].m_Dead, 0.19f);
    EXPECT_EQ(axes[14].m_PositiveButton, StringToKey("joystick button 3"));
    EXPECT_EQ(axes[17].GetName(), "Cancel");
    EXPECT_EQ(axes[17].m_AltPositiveButton, StringToKey("joystick button 1"));
}

TEST_F(InputManagerTest, KeyAxesMoveBySensitivityReturnByGravityAndSnap)
{
    InputAxis& horizontal = Axis("Horizontal", InputAxis::kKeyOrMouseButton);
    Key("right", true);
    // Each 0.1 step moves the value by 0.3, so the value changes by 3 per second while the raw
    // value jumps straight to 1.
    EXPECT_NEAR(Step(horizontal, 0.1f), 0.3f, 1e-6);
    EXPECT_EQ(horizontal.m_RawValue, 1.0f);
    EXPECT_NEAR(Step(horizontal, 0.1f), 0.6f, 1e-6);
    EXPECT_EQ(Step(horizontal, 0.5f), 1.0f) << "bounded";
    // Both directions: the value stays.
    Key("left", true);
    EXPECT_EQ(Step(horizontal, 0.1f), 1.0f);
    EXPECT_EQ(horizontal.m_RawValue, 0.0f);
    // The opposite direction alone: snap to 0 at once, then fall.
    Key("right", false);
    // With snap on, pressing only the opposite direction first sets the value to 0, and the next
    // step moves it to −0.3.
    EXPECT_EQ(Step(horizontal, 0.1f), 0.0f);
    EXPECT_EQ(horizontal.m_RawValue, -1.0f);
    EXPECT_NEAR(Step(horizontal, 0.1f), -0.3f, 1e-6);
    // Released: gravity pulls back and stops at 0.
    Key("left", false);
    EXPECT_NEAR(Step(horizontal, 0.05f), -0.15f, 1e-6);
    // Gravity takes −0.15 to 0 in 0.05. The next 0.1 step would overshoot to +0.15, but it stops
    // at 0.
    EXPECT_EQ(Step(horizontal, 0.1f), 0.0f);

    // Without snap, pressing against the value adds gravity while it is still on the other side.
    horizontal.m_Snap = false;
    horizontal.m_Value = -0.9f;
    Key("d", true);
    // The value is −0.9 and d is held: sensitivity and gravity add up, giving −0.9 + (3 + 3) × 0.1
    // = −0.3.
    EXPECT_NEAR(Step(horizontal, 0.1f), -0.3f, 1e-6);

    // An inverted axis reports the opposite and carries no drift between frames.
    horizontal.m_Value = 0.0f;
    horizontal.m_Invert = true;
    // d is still held, so the inverted axis moves by −0.3 per step and its raw value is −1.
    EXPECT_NEAR(Step(horizontal, 0.1f), -0.3f, 1e-6);
    EXPECT_NEAR(Step(horizontal, 0.1f), -0.6f, 1e-6);
    EXPECT_EQ(horizontal.m_RawValue, -1.0f);
}

TEST_F(InputManagerTest, JoystickAxesHaveADeadZoneAndMouseAxesScale)
{
    InputAxis& horizontal = Axis("Horizontal", InputAxis::kJoystickAxis);
    const struct
    {
        float position;
        float value;
    } cases[] = {{0.1f, 0}, {-0.18f, 0}, {0.19f, 0}, {0.5f, (0.5f - 0.19f) / 0.81f}, {-0.5f, -(0.5f - 0.19f) / 0.81f},
                 {1.0f, 1}, {3.0f, 1},   {-3.0f, -1}};
    for (const auto& c : cases)
    {
        m_Input->SetJoystickPosition(0, 0, c.position);
        horizontal.Update(*m_Input, 0.1f);
        EXPECT_NEAR(horizontal.m_Value, c.value, 1e-6) << c.position;
        EXPECT_EQ(horizontal.m_RawValue, c.position);
    }
    InputAxis& vertical = Axis("Vertical", InputAxis::kJoystickAxis);
    m_Input->SetJoystickPosition(0, 1, 0.5f);
    vertical.Update(*m_Input, 0.1f);
    EXPECT_NEAR(vertical.m_Value, -(0.5f - 0.19f) / 0.81f, 1e-6) << "the default vertical stick is inverted";
    EXPECT_EQ(vertical.m_RawValue, -0.5f);

    // Out of the table: not stored, read as 0.
    m_Input->SetJoystickPosition(17, 0, 1.0f);
    m_Input->SetJoystickPosition(1, 28, 1.0f);
    EXPECT_EQ(m_Input->GetJoystickPosition(17, 0), 0.0f);
    EXPECT_EQ(m_Input->GetJoystickPosition(1, 28), 0.0f);

    m_Input->m_MouseDelta = Vector2f(10, -20);
    m_Input->m_ScrollDelta = Vector2f(3, 4);
    for (const char* name : {"Mouse X", "Mouse Y", "Mouse ScrollWheel"})
        Axis(name, InputAxis::kMouseMovement).Update(*m_Input, 0.1f);
    // Example: a mouse delta of 10 gives 1.0 and −20 gives −2.0, so these axes scale by a tenth;
    // the scroll axis reads the scroll's y, 4, as 0.4.
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Mouse X"), 1.0f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Mouse Y"), -2.0f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Mouse ScrollWheel"), 0.4f);
    EXPECT_FLOAT_EQ(m_Input->GetAxisRaw("Mouse Y"), -2.0f) << "raw is the value for mouse axes";
}

TEST_F(InputManagerTest, AxesOfOneNameCombineAndTheFrameDrivesThemFromTheTimeManager)
{
    TimeManager* time = Object::Produce<TimeManager>();
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    time->ResetTime(true);
    // The joystick rows combine into row 0, the strongest value of each axis winning.
    m_Input->SetJoystickPosition(2, 0, -0.7f);
    m_Input->SetJoystickPosition(3, 0, 0.6f);
    Key("right", true);
    m_Input->ProcessInput();
    EXPECT_EQ(m_Input->GetJoystickPosition(0, 0), -0.7f);
    // Keys at 0.06 (3 * the 0.02 step of the time manager), the stick beyond the dead zone.
    InputAxis& keys = Axis("Horizontal", InputAxis::kKeyOrMouseButton);
    InputAxis& stick = Axis("Horizontal", InputAxis::kJoystickAxis);
    EXPECT_NEAR(keys.m_Value, 0.06f, 1e-6);
    // GetAxis returns the strongest axis of the name: the stick's (0.7 − 0.19) / 0.81 ≈ −0.63
    // beats the keys' 0.06.
    EXPECT_NEAR(m_Input->GetAxis("Horizontal"), stick.m_Value, 1e-6);
    EXPECT_LT(m_Input->GetAxis("Horizontal"), -0.5f);
    EXPECT_EQ(m_Input->GetAxisRaw("Horizontal"), 1.0f) << "raw: the keys' 1 beats the stick's value";
    // Equal magnitudes: the first axis in the list wins, whatever the sign.
    keys.m_Value = 0.5f;
    stick.m_Value = -0.5f;
    EXPECT_EQ(m_Input->GetAxis("Horizontal"), 0.5f);
    EXPECT_EQ(m_Input->GetAxis("No Such Axis"), 0.0f);
    EXPECT_FALSE(m_Input->GetButton("No Such Axis"));

    // The key axes stand still while time does.
    keys.m_Value = 0.0f;
    // With a time scale of 0 the frame step is 0, so the key axis stays at 0 although right is
    // held.
    time->SetTimeScale(0.0f);
    time->Update();
    time->Update();
    m_Input->ProcessInput();
    EXPECT_EQ(keys.m_Value, 0.0f);

    // Equal strengths of opposite sign: the lowest-numbered joystick wins.
    m_Input->SetJoystickPosition(4, 1, 0.4f);
    m_Input->SetJoystickPosition(5, 1, -0.4f);
    m_Input->SetJoystickPosition(6, 1, 0.4f);
    m_Input->ProcessInput();
    EXPECT_EQ(m_Input->GetJoystickPosition(0, 1), 0.4f);
    m_Input->SetJoystickPosition(4, 1, -0.4f);
    m_Input->ProcessInput();
    EXPECT_EQ(m_Input->GetJoystickPosition(0, 1), -0.4f);
    DestroySingleObject(time);
}

TEST_F(InputManagerTest, AKeyPressedAndReleasedBetweenFramesCountsForOneFrame)
{
    Key("space", true);
    Key("space", false);
    EXPECT_TRUE(m_Input->GetButton("Jump"));
    EXPECT_TRUE(m_Input->GetButtonDown("Jump"));
    EXPECT_TRUE(m_Input->GetButtonUp("Jump"));
    EXPECT_TRUE(m_Input->GetButton("Submit")) << "space is the alternative of the second Submit";
    EXPECT_TRUE(m_Input->GetAnyKey());
    EXPECT_TRUE(m_Input->GetAnyKeyThisFrame());
    InputAxis& jump = Axis("Jump", InputAxis::kKeyOrMouseButton);
    // Example: 0.0005 s raises the value to 0.5, so this axis moves by 1000 per second; after the
    // frame ends, gravity lowers it by 0.1 in 0.0001 s.
    jump.Update(*m_Input, 0.0005f);
    EXPECT_NEAR(jump.m_Value, 0.5f, 1e-6);
    m_Input->InputEndFrame();
    EXPECT_FALSE(m_Input->GetButton("Jump"));
    EXPECT_FALSE(m_Input->GetButtonDown("Jump"));
    EXPECT_FALSE(m_Input->GetAnyKey());
    jump.Update(*m_Input, 0.0001f);
    EXPECT_NEAR(jump.m_Value, 0.4f, 1e-6) << "gravity brings it back once the key is gone";

    // Button-down queries look at key axes only; holding is not pressing.
    m_Input->m_MouseDelta = Vector2f(1, 1);
    EXPECT_FALSE(m_Input->GetButtonDown("Mouse X"));
    // A key held into the next frame is held but not pressed, and setting it down again while it
    // is held does not press it anew.
    Key("left ctrl", true);
    m_Input->InputEndFrame();
    EXPECT_TRUE(m_Input->GetButton("Fire1"));
    EXPECT_FALSE(m_Input->GetButtonDown("Fire1"));
    Key("left ctrl", true);
    EXPECT_FALSE(m_Input->GetButtonDown("Fire1")) << "already held";
    // Ending the frame zeroed the mouse delta set above.
    EXPECT_EQ(m_Input->m_MouseDelta.x, 0.0f);

    // The configuration dialog takes the lowest pressed key, skipping the any-joystick codes.
    int key = -1;
    EXPECT_FALSE(m_Input->ConfigureButton(&key));
    // 333 is in the any-joystick range 330–349 and is skipped, so the dialog picks 353.
    m_Input->SetKeyState(StringToKey("joystick button 3"), true);
    m_Input->SetKeyState(StringToKey("joystick 1 button 3"), true);
    EXPECT_TRUE(m_Input->ConfigureButton(&key));
    EXPECT_EQ(key, 353);

    // Resetting the axes clears keys, values and movement but not the mouse position.
    m_Input->m_MousePosition = Vector2f(5, 6);
    jump.m_Value = 1.0f;
    m_Input->SetJoystickPosition(4, 2, 0.9f);
    m_Input->ResetInputAxes();
    EXPECT_FALSE(m_Input->GetAnyKey());
    EXPECT_EQ(jump.m_Value, 0.0f);
    EXPECT_EQ(m_Input->GetJoystickPosition(4, 2), 0.0f);
    EXPECT_EQ(m_Input->m_MousePosition.x, 5.0f);
    // kKeyCount and −3 fall outside the key table, so neither sets a key.
    m_Input->SetKeyState(kKeyCount, true);
    m_Input->SetKeyState(-3, true);
    EXPECT_FALSE(m_Input->GetAnyKey()) << "codes outside the table are ignored";
}

TEST_F(InputManagerTest, DescriptiveNamesLabelEachDirection)
{
    // An axis with no negative button and no descriptive names uses its own name for the positive
    // direction and adds "(-)" for the negative one. A negative button adds "(+)" to the positive
    // label. Each direction's descriptive name replaces the axis name, and the suffix is dropped
    // only once both descriptive names are set.
    InputAxis axis("Throttle");
    EXPECT_EQ(axis.GetDescriptiveName(false), "Throttle");
    EXPECT_EQ(axis.GetDescriptiveName(true), "Throttle (-)");
    axis.m_NegativeButton = StringToKey("s");
    EXPECT_EQ(axis.GetDescriptiveName(false), "Throttle (+)");
    axis.m_DescriptiveName = "Faster";
    EXPECT_EQ(axis.GetDescriptiveName(false), "Faster (+)");
    EXPECT_EQ(axis.GetDescriptiveName(true), "Faster (-)");
    axis.m_DescriptiveNegativeName = "Slower";
    EXPECT_EQ(axis.GetDescriptiveName(false), "Faster");
    EXPECT_EQ(axis.GetDescriptiveName(true), "Slower");
}

// The stored form: axes with their keys as names.
struct StoredAxis
{
    // Mirrors the stored InputAxis field order, so that a stream written from it reads into the
    // manager. Fields the tests do not vary are written with fixed values.
    core::string name, positive, negative, altPositive;
    float sensitivity = 1.0f;
    int type = 0;
    static const char* GetTypeString() { return "InputAxis"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        core::string empty;
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(empty, "descriptiveName");
        transfer.Transfer(empty, "descriptiveNegativeName");
        transfer.Transfer(negative, "negativeButton");
        transfer.Transfer(positive, "positiveButton");
        transfer.Transfer(empty, "altNegativeButton");
        transfer.Transfer(altPositive, "altPositiveButton");
        float gravity = 0, dead = 0.001f;
        transfer.Transfer(gravity, "gravity");
        transfer.Transfer(dead, "dead");
        transfer.Transfer(sensitivity, "sensitivity");
        bool snap = false, invert = false;
        transfer.Transfer(snap, "snap");
        transfer.Transfer(invert, "invert");
        // Alignment follows the two bools, as in the stored form, so the ints that come after them
        // line up.
        transfer.Align();
        int axis = 0, joyNum = 0;
        transfer.Transfer(type, "type");
        transfer.Transfer(axis, "axis");
        transfer.Transfer(joyNum, "joyNum");
    }
};
struct StoredInput
{
    int version = 2;
    std::vector<StoredAxis> axes;
    static const char* GetTypeString() { return "InputManager"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(axes, "m_Axes");
    }
};

TEST_F(InputManagerTest, StoredAxesNameTheirKeysAndOldDataGainsTheInterfaceAxes)
{
    // Version 1 data gains the interface axes, Submit through Cancel, after the stored one, making
    // 4. Version 2 keeps only the stored axis.
    for (int version : {2, 1})
    {
        SCOPED_TRACE(version);
        StoredInput stored;
        stored.version = version;
        stored.axes.push_back(StoredAxis{core::string("Boost"), core::string("left shift"), core::string(""),
                                         core::string("no such key"), 2.0f, 0});
        m_Input->Reset();
        EXPECT_FALSE(serializetest::ReadSafeFromStoredForm(*m_Input, stored));

        const dynamic_array<InputAxis>& axes = m_Input->GetAxes();
        ASSERT_EQ(axes.size(), version == 1 ? 4u : 1u);
        EXPECT_EQ(axes[0].m_PositiveButton, StringToKey("left shift"));
        EXPECT_EQ(axes[0].m_AltPositiveButton, 0) << "an unknown name is no key";
        EXPECT_EQ(axes[0].m_Sensitivity, 2.0f);
        Key("left shift", true);
        // Pressing left shift makes GetButton("Boost") true, which shows the manager found the
        // axis by the name it just read.
        EXPECT_TRUE(m_Input->GetButton("Boost")) << "the name hash follows the name read";
        m_Input->ResetInputAxes();
        if (version == 1)
        {
            EXPECT_EQ(axes[1].GetName(), "Submit");
            EXPECT_EQ(axes[3].GetName(), "Cancel");
        }
    }

    // Written back, the keys are their names again.
    m_Input->GetAxes()[0].m_NegativeButton = 5000;
    StoredInput written;
    serializetest::ReadStreamed(written, serializetest::WriteStreamedObject(*m_Input));
    ASSERT_EQ(written.axes.size(), 4u);
    EXPECT_EQ(written.axes[0].positive, "left shift");
    EXPECT_EQ(written.axes[0].negative, "") << "a code without a name";
    EXPECT_EQ(written.axes[3].altPositive, "joystick button 1");
}

TEST_F(InputManagerTest, TheStateRecordRoundTripsAndACorruptOneIsRefused)
{
    Key("w", true);
    Key("mouse 1", true);
    m_Input->InputEndFrame();
    Key("x", true);
    m_Input->SetJoystickPosition(5, 7, -0.25f);
    m_Input->m_MousePosition = Vector2f(12, 34);

    const dynamic_array<std::uint8_t> buffer = plenxtest::WriteStateRecord(*m_Input);
    InputManager* node = Object::Produce<InputManager>();
    // The axis list is emptied first, so finding all 18 afterwards proves the record brought them
    // back.
    node->GetAxes().clear();
    auto read = [&](const dynamic_array<std::uint8_t>& bytes) { plenxtest::ReadStateRecord(*node, bytes); };
    read(buffer);
    EXPECT_EQ(node->GetAxes().size(), 18u);
    EXPECT_EQ(node->GetAxes()[17].GetName(), "Cancel");
    EXPECT_TRUE(node->GetKey(StringToKey("w")));
    // x was pressed this frame; w was held since the previous one, so it reads as held but not
    // pressed.
    EXPECT_TRUE(node->GetKeyDown(StringToKey("x")));
    EXPECT_FALSE(node->GetKeyDown(StringToKey("w")));
    EXPECT_EQ(node->GetJoystickPosition(5, 7), -0.25f);
    EXPECT_EQ(node->m_MousePosition.y, 34.0f);
    EXPECT_TRUE(node->GetButton("Fire2"));

    // A held-key set claiming more bits than its blocks hold is refused, not allocated.
    const std::size_t axesAndRows = buffer.size() - (3 * (8 + 21 * 4) + 6 * 4 + 2 * 4);
    dynamic_array<std::uint8_t> corrupt(buffer);
    const std::int32_t huge = 0x7FFFFFFF;
    std::memcpy(corrupt.data() + axesAndRows, &huge, sizeof(huge));
    node->ResetInputAxes();
    node->m_MousePosition = Vector2f(0, 0);
    // Reading the huge count must log this error, leave the keys cleared, keep the sets' sizes,
    // and stop before the mouse position.
    EXPECT_LOG(kLogTypeError, "[Position out of bounds!]");
    read(corrupt);
    EXPECT_FALSE(node->GetKey(StringToKey("w")));
    node->SetKeyState(StringToKey("z"), true);
    EXPECT_TRUE(node->GetKey(StringToKey("z"))) << "the sets keep their size";
    EXPECT_EQ(node->m_MousePosition.y, 0.0f) << "nothing after the corrupt set is read";
    DestroySingleObject(node);
}
} // namespace
