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
    if (text.empty() || text[0] == '!')
        return nullptr;
    auto* address = new FakeItemAddress;
    address->m_Name = text;
    return address;
}

char const* FakeIODataSourceTag::TranslateTagConfigurationErrorCode(int code) const
{
    return code == 40 ? "Fake source error 40" : nullptr;
}

int FakeIODataSourceTag::GetTagConfigErrorCode(CBaseTagDataPoint const* dataPoint) const
{
    return m_ConfigErrorCode != 0 ? m_ConfigErrorCode : IODataSource::GetTagConfigErrorCode(dataPoint);
}

unsigned int FakeIODataSourceTag::GetStringIODataSizeInBits(CBaseTagDataPoint const*) const
{
    return m_StringBits;
}

void FakeIODataSourceTag::SetItem(std::string const& name, double value)
{
    Item& item = m_Items[name];
    item = Item{};
    item.m_Number = value;
    item.m_Bits = value < 0 ? static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
}

void FakeIODataSourceTag::SetItemBits(std::string const& name, uint64_t bits)
{
    Item& item = m_Items[name];
    item = Item{};
    item.m_Bits = bits;
    item.m_Number = static_cast<double>(bits);
}

void FakeIODataSourceTag::SetItemText(std::string const& name, std::string const& text)
{
    Item& item = m_Items[name];
    item = Item{};
    item.m_bText = true;
    item.m_Text = text;
}

void FakeIODataSourceTag::SetReadResult(int code, uint16_t quality, CZVTimestamp const& time)
{
    m_ReadCode = code;
    m_ReadQuality = quality;
    m_ReadTime = time;
}

std::vector<std::string> FakeIODataSourceTag::TakeCalls()
{
    std::vector<std::string> calls;
    calls.swap(m_Calls);
    return calls;
}

std::string FakeIODataSourceTag::ItemOf(CBaseTagDataPoint const* dataPoint) const
{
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
    m_Calls.push_back(std::string("read ") + type + " " + name);
    status.m_Quality = m_ReadQuality;
    status.m_Timestamp = m_ReadTime;
    status.m_Status = 0;
    if (m_ReadCode != 0)
        return m_ReadCode;
    if (name.empty()) {
        status.m_Quality = 4;
        return ReadNoAddress;
    }
    item = &m_Items[name];
    return ReadOk;
}

int FakeIODataSourceTag::IOReadBOOL(CBaseTagDataPoint* d, bool& value, IOQualityTimestampStatus& status)
{
    Item* item = nullptr;
    int const code = Begin("BOOL", d, item, status);
    if (code == ReadOk)
        value = item->m_Bits != 0 || item->m_Number != 0;
    return code;
}

int FakeIODataSourceTag::IOReadWORD(CBaseTagDataPoint* d, uint16_t& value, IOQualityTimestampStatus& status)
{
    Item* item = nullptr;
    int const code = Begin("WORD", d, item, status);
    if (code == ReadOk)
        value = static_cast<uint16_t>(item->m_Bits);
    return code;
}

int FakeIODataSourceTag::IOReadDWORD(CBaseTagDataPoint* d, uint32_t& value, IOQualityTimestampStatus& status)
{
    Item* item = nullptr;
    int const code = Begin("DWORD", d, item, status);
    if (code == ReadOk)
        value = static_cast<uint32_t>(item->m_Bits);
    return code;
}

int FakeIODataSourceTag::IOReadLWORD(CBaseTagDataPoint* d, uint64_t& value, IOQualityTimestampStatus& status)
{
    Item* item = nullptr;
    int const code = Begin("LWORD", d, item, status);
    if (code == ReadOk)
        value = item->m_Bits;
    return code;
}

int FakeIODataSourceTag::IOReadREAL(CBaseTagDataPoint* d, float& value, IOQualityTimestampStatus& status)
{
    Item* item = nullptr;
    int const code = Begin("REAL", d, item, status);
    if (code == ReadOk)
        value = static_cast<float>(item->m_Number);
    return code;
}

int FakeIODataSourceTag::IOReadLREAL(CBaseTagDataPoint* d, double& value, IOQualityTimestampStatus& status)
{
    Item* item = nullptr;
    int const code = Begin("LREAL", d, item, status);
    if (code == ReadOk)
        value = item->m_Number;
    return code;
}

int FakeIODataSourceTag::IOReadWSTRING(CBaseTagDataPoint* d, std::string& value, IOQualityTimestampStatus& status)
{
    Item* item = nullptr;
    int const code = Begin("WSTRING", d, item, status);
    if (code == ReadOk) {
        if (item->m_bText) {
            value = item->m_Text;
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", item->m_Number);
            value = text;
        }
    }
    return code;
}

bool FakeIODataSourceTag::Written(char const* type, CBaseTagDataPoint* dataPoint, std::string const& text,
                                  Item const& value)
{
    std::string const name = ItemOf(dataPoint);
    m_Calls.push_back(std::string("write ") + type + " " + name + " " + text);
    if (!name.empty())
        m_Items[name] = value;
    return m_bWritesAtOnce;
}

namespace {

template <typename T>
std::string NumberText(T value)
{
    char text[64];
    if constexpr (std::is_floating_point_v<T>)
        std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value));
    else
        std::snprintf(text, sizeof text, "%" PRIu64, static_cast<uint64_t>(value));
    return text;
}

} // namespace

bool FakeIODataSourceTag::IOWriteBOOL(CBaseTagDataPoint* d, bool value, TaskQueueReqTagCommand*)
{
    Item item;
    item.m_Bits = value ? 1 : 0;
    item.m_Number = item.m_Bits;
    return Written("BOOL", d, value ? "true" : "false", item);
}

bool FakeIODataSourceTag::IOWriteWORD(CBaseTagDataPoint* d, uint16_t value, TaskQueueReqTagCommand*)
{
    Item item;
    item.m_Bits = value;
    item.m_Number = value;
    return Written("WORD", d, NumberText(value), item);
}

bool FakeIODataSourceTag::IOWriteDWORD(CBaseTagDataPoint* d, uint32_t value, TaskQueueReqTagCommand*)
{
    Item item;
    item.m_Bits = value;
    item.m_Number = value;
    return Written("DWORD", d, NumberText(value), item);
}

bool FakeIODataSourceTag::IOWriteLWORD(CBaseTagDataPoint* d, uint64_t value, TaskQueueReqTagCommand*)
{
    Item item;
    item.m_Bits = value;
    item.m_Number = static_cast<double>(value);
    return Written("LWORD", d, NumberText(value), item);
}

bool FakeIODataSourceTag::IOWriteREAL(CBaseTagDataPoint* d, float value, TaskQueueReqTagCommand*)
{
    Item item;
    item.m_Number = value;
    return Written("REAL", d, NumberText(value), item);
}

bool FakeIODataSourceTag::IOWriteLREAL(CBaseTagDataPoint* d, double value, TaskQueueReqTagCommand*)
{
    Item item;
    item.m_Number = value;
    return Written("LREAL", d, NumberText(value), item);
}

bool FakeIODataSourceTag::IOWriteWSTRING(CBaseTagDataPoint* d, std::string const& value, TaskQueueReqTagCommand*)
{
    Item item;
    item.m_bText = true;
    item.m_Text = value;
    return Written("WSTRING", d, value, item);
}

void FakeIODataSourceTag::OnWriteTransactionComplete(CBaseTagDataPoint* dataPoint, DataAddress const* address,
                                                     CChannelTrans*)
{
    auto const* item = dynamic_cast<FakeItemAddress const*>(address);
    m_Calls.push_back("write complete " + dataPoint->GetFullName() + " " + (item != nullptr ? item->m_Name : ""));
}
