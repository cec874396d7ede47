/*
 * Turns an OPC UA status into the two things the driver reports: a completion code for the
 * request, and an error object whose text is put together once in the constructor.
 */
#include "DeviceErrorOpcUAStatusCode.h"

#include "OpcUALookupStatusCode.h"
#include "OpcUAStatusCodes.h"
#include "TagCompletionCodes.h"

#include <cstdio>

uint8_t OpcUAStatusCompletionCode(uint32_t status)
{
    // The low 16 bits are info bits, no part of the code.
    switch (status & 0xFFFF0000u) {
    case OpcUAStatusCode::Bad_TypeMismatch:
        return TagCompletionTypeMismatch;
    case OpcUAStatusCode::Bad_OutOfRange:
        return TagCompletionOutOfRange;
    case OpcUAStatusCode::Bad_UserAccessDenied:
    case OpcUAStatusCode::Bad_NotWritable:
        return TagCompletionAccessDenied;
    default:
        return TagCompletionDeviceError;
    }
}

DeviceErrorOpcUAStatusCode::DeviceErrorOpcUAStatusCode(uint32_t status) : m_Status(status)
{
    OpcUAStatusCodeInfo const* info = OpcUALookupStatusCode(status);
    if (info == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown OPC UA Status Code %Xh", status);
        m_Text = text;
        return;
    }
    m_Text = std::string(info->m_Name) + ": " + info->m_Description;
    // At most 255 characters stay, TextSize less one. A text of 300 is cut to 252 and gets the
    // three dots, 255 in all.
    if (m_Text.size() > TextSize - 1) {
        // The table's texts are ASCII: any cut is a whole character.
        m_Text.resize(TextSize - 4);
        m_Text += "...";
    }
}
