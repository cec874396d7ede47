#pragma once

// Register blocks: a contiguous run of one device's registers (or bytes),
// read on the block's own timer through the device's read transaction and
// served to the I/O tags that name the block as their data source.
//
// A plug-in's block parses its address from its configuration, then sets
// the size (SetRegisterBlockSize), the image (GetRegisterData().
// SetExternalBuffer) and the timer (ConfigureUpdateTimer; 0, 0 stops it), and
// attaches to its device (SetRegisterBlockDevice). Reads of I/O tags come
// from the image of the last good read; a tag whose address lies outside the
// block reads a configuration error, never a value from outside it.
#include "BaseTag.h"
#include "DriverKitExport.h"
#include "IODataSourceRegisters.h"
#include "IORegisterData.h"
#include "TimerEntry.h"

#include <cstdint>
#include <string>
#include <vector>

class BaseTagPLCDevice;
class CTextOutput;

class DRIVERKIT_API CBaseTagRegisterBlockWord : public CBaseTag, public CTimerBase, public IODataSourceRegisters {
public:
    explicit CBaseTagRegisterBlockWord(TagCreationContext& context);
    ~CBaseTagRegisterBlockWord() override;

    // Takes the device as the block's parent; false for none.
    bool SetRegisterBlockDevice(BaseTagPLCDevice* device);
    BaseTagPLCDevice* GetRegisterBlockDevice() const { return m_pDevice; }
    // The block's size in words (bytes for a byte block): the run-time data
    // the block keeps after the data header.
    void SetRegisterBlockSize(unsigned int units);
    unsigned int GetRegisterBlockSize() const { return m_Size; }
    // The scan timer; interval 0 never scans.
    void ConfigureUpdateTimer(int64_t intervalMs, int64_t offsetMs);
    CTimerEntry& GetUpdateTimer() { return m_Timer; }
    CIORegisterData& GetRegisterData() { return m_Data; }
    // The block's run-time words, to give the image as its buffer.
    uint16_t* GetRegisterWords() { return reinterpret_cast<uint16_t*>(m_Local.data()); }
    uint8_t* GetRegisterBytes() { return m_Local.data(); }
    // The address failed to parse (or came back): no scan, configuration
    // error.
    void SetAddressValid(bool valid) { m_bAddressValid = valid; }
    bool IsAddressValid() const { return m_bAddressValid; }

    // "<address>, <count>" of the image ("No address" without one).
    void GetIODataSourceText(CTextOutput& out) const;
    // True when the address (bits long) lies inside the block; else logged
    // into the request (when there is one).
    bool ValidateTagCommandDataAddress(DataAddressRegs const& address, unsigned int bits,
                                       TaskQueueReqTagCommand* request) const;

    void RemoveFromParent(TagConfigChangeReason reason) override;
    void OnParentChange(TagConfigChangeReason reason) override;
    void OnTimeout(CTimerEntry* entry, CZVTimestamp const& slotTime, int reason) override;
    void OnTransactionComplete(CChannelTrans* transaction) override;
    void SyncTagDatabaseFromLocalCache() override;
    void GetTagStatusReport(CTagStatusReport& report) const override;
    IODataSource* GetIODataSource() override { return this; }

    // Reads the block now (a read still under way is not doubled).
    void ReadRegisterBlock();

protected:
    // bytes: the block's units are bytes.
    CBaseTagRegisterBlockWord(TagCreationContext& context, bool bytes);

    BaseTagPLCDevice* GetRegisterDevice() const override { return m_pDevice; }
    CIORegisterData const* FindRegisterImage(CBaseTagDataPoint const* dataPoint,
                                             IOQualityTimestampStatus& status) const override;
    TagIdentification GetWriteTransactionTag() const override { return GetIdentification(); }
    bool ValidateWriteAddress(DataAddressRegs const& address, TaskQueueReqTagCommand* request) override;

private:
    CZVTimestamp Now() const;

    BaseTagPLCDevice* m_pDevice = nullptr;
    CTagDataMemoryBlock* m_pDataBlock;
    CIORegisterData m_Data;
    std::vector<uint8_t> m_Local;
    unsigned int m_Size = 0;
    bool m_bBytes;
    bool m_bAddressValid = false;
    bool m_bDataChanged = false;
    CTimerEntry m_Timer;
    CChannelTrans* m_pPendingRead = nullptr;
    uint16_t m_Quality = 0;
    CZVTimestamp m_Time;
};

// A block of bytes (a byte-addressed memory area).
class DRIVERKIT_API CBaseTagRegisterBlockByte : public CBaseTagRegisterBlockWord {
public:
    explicit CBaseTagRegisterBlockByte(TagCreationContext& context);
    ~CBaseTagRegisterBlockByte() override;

protected:
    // Configures a big-endian block from its fields: the text of
    // addressField parsed into address (already reset by the caller). An
    // address that does not parse is reported on that property, marks the
    // address invalid and stops the scan; a valid one scans "ByteCount"
    // bytes from it on the "ScanInterval"/"ScanOffset" timer. Returns the
    // invalid-address report ("" when the address parsed).
    std::string ConfigureByteBlock(TagConfiguration const& configuration, MetadataTagType const& type,
                                   char const* addressField, DataAddressRegs& address);
};

class DRIVERKIT_API TagRegisterBlockWordData {
public:
    // A block's address text does not parse: logged on the tag as
    // "Invalid address '<text>' in property '<property>'"; returns the line.
    static std::string ReportInvalidAddress(CBaseTag& tag, char const* property, std::string const& text);
};
