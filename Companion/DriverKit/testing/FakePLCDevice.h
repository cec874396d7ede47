#pragma once

// Doubles of the device side of the kit, for its tests and for the tests of
// the plug-ins:
//   - CFakePLCDevice: a device with Modbus-style addresses ("40001",
//     "00001") whose transactions are the fake channel's: the communication
//     check sends 50 and succeeds on any reply, reads are CFakeReadTrans
//     (52 <words>; bits are read as (n + 15) / 16 words) and writes send
//     57 <address text> 00 <data> and succeed on any reply. It records each
//     read and write it makes ("read 400001 10", "write 400010 0001 0002",
//     "bit 000005 1"); a write the test refuses (RefuseWrites) logs into the
//     command and makes no transaction. Limits 125 words and 2000 bits; the
//     overhead is the test's (16 by default).
//   - CFakeRegisterBlock: a word block of that device, configured from an
//     address text and a count as a plug-in's block is.
//   - CFakeIOPoint: an I/O data point that reads its item through its data
//     source as an unsigned number of 1, 16, 32 or 64 bits (or a text), so
//     the sources can be tested without the core plug-in's tags.
// Make them with their Create functions; the device runs on the task the
// test gives it (UseTask) and queues on the queue it is given, or on its
// channel's.
#include "BaseTagDataPoint.h"
#include "BaseTagPLCDevice.h"
#include "BaseTagRegisterBlock.h"
#include "ChannelTrans.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDriverInstanceCollection;
class MetadataTagType;

class CFakePLCDevice : public BaseTagPLCDeviceWithSetClock {
public:
    explicit CFakePLCDevice(TagCreationContext& context);
    ~CFakePLCDevice() override;
    static std::unique_ptr<CFakePLCDevice> Create(CDriverInstanceCollection& collection, std::string const& name,
                                                  TagIdentification identification = {});

    MetadataTagType const& GetMetadataTagType() const override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;

    unsigned int GetProtocolOverheadEstimate() override { return m_Overhead; }
    CChannelTrans* CreateCommCheckTransaction(TaskQueueReqTagCommand* request, bool first) override;
    CChannelTrans* CreateReadWordTransaction(TagIdentification const& tag, DataAddressRegs const& address, int count,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteBitTransaction(TagIdentification const& tag, DataAddressRegs const& address, bool value,
                                             TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateWriteWordTransaction(TagIdentification const& tag, DataAddressRegs const& address,
                                              unsigned int words, uint16_t const* data,
                                              TaskQueueReqTagCommand* request) override;
    CChannelTrans* CreateSetClockTransaction(TaskQueueReqTagCommand* request, int timeKind) override;
    void OnChangeOnlineState(bool online) override;

    // The device's callbacks run on this task from now on.
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
    // The device's grouped data source.
    IODataSourceGroupedRegisters& GetGroupedSource() { return *GetDeviceIODataSource(); }

    void SetOverhead(unsigned int bytes) { m_Overhead = bytes; }
    void SetBigEndian(bool bigEndian) { m_bBigEndian = bigEndian; }
    bool MultiRegisterDataIsBigEndian() override { return m_bBigEndian; }
    void RefuseWrites(bool refuse) { m_bRefuseWrites = refuse; }

    // What the device made, in order; taking it clears it.
    std::vector<std::string> TakeMade();
    // "online" / "offline" for each change of the online state.
    std::vector<std::string> TakeOnlineChanges();

private:
    void Record(std::string line);

    unsigned int m_Overhead = 16;
    bool m_bBigEndian = true;
    bool m_bRefuseWrites = false;
    std::mutex m_Mutex;
    std::vector<std::string> m_Made;
    std::vector<std::string> m_OnlineChanges;
};

class CFakeRegisterBlock : public CBaseTagRegisterBlockWord {
public:
    explicit CFakeRegisterBlock(TagCreationContext& context);
    static std::unique_ptr<CFakeRegisterBlock> Create(CDriverInstanceCollection& collection, std::string const& name,
                                                      TagIdentification identification = {});

    MetadataTagType const& GetMetadataTagType() const override;
    bool AttachToParent(std::string const& name, CBaseTag* parent) override;

    // As a plug-in's configuration: an address that does not parse is
    // reported on "Register" and stops the scan; else the block covers count
    // registers (or coils) and scans on the interval and offset.
    void Configure(std::string const& address, unsigned int count, int64_t intervalMs, int64_t offsetMs);
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
    // The last invalid-address report.
    std::string m_InvalidAddressReport;
};

class CFakeIOPoint : public CBaseTagDataPointLword {
public:
    CFakeIOPoint(TagCreationContext& context, unsigned int bits);
    // Leaves its source.
    ~CFakeIOPoint() override;
    static std::unique_ptr<CFakeIOPoint> Create(CDriverInstanceCollection& collection, std::string const& name,
                                                unsigned int bits);

    MetadataTagType const& GetMetadataTagType() const override;
    unsigned int GetIODataSizeInBits() const override;
    // Reads the item (a text when it reads texts) and takes it with the
    // source's quality and time, or the read's code and quality.
    void UpdateValueFromDataSource(bool parseItemName) override;
    // Attaches to the source tag with the item name.
    void AttachTo(CBaseTag& source, std::string const& itemName);

    void SetReadsText(bool text) { m_bText = text; }
    std::string GetText() const { return m_Text; }
    int m_Reads = 0;

private:
    unsigned int m_Bits;
    bool m_bText = false;
    std::string m_Text;
};
