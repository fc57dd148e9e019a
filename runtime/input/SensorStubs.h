#pragma once
// Location, compass, gyroscope, accelerometer, touch and orientation queries. The script
// interface offers them on every platform; this desktop player has none of the sensors,
// so each answers a constant and every setter is accepted and forgotten.

#include "runtime/math/Quaternionf.h"
#include "runtime/math/Vector3f.h"

#include <cstddef>

struct LocationInfo
{
    float latitude = 0;
    float longitude = 0;
    float altitude = 0;
    float horizontalAccuracy = 0;
    float verticalAccuracy = 0;
    double timestamp = 0;
};

struct HeadingInfo
{
    float magneticHeading = 0;
    float trueHeading = 0;
    float headingAccuracy = 0;
    Vector3f raw;
    double timestamp = 0;
};

struct Acceleration
{
    Vector3f acceleration;
    float deltaTime = 0;
};

class LocationService
{
public:
    static LocationInfo GetLastLocation();
    // 0: stopped (the script interface reads every status but 2 as not running).
    static int GetLocationStatus();
    static bool IsServiceEnabledByUser();
    static void StartUpdatingLocation();
    static void StopUpdatingLocation();
    static void SetDesiredAccuracy(float metres);
    static void SetDistanceFilter(float metres);
    static void SetHeadingUpdatesEnabled(bool enabled);
    static bool IsHeadingUpdatesEnabled();
    // One process-wide record, all zero.
    static const HeadingInfo& GetLastHeading();
    static bool IsHeadingAvailable();
};

bool IsTouchSupported();
bool IsCompensatingSensors();
void SetCompensatingSensors(bool compensate);
// The gyroscope index is ignored: every index gives the same answer.
Vector3f GetGyroRotationRate(int gyro);
Vector3f GetGyroRotationRateUnbiased(int gyro);
Vector3f GetGravity(int gyro);
Vector3f GetUserAcceleration(int gyro);
Quaternionf GetAttitude(int gyro);
bool IsGyroAvailable();
bool IsGyroEnabled(int gyro);
void SetGyroEnabled(int gyro, bool enabled);
float GetGyroUpdateInterval(int gyro);
void SetGyroUpdateInterval(int gyro, float interval);
// The index of the main gyroscope.
int GetGyro();
bool GetBackButtonLeavesApp();
void SetBackButtonLeavesApp(bool leaves);
int GetOrientation();
std::size_t GetAccelerationCount();
// Leaves out as it was.
void GetAcceleration(std::size_t index, Acceleration& out);
