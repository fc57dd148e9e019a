/*
 * Registers the procedural-material classes and defines their services on one shared
 * SubstanceServicesStandIn that tests set and read. The queries return its flags, and the update
 * and wait calls only bump its counters.
 */
#include "runtime/graphics/substance/SubstanceSystemStandIn.h"

PLX_IMPLEMENT_CLASS(SubstanceArchive, 184, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ProceduralMaterial, 185, kClassNoFlags)
PLX_IMPLEMENT_CLASS(ProceduralTexture, 186, kClassNoFlags)

void SetSubstanceSystemStandIn(SubstanceSystem* system)
{
    SetSubstanceSystem(system);
}

SubstanceServicesStandIn& GetSubstanceServicesStandIn()
{
    static SubstanceServicesStandIn s_Services;
    return s_Services;
}

bool HasSubstanceSystem()
{
    return GetSubstanceServicesStandIn().hasSubstanceSystem;
}

void UpdateSubstance()
{
    ++GetSubstanceServicesStandIn().substanceUpdates;
}

void WaitForSubstance()
{
    ++GetSubstanceServicesStandIn().substanceWaits;
}

bool ProceduralMaterialHasNonVoidImageInput(const Object&)
{
    return GetSubstanceServicesStandIn().proceduralImageInputs;
}
