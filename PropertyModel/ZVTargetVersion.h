#pragma once

// The range of server versions in which an object type or a property type
// exists. A server version is major * 100 + minor (3.78 is 378). The low 16
// bits of the word hold the first version, the high 16 bits the last one, or
// 0 for no upper bound: a plain version number v (below 65536) means "from v
// on", (last << 16) | first means "from first to last inclusive".
#include "PropertyModelExport.h"

class PROPERTY_MODEL_API CZVTargetVersion {
public:
    explicit CZVTargetVersion(unsigned int version) : m_Version(version) {}
    virtual ~CZVTargetVersion();

    unsigned int GetTargetVersion() const { return m_Version; }

    // False below the first version; otherwise true when there is no upper
    // bound, else exactly when v is not above the last version.
    bool IsSupportedOnVersion(unsigned int v) const;
    // The same test on major * 100 + minor.
    bool IsSupportedOnVersion(unsigned short major, unsigned short minor) const;

private:
    unsigned int m_Version;
};
