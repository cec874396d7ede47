#include "OpcUAServiceHistoryRead.h"

#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "ElementaryType.h"
#include "HistoricDataRecord.h"
#include "HistoricDataReadProcessor.h"
#include "HistoricDataTable.h"
#include "OpcUAAddressSpaceStatus.h"
#include "OpcUABrowseResult.h"
#include "OpcUAByteString.h"
#include "OpcUAClientLink.h"
#include "OpcUADataValue.h"
#include "OpcUAEncoding.h"
#include "OpcUAExtensionObject.h"
#include "OpcUAHistoryDetails.h"
#include "OpcUAInformationModel.h"
#include "OpcUANamespace.h"
#include "OpcUANodeInterface.h"
#include "OpcUANumericRange.h"
#include "OpcUASecurityPolicy.h"
#include "OpcUAServer.h"
#include "OpcUASession.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAType.h"
#include "OpcUAVariant.h"
#include "Value.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

namespace Status = OpcUAAddressSpaceStatus;
namespace History = OpcUAHistoryStatus;
using AggregateFunction = OpcUAServiceHistoryRead::AggregateFunction;
using RawContinuation = OpcUAServiceHistoryRead::RawContinuation;

constexpr AggregateFunction kAggregateFunctions[] = {
    {2341, HistoricDataReadProcessor::AggregateInterpolative},
    {2342, HistoricDataReadProcessor::AggregateAverage},
    {2344, HistoricDataReadProcessor::AggregateTotal},
    {2352, HistoricDataReadProcessor::AggregateCount},
    {2346, HistoricDataReadProcessor::AggregateMinimum},
    {2347, HistoricDataReadProcessor::AggregateMaximum},
    {2350, HistoricDataReadProcessor::AggregateRange},
    {2357, HistoricDataReadProcessor::AggregateStart},
    {2358, HistoricDataReadProcessor::AggregateEnd},
    {2359, HistoricDataReadProcessor::AggregateDelta},
};
constexpr uint32_t kAggregateFunctionType = 2340;

// Continuation points: a version byte, the fixed fields, the node id in its
// binary encoding, then an HMAC-SHA-256 of all that.
constexpr uint8_t kContinuationVersion = 1;
constexpr size_t kContinuationFixedSize = 1 + 4 + 8 + 8 + 4 + 1 + 8 + 4;
constexpr size_t kMacSize = 32;

// The key continuation points are signed with: random, one per process.
std::string const& ContinuationKey()
{
    static std::string const key = [] {
        OpcUAByteString random;
        random.SetRandomBytes(32);
        return std::string(random.GetBytes().begin(), random.GetBytes().end());
    }();
    return key;
}

std::string ContinuationMac(uint8_t const* data, size_t length)
{
    return OpcUASecurityPolicy::Hmac(true, ContinuationKey(), data, length);
}

void PutContinuationField(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetContinuationField(uint8_t const*& in, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t(*in++) << (8 * i);
    return value;
}

// The history reader's direction: only an end, or an end before the start,
// reads backwards.
bool ReadsBackwards(int64_t start, int64_t end)
{
    return start == 0 || (end != 0 && end < start);
}

uint32_t SaturatingSum(uint64_t a, uint64_t b)
{
    return static_cast<uint32_t>(std::min<uint64_t>(a + b, UINT32_MAX));
}

} // namespace

std::span<AggregateFunction const> OpcUAServiceHistoryRead::GetAggregateFunctions()
{
    return kAggregateFunctions;
}

std::optional<uint32_t> OpcUAServiceHistoryRead::FindAggregateCode(OpcUANodeId const& function)
{
    if (function.GetNamespaceIndex() != 0 || function.GetIdentifierType() != OpcUANodeId::IdentifierNumeric)
        return std::nullopt;
    for (AggregateFunction const& aggregate : kAggregateFunctions)
        if (aggregate.m_NodeId == function.GetNumericId())
            return aggregate.m_Code;
    return std::nullopt;
}

void OpcUAServiceHistoryRead::AddAggregateFunctionsToBrowseResult(OpcUABrowseResult& result)
{
    for (AggregateFunction const& aggregate : kAggregateFunctions) {
        OpcUAInfoModelNode const* node = OpcUAInformationModel::FindNode(static_cast<int>(aggregate.m_NodeId));
        if (node == nullptr)
            continue;
        result.AddInformationModelReference(aggregate.m_NodeId, OpcUAStandardNodeId::HasComponent, true,
                                            node->m_BrowseName, node->m_NodeClass, kAggregateFunctionType);
    }
}

OpcUAByteString OpcUAServiceHistoryRead::SaveContinuationPoint(RawContinuation const& point)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(kContinuationFixedSize + 16 + kMacSize);
    bytes.push_back(kContinuationVersion);
    PutContinuationField(bytes, point.m_SessionNumber, 4);
    PutContinuationField(bytes, static_cast<uint64_t>(point.m_StartTime), 8);
    PutContinuationField(bytes, static_cast<uint64_t>(point.m_EndTime), 8);
    PutContinuationField(bytes, point.m_NumValuesPerNode, 4);
    bytes.push_back(point.m_ReturnBounds ? 1 : 0);
    PutContinuationField(bytes, static_cast<uint64_t>(point.m_LastTime), 8);
    PutContinuationField(bytes, point.m_CountAtLastTime, 4);
    BinaryOutputBuffer node(BinaryStringLengthNotAllowed);
    point.m_NodeId.SaveUAItem(node);
    std::unique_ptr<unsigned char[]> const nodeBytes(node.ToByteArray());
    bytes.insert(bytes.end(), nodeBytes.get(), nodeBytes.get() + node.GetTotalDataSize());
    std::string const mac = ContinuationMac(bytes.data(), bytes.size());
    bytes.insert(bytes.end(), mac.begin(), mac.end());
    return OpcUAByteString(std::move(bytes));
}

std::optional<RawContinuation> OpcUAServiceHistoryRead::LoadContinuationPoint(OpcUAByteString const& point)
{
    std::vector<uint8_t> const& bytes = point.GetBytes();
    if (point.IsNull() || bytes.size() < kContinuationFixedSize + 1 + kMacSize)
        return std::nullopt;
    size_t const signedSize = bytes.size() - kMacSize;
    std::string const mac = ContinuationMac(bytes.data(), signedSize);
    if (mac.size() != kMacSize || CRYPTO_memcmp(mac.data(), bytes.data() + signedSize, kMacSize) != 0)
        return std::nullopt;
    uint8_t const* in = bytes.data();
    if (*in++ != kContinuationVersion)
        return std::nullopt;
    RawContinuation loaded;
    loaded.m_SessionNumber = static_cast<uint32_t>(GetContinuationField(in, 4));
    loaded.m_StartTime = static_cast<int64_t>(GetContinuationField(in, 8));
    loaded.m_EndTime = static_cast<int64_t>(GetContinuationField(in, 8));
    loaded.m_NumValuesPerNode = static_cast<uint32_t>(GetContinuationField(in, 4));
    loaded.m_ReturnBounds = *in++ != 0;
    loaded.m_LastTime = static_cast<int64_t>(GetContinuationField(in, 8));
    loaded.m_CountAtLastTime = static_cast<uint32_t>(GetContinuationField(in, 4));
    unsigned const nodeSize = static_cast<unsigned>(signedSize - kContinuationFixedSize);
    BinaryInputFromReadOnlyData node(BinaryStringLengthNotAllowed, in, nodeSize);
    try {
        loaded.m_NodeId.LoadUAItem(node);
    } catch (CBinaryInput::EOFException const&) {
        return std::nullopt;
    }
    if (node.Tell() != nodeSize)
        return std::nullopt;
    return loaded;
}

namespace {

// The part of a raw read a page returns: the records [m_First, m_Last) of
// the reader's results (which are in ascending time order), returned from
// the last to the first when the read goes backwards (newest first).
struct OpcUAHistoryRawPageRange {
    size_t m_First = 0;
    size_t m_Last = 0;
    bool m_Reverse = false;
};

// Reads the records a page needs into processor and says which of them the
// page returns and where the next page goes on (next null: none). Without a
// limit the read is whole.
OpcUAHistoryRawPageRange SelectOpcUAHistoryRawPage(OpcUATypeReadRawModifiedDetails const& details,
                                                   RawContinuation const* from, CHistoricDataTable* table,
                                                   HistoricDataReadProcessor& processor,
                                                   std::optional<RawContinuation>& next)
{
    next.reset();
    uint32_t const limit = details.m_NumValuesPerNode;
    processor.SetHistoricDataTable(table);
    int64_t const start = details.m_StartTime;
    int64_t const end = details.m_EndTime;
    bool const backwards = ReadsBackwards(start, end);
    if (limit == 0) {
        processor.ProcessOpcUARequest(details);
        return {0, processor.GetResults().size(), backwards};
    }
    // A page is the next part of the values the whole read would return,
    // in the reader's order (forwards: the earliest first). The reader is
    // asked from the last time returned on, for one value more than the page
    // plus those at that time already returned: what it gives beyond the
    // page says that more remain. Values that share a time come in the order
    // they were written; those already returned are the first (forwards) or
    // last (backwards) of them.
    OpcUATypeReadRawModifiedDetails part = details;
    uint32_t const skip = from != nullptr ? from->m_CountAtLastTime : 0;
    if (from != nullptr) {
        int64_t const last = from->m_LastTime;
        if (!backwards) {
            // A last time before the start is the lower bound's, which the
            // reader adds again from the start.
            part.m_StartTime = std::max(last, start);
            if (end != 0 && part.m_StartTime > end)
                return {};
        } else if (start == 0) {
            part.m_EndTime = std::min(last, end);
        } else {
            part.m_StartTime = std::min(last, start);
            if (part.m_StartTime < end)
                return {};
        }
    }
    // Backwards down to a single time the reader reads that time forwards:
    // it is read whole and the page taken from it here.
    bool const singleTime = backwards && part.m_StartTime != 0 && part.m_StartTime == part.m_EndTime;
    part.m_NumValuesPerNode = singleTime ? 0 : SaturatingSum(uint64_t(limit) + 1, skip);
    processor.ProcessOpcUARequest(part);
    std::vector<int64_t> times;
    times.reserve(processor.GetResults().size());
    for (auto const& [time, record] : processor.GetResults())
        times.push_back(time);

    size_t first = 0;
    size_t last = times.size();
    if (from != nullptr) {
        for (uint32_t n = 0; n < skip && !backwards && first < last && times[first] == from->m_LastTime; ++n)
            ++first;
        for (uint32_t n = 0; n < skip && backwards && last > first && times[last - 1] == from->m_LastTime; ++n)
            --last;
    }
    bool const more = last - first > limit;
    if (more) {
        if (backwards)
            first = last - limit;
        else
            last = first + limit;
    }
    if (!more)
        return {first, last, backwards};
    RawContinuation point;
    point.m_StartTime = start;
    point.m_EndTime = end;
    point.m_NumValuesPerNode = limit;
    point.m_ReturnBounds = details.m_ReturnBounds;
    point.m_LastTime = backwards ? times[first] : times[last - 1];
    uint64_t count = std::count(times.begin() + static_cast<std::ptrdiff_t>(first),
                                times.begin() + static_cast<std::ptrdiff_t>(last), point.m_LastTime);
    if (from != nullptr && from->m_LastTime == point.m_LastTime)
        count += skip;
    point.m_CountAtLastTime = SaturatingSum(count, 0);
    next = point;
    return {first, last, backwards};
}

// Counts the bytes written to it.
class OpcUAHistoryByteCounter final : public CBinaryOutput {
public:
    OpcUAHistoryByteCounter() : CBinaryOutput(BinaryStringLengthNotAllowed) {}
    bool Write(void const*, unsigned n) override
    {
        m_Size += n;
        return true;
    }
    size_t m_Size = 0;
};

// Keeps the first 16 bytes written to it: the encoding of one variant.
class OpcUAHistoryVariantBytes final : public CBinaryOutput {
public:
    OpcUAHistoryVariantBytes() : CBinaryOutput(BinaryStringLengthNotAllowed) {}
    bool Write(void const* data, unsigned n) override
    {
        if (n > sizeof(m_Bytes) - m_Used) {
            m_Overflow = true;
            return false;
        }
        if (n > 0)
            std::memcpy(m_Bytes + m_Used, data, n);
        m_Used += n;
        return true;
    }
    unsigned char m_Bytes[16] {};
    unsigned m_Used = 0;
    bool m_Overflow = false;
};

template <unsigned N>
void PutOpcUAHistoryLE(unsigned char* p, uint64_t value)
{
    for (unsigned i = 0; i < N; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Writes to out (room for 8 bytes) the bytes a variant of the value holds
// after its type byte, little-endian, for the fixed-size types (none for no
// value); returns their count, or -1 for any other type.
int OpcUAHistoryFixedValue(CValue const& value, unsigned char* out)
{
    switch (value.GetType()) {
    case ET_UNDEFINED: return 0;
    case ET_BOOL: out[0] = value.GetBool() ? 1 : 0; return 1;
    case ET_SINT:
    case ET_USINT:
    case ET_BYTE: out[0] = value.GetUSINT(); return 1;
    case ET_INT:
    case ET_UINT:
    case ET_WORD: PutOpcUAHistoryLE<2>(out, value.GetUINT()); return 2;
    case ET_DINT:
    case ET_UDINT:
    case ET_DWORD: PutOpcUAHistoryLE<4>(out, value.GetUDINT()); return 4;
    case ET_LINT:
    case ET_ULINT:
    case ET_LWORD: PutOpcUAHistoryLE<8>(out, value.GetULINT()); return 8;
    case ET_REAL: {
        // A variant keeps a float as a double and writes it back as a float.
        float const single = static_cast<float>(static_cast<double>(value.GetREAL()));
        PutOpcUAHistoryLE<4>(out, std::bit_cast<uint32_t>(single));
        return 4;
    }
    case ET_LREAL: PutOpcUAHistoryLE<8>(out, std::bit_cast<uint64_t>(value.GetLREAL())); return 8;
    default: return -1;
    }
}

// How the values of one type are encoded, learned from the first value of
// the type by encoding it as a variant: fixed-size numbers (and no value)
// are written directly as the variant's type byte and the value's bytes;
// every other value goes through OpcUAVariant.
struct OpcUAHistoryValueLayout {
    bool m_Learned = false;
    bool m_Fixed = false;
    uint8_t m_VariantByte = 0;
    // The bytes of the type's variants; 0 when they differ (strings).
    unsigned m_VariantSize = 0;
};

class OpcUAHistoryValueLayouts {
public:
    OpcUAHistoryValueLayout const& Of(CValue const& value)
    {
        auto const type = static_cast<size_t>(value.GetType());
        if (type >= m_Layouts.size())
            return m_Unknown;
        OpcUAHistoryValueLayout& layout = m_Layouts[type];
        if (!layout.m_Learned)
            Learn(value, layout);
        return layout;
    }

private:
    static void Learn(CValue const& value, OpcUAHistoryValueLayout& layout)
    {
        layout.m_Learned = true;
        OpcUAVariant variant;
        variant.SetVMValue(value);
        OpcUAHistoryVariantBytes general;
        variant.SaveUAItem(general);
        ElementaryType const type = value.GetType();
        if (general.m_Overflow || general.m_Used == 0 || type == ET_STRING || type == ET_WSTRING)
            return;
        layout.m_VariantSize = general.m_Used;
        layout.m_VariantByte = general.m_Bytes[0];
        // Written directly only where that gives the variant's own bytes.
        unsigned char fixed[8] {};
        int const width = OpcUAHistoryFixedValue(value, fixed);
        layout.m_Fixed = width >= 0 && general.m_Used == 1u + static_cast<unsigned>(width) &&
                         std::memcmp(general.m_Bytes + 1, fixed, static_cast<size_t>(width)) == 0;
    }

    std::array<OpcUAHistoryValueLayout, 64> m_Layouts {};
    OpcUAHistoryValueLayout const m_Unknown {true, false, 0, 0};
};

// Gathers the data values written directly and passes them on to the output
// a block at a time, not one write each.
class OpcUAHistoryBlockOutput {
public:
    // The most bytes a data value written directly takes: mask, variant,
    // status and two timestamps.
    static constexpr unsigned kMaxValue = 1 + 9 + 4 + 8 + 8;

    explicit OpcUAHistoryBlockOutput(CBinaryOutput& out) : m_Out(out) {}
    OpcUAHistoryBlockOutput(OpcUAHistoryBlockOutput const&) = delete;
    OpcUAHistoryBlockOutput& operator=(OpcUAHistoryBlockOutput const&) = delete;

    // Where the next value (at most kMaxValue bytes) goes.
    unsigned char* Next()
    {
        if (sizeof(m_Bytes) - m_Used < kMaxValue)
            Flush();
        return m_Bytes + m_Used;
    }
    // The bytes up to end are written.
    void Written(unsigned char const* end) { m_Used = static_cast<unsigned>(end - m_Bytes); }
    void Flush()
    {
        if (m_Used != 0)
            m_Out.Write(m_Bytes, m_Used);
        m_Used = 0;
    }

private:
    CBinaryOutput& m_Out;
    unsigned m_Used = 0;
    unsigned char m_Bytes[16384];
};

// A HistoryData whose values are records the history reader read, each
// encoded as a DataValue as it is saved: the value, the timestamps asked for
// (each the record's time) and the record's status (its quality's, or
// Bad_BoundNotFound for a missing bound; a bad value goes without its value). Its
// bytes are those of an OpcUATypeHistoryData of the same values; a copy
// (Clone) is one, with the data values made.
class OpcUAHistoryRecordsBody final : public OpcUAType, public OpcUAKnownSizeBody {
public:
    static OpcUATypeInfo const TypeInfo;

    OpcUAHistoryRecordsBody(std::unique_ptr<HistoricDataReadProcessor> reader, OpcUAHistoryRawPageRange range,
                            uint32_t timestampsToReturn)
        : m_pReader(std::move(reader)), m_Range(range), m_TimestampsToReturn(timestampsToReturn)
    {
        // The records are all it needs: the table goes back at once.
        m_pReader->SetHistoricDataTable(nullptr);
        m_Range.m_Last = std::min(m_Range.m_Last, m_pReader->GetResults().size());
        m_Range.m_First = std::min(m_Range.m_First, m_Range.m_Last);
    }

    OpcUATypeInfo const& GetTypeInfo() const override { return TypeInfo; }
    std::unique_ptr<OpcUAType> Clone() const override
    {
        auto data = std::make_unique<OpcUATypeHistoryData>();
        data->m_DataValues.reserve(Count());
        ForEachValue([&](OpcUADataValue& value) { data->m_DataValues.push_back(std::move(value)); });
        return data;
    }

    size_t Count() const { return m_Range.m_Last - m_Range.m_First; }

    // The array's count, then per record a mask byte, the value's variant
    // (none for a bad value), a status unless Good and the timestamps asked
    // for. A variant of
    // a value of any type but a string has one size for the type.
    size_t GetBinaryEncodingSize() const override
    {
        size_t const perValue = 1 + (HasSourceTimestamp() ? 8 : 0) + (HasServerTimestamp() ? 8 : 0);
        OpcUAHistoryValueLayouts layouts;
        size_t size = 4;
        ForEachRecord([&](CHistoricDataRecord const& read) {
            size_t variant = layouts.Of(read.GetValue()).m_VariantSize;
            if (variant == 0) {
                OpcUAVariant value;
                value.SetVMValue(read.GetValue());
                OpcUAHistoryByteCounter counter;
                value.SaveUAItem(counter);
                variant = counter.m_Size;
            }
            uint32_t const status = HistoricDataReadProcessor::GetOpcUAStatus(read);
            size += perValue + (HistoricDataReadProcessor::HasOpcUAValue(read, status) ? variant : 0)
                  + (status != OpcUAStatusCode::Good ? 4 : 0);
        });
        return size;
    }

    // The count, then the data values: those of fixed-size numbers written
    // here, byte for byte as OpcUADataValue writes them, the others by
    // OpcUADataValue.
    void Save(CBinaryOutput& out) const
    {
        bool const source = HasSourceTimestamp();
        bool const server = HasServerTimestamp();
        uint8_t const timestampMask = (source ? OpcUADataValue::MaskSourceTimestamp : 0) |
                                      (server ? OpcUADataValue::MaskServerTimestamp : 0);
        OpcUAHistoryValueLayouts layouts;
        OpcUAHistoryBlockOutput block(out);
        unsigned char* p = block.Next();
        PutOpcUAHistoryLE<4>(p, static_cast<uint32_t>(static_cast<int32_t>(Count())));
        block.Written(p + 4);
        OpcUAVariant variant;
        ForEachRecord([&](CHistoricDataRecord const& read) {
            OpcUAHistoryValueLayout const& layout = layouts.Of(read.GetValue());
            uint32_t const status = HistoricDataReadProcessor::GetOpcUAStatus(read);
            bool const hasValue = HistoricDataReadProcessor::HasOpcUAValue(read, status);
            if (!layout.m_Fixed || !hasValue) {
                block.Flush();
                OpcUADataValue value;
                MakeDataValue(read, variant, value);
                value.SaveUAItem(out);
                return;
            }
            bool const withStatus = status != OpcUAStatusCode::Good;
            p = block.Next();
            *p++ = static_cast<uint8_t>(OpcUADataValue::MaskValue | (withStatus ? OpcUADataValue::MaskStatus : 0) |
                                        timestampMask);
            *p++ = layout.m_VariantByte;
            p += OpcUAHistoryFixedValue(read.GetValue(), p);
            if (withStatus) {
                PutOpcUAHistoryLE<4>(p, status);
                p += 4;
            }
            auto const time = static_cast<uint64_t>(read.GetTimestamp());
            if (source) {
                PutOpcUAHistoryLE<8>(p, time);
                p += 8;
            }
            if (server) {
                PutOpcUAHistoryLE<8>(p, time);
                p += 8;
            }
            block.Written(p);
        });
        block.Flush();
    }

    // Calls f with each record's data value, in order.
    template <class F>
    void ForEachValue(F&& f) const
    {
        OpcUAVariant variant;
        ForEachRecord([&](CHistoricDataRecord const& read) {
            OpcUADataValue value;
            MakeDataValue(read, variant, value);
            f(value);
        });
    }

    static OpcUAFieldDescriptor DataValuesField();

private:
    // Calls f with each record of the range, in the order the page returns
    // them.
    template <class F>
    void ForEachRecord(F&& f) const
    {
        auto const begin = m_pReader->GetResults().begin();
        auto const first = std::next(begin, static_cast<std::ptrdiff_t>(m_Range.m_First));
        auto const last = std::next(first, static_cast<std::ptrdiff_t>(Count()));
        if (m_Range.m_Reverse)
            for (auto record = last; record != first;)
                f((--record)->second);
        else
            for (auto record = first; record != last; ++record)
                f(record->second);
    }
    // The record's data value; variant is scratch, reused from one to the next.
    void MakeDataValue(CHistoricDataRecord const& read, OpcUAVariant& variant, OpcUADataValue& value) const
    {
        uint32_t const status = HistoricDataReadProcessor::GetOpcUAStatus(read);
        if (HistoricDataReadProcessor::HasOpcUAValue(read, status)) {
            variant.SetVMValue(read.GetValue());
            value.SetValue(std::move(variant));
        }
        if (HasSourceTimestamp())
            value.SetSourceTimestamp(read.GetTimestamp());
        if (HasServerTimestamp())
            value.SetServerTimestamp(read.GetTimestamp());
        if (status != OpcUAStatusCode::Good)
            value.SetStatus(status);
    }
    bool HasSourceTimestamp() const
    {
        return m_TimestampsToReturn == HistoricDataReadProcessor::ReturnSource ||
               m_TimestampsToReturn == HistoricDataReadProcessor::ReturnBoth;
    }
    bool HasServerTimestamp() const
    {
        return m_TimestampsToReturn == HistoricDataReadProcessor::ReturnServer ||
               m_TimestampsToReturn == HistoricDataReadProcessor::ReturnBoth;
    }

    std::unique_ptr<HistoricDataReadProcessor> m_pReader;
    OpcUAHistoryRawPageRange m_Range;
    uint32_t m_TimestampsToReturn;
};

OpcUAFieldDescriptor OpcUAHistoryRecordsBody::DataValuesField()
{
    // Named, typed and printed like OpcUATypeHistoryData's own field.
    OpcUAFieldDescriptor field = UAField<&OpcUATypeHistoryData::m_DataValues>("DataValues");
    using Values = OpcUACodec<OpcUAArray<OpcUADataValue>>;
    // Only made by the service, never decoded: a HistoryData decodes as
    // OpcUATypeHistoryData.
    field.m_Load = [](OpcUAType&, CBinaryInput& in) { in.RaiseEOFException(0); };
    field.m_Save = [](OpcUAType const& o, CBinaryOutput& out) {
        static_cast<OpcUAHistoryRecordsBody const&>(o).Save(out);
    };
    field.m_Print = [](OpcUAType const& o, CTextOutput& out) {
        std::unique_ptr<OpcUAType> const data = o.Clone();
        Values::Print(out, static_cast<OpcUATypeHistoryData const&>(*data).m_DataValues);
    };
    field.m_ToVariant = [](OpcUAType const& o, OpcUAVariant& value) {
        std::unique_ptr<OpcUAType> const data = o.Clone();
        Values::ToVariant(static_cast<OpcUATypeHistoryData const&>(*data).m_DataValues, value);
    };
    return field;
}

OpcUAFieldDescriptor const g_OpcUAHistoryRecordsFields[] = {OpcUAHistoryRecordsBody::DataValuesField()};

OpcUATypeInfo const OpcUAHistoryRecordsBody::TypeInfo = {
    OpcUATypeHistoryData::TypeInfo.m_Name, OpcUATypeHistoryData::UADataType, OpcUATypeHistoryData::UABinaryEncoding,
    g_OpcUAHistoryRecordsFields, []() -> std::unique_ptr<OpcUAType> { return std::make_unique<OpcUATypeHistoryData>(); }};

// The historyData of a read the reader has done, [range) of its results.
void SetOpcUAHistoryRecords(OpcUAExtensionObject& historyData, std::unique_ptr<HistoricDataReadProcessor> reader,
                            OpcUAHistoryRawPageRange range, uint32_t timestampsToReturn)
{
    historyData.SetBody(std::make_unique<OpcUAHistoryRecordsBody>(std::move(reader), range, timestampsToReturn));
}

} // namespace

void OpcUAServiceHistoryRead::SetHistoryRecords(OpcUAExtensionObject& historyData,
                                                 std::unique_ptr<HistoricDataReadProcessor> reader,
                                                 uint32_t timestampsToReturn)
{
    size_t const count = reader->GetResults().size();
    SetOpcUAHistoryRecords(historyData, std::move(reader), {0, count}, timestampsToReturn);
}

void OpcUAServiceHistoryRead::ReadRawPage(OpcUATypeReadRawModifiedDetails const& details, RawContinuation const* from,
                                          uint32_t timestampsToReturn, CHistoricDataTable* table,
                                          OpcUAExtensionObject& historyData, std::optional<RawContinuation>& next)
{
    auto reader = std::make_unique<HistoricDataReadProcessor>();
    OpcUAHistoryRawPageRange const range = SelectOpcUAHistoryRawPage(details, from, table, *reader, next);
    SetOpcUAHistoryRecords(historyData, std::move(reader), range, timestampsToReturn);
}

void OpcUAServiceHistoryRead::ReadRawPage(OpcUATypeReadRawModifiedDetails const& details, RawContinuation const* from,
                                          uint32_t timestampsToReturn, CHistoricDataTable* table,
                                          OpcUATypeHistoryData& data, std::optional<RawContinuation>& next)
{
    HistoricDataReadProcessor processor;
    OpcUAHistoryRawPageRange const range = SelectOpcUAHistoryRawPage(details, from, table, processor, next);
    OpcUATypeHistoryData read;
    processor.GetOpcUAHistoryData(timestampsToReturn, read);
    data.m_DataValues.reserve(data.m_DataValues.size() + (range.m_Last - range.m_First));
    for (size_t n = 0; n < range.m_Last - range.m_First; ++n)
        data.m_DataValues.push_back(
            std::move(read.m_DataValues[range.m_Reverse ? range.m_Last - 1 - n : range.m_First + n]));
}

uint32_t OpcUAServiceHistoryRead::ProcessServiceRequest(OpcUASession* session)
{
    m_pSession = session;
    if (session != nullptr) {
        session->GetSessionDiagnostics().IncrementHistoryReadCount();
        m_SessionNumber = session->GetSessionNumber();
    }
    if (m_Request.m_NodesToRead.empty())
        return Status::Bad_NothingToDo;
    if (m_Request.m_NodesToRead.size() > MaxNodesPerOperation)
        return OpcUAStatusCode::Bad_TooManyOperations;
    if (m_Request.m_TimestampsToReturn < 0 ||
        m_Request.m_TimestampsToReturn > static_cast<int32_t>(HistoricDataReadProcessor::ReturnBoth))
        return Status::Bad_TimestampsToReturnInvalid;
    OpcUAExtensionObject const& details = m_Request.m_HistoryReadDetails;
    auto const* processed = details.GetBodyAs<OpcUATypeReadProcessedDetails>();
    if (details.GetBodyAs<OpcUATypeReadRawModifiedDetails>() == nullptr && processed == nullptr &&
        details.GetBodyAs<OpcUATypeReadAtTimeDetails>() == nullptr)
        return History::Bad_HistoryOperationInvalid;
    if (processed != nullptr && processed->m_AggregateType.size() != m_Request.m_NodesToRead.size())
        return History::Bad_AggregateListMismatch;
    m_Response.m_Results.resize(m_Request.m_NodesToRead.size());
    for (size_t i = 0; i < m_Request.m_NodesToRead.size(); ++i) {
        OpcUATypeHistoryReadResult& result = m_Response.m_Results[i];
        // A released point is used up.
        if (m_Request.m_ReleaseContinuationPoints) {
            OpcUAByteString contents;
            if (session != nullptr)
                session->TakeContinuationPoint(m_Request.m_NodesToRead[i].m_ContinuationPoint, contents);
            continue;
        }
        CHistoricDataTable* table = nullptr;
        result.m_StatusCode = FindHistoricTable(m_Request.m_NodesToRead[i], table);
        if (table == nullptr) {
            // A value that keeps history but has recorded nothing yet.
            if (result.m_StatusCode == Status::Good)
                result.m_HistoryData = OpcUAExtensionObject(OpcUATypeHistoryData());
            continue;
        }
        ReadData(details, static_cast<unsigned>(i), m_Request.m_NodesToRead[i], table, result);
        table->Release();
    }
    m_Response.m_DiagnosticInfos.SetNull();
    return Status::Good;
}

namespace {

// The node says it keeps history (its table may not exist yet).
bool IsHistorizing(OpcUANodeInterface& node)
{
    OpcUAVariant historizing;
    return node.OpcUAReadAttribute(OpcUANodeInterface::AttributeHistorizing, historizing) &&
           historizing.GetType() == OpcUAVariant::TypeBoolean && historizing.GetSigned() != 0;
}

} // namespace

uint32_t OpcUAServiceHistoryRead::FindHistoricTable(OpcUATypeHistoryReadValueId const& item,
                                                    CHistoricDataTable*& table) const
{
    table = nullptr;
    OpcUANamespace* space = GetOpcUAServer()->FindNamespace(item.m_NodeId.GetNamespaceIndex());
    if (space == nullptr)
        return Status::Bad_NodeIdUnknown;
    uint32_t status = Status::Good;
    space->OpcUALockNamespace();
    std::unique_ptr<OpcUANodeInterface> const node(space->OpcUAFindNode(m_pLink->GetClientAccessContext(), item.m_NodeId));
    OpcUANumericRange range;
    if (node == nullptr)
        status = Status::Bad_NodeIdUnknown;
    else if (!IsDataEncodingNullOrDefaultBinary(item.m_DataEncoding))
        status = Status::Bad_DataEncodingInvalid;
    else if (range.ParseNumericRange(item.m_IndexRange) != Status::Good)
        status = Status::Bad_IndexRangeInvalid;
    else if ((table = node->OpcUAGetHstoricDataTable()) == nullptr && !IsHistorizing(*node))
        status = History::Bad_HistoryOperationUnsupported;
    space->OpcUAUnlockNamespace();
    return status;
}

void OpcUAServiceHistoryRead::ReadData(OpcUAExtensionObject const& details, unsigned nodeIndex,
                                       OpcUATypeHistoryReadValueId const& item, CHistoricDataTable* table,
                                       OpcUATypeHistoryReadResult& result)
{
    if (auto const* raw = details.GetBodyAs<OpcUATypeReadRawModifiedDetails>()) {
        ReadRawModifiedData(*raw, item, table, result);
        return;
    }
    // Only raw reads are cut, so only they take a continuation point.
    if (!item.m_ContinuationPoint.IsNull() && !item.m_ContinuationPoint.GetBytes().empty()) {
        result.m_StatusCode = Status::Bad_ContinuationPointInvalid;
        return;
    }
    if (auto const* processed = details.GetBodyAs<OpcUATypeReadProcessedDetails>())
        ReadProcessedData(*processed, nodeIndex, table, result);
    else if (auto const* atTime = details.GetBodyAs<OpcUATypeReadAtTimeDetails>())
        ReadAtTime(*atTime, table, result);
    else
        result.m_StatusCode = History::Bad_HistoryOperationUnsupported;
}

void OpcUAServiceHistoryRead::ReadRawModifiedData(OpcUATypeReadRawModifiedDetails const& details,
                                                  OpcUATypeHistoryReadValueId const& item, CHistoricDataTable* table,
                                                  OpcUATypeHistoryReadResult& result)
{
    if (details.m_IsReadModified) {
        result.m_StatusCode = History::Bad_HistoryOperationUnsupported;
        return;
    }
    if (details.m_StartTime == 0 && details.m_EndTime == 0) {
        result.m_StatusCode = History::Bad_InvalidArgument;
        return;
    }
    std::optional<RawContinuation> from;
    if (!item.m_ContinuationPoint.IsNull() && !item.m_ContinuationPoint.GetBytes().empty()) {
        // A point goes on only once, with the read it came from, in its
        // session.
        OpcUAByteString contents;
        if (m_pSession != nullptr && m_pSession->TakeContinuationPoint(item.m_ContinuationPoint, contents))
            from = LoadContinuationPoint(contents);
        if (!from || from->m_SessionNumber != m_SessionNumber || !(from->m_NodeId == item.m_NodeId) ||
            from->m_StartTime != details.m_StartTime || from->m_EndTime != details.m_EndTime ||
            from->m_NumValuesPerNode != details.m_NumValuesPerNode ||
            from->m_ReturnBounds != details.m_ReturnBounds) {
            result.m_StatusCode = Status::Bad_ContinuationPointInvalid;
            return;
        }
    }
    std::optional<RawContinuation> next;
    ReadRawPage(details, from ? &*from : nullptr, static_cast<uint32_t>(m_Request.m_TimestampsToReturn), table,
                result.m_HistoryData, next);
    if (next) {
        next->m_SessionNumber = m_SessionNumber;
        next->m_NodeId = item.m_NodeId;
        if (m_pSession != nullptr)
            result.m_ContinuationPoint = m_pSession->IssueContinuationPoint(SaveContinuationPoint(*next));
    }
}

void OpcUAServiceHistoryRead::ReadProcessedData(OpcUATypeReadProcessedDetails const& details, unsigned nodeIndex,
                                                CHistoricDataTable* table, OpcUATypeHistoryReadResult& result)
{
    std::optional<uint32_t> const aggregate = FindAggregateCode(details.m_AggregateType[nodeIndex]);
    if (!aggregate) {
        result.m_StatusCode = History::Bad_AggregateNotSupported;
        return;
    }
    if (details.m_StartTime == 0 || details.m_EndTime == 0 || details.m_StartTime == details.m_EndTime) {
        result.m_StatusCode = History::Bad_InvalidArgument;
        return;
    }
    auto processor = std::make_unique<HistoricDataReadProcessor>();
    processor->SetHistoricDataTable(table);
    processor->ProcessOpcUARequest(details, *aggregate);
    // An interval the reader refuses (negative, or too many intervals).
    if (processor->IsRefused()) {
        result.m_StatusCode = History::Bad_InvalidArgument;
        return;
    }
    SetHistoryRecords(result.m_HistoryData, std::move(processor), static_cast<uint32_t>(m_Request.m_TimestampsToReturn));
}

void OpcUAServiceHistoryRead::ReadAtTime(OpcUATypeReadAtTimeDetails const& details, CHistoricDataTable* table,
                                         OpcUATypeHistoryReadResult& result)
{
    auto processor = std::make_unique<HistoricDataReadProcessor>();
    processor->SetHistoricDataTable(table);
    processor->ProcessOpcUARequest(details);
    SetHistoryRecords(result.m_HistoryData, std::move(processor), static_cast<uint32_t>(m_Request.m_TimestampsToReturn));
}
