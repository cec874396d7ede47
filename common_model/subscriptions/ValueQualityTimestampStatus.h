#pragma once

// A live value with its quality, read status and the time it was taken: the
// reply to a single-property read.
#include "CommonModelExport.h"
#include "ValueQualityStatus.h"
#include "ZVTimestamp.h"

class COMMON_MODEL_API CValueQualityTimestampStatus : public CValueQualityStatus {
public:
    CValueQualityTimestampStatus() = default;

    // As SaveVQS, the 8-byte timestamp after the quality (status 0 only).
    void SaveVQTS(unsigned short version, CBinaryOutput& out) const;
    void LoadVQTS(unsigned short version, CBinaryInput& in);
    // "Status %d" when not valid; else "Value <declaration>, Quality %hu".
    void PrintVQTS(CTextOutput& out) const;

    CZVTimestamp m_Timestamp;
};
