/*
 * Traces nothing: it copies the owner-set outline into outPaths and records the call count and
 * every argument.
 */
#include "runtime/geometry/SpritesStandIn.h"

void Sprite::GenerateOutline(float detail, std::uint8_t alphaTolerance, bool holeDetection, SpritePaths& outPaths,
                             int level) const
{
    ++m_OutlineRequests;
    m_LastDetail = detail;
    m_LastAlphaTolerance = alphaTolerance;
    m_LastHoleDetection = holeDetection;
    // The level is recorded as given; a negative value is not resolved.
    m_LastLevel = level;
    outPaths.clear();
    outPaths.resize_initialized(m_Outline.size());
    for (std::size_t i = 0; i < m_Outline.size(); ++i)
        outPaths[i].assign(m_Outline[i].begin(), m_Outline[i].end());
}
