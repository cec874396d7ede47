#pragma once

// The common part of the data sources whose items are a device's registers
// (register blocks and a device's grouped reads): item names are the
// device's addresses, reads come from a register image (CIORegisterData) and
// writes become the device's write transactions.
#include "DriverKitExport.h"
#include "IODataSource.h"

#include <cstdint>
#include <string>

class BaseTagPLCDevice;
class CIORegisterData;
class DataAddressRegs;
struct TagIdentification;

class DRIVERKIT_API IODataSourceRegisters : public IODataSource {
public:
    // Bits a text item holds (default 256: 32 characters).
    void SetStringTagIODataSize(unsigned int bits) { m_StringBits = bits; }
    unsigned int GetStringIODataSizeInBits(CBaseTagDataPoint const* dataPoint) const override;

    DataAddress* ParseDataAddress(CBaseTagDataPoint* dataPoint, std::string const& text) override;
    char const* TranslateTagConfigurationErrorCode(int code) const override;

    int IOReadBOOL(CBaseTagDataPoint* dataPoint, bool& value, IOQualityTimestampStatus& status) override;
    int IOReadWORD(CBaseTagDataPoint* dataPoint, uint16_t& value, IOQualityTimestampStatus& status) override;
    int IOReadDWORD(CBaseTagDataPoint* dataPoint, uint32_t& value, IOQualityTimestampStatus& status) override;
    int IOReadLWORD(CBaseTagDataPoint* dataPoint, uint64_t& value, IOQualityTimestampStatus& status) override;
    int IOReadREAL(CBaseTagDataPoint* dataPoint, float& value, IOQualityTimestampStatus& status) override;
    int IOReadLREAL(CBaseTagDataPoint* dataPoint, double& value, IOQualityTimestampStatus& status) override;
    int IOReadWSTRING(CBaseTagDataPoint* dataPoint, std::string& value, IOQualityTimestampStatus& status) override;

    bool IOWriteBOOL(CBaseTagDataPoint* dataPoint, bool value, TaskQueueReqTagCommand* request) override;
    bool IOWriteWORD(CBaseTagDataPoint* dataPoint, uint16_t value, TaskQueueReqTagCommand* request) override;
    bool IOWriteDWORD(CBaseTagDataPoint* dataPoint, uint32_t value, TaskQueueReqTagCommand* request) override;
    bool IOWriteLWORD(CBaseTagDataPoint* dataPoint, uint64_t value, TaskQueueReqTagCommand* request) override;
    bool IOWriteREAL(CBaseTagDataPoint* dataPoint, float value, TaskQueueReqTagCommand* request) override;
    bool IOWriteLREAL(CBaseTagDataPoint* dataPoint, double value, TaskQueueReqTagCommand* request) override;
    bool IOWriteWSTRING(CBaseTagDataPoint* dataPoint, std::string const& value,
                        TaskQueueReqTagCommand* request) override;

protected:
    // The device the registers belong to (null: not attached).
    virtual BaseTagPLCDevice* GetRegisterDevice() const = 0;
    // The image that holds the data point's item, with the quality and time
    // of its last read in status; null when there is none yet.
    virtual CIORegisterData const* FindRegisterImage(CBaseTagDataPoint const* dataPoint,
                                                     IOQualityTimestampStatus& status) const = 0;
    // The tag a write transaction reports to.
    virtual TagIdentification GetWriteTransactionTag() const = 0;
    // The parsed address of an attached data point (null: none). Base:
    // GetDataAddress.
    virtual DataAddressRegs const* FindItemAddress(CBaseTagDataPoint const* dataPoint) const;
    // A write may only go to an address the source serves. Base: any.
    virtual bool ValidateWriteAddress(DataAddressRegs const& address, TaskQueueReqTagCommand* request);

    // bits of the item as a number; 0 or a code (status set in every case).
    int ReadRaw(CBaseTagDataPoint* dataPoint, unsigned int bits, uint64_t& raw, IOQualityTimestampStatus& status);
    // Writes bits of raw to the item (registers high word first when the
    // device says so).
    bool WriteRaw(CBaseTagDataPoint* dataPoint, unsigned int bits, uint64_t raw, TaskQueueReqTagCommand* request);
    bool WriteWords(CBaseTagDataPoint* dataPoint, std::vector<uint16_t> const& words,
                    TaskQueueReqTagCommand* request);

private:
    DataAddressRegs const* FindItem(CBaseTagDataPoint* dataPoint, CIORegisterData const*& image, int& code,
                                    IOQualityTimestampStatus& status);
    template <typename T>
    int ReadNumber(CBaseTagDataPoint* dataPoint, unsigned int bits, T& value, IOQualityTimestampStatus& status);
    // The device and the item's address of a write, or null after logging
    // into the request.
    DataAddressRegs const* BeginWrite(CBaseTagDataPoint* dataPoint, BaseTagPLCDevice*& device,
                                      TaskQueueReqTagCommand* request);

    unsigned int m_StringBits = 256;
};
