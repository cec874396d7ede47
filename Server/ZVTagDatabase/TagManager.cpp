#include "TagManager.h"

CTagManager::CTagManager(CDriverManager& manager, DriverHostInformation const* host,
                         CDataFormatSettings const& formatSettings, int driverLogLevel, COutputLog* log)
    : CDriverInstanceCollection(manager, host, formatSettings, driverLogLevel, log)
{
}

CTagManager::~CTagManager() = default;
