#pragma once
// The application bundle: the folder a game ships in, found from the running executable.
// When the executable sits in "<name>.app/Contents/MacOS" the bundle is that ".app"
// folder; otherwise the executable itself stands in for the bundle, so that the folder
// holding it is the bundle's folder and a "Data" folder beside the executable is found.
// The bundle's "Contents/Info.plist" names the application (identifier, name, versions)
// and its resources lie in "Contents/Resources". Read once, then constant: any thread.

#include "platform/foundation/PropertyList.h"
#include "runtime/containers/String.h"

class Bundle
{
public:
    // The bundle of the running executable, made on first use.
    static const Bundle& Main();

    // The bundle that holds an executable at this absolute path; reads its Info.plist.
    explicit Bundle(const core::string& executablePath);

    const core::string& GetBundlePath() const { return m_BundlePath; }
    const core::string& GetExecutablePath() const { return m_ExecutablePath; }
    // True when the bundle is a ".app" folder, not the executable standing in for one.
    bool IsApplicationFolder() const { return m_IsApplicationFolder; }

    // An Info.plist entry, or null.
    const PropertyListValue* GetInfoValue(const char* key) const;
    // A text entry of Info.plist; empty when it is missing or not a text.
    core::string GetInfoString(const char* key) const;
    // "CFBundleIdentifier"; without one, "plenx." and the executable's file name, so that
    // every application still has its own preferences.
    core::string GetIdentifier() const;

    // The path of "Contents/Resources/<name>.<type>" when that file exists; empty
    // otherwise (no type: the name alone).
    core::string PathForResource(const char* name, const char* type) const;

private:
    core::string m_ExecutablePath;
    core::string m_BundlePath;
    bool m_IsApplicationFolder = false;
    PropertyListDictionary m_Info;
};
