/*
 * Turns the fault codes of failed MELSEC transactions into readable messages. Each error object
 * holds just the raw code or length, and the text is looked up and formatted when GetErrorText is
 * called. The 1C and 1E codes lie close together, so they index plain arrays after a range check;
 * the 3C, 4C and 3E codes are scattered and are found by binary search. A code without an entry
 * still gives a message that shows its number.
 */
#include "MelsecDeviceErrors.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

char const* const Texts1C[] = {
    "Disable during RUN",
    "Parity error",
    "Sum check error",
    "Protocol error",
    "Framing error",
    "Overrun error",
    "Character area error",
    "Character error",
    "PLC Access error",
    "??",
    "??",
    "??",
    "??",
    "??",
    "??",
    "??",
    "PLC No. error",
    "Mode error",
    "Special function module designation error",
};

char const* const Completion1E[] = {
    "Unrecognised command",
    "Address out of range",
    "Request for too much data",
    "???",
    "Invalid ASCII character received",
    "Write operation blocked",
    "Invalid device",
    "Byte range exceeded",
    "Invalid address",
    "Cannot designate an extension file register",
    "???",
    "Cannot process request",
};

// Sorted by code: looked up by binary search.
constexpr std::pair<uint16_t, char const*> ErrorTexts3C[] = {
    {0x4030, "The specified device name cannot be handled"},
    {0x4031, "The specified device number is outside the device range"},
    {0x4032, "There is a mistake in the device specification"},
    {0x4033, "Writing cannot be done because the specified device is for system use"},
    {0x714A, "Cannot execute a command during run"},
    {0x7E40, "Command error: A non-existant command or subcommand"},
    {0x7E41, "Data length error: A data length exceeded the number of points that can communicate during random "
             "read/write"},
    {0x7E42, "Error count error: Number of requested points exceeeds the range for the command"},
    {0x7E43, "Device error: A non-existant device. Device that cannot be specified by the command"},
    {0x7E44, "Timeout error: A response message was not returned within the monitoring timeout"},
    {0x7F22, "Command error: A non-existant command or device was designated"},
    {0xC04D, "Data length field incorrect.  Not all of the received data can be stored"},
    {0xC051, "The number of read/write points is outside the allowable range"},
    {0xC056, "Read/write exceeds the maximum address"},
    {0xC059, "Incorrect command and/or sub-command"},
    {0xC05B, "The Ethernet module cannot read/write the designated device"},
    {0xC05C, "The contents of the request is incorrect (read/write in bit units to word devices)"},
    {0xC061, "Request data length does not match with the number of data in the character area"},
};

} // namespace

void CMelsecDeviceError1C::GetErrorText(std::string& text) const
{
    // The bound comes from the array size, so added rows count at once. Code 0x12 is the last one
    // listed; 0x13 gives "Unknown ?".
    char const* meaning = m_Code < std::size(Texts1C) ? Texts1C[m_Code] : "Unknown ?";
    text = FormatBoundedText(TextSize, "Melsec 1C Error %02Xh - %s", static_cast<unsigned int>(m_Code), meaning);
}

unsigned int CMelsecDeviceError1E::GetErrorCode() const
{
    // With completion 0x5B and abnormal code 0x0010 the result is 0x10; with completion 0x51 it is
    // 0x51 and the abnormal code is ignored.
    return m_CompletionCode == CompletionAbnormal ? m_AbnormalCode : m_CompletionCode;
}

void CMelsecDeviceError1E::GetErrorText(std::string& text) const
{
    if (m_CompletionCode == CompletionAbnormal) {
        text = FormatBoundedText(TextSize, "Melsec 1E Abnormal Error Code %04Xh", static_cast<unsigned int>(m_AbnormalCode));
        return;
    }
    // Both limits are needed before the subtraction: a code below 0x50 would give a negative
    // index. 0x56 reads row 6, "Invalid device".
    char const* meaning = m_CompletionCode >= 0x50 && m_CompletionCode <= 0x5B ? Completion1E[m_CompletionCode - 0x50]
                                                                               : "Unknown Completion Code";
    text = FormatBoundedText(TextSize, "Melsec 1E Completion Code %02Xh - %s", static_cast<unsigned int>(m_CompletionCode),
                             meaning);
}

char const* CMelsecDeviceError3C4C::TranslateErrorCode(uint16_t code)
{
    // The search relies on ErrorTexts3C being in ascending order; a row added out of order can
    // make its own code or others come out as "Unknown".
    auto const found = std::lower_bound(std::begin(ErrorTexts3C), std::end(ErrorTexts3C), code,
                                        [](auto const& entry, uint16_t value) { return entry.first < value; });
    // The search stops at the first code not below the one wanted, so equality must be tested too:
    // 0x7F00 stops at 0x7F22 and is "Unknown". A code above 0xC061 gives the end, which must not
    // be read.
    return found != std::end(ErrorTexts3C) && found->first == code ? found->second : "Unknown";
}

void CMelsecDeviceError3C4C::GetErrorText(std::string& text) const
{
    text = FormatBoundedText(TextSize, "Melsec Error %04Xh - %s", static_cast<unsigned int>(m_Code),
                             TranslateErrorCode(m_Code));
}

void CMelsecDeviceErrorUDPFrame::GetErrorText(std::string& text) const
{
    // The cast matches %lu, because uint32_t need not be unsigned long on the platform.
    text = FormatBoundedText(TextSize, "Melsec UDP Reply Size Error - %lu bytes received",
                             static_cast<unsigned long>(m_Length));
}
