#pragma once

// Walks a received frame encoding by encoding. The context keeps a stack of
// levels (the whole frame, then the contents of each constructed encoding
// entered); reads happen at the innermost level's position. Malformed input
// never throws: a read returns false and leaves an error code.
//
// An encoding is only returned when its contents lie inside the level that
// holds it, so readers of its value never leave the frame and no length read
// from the input is used before it has been checked.
#include "CommProtocolsExport.h"

#include <vector>

class ASN1ParsedEncoding;
class DEREncodedOID;
class IORxFrame;

class COMMPROTOCOLS_API ASN1ParseContext {
public:
    // Error codes.
    static constexpr int ErrorNone = 0;
    static constexpr int ErrorNoIdentifier = 1;       // no identifier byte left
    static constexpr int ErrorTagCut = 2;             // high tag number cut short
    static constexpr int ErrorNoLength = 3;           // no length byte
    static constexpr int ErrorLengthCut = 4;          // long-form length cut short
    static constexpr int ErrorIndefiniteContents = 5; // bad contents of an indefinite length (or nested too deep)
    static constexpr int ErrorUnexpectedTag = 6;      // not the tag (or form) asked for
    // A length or tag number the encoding cannot have: contents that run past
    // the enclosing encoding or frame, a length or tag number beyond 32 bits,
    // the indefinite length on a primitive encoding, a BOOLEAN of length 0.
    static constexpr int ErrorContentsPastEnd = 7;

    // Indefinite-length encodings nested deeper than this fail with error 5.
    static constexpr unsigned int MaxIndefiniteNesting = 32;

    // One level covering the whole frame (not owned; it must outlive the
    // context).
    explicit ASN1ParseContext(IORxFrame const& frame);

    IORxFrame const& GetFrame() const { return m_Frame; }
    int GetErrorCode() const { return m_Error; }

    // Reads the identifier and length at the current position and moves
    // past the contents (definite length) or past the matching
    // end-of-contents (indefinite length).
    bool ReadASN1Encoding(ASN1ParsedEncoding& encoding);
    // As ReadASN1Encoding, and the encoding must be constructed (error 6).
    bool ReadConstructedEncoding(ASN1ParsedEncoding& encoding);
    // Enters the contents of an encoding read at the innermost level.
    void PushConstructedEncoding(ASN1ParsedEncoding const& encoding);
    // Leaves the innermost entered encoding (never the frame's level).
    void PopConstructedEncoding();
    // An encoding of tag number 2 and its value (GetLong); another tag sets
    // error 6.
    bool ReadLong(long& value);
    // An encoding of tag number 6 and its contents; another tag sets error 6.
    bool ReadObjectIdentifier(DEREncodedOID& oid);
    // The innermost level's position has reached its end.
    bool IsEof() const;

    // The steps of ReadASN1Encoding at the innermost level.
    bool ReadOctet(unsigned char& octet);
    bool ReadIdentifier(ASN1ParsedEncoding& encoding);
    // The length: definite (indefinite false) or the 0x80 form.
    bool ReadLength(unsigned int& length, bool& indefinite);

private:
    struct Level {
        unsigned int start;
        unsigned int end;
        unsigned int length;
        unsigned int position;
    };

    bool ReadOctetAt(unsigned int& position, unsigned int end, unsigned char& octet) const;
    bool ReadIdentifierAt(unsigned int& position, unsigned int end, ASN1ParsedEncoding& encoding);
    bool ReadLengthAt(unsigned int& position, unsigned int end, unsigned int& length, bool& indefinite);
    bool ReadEncodingAt(unsigned int& position, unsigned int end, ASN1ParsedEncoding& encoding, unsigned int depth);

    IORxFrame const& m_Frame;
    std::vector<Level> m_Levels;
    int m_Error = ErrorNone;
};
