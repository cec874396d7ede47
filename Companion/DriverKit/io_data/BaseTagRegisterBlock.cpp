/*
 * Runs the scan cycle of a register block. The timer calls ReadRegisterBlock, which queues one
 * read transaction on the device; OnTransactionComplete stores the result in the image and passes
 * new data, or a bad quality, on to the attached data points. Image, quality and time are shared:
 * FindRegisterImage hands out the image with whatever quality and time were set last, and
 * SyncTagDatabaseFromLocalCache copies all three into the tag's memory block. A scan reads nothing
 * until device, address and image are set. The byte block adds only the units flag and a
 * configuration from fields.
 */
#include "BaseTagRegisterBlock.h"

#include "BaseTagPLCDevice.h"
#include "ChannelTrans.h"
#include "DataAddressRegs.h"
#include "DriverKitModule.h"
#include "DriverTask.h"
#include "DriverTaskClock.h"
#include "TagConfigurationFields.h"
#include "TagDataMemoryBlock.h"
#include "TagStatusReport.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "TextOutput.h"

#include <algorithm>
#include <cstring>

namespace {

// The block's words follow the data header (time, quality).
constexpr unsigned int RegisterBlockHeaderSize = 10;

} // namespace

CBaseTagRegisterBlockWord::CBaseTagRegisterBlockWord(TagCreationContext& context)
    : CBaseTagRegisterBlockWord(context, false)
{}

CBaseTagRegisterBlockWord::CBaseTagRegisterBlockWord(TagCreationContext& context, bool bytes)
    : CBaseTag(context), m_pDataBlock(context.m_pData), m_bBytes(bytes), m_Timer(this)
{}

CBaseTagRegisterBlockWord::~CBaseTagRegisterBlockWord() = default;

bool CBaseTagRegisterBlockWord::SetRegisterBlockDevice(BaseTagPLCDevice* device)
{
    if (device == nullptr)
        return false;
    m_pDevice = device;
    return true;
}

// Sizes the buffer: 10 units give 20 bytes for a word block and 10 for a byte block. The
// assignment clears old contents and may move the storage, so a pointer from GetRegisterWords or
// GetRegisterBytes must be fetched again afterwards and given to the image.
void CBaseTagRegisterBlockWord::SetRegisterBlockSize(unsigned int units)
{
    m_Size = units;
    m_Local.assign(m_bBytes ? units : 2 * units, 0);
    m_bDataChanged = true;
}

void CBaseTagRegisterBlockWord::ConfigureUpdateTimer(int64_t intervalMs, int64_t offsetMs)
{
    AddTagTimer(m_Timer);
    m_Timer.ChangeTimerConfiguration(intervalMs, offsetMs);
}

void CBaseTagRegisterBlockWord::RemoveFromParent(TagConfigChangeReason reason)
{
    // With the pending read forgotten, a completion that still arrives no longer matches and goes
    // to the base class, leaving image and quality untouched.
    m_pDevice = nullptr;
    m_pPendingRead = nullptr;
    CBaseTag::RemoveFromParent(reason);
}

void CBaseTagRegisterBlockWord::OnParentChange(TagConfigChangeReason reason)
{
    // The device decides the byte order here and replaces one set earlier on the image; without a
    // device the order stays as it was.
    if (m_pDevice != nullptr)
        m_Data.SetBigEndian(m_pDevice->MultiRegisterDataIsBigEndian());
    CBaseTag::OnParentChange(reason);
}

CZVTimestamp CBaseTagRegisterBlockWord::Now() const
{
    // Times follow the task's clock when the block has a task, so they agree with that task's
    // other times.
    return GetTask() != nullptr ? GetTask()->GetClock().Now() : CZVTimestamp::UTCNow();
}

void CBaseTagRegisterBlockWord::OnTimeout(CTimerEntry*, CZVTimestamp const&, int)
{
    ReadRegisterBlock();
}

void CBaseTagRegisterBlockWord::ReadRegisterBlock()
{
    // At most one scan read is outstanding. When a read takes longer than the interval, the ticks
    // in between are dropped, not queued.
    if (m_pDevice == nullptr || !m_bAddressValid || m_Data.GetAddress() == nullptr || m_pPendingRead != nullptr)
        return;
    // No transaction is queued for an offline device. The device's own quality goes to the data
    // points and, through the changed flag, to the block's memory; the image keeps its last
    // values.
    if (!m_pDevice->IsDeviceOnline()) {
        // The tags show why there is nothing to read.
        m_Quality = m_pDevice->GetDeviceQuality();
        m_Time = Now();
        UpdateTagQuality(m_Quality, m_Time);
        m_bDataChanged = true;
        return;
    }
    int const count = static_cast<int>(m_Data.GetCount());
    CChannelTrans* transaction =
        m_Data.GetReadType() == PLCReadBytes
            ? m_pDevice->CreateReadByteTransaction(GetIdentification(), *m_Data.GetAddress(), count, nullptr)
            : m_pDevice->CreateReadWordTransaction(GetIdentification(), *m_Data.GetAddress(), count, nullptr);
    // Nothing is pending yet at this point, so the next tick simply tries again.
    if (transaction == nullptr)
        return;
    // Set before the hand-over, so the completion is recognised even if it came before
    // AddTransaction returned.
    m_pPendingRead = transaction;
    m_pDevice->AddTransaction(transaction, PLCDevicePriorityScan);
}

void CBaseTagRegisterBlockWord::OnTransactionComplete(CChannelTrans* transaction)
{
    // Only the block's own scan read is handled here; any other transaction belongs to the base
    // class.
    if (transaction != m_pPendingRead) {
        CBaseTag::OnTransactionComplete(transaction);
        return;
    }
    // Cleared for success and failure alike, since a pointer left set would stop all further
    // scans.
    m_pPendingRead = nullptr;
    m_Time = Now();
    m_bDataChanged = true;
    if (!transaction->IsSuccess()) {
        // A failed read changes quality and time only. The registers of the last good read stay in
        // the image.
        m_Quality =
            m_pDevice != nullptr ? m_pDevice->OnReadTransactionFailed(*transaction) : PLCDeviceQualityCommFailure;
        UpdateTagQuality(m_Quality, m_Time);
        return;
    }
    if (auto const* words = dynamic_cast<CChannelTransArrayOfWord const*>(transaction))
        m_Data.StoreWords(0, words->GetWords().data(), words->GetWords().size());
    else if (auto const* bytes = dynamic_cast<CChannelTransArrayOfByte const*>(transaction))
        m_Data.StoreBytes(0, bytes->GetBytes().data(), bytes->GetBytes().size());
    // Quality must be set before the data points are updated, because a read through
    // FindRegisterImage picks up quality and time as they stand at that moment.
    m_Quality = PLCDeviceQualityGood;
    UpdateTagsAfterGoodScan();
}

CIORegisterData const* CBaseTagRegisterBlockWord::FindRegisterImage(CBaseTagDataPoint const*,
                                                                   IOQualityTimestampStatus& status) const
{
    // Quality and time are filled in even when no image is returned.
    status.m_Quality = m_Quality;
    status.m_Timestamp = m_Time;
    if (!m_bAddressValid || m_Data.GetAddress() == nullptr)
        return nullptr;
    return &m_Data;
}

bool CBaseTagRegisterBlockWord::ValidateTagCommandDataAddress(DataAddressRegs const& address, unsigned int bits,
                                                              TaskQueueReqTagCommand* request) const
{
    uint64_t offset = 0;
    // Locate returns 0 for a range inside the block; the offset it yields is not needed for this
    // check.
    if (m_bAddressValid && m_Data.Locate(address, bits, offset) == 0)
        return true;
    if (request != nullptr) {
        char text[32];
        request->LogError(g_DriverKitModule, DK_MSG_BLOCK_ADDRESS_OUTSIDE, GetFullName().c_str(),
                          address.GetAddress(text));
    }
    return false;
}

bool CBaseTagRegisterBlockWord::ValidateWriteAddress(DataAddressRegs const& address,
                                                     TaskQueueReqTagCommand* request)
{
    return ValidateTagCommandDataAddress(address, 1, request);
}

void CBaseTagRegisterBlockWord::GetIODataSourceText(CTextOutput& out) const
{
    if (m_Data.GetAddress() == nullptr) {
        out.WriteString("No address");
        return;
    }
    char text[32];
    out.WriteString(m_Data.GetAddress()->GetAddress(text));
    out.WriteString(", ");
    out.WriteString(std::to_string(m_Data.GetCount()));
}

void CBaseTagRegisterBlockWord::SyncTagDatabaseFromLocalCache()
{
    // The flag limits the copy to cycles in which a scan, a quality or the size changed something.
    if (!m_bDataChanged || m_pDataBlock == nullptr)
        return;
    m_bDataChanged = false;
    // Layout: bytes 0 to 7 hold the time in milliseconds, bytes 8 and 9 the quality, and the
    // registers start at byte 10. A block of 5 words makes 20 bytes.
    std::vector<uint8_t> bytes(RegisterBlockHeaderSize + m_Local.size());
    int64_t const ms = m_Time.GetVMTimeMS();
    std::memcpy(bytes.data(), &ms, sizeof ms);
    std::memcpy(bytes.data() + 8, &m_Quality, sizeof m_Quality);
    std::copy(m_Local.begin(), m_Local.end(), bytes.begin() + RegisterBlockHeaderSize);
    // A memory block smaller than this gets the front part only, so the update never runs past its
    // end.
    unsigned int const size = std::min<unsigned int>(m_pDataBlock->GetSize(), static_cast<unsigned int>(bytes.size()));
    m_pDataBlock->UpdateData(0, bytes.data(), size);
}

void CBaseTagRegisterBlockWord::GetTagStatusReport(CTagStatusReport& report) const
{
    CBaseTag::GetTagStatusReport(report);
    char text[32];
    report.AddZVString("Address", m_Data.GetAddress() != nullptr ? m_Data.GetAddress()->GetAddress(text) : "None");
    report.AddStatus("Size", "%u", m_Size);
    report.AddStatus("Quality", "%u", static_cast<unsigned int>(m_Quality));
}

CBaseTagRegisterBlockByte::CBaseTagRegisterBlockByte(TagCreationContext& context)
    : CBaseTagRegisterBlockWord(context, true)
{}

CBaseTagRegisterBlockByte::~CBaseTagRegisterBlockByte() = default;

std::string CBaseTagRegisterBlockByte::ConfigureByteBlock(TagConfiguration const& configuration,
                                                          MetadataTagType const& type, char const* addressField,
                                                          DataAddressRegs& address)
{
    TagConfigurationFields const fields(configuration, type);
    std::string const text = fields.Text(addressField);
    TextInputZVString in(text, addressField);
    // The result is recorded before anything else, because both scanning and FindRegisterImage
    // depend on it.
    SetAddressValid(address.ParseAddress(in));
    if (!IsAddressValid()) {
        std::string report = TagRegisterBlockWordData::ReportInvalidAddress(*this, addressField, text);
        ConfigureUpdateTimer(0, 0);
        return report;
    }
    unsigned int const count = fields.Uint16("ByteCount");
    // The size comes first, as it allocates the bytes that the image is given as its buffer on the
    // next line.
    SetRegisterBlockSize(count);
    GetRegisterData().SetExternalBuffer(address, count, PLCReadBytes, GetRegisterBytes());
    GetRegisterData().SetBigEndian(true);
    ConfigureUpdateTimer(fields.Int64("ScanInterval"), fields.Int64("ScanOffset"));
    return {};
}

std::string TagRegisterBlockWordData::ReportInvalidAddress(CBaseTag& tag, char const* property,
                                                           std::string const& text)
{
    std::string line = "Invalid address '" + text + "' in property '" + property + "'";
    tag.PrintLog(1, "%s", line.c_str());
    return line;
}
