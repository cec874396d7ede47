/*
 * Turns the fault codes found in PLC replies into readable text. Each error class keeps the raw
 * codes it was built with and makes its text when GetErrorText is called. Static lookups map a
 * code to a fixed string, by a switch or by using the code as an array index, and GetErrorText
 * joins that string to the code in hexadecimal. A PCCC status of 0xF0 diverts to the extended
 * status table, and a CIP general status may be followed by one extended status word.
 */
#include "AllenBradleyDeviceErrors.h"

#include "IORxFrame.h"

#include <cstdio>

namespace {

// The PLC's own texts; three of them hold the byte 0x06 between words.
char const* const g_EXTSTSTexts[] = {
    "Not used",
    "A field has an illegal value",
    "Less levels specified in address than minimum for any address",
    "More levels specified in address than system supports",
    "Symbol not found",
    "Symbol is of improper format",
    "Address doesn't point to something usable",
    "File is wrong size",
    "Cannot complete request, situation has changed since the start of the command",
    "Data or file is too large",
    "Transaction size plus word address is too large",
    "Access denied, improper privilege",
    "Condition cannot be generated \x06 resource is not available",
    "Condition already exists \x06 resource is already available",
    "Command cannot be executed",
    "Histogram overflow",
    "No access",
    "Illegal data type",
    "Invalid parameter or invalid data",
    "Address reference exists to deleted area",
    ("Command execution failure for unknown reason; possible PLC\x06"
     "3 histogram overflow"),
    "Data conversion error",
    "Scanner not able to communicate with 1771 rack adapter",
    "Type mismatch",
    "1771 module response was not valid",
};

// Shared by both PCCC lookups, so neither returns null and FormatText can hand the result straight
// to %s.
char const* const UnknownError = "Unknown error";

} // namespace

// A longer text keeps its start and ends "...".
std::string AllenBradleyErrorPCCCSTS::FormatText(char const* format, unsigned int code, char const* text)
{
    constexpr size_t size = AllenBradleyErrorPCCCSTS::TextSize;
    char buffer[size];
    int const length = std::snprintf(buffer, size, format, code, text);
    // snprintf returns the length the whole text needed, so 128 or more means it was cut. Bytes
    // 124 to 127 then become three dots and the terminator, which leaves 124 bytes of the text
    // itself.
    if (length >= static_cast<int>(size))
        std::snprintf(buffer + size - 4, 4, "...");
    return buffer;
}

char const* AllenBradleyErrorPCCCSTS::GetSTSText(uint8_t sts)
{
    switch (sts) {
    case 0x02:
        return "Cannot guarantee delivery (remote node does not ACK command)";
    case 0x10:
        return "Illegal command or format";
    case 0x20:
        return "Host has a problem and will not communicate";
    case 0x30:
        return "Remote node host is missing, disconnected, or shut down";
    case 0x40:
        return "Host could not complete function due to hardware fault";
    case 0x50:
        return "Addressing problem or memory protect rungs";
    case 0x60:
        return "Function not allowed due to command protection selection";
    case 0x70:
        return "Processor is in Program mode";
    default:
        return UnknownError;
    }
}

char const* AllenBradleyErrorPCCCSTS::GetEXTSTSText(uint8_t extSts)
{
    // The code is the index, so the order of the table carries the meaning: 0x0B gives "Access
    // denied, improper privilege". The last entry is 0x18.
    if (extSts < sizeof g_EXTSTSTexts / sizeof g_EXTSTSTexts[0])
        return g_EXTSTSTexts[extSts];
    return UnknownError;
}

void AllenBradleyErrorPCCCSTS::GetErrorText(std::string& text) const
{
    // Status 0xF0 with extended status 0x0B gives "Extended Status Code 0Bh - Access denied,
    // improper privilege". With any other status the extended byte is not shown.
    if (m_STS == ExtendedStatus)
        text = FormatText("Extended Status Code %02Xh - %s", m_EXTSTS, GetEXTSTSText(m_EXTSTS));
    else
        text = FormatText("Status Code %02Xh - %s", m_STS, GetSTSText(m_STS));
}

void CAllenBradleyTNSError::GetErrorText(std::string& text) const
{
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "TNS Missmatch: Received %04Xh, expected %04Xh", m_Received, m_Expected);
    text = buffer;
}

namespace {

// Indexed by the general status, so an entry may not be dropped or moved: "Privilege violation"
// has to stay at 0x0F.
char const* const g_CIPGeneralStatusTexts[] = {
    "Success",
    "Connection failure",
    "Resource unavailable",
    "Invalid parameter value",
    "Path segment error",
    "Path destination unknown",
    "Partial transfer",
    "Connection lost",
    "Service not supported",
    "Invalid attribute value",
    "Attribute List error",
    "Already in requested mode/state",
    "Object state conflict",
    "Object already exists",
    "Attribute not settable",
    "Privilege violation",
    "Device state conflict",
    "Reply data too large",
    "Fragmentation of a primitive value",
    "Not enough data",
    "Attribute not supported",
    "Too much data",
    "Object does not exist",
    "Service fragmentation sequence not in progress",
    "No stored attribute data",
    "Store operation failure",
    "Routing failure, request packet too large",
    "Routing failure, response packet too large",
    "Missing attribute list entry data",
    "Invalid attribute value list",
    "Embedded service error",
    "Vendor specific error",
    "Invalid parameter",
    "Write-once value or medium atready written",
    "Invalid Reply Received",
    "Buffer overflow",
    "Message format error",
    "Key failure path",
    "Path size invalid",
    "Unecpected attribute list",
    "Invalid Member ID",
    "Member not settable",
    "Group 2 only Server failure",
    "Unknown Modbus Error",
};

} // namespace

AllenBradleyErrorCIPGeneralStatus::AllenBradleyErrorCIPGeneralStatus(IORxFrame const& reply)
{
    // A frame too short to hold the status byte leaves the defaults, status 0 and no extended
    // word.
    if (reply.GetLength() < 3)
        return;
    m_Status = reply.GetUint8(2);
    // The extended word fills bytes 4 and 5, so the frame needs six bytes as well as a nonzero
    // size in byte 3. Bytes 01 07 21 from byte 3 on give 0x2107.
    if (reply.GetLength() >= 6 && reply.GetUint8(3) != 0) {
        m_bExtended = true;
        m_Extended = reply.GetUint16LE(4);
    }
}

char const* AllenBradleyErrorCIPGeneralStatus::GetGeneralStatusText(uint8_t status)
{
    if (status >= sizeof g_CIPGeneralStatusTexts / sizeof g_CIPGeneralStatusTexts[0])
        return nullptr;
    return g_CIPGeneralStatusTexts[status];
}

void AllenBradleyErrorCIPGeneralStatus::GetErrorText(std::string& text) const
{
    char buffer[160];
    int n = std::snprintf(buffer, sizeof buffer, "General Status %02X", m_Status);
    // The extended part is appended at n, so n must stay below the buffer size or the remaining
    // size would wrap. The longest table text brings it to 66 of 160 bytes; longer texts need this
    // checked again.
    if (char const* description = GetGeneralStatusText(m_Status))
        n += std::snprintf(buffer + n, sizeof buffer - n, " (%s)", description);
    if (m_bExtended)
        std::snprintf(buffer + n, sizeof buffer - n, ",  Extended Status %04X", m_Extended);
    text = buffer;
}

void AllenBradleyErrorEIPEncapsulationStatus::GetErrorText(std::string& text) const
{
    char buffer[48];
    // Two digits are the minimum width, not a limit: 0x64 prints as 64h, and a full 32-bit status
    // prints eight digits, which still fits.
    std::snprintf(buffer, sizeof buffer, "EIP Encapsulation Error %02Xh", m_Status);
    text = buffer;
}
