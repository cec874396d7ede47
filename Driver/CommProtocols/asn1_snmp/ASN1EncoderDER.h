#pragma once

// Builds an ASN.1 message in DER as a tree of encodings and serialises it
// once its size is known. Every Add... operation appends one encoding to the
// innermost open constructed encoding (BeginSequence / BeginChoice), or to
// the top-level list when none is open.
#include "CommProtocolsExport.h"

#include <memory>
#include <string>
#include <vector>

class ASN1Encoding;
class ASN1EncodingConstructed;
class DEREncodedOID;
class ZVDataSink;

class COMMPROTOCOLS_API ASN1EncoderDER {
public:
    ASN1EncoderDER();
    ~ASN1EncoderDER();
    ASN1EncoderDER(ASN1EncoderDER const&) = delete;
    ASN1EncoderDER& operator=(ASN1EncoderDER const&) = delete;

    // NULL: universal 5, no contents.
    void AddNull();
    // BOOLEAN: one byte 0xFF or 0x00.
    void AddBoolean(bool value);
    // INTEGER in minimal two's complement (1-4 bytes).
    void AddInteger(int value);
    // INTEGER of a non-negative value (1-5 bytes).
    void AddUnsignedInteger(unsigned int value);
    // An empty primitive of any class and tag.
    void Add(unsigned char cls, unsigned int tag);
    // An encoding built by the caller; ownership passes to the tree.
    void AddNewEncoding(ASN1Encoding* encoding);
    // REAL: empty for 0, 0x40 / 0x41 for +/- infinity, 0x42 for NaN, else
    // the decimal NR3 form ("12345.E-2").
    void AddDouble(double value);
    // OCTET STRING of any length (inline up to 64 bytes, else a heap copy).
    void AddOctetString(unsigned char const* bytes, unsigned int count);
    // OCTET STRING of the text's UTF-8 bytes, whole.
    void AddOctetString(std::string const& text);
    // OCTET STRING holding the other encoder's serialised output.
    void AddOctetString(ASN1EncoderDER const& inner);
    // OBJECT IDENTIFIER with the OID's content bytes, whole.
    void AddObjectIdentifier(DEREncodedOID const& oid);
    // A primitive of any class, tag and length (heap copy).
    void AddPrimitiveValue(unsigned char cls, unsigned int tag, unsigned char const* bytes, unsigned int count);
    // Bytes appended as they are (already encoded).
    void AddRawData(unsigned char const* bytes, unsigned int count);

    // Opens a SEQUENCE (constructed universal 16) as the innermost encoding.
    void BeginSequence();
    // Opens a constructed context-specific encoding with the given tag.
    void BeginChoice(unsigned int tag);
    // Closes the innermost open encoding (nothing when none is open).
    void End();

    // The last encoding added (an opened SEQUENCE or choice included); null
    // when nothing was added. Owned by the tree.
    ASN1Encoding const* GetLastEncoding() const { return m_pLastEncoding; }

    // The size of the serialised output: the sum of the top-level sizes.
    unsigned int GetSize() const;
    // Writes the output (GetSize() bytes); returns the bytes written.
    unsigned int GetData(unsigned char* destination) const;
    // Feeds the output to a sink (a transmit frame, a hash).
    void CopyToDataSink(ZVDataSink& sink) const;
    // The offset of target's identifier in the output; false when target is
    // not in the tree.
    bool GetOffsetOfEncoding(ASN1Encoding const* target, unsigned int& offset) const;

private:
    void Append(ASN1Encoding* encoding);
    void AddPrimitive(unsigned char cls, unsigned int tag, unsigned char const* bytes, unsigned int count);

    std::vector<std::unique_ptr<ASN1Encoding>> m_TopLevel;
    std::vector<ASN1EncodingConstructed*> m_Open;
    ASN1Encoding const* m_pLastEncoding = nullptr;
};
