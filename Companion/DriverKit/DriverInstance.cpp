#include "DriverInstance.h"

#include "DriverInstanceCollection.h"
#include "DriverTask.h"
#include "DriverType.h"
#include "OutputLogToFile.h"
#include "ZVFilePath.h"

CDriverInstance::CDriverInstance(CDriverInstanceCollection& collection, CDriverType const& type)
    : m_Collection(collection), m_Type(type),
      m_pTask(std::make_unique<CDriverTask>(collection.GetConfigurationLock(), type.GetDriverName(),
                                            collection.GetTaskClock()))
{
    m_pTask->SetLog(collection.GetOutputLog());
}

CDriverInstance::~CDriverInstance() = default;

void CDriverInstance::OpenDriverLog(std::string const& folder, long long totalSize)
{
    if (m_pDriverLog != nullptr || folder.empty())
        return;
    // A total of 0 (not given) means the log set's default size.
    m_pDriverLog = totalSize > 0 ? std::make_unique<COutputLogToFile>(totalSize)
                                 : std::make_unique<COutputLogToFile>();
    // A folder that cannot be written loses the lines, not the task: each
    // later line tries to open the set again.
    m_pDriverLog->OpenAtLocation(CZVFilePath(folder), m_Type.GetDriverName());
    m_pTask->SetLog(m_pDriverLog.get());
}

COutputLog* CDriverInstance::GetDriverLog() const
{
    return m_pDriverLog.get();
}

void CDriverInstance::OnTaskStart() {}

void CDriverInstance::OnTaskExit() {}

void CDriverInstance::DoInitialOnParentChange() {}
