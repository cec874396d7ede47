#include "AllenBradleyDeviceErrors.h"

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

char const* const UnknownError = "Unknown error";

} // namespace

// A longer text keeps its start and ends "...".
std::string AllenBradleyErrorPCCCSTS::FormatText(char const* format, unsigned int code, char const* text)
{
    constexpr size_t size = AllenBradleyErrorPCCCSTS::TextSize;
    char buffer[size];
    int const length = std::snprintf(buffer, size, format, code, text);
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
    if (extSts < sizeof g_EXTSTSTexts / sizeof g_EXTSTSTexts[0])
        return g_EXTSTSTexts[extSts];
    return UnknownError;
}

void AllenBradleyErrorPCCCSTS::GetErrorText(std::string& text) const
{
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
