#pragma once

// Appends BACnet tagged items to a transmit frame: application-tagged values,
// context-specific values, opening and closing tags. Integers and object
// identifiers are big-endian and take the fewest bytes their value needs.
#include "CommProtocolsExport.h"

class BACnetBitString;
class BACnetCharacterString;
class BACnetDate;
class BACnetOctetString;
class BACnetTime;
class IOTxFrame;

class COMMPROTOCOLS_API BACnetEncoder {
public:
    // Appends to frame, which must outlive the encoder.
    explicit BACnetEncoder(IOTxFrame& frame) : m_Frame(frame) {}

    void PutApplicationNullValue();
    // The value in the tag's length/value/type bits, no content byte.
    void PutApplicationBooleanValue(bool value);
    void PutApplicationUnsignedInteger(unsigned value);
    void PutApplicationSignedInteger(int value);
    void PutApplicationFloatValue(float value);
    void PutApplicationDoubleValue(double value);
    void PutApplicationOctetString(BACnetOctetString const& value);
    // Character set 0, then the UTF-8 bytes.
    void PutApplicationCharacterString(BACnetCharacterString const& value);
    // The unused-bit count, then the bytes.
    void PutApplicationBitString(BACnetBitString const& value);
    void PutApplicationEnumeratedValue(unsigned value);
    void PutApplicationDateValue(BACnetDate const& value);
    void PutApplicationTimeValue(BACnetTime const& value);
    void PutApplicationObjectIdentifier(unsigned id);

    // Context tag with the fewest bytes of value; returns the bytes written.
    unsigned PutContextSpecificUnsignedInteger(unsigned tag, unsigned value);
    // Context tag with the 4-byte identifier; returns the bytes written.
    unsigned PutContextSpecificObjectIdentifier(unsigned tag, unsigned id);
    // id = type << 22 | instance (the instance in the low 22 bits).
    unsigned PutContextSpecificObjectIdentifier(unsigned tag, unsigned type, unsigned instance);
    // Opening / closing tag; return the bytes written.
    unsigned PutBeginSequence(unsigned tag);
    unsigned PutEndSequence(unsigned tag);

    // tag << 4 | bits for tag numbers below 15, else 0xF0 | bits and the tag
    // number; returns 1 or 2.
    unsigned PutTagNumberClassLengthValueType(unsigned tag, unsigned char bits);
    // An application tag header: lengths up to 4 in the octet; above, 5 and
    // the length in one byte up to 253, 254 and 16 bits up to 65535, else 255
    // and 32 bits. Returns the bytes written.
    unsigned PutApplicationHeader(unsigned tag, unsigned length);

    static unsigned GetLengthOfUnsignedInteger(unsigned value);
    static unsigned GetLengthOfSignedInteger(int value);
    // The low byteCount (1 to 4) bytes of value, big-endian.
    void PutUnsignedIntegerValue(unsigned byteCount, unsigned value);
    void PutSignedIntegerValue(unsigned byteCount, int value);

private:
    // A tag header of either class with the length written as
    // PutApplicationHeader writes it; returns the bytes written.
    unsigned PutHeader(unsigned tag, unsigned char classBit, unsigned length);

    IOTxFrame& m_Frame;
};
