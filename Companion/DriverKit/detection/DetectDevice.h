#pragma once

// One device detection, run in a thread of its own. A driver's detector
// derives from it and implements RunDetection, which walks the search
// parameters, reports its progress and adds what it finds to the detected
// configuration; it returns early once IsCancelRequested says so.
//
// Life: created by CDriverInstanceCollection::CreateAutoDetect, started
// once, asked for its progress from any thread, cancelled at any time,
// waited for (WaitForDetectionThreadExit) and released by its owner. The
// results may be read once the thread has ended.
#include "AutoDetectParameters.h"
#include "DetectedConfiguration.h"
#include "DriverKitExport.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class CDriverInstance;
class COutputLog;

class DRIVERKIT_API CDetectDevice {
public:
    explicit CDetectDevice(CDriverInstance* instance);
    CDetectDevice(CDetectDevice const&) = delete;
    CDetectDevice& operator=(CDetectDevice const&) = delete;

    // Copies the parameters and starts the thread; false when it was
    // started before or the thread could not start. The log (may be null)
    // must outlive the thread.
    bool StartDetection(CAutoDetectParameters const& parameters, COutputLog* log);
    // True from a successful start until RunDetection has returned.
    bool IsRunning() const { return m_bRunning.load(); }
    void GetDetectionProgress(std::string& text, int& progress, int& total) const;
    void CancelDetection() { m_bCancel.store(true); }
    void WaitForDetectionThreadExit();
    // Cancels, waits for the thread and deletes the detection.
    void Release();

    CAutoDetectParameters const& GetAutoDetectParameters() const { return m_Parameters; }
    // Only once the thread has ended.
    CDetectedConfiguration const& GetDetectedConfiguration() const { return m_Configuration; }

protected:
    // Deleted through Release only.
    virtual ~CDetectDevice();

    // The detection itself, on the detection thread.
    virtual void RunDetection() = 0;

    bool IsCancelRequested() const { return m_bCancel.load(); }
    void SetProgress(std::string const& text, int progress);
    CDetectedConfiguration& GetConfiguration() { return m_Configuration; }
    COutputLog* GetLog() const { return m_pLog; }
    CDriverInstance* GetDriverInstance() const { return m_pInstance; }

private:
    CDriverInstance* m_pInstance;
    CAutoDetectParameters m_Parameters;
    COutputLog* m_pLog = nullptr;
    CDetectedConfiguration m_Configuration;
    std::thread m_Thread;
    std::atomic<bool> m_bRunning {false};
    std::atomic<bool> m_bCancel {false};
    mutable std::mutex m_ProgressLock;
    std::string m_ProgressText;
    int m_Progress = 0;
};
