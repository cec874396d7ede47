/*
 * Builds the text of a PLC's refusal from its code byte, with a separate table for each kind of
 * reply because the same code differs between them. Code 3 gives "NAK Error 3 - Command error" in
 * one and "Error 3 - Unknown error" in the other. Each text is bounded by its class's TextSize.
 */
#include "IdecMicroDeviceErrors.h"

namespace {

char const* NakMeaning(unsigned int code)
{
    switch (code) {
    case 0:
        return "BCC Error";
    case 1:
        return "Frame error";
    case 2:
        return "Data send/receive error";
    case 3:
        return "Command error";
    case 4:
        return "Procedure/data quantity error";
    default:
        return "Unknown error";
    }
}

char const* NgMeaning(unsigned int code)
{
    switch (code) {
    case 6:
        return "Data range error";
    case 8:
        return "Calendar/clock data error";
    case 10:
        return "Data error";
    default:
        return "Unknown error";
    }
}

} // namespace

void CIdecMicroDeviceErrorNAK::GetErrorText(std::string& text) const
{
    text = FormatBoundedText(TextSize, "NAK Error %u - %s", static_cast<unsigned int>(m_Code), NakMeaning(m_Code));
}

void CIdecMicroDeviceErrorNG::GetErrorText(std::string& text) const
{
    text = FormatBoundedText(TextSize, "Error %u - %s", static_cast<unsigned int>(m_Code), NgMeaning(m_Code));
}
