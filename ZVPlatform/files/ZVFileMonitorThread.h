#pragma once

// Base of the object that is told about changes of the files in a folder.
// This platform has no folder monitor: no change is ever reported and no
// thread is started.
#include "ZVPlatformExport.h"
#include "ZVThread.h"

class CZVFilePath;
class COutputLog;

class ZVPLATFORM_API ZVFileMonitorThread : public CZVThread {
public:
    ZVFileMonitorThread() = default;

    // Keeps the log (not owned) and returns true.
    bool StartMonitorThread(CZVFilePath const& folder, COutputLog* log);
    // Does nothing.
    void StopMonitorThread();
    // An information line "Monitor: " and the text, into the kept log.
    void PrintLog(char const* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Called when files in the folder change (never on this platform).
    virtual void OnFileChange() = 0;
};
