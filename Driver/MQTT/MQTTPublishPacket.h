#pragma once

// A PUBLISH the broker sends: its topic (length-prefixed UTF-8 at the start
// of the body) and its payload (the rest of the body, after the packet
// identifier that QoS 1 and 2 messages carry).
#include <string>

class IORxFrame;

class MQTTPublishPacket {
public:
    MQTTPublishPacket() = delete;

    // False when the frame is not one whole, well-formed PUBLISH packet.
    static bool Parse(IORxFrame const& frame, std::string& topic, std::string& payload);
};
