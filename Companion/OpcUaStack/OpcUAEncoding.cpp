/*
 * Holds the shared primitives for reading, writing and printing encoded values. Counts and lengths
 * pass through ReadCount, which checks them against the bytes left before a caller allocates
 * anything. NestingGuard limits recursion with a depth counter kept per thread.
 */
#include "OpcUAEncoding.h"

#include "OpcUALookupStatusCode.h"

namespace {

// Shared by all guards on the thread, so different types nested in one another count towards the
// same limit.
thread_local unsigned t_NestingDepth = 0;

} // namespace

namespace OpcUAEncoding {

unsigned Remaining(CBinaryInput const& in)
{
    unsigned const length = in.GetLength();
    unsigned const position = in.Tell();
    // A position beyond the end gives 0 instead of wrapping to a huge unsigned number.
    return position < length ? length - position : 0;
}

void RequireBytes(CBinaryInput& in, uint64_t n)
{
    // The exception takes 32 bits, so a larger n is capped rather than truncated to a misleadingly
    // small one.
    if (n > Remaining(in))
        in.RaiseEOFException(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(n));
}

int32_t ReadCount(CBinaryInput& in, unsigned minimumElementSize)
{
    int32_t count = 0;
    in >> count;
    if (count == -1)
        return -1;
    if (count < -1)
        in.RaiseEOFException(0);
    // Multiplied in 64 bits: in 32 bits, 0x40000000 elements of 4 bytes would wrap to 0 and pass
    // the check.
    RequireBytes(in, static_cast<uint64_t>(count) * minimumElementSize);
    return count;
}

int32_t ReadArrayCount(CBinaryInput& in, unsigned minimumElementSize)
{
    int32_t const count = ReadCount(in, minimumElementSize);
    if (count > MaxArrayLength)
        in.RaiseEOFException(0);
    return count;
}

NestingGuard::NestingGuard(CBinaryInput& in)
{
    // Checked before counting, because a constructor that throws gets no destructor call to undo
    // the increment.
    if (t_NestingDepth >= MaxNestingDepth)
        in.RaiseEOFException(0);
    ++t_NestingDepth;
}

NestingGuard::~NestingGuard()
{
    --t_NestingDepth;
}

void LoadString(CBinaryInput& in, std::optional<std::string>& v)
{
    // Length -1 gives the null string, while 0 gives an empty one that is not null.
    int32_t const length = ReadCount(in, 1);
    if (length < 0) {
        v.reset();
        return;
    }
    v.emplace(static_cast<size_t>(length), '\0');
    if (length > 0)
        in.Read(v->data(), static_cast<unsigned>(length));
}

void SaveBytes(CBinaryOutput& out, std::string const* bytes)
{
    if (bytes == nullptr) {
        out << static_cast<int32_t>(-1);
        return;
    }
    out << static_cast<int32_t>(bytes->size());
    out.Write(bytes->data(), static_cast<unsigned>(bytes->size()));
}

void PrintString(CTextOutput& out, std::optional<std::string> const& v)
{
    if (!v) {
        out.Print("null");
        return;
    }
    out.Print("\"");
    out.WriteString(*v);
    out.Print("\"");
}

void PrintHex(CTextOutput& out, std::string const& bytes)
{
    // As a signed char, byte 0x80 would be sign-extended and print as ffffff80.
    for (unsigned char const c : bytes)
        out.Print("%02x", c);
}

void PrintStatusCode(CTextOutput& out, uint32_t code)
{
    if (OpcUAStatusCodeInfo const* info = OpcUALookupStatusCode(code))
        out.Print("%s", info->m_Name);
    else
        out.Print("0x%08X", code);
}

void PrintDateTime(CTextOutput& out, int64_t time)
{
    // Zero and negative times print as the bare number, not as a date.
    if (time <= 0) {
        out.Print("%lld", static_cast<long long>(time));
        return;
    }
    out.PrintDateAndTime(nullptr, time, 'T');
    out.Print("Z");
}

void LoadGuid(CBinaryInput& in, OpcUAGuid& v)
{
    in >> v.m_Data1 >> v.m_Data2 >> v.m_Data3;
    // The last eight bytes are copied as they stand; only the first three fields are read as
    // numbers.
    in.Read(v.m_Data4, sizeof v.m_Data4);
}

void SaveGuid(CBinaryOutput& out, OpcUAGuid const& v)
{
    out << v.m_Data1 << v.m_Data2 << v.m_Data3;
    out.Write(v.m_Data4, sizeof v.m_Data4);
}

void PrintGuid(CTextOutput& out, OpcUAGuid const& v)
{
    out.Print("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", v.m_Data1, v.m_Data2, v.m_Data3, v.m_Data4[0],
              v.m_Data4[1], v.m_Data4[2], v.m_Data4[3], v.m_Data4[4], v.m_Data4[5], v.m_Data4[6], v.m_Data4[7]);
}

} // namespace OpcUAEncoding
