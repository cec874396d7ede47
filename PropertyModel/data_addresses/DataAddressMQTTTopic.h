#pragma once

// The data address of an MQTT value: the topic it is read from, optionally a
// selector that picks the value out of the message's text, and optionally a
// separate topic that writes go to:
//   plant/line1/temp#JSONata(value);plant/line1/temp/set
// A topic holds no '+' or '#' wildcard (the read topic ends at '#').
#include "DataAddress.h"
#include "TextPayloadSelector.h"

#include <string>

class PROPERTY_MODEL_API DataAddressMQTTTopic : public DataAddress {
public:
    // Empty topics, no selector.
    DataAddressMQTTTopic() = default;
    DataAddressMQTTTopic(DataAddressMQTTTopic const&) = delete;
    DataAddressMQTTTopic& operator=(DataAddressMQTTTopic const&) = delete;
    ~DataAddressMQTTTopic() override;

    std::string const& GetReadTopic() const { return m_ReadTopic; }
    TextPayloadSelector const& GetReadSelector() const { return m_Selector; }
    // The write topic, or the read topic when no other one is set.
    std::string const& GetWriteTopic() const { return m_WriteTopic.empty() ? m_ReadTopic : m_WriteTopic; }

    // Empties both topics and the selector.
    void Clear();
    // True when the text is not empty and holds neither '+' nor '#'.
    static bool IsValidTopicName(std::string const& topic);
    void SetReadTopic(char const* text, unsigned int length);
    // A text equal to the read topic empties the write topic.
    void SetWriteTopic(char const* text, unsigned int length);

    // The read topic (up to '#', ';' or the end; not empty, no '+'), then
    // optionally '#' and a selector, then optionally ';' and a write topic
    // (up to '#', ';' or the end), which must be a valid topic name; what
    // follows the write topic is not examined.
    bool ParseAddress(CTextInput& in) override;
    // The read topic, "#" and the selector when one is set, ";" and the
    // write topic when one is set.
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;

private:
    std::string m_ReadTopic;
    TextPayloadSelector m_Selector;
    std::string m_WriteTopic;
};
