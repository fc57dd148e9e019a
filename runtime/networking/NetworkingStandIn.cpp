/*
 * Registers the networking classes under their class IDs and marks the network manager as holding
 * no references.
 */
#include "runtime/networking/NetworkingStandIn.h"

#include "runtime/baseclasses/Attributes.h"

PLX_CLASS_ATTRIBUTES(NetworkManager, HasNoReferencesAttribute)

PLX_IMPLEMENT_CLASS(NetworkView, 148, kClassNoFlags)
PLX_IMPLEMENT_CLASS(NetworkManager, 149, kClassNoFlags)
PLX_IMPLEMENT_CLASS(MasterServerInterface, 155, kClassNoFlags)
