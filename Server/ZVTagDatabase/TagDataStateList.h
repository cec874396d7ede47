#pragma once

// Saved run-time states found in a text configuration, by full tag name,
// held until the run-time tags exist to take them.
#include "ZVTagDatabaseExport.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class BinaryOutputBuffer;
class CErrorLog;
class CTagManager;

struct TAG_DATABASE_API TagDataState {
    // A state is kept up to this many bytes; the rest is dropped.
    static constexpr uint32_t kMaximumSize = 1024;

    std::string m_FullName;
    uint16_t m_Version = 0;
    uint32_t m_Size = 0;
    std::vector<uint8_t> m_Data; // m_Size bytes
};

class TAG_DATABASE_API TagDataStateList {
public:
    // Appends a record of the first kMaximumSize bytes at most.
    void AddTagDataState(std::string const& fullName, uint16_t version, BinaryOutputBuffer const& buffer);
    void AddTagDataState(std::string const& fullName, uint16_t version, uint8_t const* data, size_t size);
    // In list order: the run-time tag of the name loads the state (error
    // 882 when it refuses it) and refreshes the database from it; names
    // without a run-time tag are skipped.
    void LoadDataStateToDriverTags(CTagManager& tagManager, CErrorLog& errors) const;

    std::list<TagDataState> const& GetDataStates() const { return m_States; }

private:
    std::list<TagDataState> m_States;
};
