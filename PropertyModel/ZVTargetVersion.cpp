/*
 * Tests a server version against a packed range: 378 accepts 378 and up, while (400 << 16) | 378
 * accepts 378 to 400.
 */
#include "ZVTargetVersion.h"

CZVTargetVersion::~CZVTargetVersion() = default;

bool CZVTargetVersion::IsSupportedOnVersion(unsigned int v) const
{
    if (v < (m_Version & 0xFFFFu))
        return false;
    if (m_Version < 0x10000u)
        return true;
    return v <= (m_Version >> 16);
}

bool CZVTargetVersion::IsSupportedOnVersion(unsigned short major, unsigned short minor) const
{
    return IsSupportedOnVersion(static_cast<unsigned int>(minor) + 100u * major);
}
