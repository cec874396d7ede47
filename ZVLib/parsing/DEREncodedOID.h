#pragma once

// An ASN.1 object identifier held in its DER content encoding (the
// subidentifiers in base 128, without tag and length), with conversion from
// and to dotted decimal text and an ordering for use as a map key.
#include <cstdint>

#include "ZVLibExport.h"

class CTextOutput;

class ZVLIB_API DEREncodedOID {
public:
    static constexpr uint32_t MaxContentLength = 128;

    DEREncodedOID();
    // Parse(text); the identifier holds what was parsed when the text is bad.
    explicit DEREncodedOID(char const* text);
    DEREncodedOID(DEREncodedOID const& other);
    DEREncodedOID& operator=(DEREncodedOID const& other);

    void Clear() { m_Length = 0; }
    // False, changing nothing, when length is above MaxContentLength.
    bool SetData(unsigned char const* content, uint32_t length);
    unsigned char const* GetData() const { return m_Content; }
    uint32_t GetLength() const { return m_Length; }
    bool IsEmpty() const { return m_Length == 0; }

    // Dotted decimal text ("1.3.6.1"). False at the first character that does
    // not fit, for a first arc above 2, a second arc of 40 or more under a
    // first arc of 0 or 1, a number above 32 bits or content past 128 bytes;
    // what was added so far stays.
    bool Parse(char const* text);
    // Appends the subidentifier 40 * first + second; false when it does not
    // fit in 32 bits or in the content.
    bool AddFirstArc(uint32_t first, uint32_t second);
    // Appends one subidentifier (1 to 5 bytes); false when it does not fit.
    bool AddArc(uint32_t value);

    // 0 for an empty identifier, else 2 plus the subidentifiers after the first.
    uint32_t GetArcCount() const;
    // Arcs 0 and 1 from the first subidentifier, arc i from 2 on is
    // subidentifier i - 1; 0 for an empty identifier or an index past the end.
    uint32_t GetArcValue(uint32_t index) const;

    // What Print writes for an identifier with an arc beyond 64 bits.
    static constexpr char const* InvalidText = "-- Invalid OID --";

    // Dotted decimal, every arc exactly (up to 64 bits); InvalidText for an
    // identifier with a longer arc; nothing for an empty identifier.
    void Print(CTextOutput& out) const;
    static void Print(unsigned char const* content, uint32_t length, CTextOutput& out);

    // The shorter content first; equal lengths by the bytes as unsigned values.
    bool operator<(DEREncodedOID const& other) const;
    bool operator==(DEREncodedOID const& other) const;
    struct Compare {
        bool operator()(DEREncodedOID const& a, DEREncodedOID const& b) const { return a < b; }
    };

private:
    unsigned char m_Content[MaxContentLength];
    uint32_t m_Length;
};
