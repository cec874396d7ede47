// Arrays of fixed-size elements (the COMPOSITE payload).
#include "CompositeValue.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Value.h"
#include "ZVFileUnix.h"

namespace {

// The largest data block an array holds: its length must fit 32 bits.
constexpr uint64_t MaxDataLength = UINT32_MAX;

// Data is read from streams in chunks of this size, so that a corrupt count
// ends in an EOF exception before it can claim memory the data does not fill.
constexpr unsigned LoadChunk = 64 * 1024;

} // namespace

CCompositeValue::CCompositeValue() : CValueType(ET_UNDEFINED), m_Count(0), m_pData(nullptr) {}

CCompositeValue::CCompositeValue(ElementaryType type, unsigned int count, void const* data)
    : CValueType(type), m_Count(0), m_pData(nullptr)
{
    // Widened before multiplying: 2^30 elements of 8 bytes would wrap to 0 in 32 bits and pass as
    // an empty array.
    uint64_t const length = static_cast<uint64_t>(count) * GetSize();
    if (length == 0)
        return;
    if (length > MaxDataLength)
        throw std::bad_alloc();
    m_pData = new unsigned char[length];
    if (data)
        std::memcpy(m_pData, data, length);
    else
        std::memset(m_pData, 0, length);
    // Set only once the block exists. A zero length returns earlier, so a null pointer always goes
    // with count 0, even if the caller asked for 5 elements of a type without a size.
    m_Count = count;
}

CCompositeValue::CCompositeValue(CCompositeValue const& other)
    : CValueType(other.m_Type), m_Count(0), m_pData(nullptr)
{
    unsigned const length = other.GetDataLength();
    if (length) {
        m_pData = new unsigned char[length];
        std::memcpy(m_pData, other.m_pData, length);
        m_Count = other.m_Count;
    }
}

CCompositeValue& CCompositeValue::operator=(CCompositeValue const& other)
{
    if (this != &other) {
        // The copy is made first, so a failed allocation leaves this array as it was; the move
        // that follows cannot throw.
        CCompositeValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CCompositeValue::CCompositeValue(CCompositeValue&& other) noexcept
    : CValueType(other.m_Type), m_Count(other.m_Count), m_pData(other.m_pData)
{
    // The source must give up the block, or both destructors would delete it. It keeps its element
    // type and becomes an empty array.
    other.m_Count = 0;
    other.m_pData = nullptr;
}

CCompositeValue& CCompositeValue::operator=(CCompositeValue&& other) noexcept
{
    if (this != &other) {
        FreeData();
        // Type, count and block move together, because the data length is computed from the type.
        m_Type = other.m_Type;
        m_Count = other.m_Count;
        m_pData = other.m_pData;
        other.m_Count = 0;
        other.m_pData = nullptr;
    }
    return *this;
}

CCompositeValue::~CCompositeValue() { FreeData(); }

void CCompositeValue::FreeData()
{
    delete[] m_pData;
    m_pData = nullptr;
    m_Count = 0;
}

// Cannot wrap: each place that sets a non-zero count has first checked that the product fits 32
// bits.
unsigned int CCompositeValue::GetDataLength() const { return m_Count * GetSize(); }

bool CCompositeValue::GetElement(unsigned int index, CValue& out) const
{
    unsigned const size = GetSize();
    if (index >= m_Count || size == 0)
        return false;
    return out.SetFromDataBytes(m_Type, m_pData + static_cast<size_t>(index) * size, size);
}

bool CCompositeValue::ReadBYTEArrayFromFile(CZVFilePath const& path)
{
    // The old data goes before the file is opened, so every failure below leaves an empty array.
    // The element type changes only on success.
    FreeData();
    ZVFileUnix file;
    if (!file.OpenFileForRead(path, false))
        return false;
    unsigned long long const size = file.GetFileSize();
    // Besides bounding the allocation, this makes the narrowing casts of the size below lossless.
    if (size > MaxDataLength)
        return false;
    unsigned char* data = size ? new unsigned char[size] : nullptr;
    unsigned long long done = 0;
    while (done < size) {
        unsigned count = 0;
        // A short read is fine and the loop asks for the rest: 10 bytes may arrive as 6 and then
        // 4. A read of 0 bytes before the end counts as failure, since the loop would otherwise
        // never finish.
        if (!file.ReadBytes(data + done, static_cast<unsigned>(size - done), count) || count == 0) {
            delete[] data;
            return false;
        }
        done += count;
    }
    // The block stays in a local until the close succeeds, so this failure must release it too.
    if (!file.CloseFile()) {
        delete[] data;
        return false;
    }
    m_Type = ET_BYTE;
    m_pData = data;
    m_Count = static_cast<uint32_t>(size);
    return true;
}

void CCompositeValue::SaveCompositeValue(CBinaryOutput& out) const
{
    out << static_cast<unsigned char>(m_Type) << static_cast<unsigned int>(m_Count);
    unsigned const length = GetDataLength();
    if (length)
        out.Write(m_pData, length);
}

bool CCompositeValue::LoadCompositeValue(CBinaryInput& in)
{
    unsigned char type = 0;
    unsigned int count = 0;
    in >> type >> count;
    // Uses the type from the stream, not the inherited one, which still describes the old data.
    unsigned const size = CValueType::GetSize(static_cast<ElementaryType>(type));
    uint64_t const length = static_cast<uint64_t>(count) * size;
    // Count 0 is accepted for a type without a size and gives an empty array of that type.
    if ((count != 0 && size == 0) || length > MaxDataLength) {
        FreeData();
        m_Type = ET_UNDEFINED;
        return false;
    }
    std::vector<unsigned char> data;
    // The buffer grows only as data arrives: 150000 bytes are read as 65536, 65536 and 18928. An
    // early end throws out of Read before any member has changed.
    while (data.size() < length) {
        size_t const at = data.size();
        size_t const n = length - at < LoadChunk ? static_cast<size_t>(length - at) : LoadChunk;
        data.resize(at + n);
        in.Read(data.data() + at, static_cast<unsigned>(n));
    }
    unsigned char* block = nullptr;
    if (length) {
        // Allocated before the old data is freed, so a failure here also leaves the array
        // unchanged.
        block = new unsigned char[length];
        std::memcpy(block, data.data(), length);
    }
    FreeData();
    m_Type = static_cast<ElementaryType>(type);
    m_pData = block;
    m_Count = length ? count : 0;
    return true;
}
