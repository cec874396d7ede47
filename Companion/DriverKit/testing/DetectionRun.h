#pragma once

// One device detection run to its end, for the plug-ins' detector tests:
// starts the detector with the parameters, waits for its thread and keeps
// what it found, its configuration text and its messages.
#include "AutoDetectParameters.h"
#include "DetectDevice.h"
#include "OutputLog.h"
#include "TextOutputString.h"

#include <mutex>
#include <string>
#include <vector>

struct DetectionRun {
    bool m_bStarted = false;
    std::vector<std::string> m_Devices;
    std::string m_Configuration;
    // The detection's log, one message a line.
    std::string m_Log;
};

// The detection's log: the detector's thread and its port's thread both
// write it.
class DetectionRunLog : public COutputLogToRawList {
public:
    void AppendMessage(LogType type, int code, char const* text, unsigned length) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        COutputLogToRawList::AppendMessage(type, code, text, length);
    }

private:
    std::mutex m_Mutex;
};

// Takes the detector (null: nothing started) and releases it in every case.
inline DetectionRun RunDetectorToEnd(CDetectDevice* detector, CAutoDetectParameters const& parameters)
{
    DetectionRun run;
    if (detector == nullptr)
        return run;
    DetectionRunLog log;
    run.m_bStarted = detector->StartDetection(parameters, &log);
    if (run.m_bStarted) {
        detector->WaitForDetectionThreadExit();
        for (std::string const& device : detector->GetDetectedConfiguration().GetDetectedDevices())
            run.m_Devices.push_back(device);
        CTextOutputString text;
        detector->GetDetectedConfiguration().GetConfiguration(text);
        run.m_Configuration = text.GetString();
    }
    detector->Release();
    for (auto const& entry : log.GetLogEntries())
        run.m_Log += entry.m_Text + "\n";
    return run;
}
