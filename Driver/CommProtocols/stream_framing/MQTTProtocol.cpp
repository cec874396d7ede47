/*
 * Builds the parts of outgoing MQTT packets: the variable-length size, strings behind a two-byte
 * length, and whole packets from a first byte and a finished body. Oversized input is refused
 * before anything is written.
 */
#include "MQTTProtocol.h"

#include "IOTxFrameBuffer.h"
#include "ZVUtf8.h"

#include <climits>
#include <cstring>

bool MQTTProtocol::EncodeLength(unsigned int value, IOTxFrameBuffer& frame)
{
    if (value > MaxRemainingLength)
        return false;
    // The body runs at least once, so 0 is written as one 0x00 byte. 321 becomes 0xC1 0x02: the
    // low seven bits with the top bit set, then 2.
    do {
        unsigned char byte = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        frame.PutUint8(byte);
    } while (value != 0);
    return true;
}

// The caller must provide room for 2 bytes more than the text. A return of 0 can only mean
// refusal, since an empty string returns 2.
unsigned int MQTTProtocol::EncodeUtf8String(std::string const& text, unsigned char* out)
{
    if (text.size() > MaxStringLength)
        return 0;
    unsigned int const length = static_cast<unsigned int>(text.size());
    out[0] = static_cast<unsigned char>(length >> 8);
    out[1] = static_cast<unsigned char>(length);
    if (length > 0)
        std::memcpy(out + 2, text.data(), length);
    return 2 + length;
}

unsigned int MQTTProtocol::EncodeUtf8String(char const* text, unsigned int length, unsigned char* out)
{
    // The length is needed in UTF-8 bytes, not characters, and before the text, because it is
    // written ahead of it.
    unsigned int const bytes = zv_utf8len_of_zvchar(text, length, UINT_MAX);
    if (bytes > MaxStringLength)
        return 0;
    out[0] = static_cast<unsigned char>(bytes >> 8);
    out[1] = static_cast<unsigned char>(bytes);
    unsigned int const copied = bytes > 0 ? zv_utf8_from_zvchar(text, length, out + 2, bytes) : 0;
    return 2 + copied;
}

bool MQTTProtocol::EncodeMQTTRequest(unsigned char firstByte, unsigned char const* body, unsigned int length,
                                     IOTxFrameBuffer& frame)
{
    // Checking here leaves the frame untouched on refusal and means that EncodeLength, which has
    // the same limit, cannot fail below.
    if (length > MaxRemainingLength)
        return false;
    frame.PutUint8(firstByte);
    EncodeLength(length, frame);
    if (length > 0)
        frame.PutBytes(body, length);
    return true;
}
