/*
 * Plays a data source from an in-memory map of items and logs what the data points ask of it. The
 * typed reads and writes funnel into two templates, which find the item through the point's parsed
 * address, log the call and then convert or store the value. The result set by the test decides
 * whether a read reaches the map at all. Nothing here locks, so threads that share a source must
 * take turns.
 */
#include "FakeIODataSource.h"

#include "BaseTagDataPoint.h"
#include "DriverKitModule.h"
#include "MetadataTagBase.h"
#include "MetadataTagType.h"
#include "TaskQueueReq.h"
#include "TextInput.h"
#include "TextOutput.h"

#include <cinttypes>
#include <cstdio>
#include <type_traits>

namespace {

// The source's own tag type: no driver, not creatable.
MetadataTagType g_FakeIODataSourceType(g_DriverKitModule, "FakeIODataSource", 100, MetadataTagBase(), nullptr, 0,
                                       nullptr, 0);

} // namespace

bool FakeItemAddress::ParseAddress(CTextInput& in)
{
    // The name is stored even when the parse fails, so the return value decides whether it counts.
    in.ReadAllInput(m_Name);
    return !m_Name.empty() && m_Name[0] != '!';
}

void FakeItemAddress::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    out.WriteString(m_Name);
}

FakeIODataSourceTag::FakeIODataSourceTag(TagCreationContext& context) : CBaseTag(context) {}

std::unique_ptr<FakeIODataSourceTag> FakeIODataSourceTag::Create(CDriverInstanceCollection& collection,
                                                                 std::string const& fullName)
{
    TagCreationContext context{collection, g_FakeIODataSourceType, fullName};
    return std::make_unique<FakeIODataSourceTag>(context);
}

MetadataTagType const& FakeIODataSourceTag::GetMetadataTagType() const
{
    return g_FakeIODataSourceType;
}

DataAddress* FakeIODataSourceTag::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    // The same rule as in FakeItemAddress::ParseAddress, applied without a text input; keep the
    // two in step. The null result means that the text names no item.
    if (text.empty() || text[0] == '!')
        return nullptr;
    auto* address = new FakeItemAddress;
    address->m_Name = text;
    return address;
}

char const* FakeIODataSourceTag::TranslateTagConfigurationErrorCode(int code) const
{
    // Null for any code but 40, the only one this source has a text for.
    return code == 40 ? "Fake source error 40" : nullptr;
}

int FakeIODataSourceTag::GetTagConfigErrorCode(CBaseTagDataPoint const* dataPoint) const
{
    // Zero means that no code is forced, and the base class then judges the point.
    return m_ConfigErrorCode != 0 ? m_ConfigErrorCode : IODataSource::GetTagConfigErrorCode(dataPoint);
}

unsigned int FakeIODataSourceTag::GetStringIODataSizeInBits(CBaseTagDataPoint const*) const
{
    return m_StringBits;
}

void FakeIODataSourceTag::SetItem(std::string const& name, double value)
{
    Item& item = m_Items[name];
    // Starting from a fresh item drops an earlier text; otherwise a string read would go on
    // returning it.
    item = Item{};
    item.m_Number = value;
    // A negative value goes through the signed type, because converting a negative double straight
    // to unsigned is undefined. So -1 gives all 64 bits set and a WORD read returns 65535, while
    // 2.75 gives bits 2 and a REAL read still returns 2.75. The value must lie from -2^63 to below
    // 2^64.
    item.m_Bits = value < 0 ? static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
}

void FakeIODataSourceTag::SetItemBits(std::string const& name, uint64_t bits)
{
    Item& item = m_Items[name];
    item = Item{};
    // The bits stay exact for integer reads, whereas the number is rounded once the value needs
    // more than the 53 bits of precision of a double.
    item.m_Bits = bits;
    item.m_Number = static_cast<double>(bits);
}

void FakeIODataSourceTag::SetItemText(std::string const& name, std::string const& text)
{
    Item& item = m_Items[name];
    item = Item{};
    // Bits and number stay 0, so a numeric read of a text item returns 0, whatever the text says.
    item.m_bText = true;
    item.m_Text = text;
}

void FakeIODataSourceTag::SetReadResult(int code, uint16_t quality, CZVTimestamp const& time)
{
    // The result holds for every read until it is set again, not just for the next one.
    m_ReadCode = code;
    m_ReadQuality = quality;
    m_ReadTime = time;
}

std::vector<std::string> FakeIODataSourceTag::TakeCalls()
{
    std::vector<std::string> calls;
    // The swap hands the lines over without copying and leaves the record empty, so a test sees
    // only what happened since its last call.
    calls.swap(m_Calls);
    return calls;
}

std::string FakeIODataSourceTag::ItemOf(CBaseTagDataPoint const* dataPoint) const
{
    // The cast gives null both for a point without an address and for an address of another kind;
    // either way the name is empty.
    auto const* address = dynamic_cast<FakeItemAddress const*>(GetDataAddress(dataPoint));
    return address != nullptr ? address->m_Name : "";
}

void FakeIODataSourceTag::OnAddIODataTag(CBaseTagDataPoint* dataPoint)
{
    m_Calls.push_back("attach " + dataPoint->GetFullName() + " " + ItemOf(dataPoint));
}

void FakeIODataSourceTag::OnRemoveIODataTag(CBaseTagDataPoint* dataPoint)
{
    m_Calls.push_back("detach " + dataPoint->GetFullName());
}

void FakeIODataSourceTag::OnIODataTagIOItemNameChange(CBaseTagDataPoint* dataPoint)
{
    m_Calls.push_back("item " + dataPoint->GetFullName() + " " + ItemOf(dataPoint));
}

int FakeIODataSourceTag::Begin(char const* type, CBaseTagDataPoint* dataPoint, Item*& item,
                               IOQualityTimestampStatus& status)
{
    std::string const name = ItemOf(dataPoint);
    // Logged before any check, so a read that fails is on record too.
    m_Calls.push_back(std::string("read ") + type + " " + name);
    // Quality and time are filled in even when a failure code is returned, so a test can pair a
    // code with a quality of its choice.
    status.m_Quality = m_ReadQuality;
    status.m_Timestamp = m_ReadTime;
    status.m_Status = 0;
    if (m_ReadCode != 0)
        return m_ReadCode;
    if (name.empty()) {
        status.m_Quality = 4;
        return ReadNoAddress;
    }
    // An item that was never set is created here and reads as 0 or false. The pointer stays good
    // while other items are added, since a std::map does not move its entries.
    item = &m_Items[name];
    return ReadOk;
}

namespace {

// An item's raw value in a read's type: integers from its bits, reals from
// its number, a text as it is or the number's text.
template <typename T, typename Item>
T ItemAs(Item const& item)
{
    // The item type is a template parameter because Item is private to the tag class and a free
    // function could not name it.
    if constexpr (std::is_same_v<T, bool>) {
        // Either half counts: SetItem with 0.5 leaves bits 0 but number 0.5, and the bits alone
        // would read as false.
        return item.m_Bits != 0 || item.m_Number != 0;
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(item.m_Number);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (item.m_bText)
            return item.m_Text;
        char text[64];
        // 17 significant digits are enough to get the same double back; 5 gives "5" and 0.1 gives
        // "0.10000000000000001".
        std::snprintf(text, sizeof text, "%.17g", item.m_Number);
        return text;
    } else {
        // Keeps the low bits that fit the type: bits 0x12345 read as WORD give 0x2345.
        return static_cast<T>(item.m_Bits);
    }
}

template <typename T>
std::string ValueText(T value)
{
    // Used by the numeric branches only; bool and text return before it is read. A float is
    // printed as a double, so 0.1f is logged as 0.10000000149011612.
    char text[64];
    if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else if constexpr (std::is_same_v<T, std::string>)
        return value;
    else if constexpr (std::is_floating_point_v<T>)
        std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value));
    else
        std::snprintf(text, sizeof text, "%" PRIu64, static_cast<uint64_t>(value));
    return text;
}

} // namespace

template <typename T>
int FakeIODataSourceTag::Read(char const* type, CBaseTagDataPoint* dataPoint, T& value,
                              IOQualityTimestampStatus& status)
{
    Item* item = nullptr;
    int const code = Begin(type, dataPoint, item, status);
    // On any other code the item is still null and the caller's value is left as it was.
    if (code == ReadOk)
        value = ItemAs<T>(*item);
    return code;
}

template <typename T>
bool FakeIODataSourceTag::Write(char const* type, CBaseTagDataPoint* dataPoint, T const& value)
{
    // Built from scratch and stored whole, so a number written over a text also clears the text
    // flag.
    Item item;
    if constexpr (std::is_same_v<T, std::string>) {
        item.m_bText = true;
        item.m_Text = value;
    } else {
        // Integers, bool included, fill both halves: writing WORD 7 gives bits 7 and number 7, and
        // either kind of read returns it.
        if constexpr (!std::is_floating_point_v<T>)
            item.m_Bits = static_cast<uint64_t>(value);
        item.m_Number = static_cast<double>(value);
    }
    std::string const name = ItemOf(dataPoint);
    m_Calls.push_back(std::string("write ") + type + " " + name + " " + ValueText(value));
    // A point without an item name has its write logged but stored nowhere, so no entry with an
    // empty name appears in the map.
    if (!name.empty())
        m_Items[name] = item;
    // Decides only what the caller is told; the value is already stored and readable even when the
    // answer is false.
    return m_bWritesAtOnce;
}

// The type of v picks the conversion, and the text serves only for the log, so the two must agree
// on each line.
int FakeIODataSourceTag::IOReadBOOL(CBaseTagDataPoint* d, bool& v, IOQualityTimestampStatus& s) { return Read("BOOL", d, v, s); }
int FakeIODataSourceTag::IOReadWORD(CBaseTagDataPoint* d, uint16_t& v, IOQualityTimestampStatus& s) { return Read("WORD", d, v, s); }
int FakeIODataSourceTag::IOReadDWORD(CBaseTagDataPoint* d, uint32_t& v, IOQualityTimestampStatus& s) { return Read("DWORD", d, v, s); }
int FakeIODataSourceTag::IOReadLWORD(CBaseTagDataPoint* d, uint64_t& v, IOQualityTimestampStatus& s) { return Read("LWORD", d, v, s); }
int FakeIODataSourceTag::IOReadREAL(CBaseTagDataPoint* d, float& v, IOQualityTimestampStatus& s) { return Read("REAL", d, v, s); }
int FakeIODataSourceTag::IOReadLREAL(CBaseTagDataPoint* d, double& v, IOQualityTimestampStatus& s) { return Read("LREAL", d, v, s); }
int FakeIODataSourceTag::IOReadWSTRING(CBaseTagDataPoint* d, std::string& v, IOQualityTimestampStatus& s) { return Read("WSTRING", d, v, s); }

// The command request is not used in any of the writes; their outcome rests on
// SetWritesFinishAtOnce alone.
bool FakeIODataSourceTag::IOWriteBOOL(CBaseTagDataPoint* d, bool v, TaskQueueReqTagCommand*) { return Write("BOOL", d, v); }
bool FakeIODataSourceTag::IOWriteWORD(CBaseTagDataPoint* d, uint16_t v, TaskQueueReqTagCommand*) { return Write("WORD", d, v); }
bool FakeIODataSourceTag::IOWriteDWORD(CBaseTagDataPoint* d, uint32_t v, TaskQueueReqTagCommand*) { return Write("DWORD", d, v); }
bool FakeIODataSourceTag::IOWriteLWORD(CBaseTagDataPoint* d, uint64_t v, TaskQueueReqTagCommand*) { return Write("LWORD", d, v); }
bool FakeIODataSourceTag::IOWriteREAL(CBaseTagDataPoint* d, float v, TaskQueueReqTagCommand*) { return Write("REAL", d, v); }
bool FakeIODataSourceTag::IOWriteLREAL(CBaseTagDataPoint* d, double v, TaskQueueReqTagCommand*) { return Write("LREAL", d, v); }
bool FakeIODataSourceTag::IOWriteWSTRING(CBaseTagDataPoint* d, std::string const& v, TaskQueueReqTagCommand*)
{
    return Write("WSTRING", d, v);
}

void FakeIODataSourceTag::OnWriteTransactionComplete(CBaseTagDataPoint* dataPoint, DataAddress const* address,
                                                     CChannelTrans*)
{
    // Takes the name from the address passed in, not from the point's present one as ItemOf does,
    // so the two can differ if the point has changed its item.
    auto const* item = dynamic_cast<FakeItemAddress const*>(address);
    m_Calls.push_back("write complete " + dataPoint->GetFullName() + " " + (item != nullptr ? item->m_Name : ""));
}
