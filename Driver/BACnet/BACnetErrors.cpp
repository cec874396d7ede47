/*
 * Turns the numeric codes of BACnet Abort, Error and Reject replies into device errors with
 * readable text. Abort and Error codes index text tables here, while Reject reasons are looked up
 * in the enumeration metadata. An abort keeps its number and looks up the text when asked. The
 * other two format their text once, in the constructor.
 */
#include "BACnetErrors.h"

#include "BACnetEnumMetadata.h"

namespace {

// The position is the abort reason itself, so the order must not change: 0 gives "Other" and 11
// gives "APDU too long".
char const* const g_AbortReasonTexts[] = {
    "Other",
    "Buffer overflow",
    "Invalid APDU in this state",
    "Preempted by higher priority task",
    "Segmentation not supported",
    "Security error",
    "Insufficient security",
    "Window size out of range",
    "Application exceeded reply time",
    "Out of resources",
    "TSM Timeout",
    "APDU too long",
};

// Indexed directly by error code, so a new text can only go at the end. Code 33 keeps a filler
// entry, because taking it out would move each later text down by one.
char const* const g_ErrorCodeTexts[] = {
    "Other",
    "Authentication Failed",
    "Configuration in progress",
    "Device busy",
    "Dynamic creation not supported",
    "File access denined",
    "Incompatible security levels",
    "Inconsistent parameters",
    "Inconsistent selection criterion",
    "Invalid data type",
    "Invalid file access",
    "Invalid file start position",
    "Invalid operator name",
    "Invalid parameter data type",
    "Invalid timestamp",
    "Key generation error",
    "Missing required paramter",
    "No objects of specified type",
    "No space for object",
    "No space to add list element",
    "No space to write property",
    "No VT sessions available",
    "Property is not a list",
    "Object deletion is not permitted",
    "Object identifier already exists",
    "Operational problem",
    "Password failure",
    "Read access denied",
    "Security not supported",
    "Service request denied",
    "Timeout",
    "Unknown object",
    "Unknown property",
    "This enumeration was removed",
    "Unknown VT class",
    "Unknown VT session",
    "Unsupported object type",
    "Value out of range",
    "VT session already closed",
    "VT session termination failure",
    "Write access denied",
    "Character set not supported",
    "Invalid array index",
    "COV subscription failed",
    "Not COV property",
    "Optional functionality not supported",
    "Invalid configuration data",
    "Datatype not supported",
    "Duplicate name",
    "Duplicate object id",
    "Property is not an array",
    "Abort buffer overflow",
    "Abort invalid apdu in this state",
    "Abort preempted by higher priorty task",
    "Abort segmentation not supported",
    "Abort proprietary",
    "Abort other",
    "Invalid tag",
    "Network down",
    "Reject buffer overflow",
    "Reject inconsistent paramters",
    "Reject invalid parameter data type",
    "Reject invalid tag",
    "Reject missing required parameter",
    "Reject parameter out of range",
    "Reject too many arguments",
    "Reject undefined enumeration",
    "Reject unrecognized service",
    "Reject proprietary",
    "Reject other",
    "Unknown device",
    "Unknown route",
    "Value not initialized",
    "Invalid event state",
    "No alarm configured",
};

// Stops the build when an entry is lost or added, also when a missing comma joins two neighbouring
// texts into one. It does not notice two entries that changed places.
static_assert(sizeof g_ErrorCodeTexts / sizeof g_ErrorCodeTexts[0] == 75);

} // namespace

char const* BACnetAbortPDU::GetAbortReasonText(unsigned int reason)
{
    // The bound comes from the table's own size, so an added text is reachable without a change
    // here. A negative number converted to unsigned is far above it and gets the fallback.
    return reason < sizeof g_AbortReasonTexts / sizeof g_AbortReasonTexts[0] ? g_AbortReasonTexts[reason]
                                                                             : "Unknown abort code";
}

void BACnetAbortPDU::GetErrorText(std::string& text) const
{
    text = GetAbortReasonText(m_Reason);
}

char const* BACnetErrorPDU::GetErrorCodeText(unsigned int code)
{
    return code < sizeof g_ErrorCodeTexts / sizeof g_ErrorCodeTexts[0] ? g_ErrorCodeTexts[code] : "Unknown Error";
}

// The text is built from the parameters, not the members. Service 12, class 1 and code 31 give
// "Service 12, Class 1, Error 31 (Unknown object)".
BACnetErrorPDU::BACnetErrorPDU(unsigned int service, unsigned int errorClass, unsigned int errorCode)
    : m_Service(service), m_Class(errorClass), m_Code(errorCode),
      m_Text(FormatBoundedText(TextSize, "Service %d, Class %u, Error %d (%s)", static_cast<int>(service), errorClass,
                               static_cast<int>(errorCode), GetErrorCodeText(errorCode)))
{}

// The reason is cast to int both for the %d of the format and for the lookup, which takes an int.
BACnetRejectPDU::BACnetRejectPDU(unsigned int reason)
    : DeviceErrorGeneral("Rx BACnet-Reject-PDU Reason %d (%s)", static_cast<int>(reason),
                         BACnetEnumMetadata::LookupRejectReason(static_cast<int>(reason)))
{}
