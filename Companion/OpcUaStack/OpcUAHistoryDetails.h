#pragma once

// The details of a history read (what to read) and the history data it
// answers with. Times are 100-ns units since 1601-01-01 UTC; 0 means "not
// given".
#include "OpcUADataValue.h"
#include "OpcUANodeId.h"

#include <cstdint>
#include <vector>

// Raw (or modified) values between two times.
struct OpcUATypeReadRawModifiedDetails {
    bool m_IsReadModified = false;
    int64_t m_StartTime = 0;
    int64_t m_EndTime = 0;
    uint32_t m_NumValuesPerNode = 0;   // 0: no limit
    bool m_ReturnBounds = false;
};

// How aggregates treat qualities and bounds.
struct OpcUATypeAggregateConfiguration {
    bool m_UseServerCapabilitiesDefaults = true;
    bool m_TreatUncertainAsBad = false;
    uint8_t m_PercentDataBad = 100;
    uint8_t m_PercentDataGood = 100;
    bool m_UseSlopedExtrapolation = false;
};

// One aggregate per processing interval between two times, for each of the
// aggregate functions named.
struct OpcUATypeReadProcessedDetails {
    int64_t m_StartTime = 0;
    int64_t m_EndTime = 0;
    double m_ProcessingInterval = 0.0;   // milliseconds
    std::vector<OpcUANodeId> m_AggregateType;
    OpcUATypeAggregateConfiguration m_AggregateConfiguration;
};

// Values at given times.
struct OpcUATypeReadAtTimeDetails {
    std::vector<int64_t> m_ReqTimes;
    bool m_UseSimpleBounds = false;
};

// The values a history read answers with, in the order read.
struct OpcUATypeHistoryData {
    std::vector<OpcUADataValue> m_DataValues;
};
