/*
 * Turns typed tag reads and writes into operations on 16-bit register data. A read finds the
 * item's parsed address and the register image holding its data, takes up to 64 raw bits from that
 * image and reshapes them into the requested type, so it sends nothing to the device itself. A
 * write goes the other way: the value becomes raw bits, then words in the device's register order,
 * then a bit, word or byte transaction queued on the device. Derived sources supply the device,
 * the image and the transaction tag. Read methods return a code, with the quality in the status;
 * write methods return true when nothing was queued.
 */
#include "IODataSourceRegisters.h"

#include "BaseTagDataPoint.h"
#include "BaseTagPLCDevice.h"
#include "DataAddressRegs.h"
#include "DriverKitModule.h"
#include "IORegisterData.h"
#include "TagCompletionCodes.h"
#include "TaskQueueReq.h"
#include "TextInputZVString.h"
#include "detail/DriverKitQuality.h"

#include <cstring>
#include <type_traits>
#include <memory>

// The data point is ignored, so the items share one string length. It is in bits, and the string
// read and write divide it by 8: 160 bits are 20 characters.
unsigned int IODataSourceRegisters::GetStringIODataSizeInBits(CBaseTagDataPoint const*) const
{
    return m_StringBits;
}

// The device does the parsing, since address syntax depends on it. Without a device there is no
// address, and the item's later reads end in FindItem with a configuration-error quality.
DataAddress* IODataSourceRegisters::ParseDataAddress(CBaseTagDataPoint*, std::string const& text)
{
    BaseTagPLCDevice* device = GetRegisterDevice();
    if (device == nullptr)
        return nullptr;
    TextInputZVString in(text, "IOItemName");
    return device->ParsePLCDataAddress(in);
}

// Gives text only for the three image codes listed; any other code yields null, which the caller
// must expect.
char const* IODataSourceRegisters::TranslateTagConfigurationErrorCode(int code) const
{
    switch (code) {
    case CIORegisterData::ErrorOutsideBlock:
        return "The address is outside the registers read from the device";
    case CIORegisterData::ErrorOtherArea:
        return "The address is of another type or memory area than the registers read from the device";
    case CIORegisterData::ErrorNotRead:
        return "No data has been read from the device yet";
    default:
        return nullptr;
    }
}

// Null covers two cases: the item has no address, or its address is not a register address.
// Callers need not tell them apart.
DataAddressRegs const* IODataSourceRegisters::FindItemAddress(CBaseTagDataPoint const* dataPoint) const
{
    return dynamic_cast<DataAddressRegs const*>(GetDataAddress(dataPoint));
}

// The item's address and the image it is read from; null (code set, status
// given the quality of why) when there is nothing to read.
DataAddressRegs const* IODataSourceRegisters::FindItem(CBaseTagDataPoint* dataPoint, CIORegisterData const*& image,
                                                       int& code, IOQualityTimestampStatus& status)
{
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    if (address == nullptr) {
        status.m_Quality = DriverKitQuality::ConfigErrorQuality;
        code = ReadNoAddress;
        return nullptr;
    }
    // The image look-up fills in the status, also when it finds nothing, so the quality is not set
    // here as it is for a missing address.
    image = FindRegisterImage(dataPoint, status);
    if (image == nullptr) {
        code = CIORegisterData::ErrorNotRead;
        return nullptr;
    }
    return address;
}

namespace {

// These two codes mean that the address itself doesn't fit the image, which reading again does not
// cure, so they override the quality the image look-up gave. With other codes that quality stands.
int WithReadQuality(int code, IOQualityTimestampStatus& status)
{
    if (code == CIORegisterData::ErrorOutsideBlock || code == CIORegisterData::ErrorOtherArea)
        status.m_Quality = DriverKitQuality::ConfigErrorQuality;
    return code;
}

} // namespace

int IODataSourceRegisters::ReadRaw(CBaseTagDataPoint* dataPoint, unsigned int bits, uint64_t& raw,
                                   IOQualityTimestampStatus& status)
{
    CIORegisterData const* image = nullptr;
    int code = 0;
    DataAddressRegs const* address = FindItem(dataPoint, image, code, status);
    if (address == nullptr)
        return code;
    // Reached only with both address and image found; FindItem returns null if either is missing.
    return WithReadQuality(image->Read(*address, bits, raw), status);
}

// Shared by the numeric reads. The value is assigned even when the read fails, so a caller must
// check the code before using it. With no address or image, raw stays 0 and the value becomes 0 or
// false.
template <typename T>
int IODataSourceRegisters::ReadNumber(CBaseTagDataPoint* dataPoint, unsigned int bits, T& value,
                                      IOQualityTimestampStatus& status)
{
    uint64_t raw = 0;
    int const code = ReadRaw(dataPoint, bits, raw, status);
    // Floating-point values are copied bit by bit, not converted: raw 0x3F800000 becomes 1.0,
    // where a cast would give 1065353216. A float takes the low 32 bits of raw.
    if constexpr (std::is_same_v<T, float>) {
        uint32_t const word = static_cast<uint32_t>(raw);
        std::memcpy(&value, &word, sizeof value);
    } else if constexpr (std::is_same_v<T, double>) {
        std::memcpy(&value, &raw, sizeof value);
    } else {
        value = static_cast<T>(raw);
    }
    return code;
}

int IODataSourceRegisters::IOReadBOOL(CBaseTagDataPoint* dataPoint, bool& value, IOQualityTimestampStatus& status)
{
    return ReadNumber(dataPoint, 1, value, status);
}

int IODataSourceRegisters::IOReadWORD(CBaseTagDataPoint* dataPoint, uint16_t& value,
                                      IOQualityTimestampStatus& status)
{
    return ReadNumber(dataPoint, 16, value, status);
}

int IODataSourceRegisters::IOReadDWORD(CBaseTagDataPoint* dataPoint, uint32_t& value,
                                       IOQualityTimestampStatus& status)
{
    return ReadNumber(dataPoint, 32, value, status);
}

int IODataSourceRegisters::IOReadLWORD(CBaseTagDataPoint* dataPoint, uint64_t& value,
                                       IOQualityTimestampStatus& status)
{
    return ReadNumber(dataPoint, 64, value, status);
}

int IODataSourceRegisters::IOReadREAL(CBaseTagDataPoint* dataPoint, float& value, IOQualityTimestampStatus& status)
{
    return ReadNumber(dataPoint, 32, value, status);
}

int IODataSourceRegisters::IOReadLREAL(CBaseTagDataPoint* dataPoint, double& value,
                                       IOQualityTimestampStatus& status)
{
    return ReadNumber(dataPoint, 64, value, status);
}

int IODataSourceRegisters::IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value,
                                         IOQualityTimestampStatus& status)
{
    CIORegisterData const* image = nullptr;
    int code = 0;
    DataAddressRegs const* address = FindItem(dataPoint, image, code, status);
    if (address == nullptr)
        return code;
    return WithReadQuality(image->ReadText(*address, GetStringIODataSizeInBits(dataPoint) / 8, value), status);
}

// --- writes ----------------------------------------------------------------------

bool IODataSourceRegisters::ValidateWriteAddress(DataAddressRegs const&, TaskQueueReqTagCommand*)
{
    // The default accepts any address. An override that returns false may set its own completion
    // code first; BeginWrite keeps it.
    return true;
}

// Common start of the writes. Null means that the write ends here and the caller returns true
// without building a transaction. The device is usable only when the result is not null.
DataAddressRegs const* IODataSourceRegisters::BeginWrite(CBaseTagDataPoint* dataPoint, BaseTagPLCDevice*& device,
                                                         TaskQueueReqTagCommand* request)
{
    device = GetRegisterDevice();
    DataAddressRegs const* address = FindItemAddress(dataPoint);
    if (device == nullptr || address == nullptr) {
        RefuseWrite(dataPoint, request);
        return nullptr;
    }
    if (!device->CanProcessWriteTagCommand(request) || !ValidateWriteAddress(*address, request)) {
        // Sets the general failure only if neither check has already recorded a more exact code.
        request->SetCompletionCodeUnlessSet(TagCompletionFailed);
        return nullptr;
    }
    return address;
}

namespace {

// Queues what a factory made; a factory that made nothing logged why, and
// the code it set says how (a read-only item: access denied).
bool QueueRegisterWrite(BaseTagPLCDevice& device, CChannelTrans* transaction, TaskQueueReqTagCommand* request)
{
    // True tells the caller that the request ended without a transaction; false that one is queued
    // and the outcome is still open.
    if (transaction == nullptr) {
        request->FailUnlessRefused();
        return true;
    }
    device.AddTransaction(transaction, PLCDevicePriorityWrite);
    return false;
}

} // namespace

bool IODataSourceRegisters::WriteWords(CBaseTagDataPoint* dataPoint, std::vector<uint16_t> const& words,
                                       TaskQueueReqTagCommand* request)
{
    BaseTagPLCDevice* device = nullptr;
    DataAddressRegs const* address = BeginWrite(dataPoint, device, request);
    if (address == nullptr)
        return true;
    // The device's read type also decides the form of writes. The byte form passes its count in
    // bytes, so two words give a count of 4.
    if (device->GetReadTransactionType() == PLCReadBytes) {
        // Each word high byte first.
        std::vector<uint8_t> bytes;
        for (uint16_t word : words) {
            bytes.push_back(static_cast<uint8_t>(word >> 8));
            bytes.push_back(static_cast<uint8_t>(word & 0xFF));
        }
        return QueueRegisterWrite(*device,
                          device->CreateWriteByteTransaction(GetWriteTransactionTag(), *address,
                                                             static_cast<unsigned int>(bytes.size()), bytes.data(),
                                                             request),
                          request);
    }
    return QueueRegisterWrite(*device,
                      device->CreateWriteWordTransaction(GetWriteTransactionTag(), *address,
                                                         static_cast<unsigned int>(words.size()), words.data(),
                                                         request),
                      request);
}

bool IODataSourceRegisters::WriteRaw(CBaseTagDataPoint* dataPoint, unsigned int bits, uint64_t raw,
                                     TaskQueueReqTagCommand* request)
{
    // A single bit needs its own transaction: rounded up to words below, it would overwrite the
    // whole register.
    if (bits == 1) {
        BaseTagPLCDevice* device = nullptr;
        DataAddressRegs const* address = BeginWrite(dataPoint, device, request);
        if (address == nullptr)
            return true;
        return QueueRegisterWrite(*device,
                          device->CreateWriteBitTransaction(GetWriteTransactionTag(), *address, raw != 0, request),
                          request);
    }
    BaseTagPLCDevice* device = GetRegisterDevice();
    // Register order follows the device. 0x12345678 gives the words 0x1234, 0x5678 when the high
    // register comes first, otherwise 0x5678, 0x1234. With no device either order will do, as
    // BeginWrite then refuses the write.
    bool const highFirst = device == nullptr || device->MultiRegisterDataIsBigEndian();
    unsigned int const count = (bits + 15) / 16;
    std::vector<uint16_t> words(count);
    for (unsigned int i = 0; i < count; ++i) {
        unsigned int const shift = highFirst ? 16 * (count - 1 - i) : 16 * i;
        words[i] = static_cast<uint16_t>(raw >> shift);
    }
    return WriteWords(dataPoint, words, request);
}

bool IODataSourceRegisters::IOWriteBOOL(CBaseTagDataPoint* dataPoint, bool value, TaskQueueReqTagCommand* request)
{
    return WriteRaw(dataPoint, 1, value ? 1 : 0, request);
}

bool IODataSourceRegisters::IOWriteWORD(CBaseTagDataPoint* dataPoint, uint16_t value,
                                        TaskQueueReqTagCommand* request)
{
    return WriteRaw(dataPoint, 16, value, request);
}

bool IODataSourceRegisters::IOWriteDWORD(CBaseTagDataPoint* dataPoint, uint32_t value,
                                         TaskQueueReqTagCommand* request)
{
    return WriteRaw(dataPoint, 32, value, request);
}

bool IODataSourceRegisters::IOWriteLWORD(CBaseTagDataPoint* dataPoint, uint64_t value,
                                         TaskQueueReqTagCommand* request)
{
    return WriteRaw(dataPoint, 64, value, request);
}

bool IODataSourceRegisters::IOWriteREAL(CBaseTagDataPoint* dataPoint, float value, TaskQueueReqTagCommand* request)
{
    // The bit pattern is sent, not the rounded number: 2.5 goes out as 0x40200000, where a cast to
    // an integer would send 2.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteRaw(dataPoint, 32, bits, request);
}

bool IODataSourceRegisters::IOWriteLREAL(CBaseTagDataPoint* dataPoint, double value,
                                         TaskQueueReqTagCommand* request)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteRaw(dataPoint, 64, bits, request);
}

bool IODataSourceRegisters::IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                                           TaskQueueReqTagCommand* request)
{
    // The item's whole length: the text, then NULs.
    unsigned int const bytes = GetStringIODataSizeInBits(dataPoint) / 8;
    // Starting from zeros supplies the padding, which clears what a longer earlier text left in
    // the device.
    std::vector<uint16_t> words((bytes + 1) / 2, 0);
    // Text beyond the item's length is cut off. The first character of each pair takes the high
    // byte: "ABC" in a 6-byte item gives 0x4142, 0x4300, 0x0000. The cast to uint8_t keeps
    // characters above 0x7F from sign-extending into the other byte.
    for (unsigned int i = 0; i < bytes && i < value.size(); ++i) {
        uint16_t const c = static_cast<uint8_t>(value[i]);
        words[i / 2] |= i % 2 == 0 ? static_cast<uint16_t>(c << 8) : c;
    }
    return WriteWords(dataPoint, words, request);
}
