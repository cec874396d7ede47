/*
 * Describes the structures of a history read, and the data it answers with, as field tables tied
 * to their types through TypeInfo. The tables follow the order of the binary encoding, which has
 * no field names, so moving an entry changes the format even though the code still compiles. A
 * structure set as the body of an extension object is labelled with its binary encoding id, for
 * example 649 for raw details, while IsDataType also accepts its data type id, 647.
 */
#include "OpcUAHistoryDetails.h"

namespace {

using RawModified = OpcUATypeReadRawModifiedDetails;
using Aggregate = OpcUATypeAggregateConfiguration;
using Processed = OpcUATypeReadProcessedDetails;
using AtTime = OpcUATypeReadAtTimeDetails;

// The times are plain int64_t members, so only the codec named here marks them as UTC times rather
// than integers.
OpcUAFieldDescriptor const g_ReadRawModifiedDetailsFields[] = {
    UAField<&RawModified::m_IsReadModified>("IsReadModified"),
    UAField<&RawModified::m_StartTime, OpcUAUtcTimeCodec>("StartTime"),
    UAField<&RawModified::m_EndTime, OpcUAUtcTimeCodec>("EndTime"),
    UAField<&RawModified::m_NumValuesPerNode, OpcUAAliasCodec<uint32_t, 289>>("NumValuesPerNode"),
    UAField<&RawModified::m_ReturnBounds>("ReturnBounds"),
};

OpcUAFieldDescriptor const g_AggregateConfigurationFields[] = {
    UAField<&Aggregate::m_UseServerCapabilitiesDefaults>("UseServerCapabilitiesDefaults"),
    UAField<&Aggregate::m_TreatUncertainAsBad>("TreatUncertainAsBad"),
    UAField<&Aggregate::m_PercentDataBad>("PercentDataBad"),
    UAField<&Aggregate::m_PercentDataGood>("PercentDataGood"),
    UAField<&Aggregate::m_UseSlopedExtrapolation>("UseSlopedExtrapolation"),
};

// The aggregate configuration is a structure nested in this one, with a field table of its own
// above.
OpcUAFieldDescriptor const g_ReadProcessedDetailsFields[] = {
    UAField<&Processed::m_StartTime, OpcUAUtcTimeCodec>("StartTime"),
    UAField<&Processed::m_EndTime, OpcUAUtcTimeCodec>("EndTime"),
    UAField<&Processed::m_ProcessingInterval, OpcUADurationCodec>("ProcessingInterval"),
    UAField<&Processed::m_AggregateType>("AggregateType"),
    UAField<&Processed::m_AggregateConfiguration>("AggregateConfiguration"),
};

// The codec is given for the elements, since the array holds bare int64_t values.
OpcUAFieldDescriptor const g_ReadAtTimeDetailsFields[] = {
    UAField<&AtTime::m_ReqTimes, OpcUAArrayCodec<int64_t, OpcUAUtcTimeCodec>>("ReqTimes"),
    UAField<&AtTime::m_UseSimpleBounds>("UseSimpleBounds"),
};

OpcUAFieldDescriptor const g_HistoryDataFields[] = {
    UAField<&OpcUATypeHistoryData::m_DataValues>("DataValues"),
};

} // namespace

// The tables stand above these definitions because objects in one source file are initialized in
// the order they are defined.
OpcUATypeInfo const OpcUATypeReadRawModifiedDetails::TypeInfo =
    UATypeInfo<OpcUATypeReadRawModifiedDetails>("ReadRawModifiedDetails", g_ReadRawModifiedDetailsFields);
OpcUATypeInfo const OpcUATypeAggregateConfiguration::TypeInfo =
    UATypeInfo<OpcUATypeAggregateConfiguration>("AggregateConfiguration", g_AggregateConfigurationFields);
OpcUATypeInfo const OpcUATypeReadProcessedDetails::TypeInfo =
    UATypeInfo<OpcUATypeReadProcessedDetails>("ReadProcessedDetails", g_ReadProcessedDetailsFields);
OpcUATypeInfo const OpcUATypeReadAtTimeDetails::TypeInfo =
    UATypeInfo<OpcUATypeReadAtTimeDetails>("ReadAtTimeDetails", g_ReadAtTimeDetailsFields);
OpcUATypeInfo const OpcUATypeHistoryData::TypeInfo =
    UATypeInfo<OpcUATypeHistoryData>("HistoryData", g_HistoryDataFields);
