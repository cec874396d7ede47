/*
 * Holds a structure in one of two forms: decoded in m_Body, or as raw bytes in m_OpaqueBody. The
 * setters fill one form and clear the other, and saving relies on that, because it prefers m_Body.
 * Loading tries to decode a binary body and falls back to SetOpaqueBody when the type is unknown
 * or bytes are left over.
 */
#include "OpcUAExtensionObject.h"

#include "OpcUAType.h"

#include "BinaryInputFromReadOnlyData.h"

#include <cstdint>

bool OpcUAExtensionObject::IsDataType(uint32_t id) const
{
    // An opaque object can match only by its type id, as it has no decoded body to ask.
    return m_TypeId.IsInteger(id) || (m_Body && m_Body->GetTypeInfo().m_DataTypeId == id);
}

void OpcUAExtensionObject::SetBody(OpcUAType const& body)
{
    m_TypeId = OpcUANodeId(0, body.GetTypeInfo().m_BinaryEncodingId);
    m_Encoding = BinaryBody;
    m_Body = body.Clone();
    m_OpaqueBody.clear();
}

void OpcUAExtensionObject::SetBody(std::unique_ptr<OpcUAType> body)
{
    // The type id is taken before the move, which leaves the parameter empty. The body must not be
    // null.
    m_TypeId = OpcUANodeId(0, body->GetTypeInfo().m_BinaryEncodingId);
    m_Encoding = BinaryBody;
    m_Body = std::move(body);
    m_OpaqueBody.clear();
}

void OpcUAExtensionObject::SetOpaqueBody(OpcUANodeId typeId, Encoding encoding, std::string body)
{
    m_TypeId = std::move(typeId);
    m_Encoding = encoding;
    m_Body.reset();
    m_OpaqueBody = encoding == NoBody ? std::string() : std::move(body);
}

void OpcUAExtensionObject::Clear()
{
    *this = OpcUAExtensionObject();
}

void OpcUAExtensionObject::LoadUAItem(CBinaryInput& in)
{
    OpcUAEncoding::NestingGuard nesting(in);
    OpcUANodeId typeId;
    typeId.LoadUAItem(in);
    uint8_t encoding = 0;
    in >> encoding;
    // Only 0, 1 and 2 may go on; the cast to Encoding at the end relies on it.
    if (encoding > XmlBody)
        in.RaiseEOFException(0);
    std::optional<std::string> body;
    if (encoding != NoBody) {
        OpcUAEncoding::LoadString(in, body);
        if (!body) // a null body is no body
            encoding = NoBody;
    }
    // OpcUACreateType gets only the number, so ids of other namespaces must be kept out: the same
    // number there names a different type.
    if (encoding == BinaryBody && typeId.GetNamespaceIndex() == 0 &&
        typeId.GetIdentifierType() == OpcUANodeId::IdentifierNumeric && body) {
        if (std::unique_ptr<OpcUAType> decoded = OpcUACreateType(typeId.GetNumericId())) {
            // Reads straight from the bytes of body, which must stay in place until decoding ends
            // and is still needed whole for the opaque case.
            BinaryInputFromReadOnlyData bodyIn(BinaryStringLengthNotAllowed,
                                               reinterpret_cast<unsigned char const*>(body->data()),
                                               static_cast<unsigned>(body->size()));
            // A body too short for its structure does not become opaque: the exception leaves this
            // method before a member has changed.
            decoded->LoadUAItem(bodyIn);
            // A body with bytes beyond its structure stays opaque, so that it
            // is written back as it came.
            if (OpcUAEncoding::Remaining(bodyIn) == 0) {
                m_TypeId = std::move(typeId);
                m_Encoding = BinaryBody;
                m_Body = std::move(decoded);
                m_OpaqueBody.clear();
                return;
            }
        }
    }
    SetOpaqueBody(std::move(typeId), static_cast<Encoding>(encoding), body.value_or(std::string()));
}

void OpcUAExtensionObject::SaveUAItem(CBinaryOutput& out) const
{
    m_TypeId.SaveUAItem(out);
    out << static_cast<uint8_t>(m_Encoding);
    if (m_Encoding == NoBody)
        return;
    // The length goes out before the body, so GetBinaryEncodingSize must match exactly what
    // SaveUAItem writes, or a reader loses its place. The cast gives null for an opaque object.
    if (auto const* sized = dynamic_cast<OpcUAKnownSizeBody const*>(m_Body.get())) {
        size_t const size = sized->GetBinaryEncodingSize();
        if (size <= static_cast<size_t>(INT32_MAX)) {
            out << static_cast<int32_t>(size);
            m_Body->SaveUAItem(out);
            return;
        }
    }
    // The length is not known in advance here, so the body is encoded into a buffer first.
    if (m_Body) {
        OpcUABinaryStringOutput body;
        m_Body->SaveUAItem(body);
        OpcUAEncoding::SaveBytes(out, &body.GetBytes());
    } else
        OpcUAEncoding::SaveBytes(out, &m_OpaqueBody);
}

void OpcUAExtensionObject::PrintUAItem(CTextOutput& out) const
{
    if (m_Body) {
        out.Print("%s", m_Body->GetTypeInfo().m_Name);
        out.PrintLine();
        out.AdjustIndent(1);
        m_Body->PrintUAItem(out);
        out.AdjustIndent(-1);
        return;
    }
    out.Print("ExtensionObject ");
    m_TypeId.PrintNodeId(out);
    if (m_Encoding != NoBody)
        out.Print(" <%u bytes>", static_cast<unsigned>(m_OpaqueBody.size()));
}

bool OpcUAExtensionObject::operator==(OpcUAExtensionObject const& other) const
{
    if (!(m_TypeId == other.m_TypeId) || m_Encoding != other.m_Encoding)
        return false;
    // Comparing the encoded bytes makes a decoded body equal to an opaque one with the same
    // content, which comparing the members would not.
    OpcUABinaryStringOutput a;
    OpcUABinaryStringOutput b;
    SaveUAItem(a);
    other.SaveUAItem(b);
    return a.GetBytes() == b.GetBytes();
}
