/*
 * Encodes, decodes, prints and compares a diagnostic info that may own another one inside it. The
 * mask is not stored but derived from the members that are set; SaveUAItem writes it first and
 * LoadUAItem uses it to tell which parts follow. Both must handle the parts in the same order, and
 * all four operations recurse into the inner info.
 */
#include "OpcUADiagnosticInfo.h"

#include "OpcUAEncoding.h"

uint8_t OpcUADiagnosticInfo::GetEncodingMask() const
{
    // Index 0 is a present value; only negative ones are absent. The inner status code is tested
    // for being set, so a code of 0 is still written. Namespace 0 with locale 3 gives 0x02 | 0x08
    // = 0x0A.
    return (m_SymbolicId >= 0 ? MaskSymbolicId : 0) | (m_NamespaceUri >= 0 ? MaskNamespaceUri : 0) |
           (m_LocalizedText >= 0 ? MaskLocalizedText : 0) | (m_Locale >= 0 ? MaskLocale : 0) |
           (!m_AdditionalInfo.IsNull() ? MaskAdditionalInfo : 0) | (m_InnerStatusCode ? MaskInnerStatusCode : 0) |
           (m_InnerDiagnosticInfo ? MaskInnerDiagnosticInfo : 0);
}

void OpcUADiagnosticInfo::LoadUAItem(CBinaryInput& in)
{
    // Lives until the function returns, so each inner info loaded below counts one level deeper.
    OpcUAEncoding::NestingGuard nesting(in);
    uint8_t mask = 0;
    in >> mask;
    // Parts missing from the mask keep their defaults, and if a read throws, this object still has
    // its old content.
    OpcUADiagnosticInfo info;
    if (mask & MaskSymbolicId)
        in >> info.m_SymbolicId;
    if (mask & MaskNamespaceUri)
        in >> info.m_NamespaceUri;
    // Locale comes before LocalizedText in the stream although its bit is the higher one;
    // following bit order would swap the two.
    if (mask & MaskLocale)
        in >> info.m_Locale;
    if (mask & MaskLocalizedText)
        in >> info.m_LocalizedText;
    if (mask & MaskAdditionalInfo)
        info.m_AdditionalInfo.LoadUAItem(in);
    if (mask & MaskInnerStatusCode) {
        uint32_t code = 0;
        in >> code;
        info.m_InnerStatusCode = code;
    }
    if (mask & MaskInnerDiagnosticInfo) {
        // Filled before it is stored, since the member points to a const object.
        auto inner = std::make_shared<OpcUADiagnosticInfo>();
        inner->LoadUAItem(in);
        info.m_InnerDiagnosticInfo = std::move(inner);
    }
    *this = std::move(info);
}

void OpcUADiagnosticInfo::SaveUAItem(CBinaryOutput& out) const
{
    uint8_t const mask = GetEncodingMask();
    out << mask;
    if (mask & MaskSymbolicId)
        out << m_SymbolicId;
    if (mask & MaskNamespaceUri)
        out << m_NamespaceUri;
    if (mask & MaskLocale)
        out << m_Locale;
    if (mask & MaskLocalizedText)
        out << m_LocalizedText;
    if (mask & MaskAdditionalInfo)
        m_AdditionalInfo.SaveUAItem(out);
    if (mask & MaskInnerStatusCode)
        out << *m_InnerStatusCode;
    if (mask & MaskInnerDiagnosticInfo)
        m_InnerDiagnosticInfo->SaveUAItem(out);
}

void OpcUADiagnosticInfo::PrintUAItem(CTextOutput& out) const
{
    out.Print("{");
    char const* separator = "";
    // Captures separator by reference, so the first part printed, whichever it is, goes without a
    // comma and those after it get one.
    auto const index = [&](char const* name, int32_t value) {
        if (value >= 0) {
            out.Print("%s%s: %d", separator, name, value);
            separator = ", ";
        }
    };
    index("SymbolicId", m_SymbolicId);
    index("NamespaceUri", m_NamespaceUri);
    index("Locale", m_Locale);
    index("LocalizedText", m_LocalizedText);
    if (!m_AdditionalInfo.IsNull()) {
        out.Print("%sAdditionalInfo: ", separator);
        m_AdditionalInfo.PrintUAItem(out);
        separator = ", ";
    }
    if (m_InnerStatusCode) {
        out.Print("%sInnerStatusCode: ", separator);
        OpcUAEncoding::PrintStatusCode(out, *m_InnerStatusCode);
        separator = ", ";
    }
    if (m_InnerDiagnosticInfo) {
        out.Print("%sInnerDiagnosticInfo: ", separator);
        m_InnerDiagnosticInfo->PrintUAItem(out);
    }
    out.Print("}");
}

bool OpcUADiagnosticInfo::operator==(OpcUADiagnosticInfo const& other) const
{
    if (m_SymbolicId != other.m_SymbolicId || m_NamespaceUri != other.m_NamespaceUri || m_Locale != other.m_Locale ||
        m_LocalizedText != other.m_LocalizedText || m_AdditionalInfo != other.m_AdditionalInfo ||
        m_InnerStatusCode != other.m_InnerStatusCode)
        return false;
    // Inner infos are compared by content, not by pointer. If either is missing, the two are equal
    // only when both are.
    if (!m_InnerDiagnosticInfo || !other.m_InnerDiagnosticInfo)
        return !m_InnerDiagnosticInfo && !other.m_InnerDiagnosticInfo;
    return *m_InnerDiagnosticInfo == *other.m_InnerDiagnosticInfo;
}
