#pragma once

// The identifier of a node of an OPC UA address space: a namespace index and
// an identifier that is a number, a string, a GUID or a byte string.
//
// Text form (the one clients and configuration files use):
//   [ns=<namespace index>;]<type>=<identifier>
//   i=85    ns=2;s=Plant.Area1.Pump1    g=09087E75-8E5E-499B-954F-F2A9603DB28A
//   ns=1;b=AQID
// "i=" takes a decimal 32-bit number, "s=" the rest of the text as it is
// (semicolons and line ends included), "g=" a GUID in its 8-4-4-4-12
// hexadecimal form, "b=" standard Base64. "ns=" is written only for a
// namespace other than 0. A node id is a plain value.
#include "OpcUaStackExport.h"

#include <cstdint>
#include <string>

class CBinaryInput;
class CBinaryOutput;
class CTextInput;
class CTextOutput;

struct OPCUA_STACK_API OpcUAGuid {
    uint32_t m_Data1 = 0;
    uint16_t m_Data2 = 0;
    uint16_t m_Data3 = 0;
    uint8_t m_Data4[8] = {};

    auto operator<=>(OpcUAGuid const&) const = default;
};

class OPCUA_STACK_API OpcUANodeId {
public:
    // The identifier kinds, numbered as in the binary encoding's IdType.
    enum IdentifierType : uint8_t {
        IdentifierNumeric = 0,
        IdentifierString = 1,
        IdentifierGuid = 2,
        IdentifierByteString = 3,
    };

    // What ParseNodeId answers.
    enum ParseResult : int {
        ParseOk = 0,
        ParseBadNamespace = 1,      // "ns=" without a number up to 65535 and ";"
        ParseBadIdentifierType = 2, // not "i=", "s=", "g=" or "b="
        ParseBadNumber = 3,         // "i=" without a 32-bit decimal number, or text after it
        ParseBadGuid = 4,           // "g=" without the 8-4-4-4-12 form, or text after it
        ParseBadByteString = 5,     // "b=" without standard Base64 up to the end
    };

    // The null node id: namespace 0, number 0.
    OpcUANodeId() = default;
    OpcUANodeId(uint16_t namespaceIndex, uint32_t number);
    // A string node id.
    OpcUANodeId(uint16_t namespaceIndex, std::string text);

    uint16_t GetNamespaceIndex() const { return m_NamespaceIndex; }
    IdentifierType GetIdentifierType() const { return m_Type; }
    // Meaningful for the identifier type that holds them only.
    uint32_t GetNumericId() const { return m_Number; }
    OpcUAGuid const& GetGuid() const { return m_Guid; }
    // The string (UTF-8) of a string id, or the bytes of a byte-string id.
    std::string const& GetStringOrBytes() const { return m_Text; }

    // True for the numeric id of namespace 0 with that number (the standard
    // nodes and the encodings of the standard types are such ids).
    bool IsInteger(uint32_t id) const
    {
        return m_Type == IdentifierNumeric && m_NamespaceIndex == 0 && m_Number == id;
    }

    // Reads the whole of the rest of input as one node id in the text form.
    // ParseOk (0) on success; otherwise a ParseResult saying what is wrong,
    // and the node id is unchanged. A null input gives ParseBadIdentifierType.
    int ParseNodeId(CTextInput* input);
    // The text form, which ParseNodeId reads back as the same node id.
    void PrintNodeId(CTextOutput& out) const;

    // By namespace, then identifier type, then identifier (numbers by value,
    // strings and bytes by their unsigned bytes, GUIDs field by field), so
    // that node ids can key ordered maps.
    bool operator==(OpcUANodeId const& other) const;
    bool operator<(OpcUANodeId const& other) const;

    // Binary encoding (OpcUANodeIdEncoding.cpp). A node id is saved in the
    // shortest of the six encodings that holds it: two-byte (namespace 0,
    // number up to 255), four-byte (namespace up to 255, number up to 65535),
    // numeric, string, GUID or byte string.
    static constexpr uint32_t UADataType = 17;
    static OpcUANodeId FromGuid(uint16_t namespaceIndex, OpcUAGuid const& guid);
    static OpcUANodeId FromByteString(uint16_t namespaceIndex, std::string bytes);
    void LoadUAItem(CBinaryInput& in);
    void SaveUAItem(CBinaryOutput& out) const;
    // The text form.
    void PrintUAItem(CTextOutput& out) const;
    // The body of the encoding whose encoding byte was read already (its low
    // six bits pick the encoding), and saving with flags added to that byte:
    // the expanded node id's form.
    void LoadUAItem(CBinaryInput& in, uint8_t encodingByte);
    void SaveUAItem(CBinaryOutput& out, uint8_t flags) const;

private:
    uint16_t m_NamespaceIndex = 0;
    IdentifierType m_Type = IdentifierNumeric;
    uint32_t m_Number = 0;
    OpcUAGuid m_Guid;
    std::string m_Text;
};
