#pragma once
// The per-user store of an application's preferences, in three layers: the application's
// own values (a property-list file named after the application identifier), the user's
// values for every application (a global file, read only) and the defaults registered at
// launch (never stored). Reads see the first layer that holds a key, in that order.
//
// Changes stay in memory until Synchronize, which takes the file's lock, reads what other
// processes stored meanwhile, applies this process's changes over it and writes the result
// through a temporary file and a rename, so that no reader ever sees half a file and no
// process's change is lost to another's write. Main thread (the player's callers are).

#include "platform/foundation/PropertyList.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

#include <optional>

class UserDefaults
{
public:
    // A store over these two files (the global one may be empty: no global layer). Reads
    // both at once.
    UserDefaults(const core::string& applicationFile, const core::string& globalFile);

    // The store of the main bundle's identifier in "Library/Preferences" of the user's
    // home ("HOME", else the system's record of the user).
    static UserDefaults& Standard();
    // The folder the standard store's files lie in.
    static core::string PreferencesFolder();

    void RegisterDefaults(const PropertyListDictionary& defaults);

    // The value the merged view holds, or null. The pointer is valid until the next change.
    const PropertyListValue* Find(const core::string& key) const;
    // Every key of the merged view, each once, in order.
    dynamic_array<core::string> AllKeys() const;

    void Set(const core::string& key, const PropertyListValue& value);
    // Removes the key from the application's layer; a global or registered value stays.
    void Remove(const core::string& key);

    // Writes pending changes and takes in changes stored by other processes. False with an
    // error logged when the file cannot be written; the changes then stay pending.
    bool Synchronize();

    const core::string& GetApplicationFile() const { return m_ApplicationFile; }

private:
    core::string m_ApplicationFile;
    core::string m_GlobalFile;
    PropertyListDictionary m_Application;
    PropertyListDictionary m_Global;
    PropertyListDictionary m_Registered;
    // Changes since the last synchronisation: a value, or none for a removal.
    std::map<core::string, std::optional<PropertyListValue>> m_Pending;
};
