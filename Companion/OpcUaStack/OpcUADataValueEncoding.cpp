#include "OpcUADataValue.h"

#include "OpcUAEncoding.h"

void OpcUADataValue::LoadUAItem(CBinaryInput& in)
{
    OpcUAEncoding::NestingGuard nesting(in);
    uint8_t mask = 0;
    in >> mask;
    OpcUADataValue value;
    value.m_EncodingMask = mask & (MaskValue | MaskStatus | MaskSourceTimestamp | MaskServerTimestamp |
                                   MaskSourcePicoseconds | MaskServerPicoseconds);
    if (mask & MaskValue)
        value.m_Value.LoadUAItem(in);
    if (mask & MaskStatus)
        in >> value.m_Status;
    if (mask & MaskSourceTimestamp)
        value.m_SourceTimestamp = in.ReadInt64();
    if (mask & MaskSourcePicoseconds)
        in >> value.m_SourcePicoseconds;
    if (mask & MaskServerTimestamp)
        value.m_ServerTimestamp = in.ReadInt64();
    if (mask & MaskServerPicoseconds)
        in >> value.m_ServerPicoseconds;
    *this = std::move(value);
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
