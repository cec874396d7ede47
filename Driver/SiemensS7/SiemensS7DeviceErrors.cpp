/*
 * Turns the numeric codes of failed S7 exchanges into readable text. Each GetErrorText picks a
 * description for its stored code and formats it with FormatBoundedText into the caller's string,
 * replacing what was there. PDU codes are found by binary search in a sorted table, while the
 * smaller code sets use switches. Unlisted codes still give a text that shows the number, so an
 * unexpected reply can be diagnosed from the log.
 */
#include "SiemensS7DeviceErrors.h"

#include <algorithm>
#include <iterator>

namespace {

// Buffer size including the terminator, which leaves 127 bytes of text. The longest table entry,
// 0x8104 with 82 characters, makes 103 after "S7 PDU Error 8104h - ", so it fits whole.
constexpr size_t TextSize = 128;

struct CodeText {
    uint16_t m_Code;
    char const* m_Text;
};

// Sorted by code: looked up by binary search.
constexpr CodeText g_PDUErrors[] = {
    {0x8000, "function already occupied"},
    {0x8001, "not allowed in current operating status"},
    {0x8101, "hardware fault"},
    {0x8103, "object access not allowed"},
    {0x8104, "the service is not implemented on the module or there is an error message reported"},
    {0x8105, "invalid address"},
    {0x8106, "data type not supported"},
    {0x8107, "data type not consistent"},
    {0x810A, "object does not exist"},
    {0x8500, "incorrect PDU size"},
    {0x8702, "address invalid"},
    {0xD201, "block name syntax error"},
    {0xD202, "syntax error function parameter"},
    {0xD203, "syntax error block type"},
    {0xD204, "no linked block in storage medium"},
    {0xD205, "object already exists"},
    {0xD206, "object already exists"},
    {0xD207, "block exists in EPROM"},
    {0xD209, "block does not exist"},
    {0xD20E, "no block does not exist"},
    {0xD210, "block number too big"},
    {0xD401, "invalid SZL ID"},
    {0xD402, "invalid SZL index"},
    {0xD406, "information not available"},
    {0xDC01, "Invalid BCD code or invalid time format"},
    {0xFFFB, "The PLC replied with an unexpected message"},
};

// Breaks the build when an entry is inserted out of order, since the binary search would then miss
// codes that are in the table. Equal neighbours pass this check, and the lookup would return the
// first of them.
static_assert(std::is_sorted(std::begin(g_PDUErrors), std::end(g_PDUErrors),
                             [](CodeText const& a, CodeText const& b) { return a.m_Code < b.m_Code; }));

} // namespace

char const* CDeviceErrorS7PDU::GetCodeDescription(uint16_t code)
{
    // Finds the first entry not below the code, which need not be the code itself: 0x8102 lands on
    // 0x8103 and 0xFFFF lands on the end. Hence the end test and then the equality test below, in
    // that order. The returned text is a literal, so callers may keep the pointer.
    auto const found = std::lower_bound(std::begin(g_PDUErrors), std::end(g_PDUErrors), code,
                                        [](CodeText const& entry, uint16_t value) { return entry.m_Code < value; });
    return found != std::end(g_PDUErrors) && found->m_Code == code ? found->m_Text : "Unknown";
}

void CDeviceErrorS7PDU::GetErrorText(std::string& text) const
{
    // The source is a plain int, so a value outside the enum is possible and is printed as
    // "Unknown".
    char const* source = m_Source == SourcePDU ? "PDU" : m_Source == SourceUser ? "User" : "Unknown";
    text = FormatBoundedText(TextSize, "S7 %s Error %hXh - %s", source, m_Code, GetCodeDescription(m_Code));
}

char const* CDeviceErrorS7RequestItem::GetCodeDescription(uint8_t code)
{
    // Two codes share one text, so the description alone does not identify the code. The success
    // code 0xFF has no case and would read "Unknown".
    switch (code) {
    case 0x03:
    case 0x0A:
        return "Item not available";
    case 0x05:
        return "Address out of range";
    case 0x06:
        return "Invalid parameter";
    case 0x07:
        return "Write data size missmatch";
    default:
        return "Unknown";
    }
}

void CDeviceErrorS7RequestItem::GetErrorText(std::string& text) const
{
    // Pads to two digits: code 5 gives "S7 Item Error 05h - Address out of range".
    text = FormatBoundedText(TextSize, "S7 Item Error %02Xh - %s", m_Code, GetCodeDescription(m_Code));
}

void CDeviceErrorS7Protocol::GetErrorText(std::string& text) const
{
    // The code decides what the two values mean; where both are printed, the received one comes
    // first and the expected or minimum one second.
    switch (m_Code) {
    case ApplicationMessageTooShort:
        text = FormatBoundedText(TextSize, "Application Message too short. Rx length is %d, minimum length is %d",
                                 m_First, m_Second);
        break;
    case ApplicationMessageType:
        // The values are ints printed in hex, so a type byte must be passed zero-extended; a
        // sign-extended 0xFF would print as FFFFFFFFh.
        text = FormatBoundedText(TextSize, "Rx application message type %02Xh, when expecting type %02Xh", m_First,
                                 m_Second);
        break;
    case ApplicationAck:
        text = FormatBoundedText(TextSize, "Rx ack for message #%u, when expecting ack for message #%u",
                                 static_cast<unsigned>(m_First), static_cast<unsigned>(m_Second));
        break;
    case UnexpectedFrameType:
        // Only the first value is used, which is why the constructor lets the second default to 0.
        text = FormatBoundedText(TextSize, "Received unexpected frame type %02Xh", m_First);
        break;
    case PDUTooShort:
        text = FormatBoundedText(TextSize, "PDU is too short. Rx length is %d, minimum length is %d", m_First,
                                 m_Second);
        break;
    case PDUReference:
        text = FormatBoundedText(TextSize, "Received PDU Reference %d, when %d was expected", m_First, m_Second);
        break;
    default:
        text = FormatBoundedText(TextSize, "Unknown protocol error %d", m_Code);
        break;
    }
}

void DeviceErrorProfibusNAK::GetErrorText(std::string& text) const
{
    // Stays in place for codes other than 1 to 3, so code 9 gives "PPI Nak 9 - Unknown error".
    char const* description = "Unknown error";
    switch (m_Code) {
    case 1:
        description = "FDL/FMA1/2 User Error";
        break;
    case 2:
        description = "No resource for send data";
        break;
    case 3:
        description = "No service activated";
        break;
    default:
        break;
    }
    text = FormatBoundedText(TextSize, "PPI Nak %d - %s", m_Code, description);
}
