/*
 * Keeps a table of description handlers keyed by class name. It sends an object to the first
 * handler found by walking from the object's own class up through its bases. An object whose class
 * chain has no handler passes through unchanged, and the call reports success.
 */
#include "tools/serializedfilewriter/ObjectDescriptionHandler.h"

#include "runtime/baseclasses/Object.h"

#include <string>

namespace
{
std::map<std::string, ObjectDescriptionHandler>& Handlers()
{
    static std::map<std::string, ObjectDescriptionHandler> s_Handlers;
    return s_Handlers;
}
} // namespace

void RegisterObjectDescriptionHandler(const char* className, ObjectDescriptionHandler handler)
{
    Handlers()[className] = handler;
}

bool ApplyObjectDescriptionHandler(Object& object, ManifestValue& fields, const ObjectDescriptionContext& context,
                                   core::string& error)
{
    // The most derived class is tried first, so a subclass's handler shadows its base's handler.
    for (const Plenx::Type* type = object.GetType(); type != nullptr; type = type->GetBaseClass())
    {
        auto found = Handlers().find(type->GetName());
        if (found != Handlers().end())
            return found->second(object, fields, context, error);
    }
    return true;
}
