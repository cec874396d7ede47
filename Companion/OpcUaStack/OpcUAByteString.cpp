/*
 * Fills, decodes, encodes and prints OPC UA byte strings, keeping null and empty apart on the way:
 * a null string is written as length -1 alone, an empty one as length 0, and loading maps any
 * negative length back to null.
 */
#include "OpcUAByteString.h"

#include "OpcUAEncoding.h"
#include "OpcUASecretByteString.h"

#include <openssl/rand.h>

bool OpcUAByteString::SetRandomBytes(unsigned n)
{
    std::vector<uint8_t> bytes(n);
    // Zero bytes give an empty, non-null string.
    if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) {
        SetNull();
        return false;
    }
    SetBytes(std::move(bytes));
    return true;
}

void OpcUAByteString::LoadUAItem(CBinaryInput& in)
{
    int32_t const length = OpcUAEncoding::ReadCount(in, 1);
    if (length < 0) {
        SetNull();
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (length > 0)
        in.Read(bytes.data(), static_cast<unsigned>(length));
    SetBytes(std::move(bytes));
}

void OpcUAByteString::SaveUAItem(CBinaryOutput& out) const
{
    if (m_bNull) {
        out << static_cast<int32_t>(-1);
        return;
    }
    out << static_cast<int32_t>(m_Bytes.size());
    out.Write(m_Bytes.data(), static_cast<unsigned>(m_Bytes.size()));
}

void OpcUAByteString::PrintUAItem(CTextOutput& out) const
{
    if (m_bNull)
        out.Print("null");
    else
        for (uint8_t const b : m_Bytes)
            out.Print("%02x", b);
}

void OpcUASecretByteString::PrintUAItem(CTextOutput& out) const
{
    // Shows the length in place of the bytes, so a secret's content stays out of printed text.
    if (IsNull())
        out.Print("null");
    else
        out.Print("<%u bytes>", static_cast<unsigned>(GetBytes().size()));
}
