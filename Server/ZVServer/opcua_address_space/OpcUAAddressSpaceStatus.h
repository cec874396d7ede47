#pragma once

// The status codes the view, read and write services answer with (the
// standard 32-bit values): those of the stack's list, and the others here.
#include "OpcUAStatusCodes.h"

#include <cstdint>

namespace OpcUAAddressSpaceStatus {

using namespace OpcUAStatusCode;

constexpr uint32_t Bad_NothingToDo = 0x800F0000;
constexpr uint32_t Bad_TimestampsToReturnInvalid = 0x802B0000;
constexpr uint32_t Bad_NoCommunication = 0x80310000;
constexpr uint32_t Bad_NodeIdInvalid = 0x80330000;
constexpr uint32_t Bad_NodeIdUnknown = 0x80340000;
constexpr uint32_t Bad_AttributeIdInvalid = 0x80350000;
constexpr uint32_t Bad_DataEncodingInvalid = 0x80380000;
constexpr uint32_t Bad_ContinuationPointInvalid = 0x804A0000;
constexpr uint32_t Bad_ReferenceTypeIdInvalid = 0x804C0000;
constexpr uint32_t Bad_BrowseDirectionInvalid = 0x804D0000;
constexpr uint32_t Bad_BrowseNameInvalid = 0x80600000;
constexpr uint32_t Bad_ViewIdUnknown = 0x806B0000;
constexpr uint32_t Bad_NoMatch = 0x806F0000;
constexpr uint32_t Bad_MaxAgeInvalid = 0x80700000;

} // namespace OpcUAAddressSpaceStatus
