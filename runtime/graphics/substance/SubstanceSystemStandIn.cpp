#include "runtime/graphics/substance/SubstanceSystemStandIn.h"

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
