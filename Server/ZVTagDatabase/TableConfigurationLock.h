#pragma once

// The configuration read lock as an SQL table cursor over the tags holds it:
// taken by each LockDataTable, given back by each UnlockDataTable, and by the
// destructor for a statement that ends between the two.
#include "ConfigurationLock.h"

class TableConfigurationLock {
public:
    explicit TableConfigurationLock(CConfigurationLock& lock) : m_Lock(lock) {}
    ~TableConfigurationLock()
    {
        while (m_Depth > 0)
            Unlock();
    }
    TableConfigurationLock(TableConfigurationLock const&) = delete;
    TableConfigurationLock& operator=(TableConfigurationLock const&) = delete;

    void Lock()
    {
        m_Lock.LockRead();
        ++m_Depth;
    }
    // Nothing when the lock is not held.
    void Unlock()
    {
        if (m_Depth == 0)
            return;
        --m_Depth;
        m_Lock.UnLockRead();
    }

private:
    CConfigurationLock& m_Lock;
    int m_Depth = 0;
};
