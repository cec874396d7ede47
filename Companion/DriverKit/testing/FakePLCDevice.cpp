/*
 * Builds request bytes for a pretend PLC and keeps a text log of what was built, so a test can
 * compare both with what it expected. Unless a write is refused, a request to the device becomes
 * one log line and one newly allocated transaction holding its bytes. A register block takes its
 * word order from the device it is attached to and its size and scan from an address text. An I/O
 * point works from the other end: it attaches to a data source and pulls its value through a typed
 * read when told to update. The log and the list of online changes share one mutex, so a test may
 * drain them from another thread.
 */
#include "FakePLCDevice.h"

#include "BaseTagChannel.h"
#include "DataAddressRegs.h"
#include "FakeChannel.h"
#include "DriverKitModule.h"
#include "IODataSourceGroupedRegisters.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"

#include <cstdio>
#include <utility>

namespace {

// Create puts one of these three objects into the creation context and GetMetadataTagType returns
// the same object, so both must be changed together.
MetadataTagType g_FakePLCDeviceType(g_DriverKitModule, "FakePLCDevice", 100, MetadataTagPLCDeviceWithSetClock(),
                                    nullptr, 0, nullptr, 0);
MetadataTagType g_FakeRegisterBlockType(g_DriverKitModule, "FakeRegisterBlock", 100, MetadataTagRegisterBlockWord(),
                                        nullptr, 0, nullptr, 0);
MetadataTagType g_FakeIOPointType(g_DriverKitModule, "FakeIOPoint", 100, MetadataTagLword(), nullptr, 0, nullptr,
                                  0);

// A transaction of the fake device: sends its bytes, succeeds on any reply.
class CFakeDeviceTrans : public ChannelTransAssociatedWithTaskQueueReq {
public:
    // The bytes are taken by value and moved in, so the transaction owns them and they are still
    // there when the frame is built later.
    CFakeDeviceTrans(TransactionHost& host, TagIdentification const& tag, TaskQueueReq* request,
                     std::vector<unsigned char> bytes, std::string name)
        : ChannelTransAssociatedWithTaskQueueReq(host, tag, 2, request), m_Bytes(std::move(bytes))
    {
        SetTransactionName(std::move(name));
    }
    void BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend&) override
    {
        // The bytes are copied out, not consumed, so building the request again gives the same
        // frame.
        for (unsigned char byte : m_Bytes)
            frame.PutUint8(byte);
    }
    bool ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const&, unsigned int&) override
    {
        SetCompletionCodeSuccess();
        return true;
    }

private:
    std::vector<unsigned char> m_Bytes;
};

std::string AddressText(DataAddressRegs const& address)
{
    // The address is formatted into this local buffer, and the std::string return type copies the
    // text before the buffer goes out of scope.
    char text[32];
    return address.GetAddress(text);
}

// 57, the address text, 00, then the data bytes.
std::vector<unsigned char> WriteRequest(std::string const& address, std::vector<unsigned char> const& data)
{
    // Address "400010" with data 00 01 00 02 gives 57 34 30 30 30 31 30 00 00 01 00 02.
    std::vector<unsigned char> bytes{0x57};
    bytes.insert(bytes.end(), address.begin(), address.end());
    // The address text varies in length, so this zero marks its end. Data bytes may be zero too,
    // so only the first zero after the text is a separator.
    bytes.push_back(0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

} // namespace

CFakePLCDevice::CFakePLCDevice(TagCreationContext& context) : BaseTagPLCDeviceWithSetClock(context)
{
    // GetGroupedSource dereferences the device's source without a check, so it is installed during
    // construction, before a caller can ask for it.
    SetDeviceIODataSource(std::make_unique<IODataSourceGroupedRegisters>(context.m_Collection, *this));
}

CFakePLCDevice::~CFakePLCDevice() = default;

std::unique_ptr<CFakePLCDevice> CFakePLCDevice::Create(CDriverInstanceCollection& collection,
                                                       std::string const& name, TagIdentification identification)
{
    TagCreationContext context{collection, g_FakePLCDeviceType, name};
    // The constructor receives only the context, so the identification has to be in it before
    // make_unique runs.
    context.m_Identification = identification;
    return std::make_unique<CFakePLCDevice>(context);
}

MetadataTagType const& CFakePLCDevice::GetMetadataTagType() const
{
    return g_FakePLCDeviceType;
}

bool CFakePLCDevice::AttachToParent(std::string const& name, CBaseTag* parent)
{
    // The cast gives null for a null parent and for one that is not a channel tag; either way
    // SetDeviceChannel decides the result.
    return SetDeviceChannel(name, dynamic_cast<CBaseTagChannel*>(parent));
}

void CFakePLCDevice::Record(std::string line)
{
    // Callers compose the line first, so the lock covers just the append.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Made.push_back(std::move(line));
}

std::vector<std::string> CFakePLCDevice::TakeMade()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Handing out the list and leaving an empty one happens under a single lock, so a line
    // recorded meanwhile lands in exactly one take.
    return std::exchange(m_Made, {});
}

std::vector<std::string> CFakePLCDevice::TakeOnlineChanges()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::exchange(m_OnlineChanges, {});
}

void CFakePLCDevice::OnChangeOnlineState(bool online)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Appends on each call without comparing with the last entry, so two calls with the same state
    // give two entries.
    m_OnlineChanges.push_back(online ? "online" : "offline");
}

CChannelTrans* CFakePLCDevice::CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool)
{
    // Logged when the transaction is made, not when it is sent or answered.
    Record("check");
    return new CFakeDeviceTrans(GetTransactionHost(), GetIdentification(), request, {0x50}, "Comm check");
}

CChannelTrans* CFakePLCDevice::CreateReadWordTransaction(TagIdentification const& tag,
                                                         DataAddressRegs const& address, int count,
                                                         TaskQueueReqTagCommand* request)
{
    Record("read " + AddressText(address) + " " + std::to_string(count));
    // Bits are packed 16 to a word and rounded up: 16 bits need 31 / 16 = 1 word, 17 bits need 32
    // / 16 = 2. The log line above keeps the count as asked for, so 17 bits are logged as 17 while
    // the transaction reads 2 words.
    unsigned int const words = address.IsBitAddress() ? (count + 15) / 16 : count;
    return new CFakeReadTrans(GetTransactionHost(), tag, words, request);
}

CChannelTrans* CFakePLCDevice::CreateWriteBitTransaction(TagIdentification const& tag,
                                                         DataAddressRegs const& address, bool value,
                                                         TaskQueueReqTagCommand* request)
{
    std::string const text = AddressText(address);
    // Refusal comes before Record, so a refused write leaves no line in the log. The request may
    // be null; then the null result is the sole sign of the refusal.
    if (m_bRefuseWrites) {
        if (request != nullptr)
            request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NO_TRANSACTION, GetFullName().c_str(), "write bits");
        return nullptr;
    }
    Record("bit " + text + (value ? " 1" : " 0"));
    // The data part is a single byte, 1 or 0: setting "000005" sends 57 30 30 30 30 30 35 00 01.
    return new CFakeDeviceTrans(GetTransactionHost(), tag, request,
                                WriteRequest(text, {static_cast<unsigned char>(value ? 1 : 0)}), "Write bit");
}

CChannelTrans* CFakePLCDevice::CreateWriteWordTransaction(TagIdentification const& tag,
                                                          DataAddressRegs const& address, unsigned int words,
                                                          uint16_t const* data, TaskQueueReqTagCommand* request)
{
    std::string const text = AddressText(address);
    // Same refusal as for bits, again ahead of the log; only the text given to the error differs.
    if (m_bRefuseWrites) {
        if (request != nullptr)
            request->LogError(g_DriverKitModule, DK_MSG_DEVICE_NO_TRANSACTION, GetFullName().c_str(),
                              "write words");
        return nullptr;
    }
    std::string line = "write " + text;
    // The loop builds two forms of the data side by side: the hex text for the log and the bytes
    // for the request. The value 0x1234 adds " 1234" to the line and 12 34 to the bytes.
    std::vector<unsigned char> bytes;
    for (unsigned int i = 0; i < words; ++i) {
        // A space, four hex digits and the terminator take 6 of the 8 characters; a uint16_t never
        // needs more than four digits.
        char word[8];
        std::snprintf(word, sizeof word, " %04X", data[i]);
        line += word;
        // Within a word the high byte goes first whatever SetBigEndian was given; that setting is
        // not consulted here.
        bytes.push_back(static_cast<unsigned char>(data[i] >> 8));
        bytes.push_back(static_cast<unsigned char>(data[i]));
    }
    Record(line);
    return new CFakeDeviceTrans(GetTransactionHost(), tag, request, WriteRequest(text, bytes), "Write words");
}

CChannelTrans* CFakePLCDevice::CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind)
{
    Record("clock " + std::to_string(timeKind));
    // The kind follows the command byte as one byte, so kind 1 is logged as "clock 1" and sent as
    // 43 01.
    return new CFakeDeviceTrans(GetTransactionHost(), GetIdentification(), request,
                                {0x43, static_cast<unsigned char>(timeKind)}, "Set clock");
}

// --- block -------------------------------------------------------------------------

CFakeRegisterBlock::CFakeRegisterBlock(TagCreationContext& context) : CBaseTagRegisterBlockWord(context) {}

std::unique_ptr<CFakeRegisterBlock> CFakeRegisterBlock::Create(CDriverInstanceCollection& collection,
                                                               std::string const& name,
                                                               TagIdentification identification)
{
    TagCreationContext context{collection, g_FakeRegisterBlockType, name};
    context.m_Identification = identification;
    return std::make_unique<CFakeRegisterBlock>(context);
}

MetadataTagType const& CFakeRegisterBlock::GetMetadataTagType() const
{
    return g_FakeRegisterBlockType;
}

bool CFakeRegisterBlock::AttachToParent(std::string const&, CBaseTag* parent)
{
    auto* device = dynamic_cast<BaseTagPLCDevice*>(parent);
    if (!SetRegisterBlockDevice(device))
        return false;
    // The word order is read from the device once, at this point, so call SetBigEndian on the
    // device before attaching the block.
    GetRegisterData().SetBigEndian(device->MultiRegisterDataIsBigEndian());
    return true;
}

void CFakeRegisterBlock::Configure(std::string const& text, unsigned int count, int64_t intervalMs,
                                   int64_t offsetMs)
{
    std::unique_ptr<DataAddressRegs> address(
        DataAddressRegs::CreateDataAddressFromAddressSchemeType(DataAddressRegs::AddressSchemeModbus));
    TextInputZVString in(text, "Register");
    // The parse result is stored on the block and also picks the branch below.
    SetAddressValid(address->ParseAddress(in));
    if (!IsAddressValid()) {
        m_InvalidAddressReport = TagRegisterBlockWordData::ReportInvalidAddress(*this, "Register", text);
        // Without this a block that had been scanning a good address would keep its old timer. The
        // size and buffer of that earlier configuration are left as they were.
        ConfigureUpdateTimer(0, 0);
        return;
    }
    // Sized before GetRegisterWords is asked for the storage below. For 20 coils the block holds
    // (20 + 15) / 16 = 2 words, for 20 registers 20 words; SetExternalBuffer still gets the 20, in
    // the address's own unit.
    SetRegisterBlockSize(address->IsBitAddress() ? (count + 15) / 16 : count);
    GetRegisterData().SetExternalBuffer(*address, count, PLCReadWordsOrBits, GetRegisterWords());
    ConfigureUpdateTimer(intervalMs, offsetMs);
}

// --- I/O point ------------------------------------------------------------------------

CFakeIOPoint::CFakeIOPoint(TagCreationContext& context, unsigned int bits)
    : CBaseTagDataPointLword(context, 2), m_Bits(bits)
{}

CFakeIOPoint::~CFakeIOPoint()
{
    // Done here and not left to a base destructor, because virtual calls made on the point while
    // it detaches still reach this class's overrides.
    RemoveTagDataPointFromIODataSource();
}

std::unique_ptr<CFakeIOPoint> CFakeIOPoint::Create(CDriverInstanceCollection& collection, std::string const& name,
                                                   unsigned int bits)
{
    TagCreationContext context{collection, g_FakeIOPointType, name};
    return std::make_unique<CFakeIOPoint>(context, bits);
}

MetadataTagType const& CFakeIOPoint::GetMetadataTagType() const
{
    return g_FakeIOPointType;
}

unsigned int CFakeIOPoint::GetIODataSizeInBits() const
{
    IODataSource* source = GetAttachedIODataSource();
    // A text has no fixed width, so its size comes from the source; with no source attached the
    // constructor's width is the fallback.
    if (m_bText && source != nullptr)
        return source->GetStringIODataSizeInBits(this);
    return m_Bits;
}

void CFakeIOPoint::AttachTo(CBaseTag& source, std::string const& itemName)
{
    // The name is set first so that it is already in place when the source takes the point on.
    UpdateIOItemName(itemName, false);
    AttachTagDataPointToIODataSource("IODataSource", &source);
}

void CFakeIOPoint::UpdateValueFromDataSource(bool parseItemName)
{
    // Parsing does not depend on a source, so it happens even when the method then returns early.
    if (parseItemName)
        ParseIOItemName();
    IODataSource* source = GetAttachedIODataSource();
    if (source == nullptr)
        return;
    // Counts attempts, so a read that fails below is included.
    ++m_Reads;
    IOQualityTimestampStatus status;
    uint64_t value = 0;
    int code = 0;
    // Text mode wins over the width. Each read needs a variable of its own type, which is then
    // widened without a sign: a word of 0xFFFF becomes 65535. A width other than 1, 16 or 32 ends
    // in the 64-bit read.
    if (m_bText) {
        code = source->IOReadWSTRING(this, m_Text, status);
    } else if (m_Bits == 1) {
        bool bit = false;
        code = source->IOReadBOOL(this, bit, status);
        value = bit;
    } else if (m_Bits == 16) {
        uint16_t word = 0;
        code = source->IOReadWORD(this, word, status);
        value = word;
    } else if (m_Bits == 32) {
        uint32_t dword = 0;
        code = source->IOReadDWORD(this, dword, status);
        value = dword;
    } else {
        code = source->IOReadLWORD(this, value, status);
    }
    // On a failed read no value is set; only the code and the source's status are passed on.
    if (code != 0) {
        ReportQualityAndTagStatus(code, status);
        return;
    }
    ClearTagConfigError();
    // In text mode value is still 0 here: the point gets 0 with the source's quality and time, and
    // the text itself is fetched with GetText.
    SetVQT(false, value, status.m_Quality, status.m_Timestamp);
}
