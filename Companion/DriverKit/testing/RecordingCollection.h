#pragma once

// An instance collection for tag tests: records the settings tags hand it
// and every log line, in order. It brings its own (empty) driver manager
// and default format settings.
#include "DataFormatSettings.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace driver_kit_testing {
// Built before the collection that is handed them.
struct RecordingCollectionParts {
    CDriverManager m_TestManager;
    CDataFormatSettings m_TestFormatSettings;
};
} // namespace driver_kit_testing

class CRecordingCollection : private driver_kit_testing::RecordingCollectionParts, public CDriverInstanceCollection {
public:
    CRecordingCollection();
    ~CRecordingCollection() override;

    void SetTagDatabaseConfig(TagDatabaseGlobalConfig const* config) override;
    void PrintTagLog(int level, std::string const& line) override;

    // Whether a line holding text was logged. Tags on driver threads log
    // while the test reads: these two take the lines' lock, m_Lines does
    // not.
    bool HasLine(std::string const& text) const;
    // Waits for a line holding text; false after the timeout.
    bool WaitForLine(std::string const& text, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    std::vector<TagDatabaseGlobalConfig const*> m_ConfigCalls;
    std::vector<std::string> m_Lines;

private:
    bool HasLineLocked(std::string const& text) const;

    mutable std::mutex m_LinesMutex;
    mutable std::condition_variable m_LineLogged;
};
