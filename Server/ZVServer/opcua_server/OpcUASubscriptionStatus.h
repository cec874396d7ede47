/*
 * Names the status values that services and sampling answer with; the top two bits give the
 * severity, and the low 16 bits are zero here, leaving room for info bits such as the overflow
 * mark a queued value receives.
 */
#pragma once

// The status codes of subscriptions, monitored items and Publish, by their
// standard values.
#include <cstdint>

namespace OpcUASubscriptionStatus {
constexpr uint32_t Good = 0x00000000;
// Good by severity yet not equal to Good, so an equality test does not accept it.
constexpr uint32_t Good_CompletesAsynchronously = 0x002E0000;
constexpr uint32_t Bad_Timeout = 0x800A0000;
constexpr uint32_t Bad_NothingToDo = 0x800F0000;
constexpr uint32_t Bad_SubscriptionIdInvalid = 0x80280000;
constexpr uint32_t Bad_TimestampsToReturnInvalid = 0x802B0000;
constexpr uint32_t Bad_NodeIdUnknown = 0x80340000;
constexpr uint32_t Bad_IndexRangeInvalid = 0x80360000;
constexpr uint32_t Bad_MonitoringModeInvalid = 0x80410000;
constexpr uint32_t Bad_MonitoredItemIdInvalid = 0x80420000;
constexpr uint32_t Bad_FilterNotAllowed = 0x80450000;
constexpr uint32_t Bad_MonitoredItemFilterUnsupported = 0x80440000;
constexpr uint32_t Bad_DeadbandFilterInvalid = 0x808E0000;
constexpr uint32_t Bad_TooManyPublishRequests = 0x80780000;
constexpr uint32_t Bad_NoSubscription = 0x80790000;
constexpr uint32_t Bad_SequenceNumberUnknown = 0x807A0000;
constexpr uint32_t Bad_MessageNotAvailable = 0x807B0000;
} // namespace OpcUASubscriptionStatus
