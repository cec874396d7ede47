/*
 * Formats the identifier mismatch once, at construction, so GetErrorText merely copies the stored
 * text.
 */
#include "MQTTDeviceErrorPacketId.h"

MQTTDeviceErrorPacketId::MQTTDeviceErrorPacketId(char const* packetName, int received, int expected)
    : m_Text(FormatBoundedText(TextSize, "%s: Reply message PacketId is %d, but %d was expected", packetName, received,
                               expected))
{
}
