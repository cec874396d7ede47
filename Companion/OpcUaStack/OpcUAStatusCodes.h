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
constexpr uint32_t Bad_BoundNotFound = 0x80D70000;

} // namespace OpcUAStatusCode

// Status codes of the connection protocol (OPC UA TCP and secure channel).
namespace OpcUAStatusCode {

constexpr uint32_t Bad_UnexpectedError = 0x80010000;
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
