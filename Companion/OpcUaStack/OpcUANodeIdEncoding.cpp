/*
 * Loads and saves node ids in binary form: an encoding byte, whose low six bits choose the layout,
 * and then the body. The overloads without an encoding byte or flags handle the plain form and
 * pass the work on to the others. Loading fills a local id and assigns it as the last step, while
 * saving takes the layout from the identifier type and, for numbers, from their size.
 */
#include "OpcUAEncoding.h"
#include "OpcUANodeId.h"

namespace {

enum NodeIdEncoding : uint8_t {
    EncodingTwoByte = 0,
    EncodingFourByte = 1,
    EncodingNumeric = 2,
    EncodingString = 3,
    EncodingGuid = 4,
    EncodingByteString = 5,
};

} // namespace

OpcUANodeId OpcUANodeId::FromGuid(uint16_t namespaceIndex, OpcUAGuid const& guid)
{
    OpcUANodeId id;
    id.m_NamespaceIndex = namespaceIndex;
    id.m_Type = IdentifierGuid;
    id.m_Guid = guid;
    return id;
}

OpcUANodeId OpcUANodeId::FromByteString(uint16_t namespaceIndex, std::string bytes)
{
    // Built as a string id, since that constructor fills m_Text, and then relabelled as a byte
    // string.
    OpcUANodeId id(namespaceIndex, std::move(bytes));
    id.m_Type = IdentifierByteString;
    return id;
}

void OpcUANodeId::LoadUAItem(CBinaryInput& in)
{
    uint8_t encodingByte = 0;
    in >> encodingByte;
    if (encodingByte & 0xC0) // the expanded form's flags have no place here
        in.RaiseEOFException(0);
    LoadUAItem(in, encodingByte);
}

void OpcUANodeId::LoadUAItem(CBinaryInput& in, uint8_t encodingByte)
{
    OpcUANodeId id;
    switch (encodingByte & 0x3F) {
    // Namespace and type keep their defaults, 0 and numeric.
    case EncodingTwoByte: {
        uint8_t number = 0;
        in >> number;
        id.m_Number = number;
        break;
    }
    case EncodingFourByte: {
        // This layout has a one-byte namespace, so it is read into a uint8_t; reading straight
        // into m_NamespaceIndex would take two bytes.
        uint8_t namespaceIndex = 0;
        uint16_t number = 0;
        in >> namespaceIndex >> number;
        id.m_NamespaceIndex = namespaceIndex;
        id.m_Number = number;
        break;
    }
    case EncodingNumeric:
        in >> id.m_NamespaceIndex >> id.m_Number;
        break;
    case EncodingString:
    case EncodingByteString: {
        in >> id.m_NamespaceIndex;
        std::optional<std::string> text;
        OpcUAEncoding::LoadString(in, text);
        // The mask is needed again because the expanded form may have flags set: 0x83 & 0x3F is 3,
        // a string.
        id.m_Type = (encodingByte & 0x3F) == EncodingString ? IdentifierString : IdentifierByteString;
        // A null string becomes an empty one, so the two are the same after loading.
        id.m_Text = text.value_or(std::string());
        break;
    }
    case EncodingGuid:
        in >> id.m_NamespaceIndex;
        OpcUAEncoding::LoadGuid(in, id.m_Guid);
        id.m_Type = IdentifierGuid;
        break;
    default:
        in.RaiseEOFException(0);
    }
    *this = std::move(id);
}

void OpcUANodeId::SaveUAItem(CBinaryOutput& out) const
{
    SaveUAItem(out, 0);
}

void OpcUANodeId::SaveUAItem(CBinaryOutput& out, uint8_t flags) const
{
    switch (m_Type) {
    case IdentifierNumeric:
        // The tests go from shortest to longest and make the casts lossless. In namespace 0,
        // number 85 takes the two-byte form and 256 the four-byte form; namespace 300 needs the
        // full numeric form for any number.
        if (m_NamespaceIndex == 0 && m_Number <= 0xFF)
            out << static_cast<uint8_t>(EncodingTwoByte | flags) << static_cast<uint8_t>(m_Number);
        else if (m_NamespaceIndex <= 0xFF && m_Number <= 0xFFFF)
            out << static_cast<uint8_t>(EncodingFourByte | flags) << static_cast<uint8_t>(m_NamespaceIndex)
                << static_cast<uint16_t>(m_Number);
        else
            out << static_cast<uint8_t>(EncodingNumeric | flags) << m_NamespaceIndex << m_Number;
        return;
    case IdentifierString:
    case IdentifierByteString:
        out << static_cast<uint8_t>((m_Type == IdentifierString ? EncodingString : EncodingByteString) | flags)
            << m_NamespaceIndex;
        OpcUAEncoding::SaveBytes(out, &m_Text);
        return;
    case IdentifierGuid:
        out << static_cast<uint8_t>(EncodingGuid | flags) << m_NamespaceIndex;
        OpcUAEncoding::SaveGuid(out, m_Guid);
        return;
    }
}

void OpcUANodeId::PrintUAItem(CTextOutput& out) const
{
    PrintNodeId(out);
}
