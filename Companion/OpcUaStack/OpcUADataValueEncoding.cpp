#include "OpcUADataValue.h"

#include "OpcUAEncoding.h"

void OpcUADataValue::LoadUAItem(CBinaryInput& in)
{
    // Read in place: a data value is loaded once per element of large
    // arrays, where a temporary and a move per element would cost more than
    // the parse.
    OpcUAEncoding::NestingGuard nesting(in);
    uint8_t mask = 0;
    in >> mask;
    m_EncodingMask = mask & (MaskValue | MaskStatus | MaskSourceTimestamp | MaskServerTimestamp |
                             MaskSourcePicoseconds | MaskServerPicoseconds);
    if (mask & MaskValue)
        m_Value.LoadUAItem(in);
    else if (!m_Value.IsNull())
        m_Value.Clear();
    m_Status = 0;
    m_SourceTimestamp = 0;
    m_ServerTimestamp = 0;
    m_SourcePicoseconds = 0;
    m_ServerPicoseconds = 0;
    if (mask & MaskStatus)
        in >> m_Status;
    if (mask & MaskSourceTimestamp)
        m_SourceTimestamp = in.ReadInt64();
    if (mask & MaskSourcePicoseconds)
        in >> m_SourcePicoseconds;
    if (mask & MaskServerTimestamp)
        m_ServerTimestamp = in.ReadInt64();
    if (mask & MaskServerPicoseconds)
        in >> m_ServerPicoseconds;
}

void OpcUADataValue::SaveUAItem(CBinaryOutput& out) const
{
    out << m_EncodingMask;
    if (Has(MaskValue))
        m_Value.SaveUAItem(out);
    if (Has(MaskStatus))
        out << m_Status;
    if (Has(MaskSourceTimestamp))
        out.WriteInt64(m_SourceTimestamp);
    if (Has(MaskSourcePicoseconds))
        out << m_SourcePicoseconds;
    if (Has(MaskServerTimestamp))
        out.WriteInt64(m_ServerTimestamp);
    if (Has(MaskServerPicoseconds))
        out << m_ServerPicoseconds;
}

void OpcUADataValue::PrintUAItem(CTextOutput& out) const
{
    out.Print("{");
    char const* separator = "";
    if (Has(MaskValue)) {
        m_Value.PrintUAItem(out);
        separator = ", ";
    }
    if (Has(MaskStatus)) {
        out.Print("%sStatus: ", separator);
        OpcUAEncoding::PrintStatusCode(out, m_Status);
        separator = ", ";
    }
    if (Has(MaskSourceTimestamp)) {
        out.Print("%sSource: ", separator);
        OpcUAEncoding::PrintDateTime(out, m_SourceTimestamp);
        separator = ", ";
    }
    if (Has(MaskSourcePicoseconds)) {
        out.Print("%sSourcePicoseconds: %u", separator, m_SourcePicoseconds);
        separator = ", ";
    }
    if (Has(MaskServerTimestamp)) {
        out.Print("%sServer: ", separator);
        OpcUAEncoding::PrintDateTime(out, m_ServerTimestamp);
        separator = ", ";
    }
    if (Has(MaskServerPicoseconds))
        out.Print("%sServerPicoseconds: %u", separator, m_ServerPicoseconds);
    out.Print("}");
}
