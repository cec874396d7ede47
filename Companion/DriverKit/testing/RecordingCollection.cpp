#include "RecordingCollection.h"

CRecordingCollection::CRecordingCollection()
    : CDriverInstanceCollection(m_TestManager, nullptr, m_TestFormatSettings, 0, nullptr)
{
}

void CRecordingCollection::SetTagDatabaseConfig(TagDatabaseGlobalConfig const* config)
{
    m_ConfigCalls.push_back(config);
    CDriverInstanceCollection::SetTagDatabaseConfig(config);
}

void CRecordingCollection::PrintTagLog(int, std::string const& line)
{
    m_Lines.push_back(line);
}
