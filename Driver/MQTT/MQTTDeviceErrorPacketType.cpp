/*
 * Builds the packet type mismatch text at construction, bounded by TextSize, for later copying.
 */
#include "MQTTDeviceErrorPacketType.h"

MQTTDeviceErrorPacketType::MQTTDeviceErrorPacketType(char const* packetName, int received, int expected)
    : m_Text(FormatBoundedText(TextSize, "%s: Reply message type is %d, when %d was expected", packetName, received,
                               expected))
{
}
