#include "DriverInstance.h"

#include "DriverInstanceCollection.h"
#include "DriverTask.h"
#include "DriverType.h"

CDriverInstance::CDriverInstance(CDriverInstanceCollection& collection, CDriverType const& type)
    : m_Collection(collection), m_Type(type),
      m_pTask(std::make_unique<CDriverTask>(collection.GetConfigurationLock(), type.GetDriverName(),
                                            collection.GetTaskClock()))
{
    m_pTask->SetLog(collection.GetOutputLog());
}

CDriverInstance::~CDriverInstance() = default;

void CDriverInstance::OnTaskStart() {}

void CDriverInstance::OnTaskExit() {}

void CDriverInstance::DoInitialOnParentChange() {}
