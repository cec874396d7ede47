/*
 * Runs one detection on a thread of its own, from StartDetection until WaitForDetectionThreadExit
 * joins it. Progress passes between threads under a mutex, the running and cancel flags as
 * atomics. The parameters are copied before the thread exists.
 */
#include "DetectDevice.h"

#include <system_error>

CDetectDevice::CDetectDevice(CDriverInstance* instance) : m_pInstance(instance) {}

CDetectDevice::~CDetectDevice()
{
    WaitForDetectionThreadExit();
}

bool CDetectDevice::StartDetection(CAutoDetectParameters const& parameters, COutputLog* log)
{
    if (m_Thread.joinable())
        return false;
    m_Parameters = parameters;
    m_pLog = log;
    // Set before the thread is made: set afterwards, it could overwrite the false of a detection
    // that had already finished.
    m_bRunning.store(true);
    try {
        m_Thread = std::thread([this] {
            RunDetection();
            m_bRunning.store(false);
        });
    } catch (std::system_error const&) {
        m_bRunning.store(false);
        return false;
    }
    return true;
}

void CDetectDevice::GetDetectionProgress(std::string& text, int& progress, int& total) const
{
    std::lock_guard<std::mutex> lock(m_ProgressLock);
    text = m_ProgressText;
    progress = m_Progress;
    total = static_cast<int>(m_Parameters.GetTotalIterations());
}

void CDetectDevice::SetProgress(std::string const& text, int progress)
{
    std::lock_guard<std::mutex> lock(m_ProgressLock);
    m_ProgressText = text;
    m_Progress = progress;
}

void CDetectDevice::WaitForDetectionThreadExit()
{
    if (m_Thread.joinable())
        m_Thread.join();
}

void CDetectDevice::Release()
{
    // Waiting before the delete keeps the derived object whole while RunDetection still uses it.
    CancelDetection();
    WaitForDetectionThreadExit();
    delete this;
}
