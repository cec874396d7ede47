/*
 * Turns a CONNACK return code into its resource text: code 5 loads message 205, code 6 or above
 * 206.
 */
#include "MQTTDeviceErrorConnect.h"

#include "MQTTModule.h"
#include "ZVLocale.h"
#include "ZVModule.h"

void MQTTDeviceErrorConnect::GetErrorText(std::string& text) const
{
    unsigned int const id = m_ReturnCode <= 5 ? MQTT_MSG_CONNACK_ACCEPTED + m_ReturnCode : MQTT_MSG_CONNACK_UNKNOWN;
    text.clear();
    g_MQTTModule.LoadResourceString(CZVLocale(), id, text);
}
