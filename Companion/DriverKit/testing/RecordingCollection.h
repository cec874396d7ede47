#pragma once

// An instance collection for tag tests: records the settings tags hand it
// and every log line, in order.
#include "BaseTag.h"

#include <string>
#include <vector>

class CRecordingCollection : public CDriverInstanceCollection {
public:
    void SetTagDatabaseConfig(TagDatabaseGlobalConfig const* config) override;
    void PrintTagLog(int level, std::string const& line) override;

    std::vector<TagDatabaseGlobalConfig const*> m_ConfigCalls;
    std::vector<std::string> m_Lines;
};
