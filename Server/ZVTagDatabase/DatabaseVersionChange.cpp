// Bringing the whole tree to another configuration version: after loading
// an old configuration, on restore and when pasted text is taken over.
#include "Database.h"

#include "DatabaseTagVisitors.h"

#include <string>

void CDatabase::ChangeVersion(std::string const& basePrefix, unsigned int version)
{
    if (m_ConfigurationVersion == version)
        return;
    DatabaseTagOperationChangeTagVersion change(this, basePrefix, m_ConfigurationVersion, version);
    ForEachDriverTag(change, false);
    m_ConfigurationVersion = version;
}

void CDatabase::UpgradeToCurrentVersion()
{
    ChangeVersion(std::string(), kDatabaseVersion);
}
