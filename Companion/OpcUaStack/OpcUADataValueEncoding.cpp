#include "OpcUADataValue.h"

#include "OpcUAEncoding.h"

#include <cstring>

namespace {

// Gathers the small writes of one data value and passes them on in one
// Write: history reads encode hundreds of thousands of data values, and
// each write to the real output costs far more than a copy into this
// buffer. A write that does not fit goes out after what is held.
class DataValueBytes final : public CBinaryOutput {
public:
    explicit DataValueBytes(CBinaryOutput& out) : CBinaryOutput(out.GetStringLengthMode()), m_Out(out) {}
    DataValueBytes(DataValueBytes const&) = delete;
    DataValueBytes& operator=(DataValueBytes const&) = delete;

    bool Write(void const* data, unsigned n) override
    {
        if (n > sizeof(m_Bytes) - m_Used) {
            if (!Flush())
                return false;
            if (n > sizeof(m_Bytes))
                return m_Out.Write(data, n);
        }
        if (n > 0)
            std::memcpy(m_Bytes + m_Used, data, n);
        m_Used += n;
        return true;
    }
    bool Flush()
    {
        unsigned const n = m_Used;
        m_Used = 0;
        return n == 0 || m_Out.Write(m_Bytes, n);
    }

private:
    CBinaryOutput& m_Out;
    // A data value of a number with all its parts takes 1 + 9 + 4 + 8 + 2 +
    // 8 + 2 bytes.
    unsigned char m_Bytes[64];
    unsigned m_Used = 0;
};

} // namespace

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

void OpcUADataValue::SaveUAItem(CBinaryOutput& target) const
{
    DataValueBytes out(target);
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
    out.Flush();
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
