#pragma once

// Encoders of the MQTT fixed header and strings for the MQTT driver's
// transactions. What MQTT cannot carry is refused rather than written with
// a wrapped length: a remaining length above 268,435,455 and a string of
// more than 65,535 bytes.
#include "CommProtocolsExport.h"

#include <string>

class IOTxFrameBuffer;

class COMMPROTOCOLS_API MQTTProtocol {
public:
    static constexpr unsigned int MaxRemainingLength = 268435455;
    static constexpr unsigned int MaxStringLength = 65535;

    MQTTProtocol() = delete;

    // Appends the remaining-length encoding of value: 7 bits a byte, least
    // significant first, bit 7 set on every byte but the last (0 is the
    // byte 00). False, and nothing appended, above MaxRemainingLength.
    static bool EncodeLength(unsigned int value, IOTxFrameBuffer& frame);
    // Writes the byte length as 16 bits big-endian, then the bytes
    // unchanged; returns 2 + length. out must have room for that. A text of
    // more than MaxStringLength bytes writes nothing and returns 0.
    static unsigned int EncodeUtf8String(std::string const& text, unsigned char* out);
    // The same for length units of the system's text, written as UTF-8
    // (whose length the prefix holds); returns 2 + the bytes written, or 0
    // (nothing written) when the UTF-8 form is longer than MaxStringLength.
    static unsigned int EncodeUtf8String(char const* text, unsigned int length, unsigned char* out);
    // Appends one packet: the first byte, the remaining length `length` and
    // the body. False, and nothing appended, when length is above
    // MaxRemainingLength.
    static bool EncodeMQTTRequest(unsigned char firstByte, unsigned char const* body, unsigned int length,
                                  IOTxFrameBuffer& frame);
};
