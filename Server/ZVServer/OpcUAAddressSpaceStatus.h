/*
 * Names the 32-bit OPC UA result codes as constants. Clients interpret the numbers themselves, so
 * the values are fixed by the standard and must not be renumbered. Bit 31 marks failure: the two
 * Good codes have it clear and each Bad code has it set.
 */
#pragma once

// The status codes the view, read and write services answer with (the
// standard 32-bit values).
#include <cstdint>

namespace OpcUAAddressSpaceStatus {

constexpr uint32_t Good = 0x00000000;
// A good code that is not zero, so comparing with Good does not recognise it as success; testing
// the top bits does.
constexpr uint32_t Good_CompletesAsynchronously = 0x002E0000;
constexpr uint32_t Bad_UnexpectedError = 0x80010000;
constexpr uint32_t Bad_NothingToDo = 0x800F0000;
constexpr uint32_t Bad_UserAccessDenied = 0x801F0000;
constexpr uint32_t Bad_TimestampsToReturnInvalid = 0x802B0000;
constexpr uint32_t Bad_NoCommunication = 0x80310000;
constexpr uint32_t Bad_NodeIdInvalid = 0x80330000;
constexpr uint32_t Bad_NodeIdUnknown = 0x80340000;
constexpr uint32_t Bad_AttributeIdInvalid = 0x80350000;
constexpr uint32_t Bad_IndexRangeInvalid = 0x80360000;
constexpr uint32_t Bad_DataEncodingInvalid = 0x80380000;
constexpr uint32_t Bad_ContinuationPointInvalid = 0x804A0000;
constexpr uint32_t Bad_ReferenceTypeIdInvalid = 0x804C0000;
constexpr uint32_t Bad_BrowseDirectionInvalid = 0x804D0000;
constexpr uint32_t Bad_BrowseNameInvalid = 0x80600000;
constexpr uint32_t Bad_ViewIdUnknown = 0x806B0000;
constexpr uint32_t Bad_NoMatch = 0x806F0000;
constexpr uint32_t Bad_MaxAgeInvalid = 0x80700000;
constexpr uint32_t Bad_TypeMismatch = 0x80740000;

} // namespace OpcUAAddressSpaceStatus
