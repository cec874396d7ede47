#pragma once

// One driver type's share of the run-time tags: the instance collection makes
// one per driver type (FindCreateDriverInstance) and each owns the driver
// task that runs its tags. A driver type may hand the collection an instance
// of its own class (CDriverType::CreateDriverInstance) to hear of its task's
// start and end.
#include "DriverKitExport.h"

#include <memory>
#include <string>

class CDriverInstanceCollection;
class CDriverTask;
class CDriverType;
class COutputLog;
class COutputLogToFile;

class DRIVERKIT_API CDriverInstance {
public:
    // The task is made here, stopped; the collection starts it.
    CDriverInstance(CDriverInstanceCollection& collection, CDriverType const& type);
    CDriverInstance(CDriverInstance const&) = delete;
    CDriverInstance& operator=(CDriverInstance const&) = delete;
    // Stops the task and waits for it: not under the configuration lock.
    virtual ~CDriverInstance();

    CDriverType const& GetDriverType() const { return m_Type; }
    CDriverInstanceCollection& GetCollection() const { return m_Collection; }
    CDriverTask& GetTask() const { return *m_pTask; }

    // The task's driver log: a rotating set of files named after the driver
    // type in the given folder, of the given total size, opened once before
    // the task first starts. Null until then, and without a folder.
    void OpenDriverLog(std::string const& folder, long long totalSize);
    COutputLog* GetDriverLog() const;

    // On the task, under the configuration read lock and the task mutex: the
    // task started; the task ends (after each of its tags' OnTagTaskExit).
    virtual void OnTaskStart();
    virtual void OnTaskExit();
    // After the tags were created at start-up and told of their parents.
    virtual void DoInitialOnParentChange();

private:
    CDriverInstanceCollection& m_Collection;
    CDriverType const& m_Type;
    // Declared before the task, which logs into it, so it outlives the task.
    std::unique_ptr<COutputLogToFile> m_pDriverLog;
    std::unique_ptr<CDriverTask> m_pTask;
};
