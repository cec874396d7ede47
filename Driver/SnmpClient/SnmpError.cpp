/*
 * Turns an SNMP failure into an error code, a sub-code and a bounded text, all fixed at
 * construction. A fixed code takes its wording from the lookup functions here. The three derived
 * errors instead choose code and sub-code from what the agent answered and format their own text,
 * passing everything to the protected constructor. The lookups return string literals, so callers
 * must not free them.
 */
#include "SnmpError.h"

#include <utility>

namespace {

// Indexed directly by error status, so the order must stay that of the SNMP standard; an inserted
// or moved entry would mislabel every status after it.
char const* const g_PDUErrorStatusTexts[] = {
    "No Error",         "Too Big",          "No such name",   "Bad value",     "Read only",
    "General error",    "No access",        "Wrong type",     "Wrong length",  "Wrong encoding",
    "Wrong value",      "No creation",      "Inconsistent value", "Resource unavailable", "Commit failed",
    "Undo failed",      "Authorization error", "Not writable", "Inconsistent name",
};

// Codes from 20 up go on to TranslateSNMPErrorCode, so 30 gives "Unknown SNMP Error", while an
// unlisted lower code such as 7 gives "Unknown".
char const* ErrorCodeText(int code)
{
    switch (code) {
    case CSnmpError::ErrorNone:
        return "No Error";
    case CSnmpError::ErrorInvalidAgent:
        return "Invalid SNMP Agent";
    case CSnmpError::ErrorInvalidOID:
        return "Invalid Object Identifier";
    default:
        return code >= CSnmpError::ErrorPDUStatus ? CSnmpError::TranslateSNMPErrorCode(code) : "Unknown";
    }
}

char const* VarBindExceptionText(unsigned int tag)
{
    switch (tag) {
    case 0:
        return "No Such Object";
    case 1:
        return "No Such Instance";
    case 2:
        return "End of MIB View";
    default:
        return "Unknown";
    }
}

} // namespace

// Leaves the sub-code at 0. The text of code 28 is longer than TextSize, so only
// TranslateSNMPErrorCode gives it whole.
CSnmpError::CSnmpError(uint8_t code)
    : m_Code(code), m_Text(FormatBoundedText(TextSize, "Error %d - %s", code, ErrorCodeText(code)))
{
}

CSnmpError::CSnmpError(uint8_t code, uint8_t subCode, std::string text)
    : m_Code(code), m_SubCode(subCode), m_Text(std::move(text))
{
}

char const* CSnmpError::TranslateSNMPErrorCode(int code)
{
    switch (code) {
    case ErrorPDUStatus:
        return "The SNMP agent returned a PDU status error";
    case ErrorNoVarBindList:
        return "The reply from the SNMP agent did not contain a VARBIND list";
    case ErrorNoValue:
        return "The reply from the SNMP agent did not contain a value";
    case ErrorVarBindException:
        return "An exception was returned from the SNMP agent in the VARBIND list";
    case ErrorUnsupportedType:
        return "The data type returned from the SNMP agent is not supported";
    case ErrorAgentOffline:
        return "The SNMP agent is offline";
    case ErrorUnknownUser:
        return "The V3UserName is not valid";
    case ErrorAuthentication:
        return "Authentication error";
    case ErrorTooBig:
        return "The response was too large for the SNMP Agent - Consider decreasing GetRequestMaxObjects";
    case ErrorNoSuchItem:
        return "No such item exists in the SNMP Agent";
    default:
        return "Unknown SNMP Error";
    }
}

char const* CSnmpError::GetPDUErrorStatusText(int status)
{
    // The count follows the table, so a status appended there is accepted without a change here.
    constexpr int count = sizeof g_PDUErrorStatusTexts / sizeof g_PDUErrorStatusTexts[0];
    return status >= 0 && status < count ? g_PDUErrorStatusTexts[status] : "Unknown";
}

// The sub-code keeps just the low eight bits of the status, while the text shows the full number.
// Status 5 gives code 20, sub-code 5 and "PDU ErrorStatus 5 - General error".
CSnmpErrorPDUErrorStatus::CSnmpErrorPDUErrorStatus(int status)
    : CSnmpError(status == 1 ? ErrorTooBig : status == 2 ? ErrorNoSuchItem : ErrorPDUStatus,
                 static_cast<uint8_t>(status),
                 FormatBoundedText(TextSize, "PDU ErrorStatus %d - %s", status, GetPDUErrorStatusText(status)))
{
}

// Tag 2 gives code 23 and "VarBind Exception 2 - End of MIB View".
CSnmpErrorVarBindException::CSnmpErrorVarBindException(unsigned int tag)
    : CSnmpError(tag <= 1 ? ErrorNoSuchItem : ErrorVarBindException, static_cast<uint8_t>(tag),
                 FormatBoundedText(TextSize, "VarBind Exception %u - %s", tag, VarBindExceptionText(tag)))
{
}

namespace {

uint8_t UnsupportedTypeSubCode(unsigned int cls, unsigned int tag)
{
    // Class 1 with tag 6 gives 70, shown as 0x46. The mask and the tag limit keep the largest
    // result at 3 * 64 + 31 = 223, which fits the byte.
    return static_cast<uint8_t>((cls & 3) * 64 + (tag >= 31 ? 31 : tag));
}

} // namespace

CSnmpErrorUnsupportedType::CSnmpErrorUnsupportedType(unsigned int cls, unsigned int tag)
    : CSnmpError(ErrorUnsupportedType, UnsupportedTypeSubCode(cls, tag),
                 FormatBoundedText(TextSize, "Unsupported Type 0x%02X", UnsupportedTypeSubCode(cls, tag)))
{
}
