#pragma once

// An instance collection for tag tests: records the settings tags hand it
// and every log line, in order. It brings its own (empty) driver manager
// and default format settings.
#include "DataFormatSettings.h"
#include "DriverInstanceCollection.h"
#include "DriverManager.h"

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

    void SetTagDatabaseConfig(TagDatabaseGlobalConfig const* config) override;
    void PrintTagLog(int level, std::string const& line) override;

    std::vector<TagDatabaseGlobalConfig const*> m_ConfigCalls;
    std::vector<std::string> m_Lines;
};
