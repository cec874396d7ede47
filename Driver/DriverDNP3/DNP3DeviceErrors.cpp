/*
 * Turns status numbers received from an outstation into error codes and readable texts. Each class
 * keeps the raw status or indication word and derives its code from that, while the texts come
 * from fixed tables or switches. A lookup returns null for a number it has no text for, and the
 * caller then falls back to a message with the bare number.
 */
#include "DNP3DeviceErrors.h"

#include <cstdio>

unsigned int DNP3DeviceErrorIIN::GetErrorCode() const
{
    // IIN2 is the high byte. The tests run from the lowest bit up and the first hit wins: 0x0600
    // gives 6 here, so 9 is returned although bit 0x04 is set too. Other bits, such as 0x08, leave
    // the code at 0.
    unsigned const second = m_IIN >> 8;
    if (second & 0x01)
        return 8;
    if (second & 0x02)
        return 9;
    if (second & 0x04)
        return 10;
    if (second & 0x10)
        return 12;
    return 0;
}

void DNP3DeviceErrorIIN::GetErrorText(std::string& text) const
{
    // The pointer was stored without copying the characters, so the caller's text must live as
    // long as this object.
    if (m_pText != nullptr) {
        text = m_pText;
        return;
    }
    switch (GetErrorCode()) {
    case 8: text = "No function code support"; break;
    case 9: text = "Unknown object"; break;
    case 10: text = "Parameter error"; break;
    case 12: text = "Already executing"; break;
    default: text = "Unknown error"; break;
    }
}

char const* DNP3DeviceErrorControlStatus::GetStatusText(uint8_t status)
{
    static char const* const texts[] = {
        "No error",
        "The operate message was received after the arm timer timed out",
        "No previous matching select request exists",
        "There were formatting errors in the control request",
        "Control operation is not supported for this point",
        "Control queue is full or the point is already active",
        "Control hardware problems",
        "Local/Remote switch is in Local position",
        "Too many objects appeared in the same request",
        "Insufficient authorization",
        "Control was prevented or inhibited by a local automation process",
        "The device cannot process any more activities than are presently in progress",
        "The value is outside the acceptable range permitted for this point",
    };
    // The position in the table is the status itself, so an entry inserted in the middle would
    // shift the meaning of those after it.
    return status < sizeof texts / sizeof texts[0] ? texts[status] : nullptr;
}

void DNP3DeviceErrorControlStatus::GetErrorText(std::string& text) const
{
    char const* const known = GetStatusText(m_Status);
    if (known != nullptr)
        text = FormatBoundedText(256, "The outstation replied: %s", known);
    else
        text = FormatBoundedText(256, "The outstation replied: Unknown control status %d", m_Status);
}

namespace {

char const* ActivateConfigStatusTextOfDNP3(uint8_t status)
{
    static char const* const texts[] = {"Success", "Error in request", "Error in configuration", "Other error",
                                        "Not checked"};
    return status < sizeof texts / sizeof texts[0] ? texts[status] : nullptr;
}

} // namespace

DNP3DeviceErrorActivateConfigStatus::DNP3DeviceErrorActivateConfigStatus(uint8_t status, std::string const& text)
    : m_Status(status)
{
    // Built once here, so GetErrorText() only copies. Status 2 with the text "x" gives "StatusCode
    // 2 - Error in configuration: x".
    std::string full = "StatusCode " + std::to_string(status);
    if (char const* const known = ActivateConfigStatusTextOfDNP3(status)) {
        full += " - ";
        full += known;
    }
    if (!text.empty()) {
        full += ": ";
        full += text;
    }
    // Up to 255 bytes stay whole. A longer text is cut to at most 252 bytes, which with the three
    // dots makes 255 again.
    if (full.size() > TextSize - 1) {
        // Cut at a character boundary so that the ellipsis ends the buffer.
        size_t cut = TextSize - 4;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character starts at
        // 251, the cut moves from 252 to 251 and the character goes as a whole.
        while (cut > 0 && (static_cast<unsigned char>(full[cut]) & 0xC0) == 0x80)
            --cut;
        full.resize(cut);
        full += "...";
    }
    m_Text = std::move(full);
}

char const* DNP3DeviceErrorFileStatus::GetStatusText(uint8_t status)
{
    // The numbers jump from 9 to 16, so a switch is used where the other lookups index an array.
    switch (status) {
    case 0: return "Success";
    case 1: return "Permission denied";
    case 2: return "Invalid mode";
    case 3: return "File not found";
    case 4: return "File locked";
    case 5: return "Too many files open";
    case 6: return "Invalid file handle";
    case 7: return "Invalid write block size";
    case 8: return "Communications lost";
    case 9: return "Cannot abort file operation";
    case 16: return "File not open";
    case 17: return "The file handle has expired";
    case 18: return "A buffer was overrun";
    case 19: return "Fatal error";
    case 20: return "An invalid block sequence was sent";
    default: return nullptr;
    }
}

void DNP3DeviceErrorFileStatus::GetErrorText(std::string& text) const
{
    char const* const known = GetStatusText(m_Status);
    if (known != nullptr)
        text = FormatBoundedText(128, "File Status %d - %s", m_Status, known);
    else
        text = FormatBoundedText(128, "File Status %d", m_Status);
}
