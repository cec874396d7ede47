#pragma once

// One device detection run to its end, for the plug-ins' detector tests:
// starts the detector with the parameters, waits for its thread and keeps
// what it found, its configuration text and its messages.
#include "AutoDetectParameters.h"
#include "DetectDevice.h"
#include "OutputLog.h"
#include "TextOutputString.h"

#include <string>
#include <vector>

struct DetectionRun {
    bool m_bStarted = false;
    std::vector<std::string> m_Devices;
    std::string m_Configuration;
    // The detection's log, one message a line.
    std::string m_Log;
};

// Takes the detector (null: nothing started) and releases it in every case.
inline DetectionRun RunDetectorToEnd(CDetectDevice* detector, CAutoDetectParameters const& parameters)
{
    DetectionRun run;
    if (detector == nullptr)
        return run;
    COutputLogToRawList log;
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
