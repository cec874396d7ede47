#pragma once

// One index of a table: its name, whether its key is unique, and up to four
// column positions in key order.
#include "CommonModelExport.h"

#include <cstdint>
#include <string>

class COMMON_MODEL_API SqlIndex {
public:
    static constexpr unsigned MaxColumns = 4;

    SqlIndex() : m_bUnique(false), m_ColumnCount(0), m_Columns{0, 0, 0, 0} {}

    std::string m_Name;
    bool m_bUnique;
    uint8_t m_ColumnCount;
    uint16_t m_Columns[MaxColumns];
};
