#include "tools/serializedfilewriter/SettingsRecordDefaults.h"

#include "runtime/baseclasses/Object.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/BuildIdentity.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/ObjectFieldWriter.h"

void ApplySettingsRecordDefaults(Object& manager)
{
    // The build settings belong to the player's settings (runtime/misc), which the writer
    // does not link: the class is found by name and its field set through its own layout.
    const Plenx::Type* buildSettings = RTTI::FindTypeByName("BuildSettings");
    if (buildSettings == nullptr || !manager.IsDerivedFrom(buildSettings))
        return;
    ManifestValue fields;
    fields.kind = ManifestValue::kStructure;
    ManifestValue version;
    version.kind = ManifestValue::kText;
    version.name = "m_Version";
    version.text = GetPlenxVersionString();
    fields.children.push_back(version);
    core::string error;
    if (!ObjectFieldWriter(core::string()).Apply(manager, fields, error))
        ErrorString(("The build settings could not take this engine's version: " + error).c_str());
}
