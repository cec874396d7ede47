// The client link's device detection (Auto Detect requests 46 to 48).
#include "ClientLink.h"

#include "DetectDevice.h"
#include "Database.h"
#include "ErrorLog.h"
#include "ServerModule.h"
#include "TagManager.h"
#include "TextOutput.h"

// At most one detection exists per link, and m_pDetectDevice points to it until its results are
// fetched, it is cancelled or a new start replaces it. A running one refuses the start; a finished
// one is dropped.
bool CClientLink::StartAutoDetect(CAutoDetectParameters const& parameters, CErrorLog& errors)
{
    if (m_pDetectDevice != nullptr) {
        if (m_pDetectDevice->IsRunning()) {
            errors.LogError(g_ServerModule, ZVSVR_MSG_AUTO_DETECT_RUNNING);
            return false;
        }
        // A finished detection whose results were never fetched.
        m_pDetectDevice->Release();
        m_pDetectDevice = nullptr;
    }
    if (m_pTagDatabase == nullptr)
        return false;
    m_pDetectDevice = m_pTagDatabase->GetTagManager().CreateAutoDetect(parameters, errors);
    if (m_pDetectDevice != nullptr && !m_pDetectDevice->StartDetection(parameters, GetTargetLog())) {
        m_pDetectDevice->Release();
        m_pDetectDevice = nullptr;
        return false;
    }
    // Any entry in errors gives false, even when the detection has started; m_pDetectDevice then
    // stays set for QueryAutoDetectState or CancelAutoDetect.
    return m_pDetectDevice != nullptr && errors.GetErrorCount() == 0;
}

// State is 0 for no detection, 1 for running and 2 for complete. State 2 is reported once: that
// call hands over the results and drops the detection, so the next query gives 0. The devices and
// configuration are filled only in state 2.
void CClientLink::QueryAutoDetectState(uint8_t& state, std::string& text, int& total, int& progress,
                                       std::list<std::string>& devices, CTextOutput& configuration)
{
    if (m_pDetectDevice == nullptr) {
        state = 0;
        text = "Not Running";
        total = 1;
        progress = 0;
        return;
    }
    if (m_pDetectDevice->IsRunning()) {
        state = 1;
        m_pDetectDevice->GetDetectionProgress(text, progress, total);
        return;
    }
    m_pDetectDevice->WaitForDetectionThreadExit();
    state = 2;
    text = "Complete";
    total = progress = static_cast<int>(m_pDetectDevice->GetAutoDetectParameters().GetTotalIterations());
    CDetectedConfiguration const& detected = m_pDetectDevice->GetDetectedConfiguration();
    devices = detected.GetDetectedDevices();
    detected.GetConfiguration(configuration);
    // Release comes last because detected may refer into the detection object.
    m_pDetectDevice->Release();
    m_pDetectDevice = nullptr;
}

bool CClientLink::CancelAutoDetect()
{
    if (m_pDetectDevice == nullptr)
        return false;
    // Release cancels a running detection and waits for its thread.
    m_pDetectDevice->Release();
    m_pDetectDevice = nullptr;
    return true;
}
