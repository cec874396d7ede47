#pragma once

// The module map of one compilation of a tag's logic: its modules come from
// the host's source-code locator, its built-in table has the host's groups
// 2, 3 and 13 (so that listings name their calls), and its scope holds the
// declarations of the tag-command blocks, the tag database's blocks and the
// object functions, in that order. Built for one compilation and discarded.
#include "DriverCoreExport.h"
#include "LogicModuleMap.h"

class CCore61131VM;
class CDriverInstanceCollection;
class COutputLog;

class DRIVER_CORE_API CVMTagLogicModuleMap : public CLogicModuleMap {
public:
    CVMTagLogicModuleMap(CCore61131VM* host, CDriverInstanceCollection* collection, COutputLog* log);
    ~CVMTagLogicModuleMap() override;

    CCore61131VM* GetHost() const { return m_pHost; }
    CDriverInstanceCollection* GetDriverInstanceCollection() const { return m_pCollection; }

private:
    CCore61131VM* m_pHost;
    CDriverInstanceCollection* m_pCollection;
};
