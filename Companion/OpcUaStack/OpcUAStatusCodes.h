#pragma once

// The OPC UA status codes that this system's address space and history
// reads answer with (the standard 32-bit values: severity in the top two
// bits, the code in bits 16-27).
#include <cstdint>

namespace OpcUAStatusCode {

constexpr uint32_t Good = 0x00000000;
constexpr uint32_t Good_CompletesAsynchronously = 0x002E0000;
constexpr uint32_t Bad_UserAccessDenied = 0x801F0000;
constexpr uint32_t Bad_IndexRangeInvalid = 0x80360000;
constexpr uint32_t Bad_IndexRangeNoData = 0x80370000;
constexpr uint32_t Bad_NotWritable = 0x803B0000;
constexpr uint32_t Bad_WriteNotSupported = 0x80730000;
constexpr uint32_t Bad_TypeMismatch = 0x80740000;
constexpr uint32_t Bad_OutOfRange = 0x803C0000;
constexpr uint32_t Bad_BoundNotFound = 0x80D70000;
// More operations in one request than the server takes (its operation
// limits).
constexpr uint32_t Bad_TooManyOperations = 0x80100000;
// The server cannot run the operation in its present state (a server of a
// pair that is not known to be main).
constexpr uint32_t Bad_InvalidState = 0x80AF0000;

} // namespace OpcUAStatusCode

// Status codes of the connection protocol (OPC UA TCP and secure channel).
namespace OpcUAStatusCode {

constexpr uint32_t Bad_UnexpectedError = 0x80010000;
constexpr uint32_t Bad_Timeout = 0x800A0000;
constexpr uint32_t Bad_DecodingError = 0x80070000;
constexpr uint32_t Bad_SecurityPolicyRejected = 0x80550000;
constexpr uint32_t Bad_TcpMessageTypeInvalid = 0x807E0000;
constexpr uint32_t Bad_TcpSecureChannelUnknown = 0x807F0000;
constexpr uint32_t Bad_TcpMessageTooLarge = 0x80800000;
constexpr uint32_t Bad_SecureChannelTokenUnknown = 0x80870000;
constexpr uint32_t Bad_SequenceNumberInvalid = 0x80880000;

} // namespace OpcUAStatusCode

// Status codes of secure channels, signatures and user tokens.
namespace OpcUAStatusCode {

constexpr uint32_t Bad_CertificateInvalid = 0x80120000;
constexpr uint32_t Bad_SecurityChecksFailed = 0x80130000;
constexpr uint32_t Bad_IdentityTokenInvalid = 0x80200000;
constexpr uint32_t Bad_NonceInvalid = 0x80240000;
constexpr uint32_t Bad_CommunicationError = 0x80050000;
constexpr uint32_t Bad_UnknownResponse = 0x80090000;
constexpr uint32_t Bad_ApplicationSignatureInvalid = 0x80580000;

} // namespace OpcUAStatusCode

// The status codes of a value's quality (OpcUAStatusCodeFromQuality).
namespace OpcUAStatusCode {

constexpr uint32_t Bad = 0x80000000;
constexpr uint32_t Uncertain = 0x40000000;
constexpr uint32_t Good_LocalOverride = 0x00960000;
constexpr uint32_t Uncertain_LastUsableValue = 0x40900000;
constexpr uint32_t Uncertain_SensorNotAccurate = 0x40930000;
constexpr uint32_t Uncertain_EngineeringUnitsExceeded = 0x40940000;
constexpr uint32_t Uncertain_SubNormal = 0x40950000;
constexpr uint32_t Bad_ConfigurationError = 0x80890000;
constexpr uint32_t Bad_NotConnected = 0x808A0000;
constexpr uint32_t Bad_DeviceFailure = 0x808B0000;
constexpr uint32_t Bad_SensorFailure = 0x808C0000;
constexpr uint32_t Bad_OutOfService = 0x808D0000;
constexpr uint32_t Bad_NoCommunication = 0x80310000;
constexpr uint32_t Bad_WaitingForInitialData = 0x80320000;
// A history read found no value at the time asked.
constexpr uint32_t Bad_NoData = 0x809B0000;

// The status code of a classic 16-bit value quality (192 good; 64 to 191
// uncertain; below 64 bad; the sub-status in bits 2 to 5), as the standard
// maps data-access qualities: good 192 and local override, the uncertain
// and bad sub-statuses each to their own code, others to plain Good,
// Uncertain or Bad. The limit bits and the high byte are ignored.
constexpr uint32_t OpcUAStatusCodeFromQuality(uint16_t quality)
{
    unsigned const status = quality & 0xFCu;
    if ((status & 0xC0u) == 0xC0u)
        return status == 0xD8u ? Good_LocalOverride : Good;
    if ((status & 0xC0u) == 0x40u) {
        switch (status) {
        case 0x44: return Uncertain_LastUsableValue;
        case 0x50: return Uncertain_SensorNotAccurate;
        case 0x54: return Uncertain_EngineeringUnitsExceeded;
        case 0x58: return Uncertain_SubNormal;
        default: return Uncertain;
        }
    }
    if ((status & 0xC0u) == 0x80u) // not a quality of the classic set
        return Bad;
    switch (status) {
    case 0x04: return Bad_ConfigurationError;
    case 0x08: return Bad_NotConnected;
    case 0x0C: return Bad_DeviceFailure;
    case 0x10: return Bad_SensorFailure;
    case 0x14: // last known value
    case 0x18: return Bad_NoCommunication; // communication failure
    case 0x1C: return Bad_OutOfService;
    case 0x20: return Bad_WaitingForInitialData;
    default: return Bad;
    }
}

// A status code whose severity is Bad: the value that goes with it is not
// to be used and is sent as null.
constexpr bool OpcUAStatusIsBad(uint32_t status)
{
    return (status & 0x80000000u) != 0;
}

} // namespace OpcUAStatusCode
