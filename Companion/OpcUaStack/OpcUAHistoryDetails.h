#pragma once

// The details of a history read (what to read) and the history data it
// answers with. Times are 100-ns units since 1601-01-01 UTC; 0 means "not
// given".
#include "OpcUADataValue.h"
#include "OpcUANodeId.h"
#include "OpcUAType.h"

#include <cstdint>
#include <vector>

// Raw (or modified) values between two times.
struct OPCUA_STACK_API OpcUATypeReadRawModifiedDetails : OpcUAStructure<OpcUATypeReadRawModifiedDetails> {
    bool m_IsReadModified = false;
    int64_t m_StartTime = 0;
    int64_t m_EndTime = 0;
    uint32_t m_NumValuesPerNode = 0;   // 0: no limit
    bool m_ReturnBounds = false;

    // Binary encoding (OpcUAHistoryDetails.cpp).
    static constexpr uint32_t UADataType = 647;
    static constexpr uint32_t UABinaryEncoding = 649;
    static OpcUATypeInfo const TypeInfo;
};

// How aggregates treat qualities and bounds.
struct OPCUA_STACK_API OpcUATypeAggregateConfiguration : OpcUAStructure<OpcUATypeAggregateConfiguration> {
    bool m_UseServerCapabilitiesDefaults = true;
    bool m_TreatUncertainAsBad = false;
    uint8_t m_PercentDataBad = 100;
    uint8_t m_PercentDataGood = 100;
    bool m_UseSlopedExtrapolation = false;

    // Binary encoding (OpcUAHistoryDetails.cpp).
    static constexpr uint32_t UADataType = 948;
    static constexpr uint32_t UABinaryEncoding = 950;
    static OpcUATypeInfo const TypeInfo;
};

// One aggregate per processing interval between two times, for each of the
// aggregate functions named.
struct OPCUA_STACK_API OpcUATypeReadProcessedDetails : OpcUAStructure<OpcUATypeReadProcessedDetails> {
    int64_t m_StartTime = 0;
    int64_t m_EndTime = 0;
    double m_ProcessingInterval = 0.0;   // milliseconds
    OpcUAArray<OpcUANodeId> m_AggregateType;
    OpcUATypeAggregateConfiguration m_AggregateConfiguration;

    // Binary encoding (OpcUAHistoryDetails.cpp).
    static constexpr uint32_t UADataType = 650;
    static constexpr uint32_t UABinaryEncoding = 652;
    static OpcUATypeInfo const TypeInfo;
};

// Values at given times.
struct OPCUA_STACK_API OpcUATypeReadAtTimeDetails : OpcUAStructure<OpcUATypeReadAtTimeDetails> {
    OpcUAArray<int64_t> m_ReqTimes;
    bool m_UseSimpleBounds = false;

    // Binary encoding (OpcUAHistoryDetails.cpp).
    static constexpr uint32_t UADataType = 653;
    static constexpr uint32_t UABinaryEncoding = 655;
    static OpcUATypeInfo const TypeInfo;
};

// The values a history read answers with, in the order read.
struct OPCUA_STACK_API OpcUATypeHistoryData : OpcUAStructure<OpcUATypeHistoryData> {
    OpcUAArray<OpcUADataValue> m_DataValues;

    // Binary encoding (OpcUAHistoryDetails.cpp).
    static constexpr uint32_t UADataType = 656;
    static constexpr uint32_t UABinaryEncoding = 658;
    static OpcUATypeInfo const TypeInfo;
};
