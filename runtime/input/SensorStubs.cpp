/*
 * Gives each sensor query a fixed answer: zeroed records and vectors, false for every availability
 * and enabled check except the user-enabled check, which is true, and empty bodies for starts,
 * stops and setters, so no call changes what a later call returns.
 */
#include "runtime/input/SensorStubs.h"

LocationInfo LocationService::GetLastLocation()
{
    return LocationInfo();
}

int LocationService::GetLocationStatus()
{
    return 0;
}

bool LocationService::IsServiceEnabledByUser()
{
    // The service reads as enabled though starting it does nothing, so callers pass this check and
    // then see status 0 and a zeroed location.
    return true;
}

void LocationService::StartUpdatingLocation() {}

void LocationService::StopUpdatingLocation() {}

void LocationService::SetDesiredAccuracy(float) {}

void LocationService::SetDistanceFilter(float) {}

void LocationService::SetHeadingUpdatesEnabled(bool) {}

bool LocationService::IsHeadingUpdatesEnabled()
{
    return false;
}

const HeadingInfo& LocationService::GetLastHeading()
{
    // A function-local static, so the returned reference outlives the call, where a temporary
    // would dangle.
    static const HeadingInfo s_Heading;
    return s_Heading;
}

bool LocationService::IsHeadingAvailable()
{
    return false;
}

bool IsTouchSupported()
{
    return false;
}

bool IsCompensatingSensors()
{
    return false;
}

void SetCompensatingSensors(bool) {}

Vector3f GetGyroRotationRate(int)
{
    return Vector3f(0, 0, 0);
}

Vector3f GetGyroRotationRateUnbiased(int)
{
    return Vector3f(0, 0, 0);
}

Vector3f GetGravity(int)
{
    return Vector3f(0, 0, 0);
}

Vector3f GetUserAcceleration(int)
{
    return Vector3f(0, 0, 0);
}

Quaternionf GetAttitude(int)
{
    // One component is 1, so the result has unit length, unlike the zero vectors above.
    return Quaternionf(0, 0, 0, 1);
}

bool IsGyroAvailable()
{
    return false;
}

bool IsGyroEnabled(int)
{
    return false;
}

void SetGyroEnabled(int, bool) {}

float GetGyroUpdateInterval(int)
{
    return 0;
}

void SetGyroUpdateInterval(int, float) {}

int GetGyro()
{
    return 0;
}

bool GetBackButtonLeavesApp()
{
    return false;
}

void SetBackButtonLeavesApp(bool) {}

int GetOrientation()
{
    return 0;
}

std::size_t GetAccelerationCount()
{
    // With a count of zero, a loop over indices below the count never calls GetAcceleration.
    return 0;
}

void GetAcceleration(std::size_t, Acceleration&) {}
