#include "DriverInstance.h"
#include "ZVRegularFile.h"

#include "DriverInstanceCollection.h"
#include "DriverTask.h"
#include "DriverType.h"
#include "OutputLogToFile.h"
#include "ZVFilePath.h"

#include <cerrno>
#include <cstring>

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
    if (!m_pDriverLog->OpenAtLocation(CZVFilePath(folder), m_Type.GetDriverName())) {
        // Said once, in the server log: the lines themselves go nowhere.
        int const error = errno;
        if (COutputLog* const log = m_Collection.GetOutputLog())
            log->PrintError("The driver log of '%s' cannot be opened in '%s': %s; its lines are not written until "
                            "it can be (a log file that is a symbolic link, a FIFO or a device is never written "
                            "through)",
                            m_Type.GetDriverName().c_str(), folder.c_str(),
                            m_pDriverLog->GetOpenFailure().empty() ? ZVRegularFile::ErrorText(error).c_str()
                                                                   : m_pDriverLog->GetOpenFailure().c_str());
    }
    m_pTask->SetLog(m_pDriverLog.get());
}

COutputLog* CDriverInstance::GetDriverLog() const
{
    return m_pDriverLog.get();
}

void CDriverInstance::OnTaskStart() {}

void CDriverInstance::OnTaskExit() {}

void CDriverInstance::DoInitialOnParentChange() {}
