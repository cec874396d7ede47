#pragma once

// An IDEC PLC (and, when asked, a register block of it) on a running task
// with a clock the test moves, queuing on a bare transaction queue whose
// link records each request frame. The test answers the request under way
// with IDEC reply frames (Ack, Nak, Ng) or lets its reply time out.
#include "DeviceRig.h"
#include "FakeChannel.h"
#include "IdecMicroTagPLC.h"
#include "IdecMicroTagRegisterBlock.h"
#include "TagConfiguration.h"
#include "Value.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace idec_test {

using Bytes = std::vector<unsigned char>;

// "ACK|NAK|..." frames: the lead byte, body, the XOR of both as two hex
// digits, CR.
inline Bytes Frame(unsigned char lead, std::string const& body)
{
    Bytes bytes{lead};
    bytes.insert(bytes.end(), body.begin(), body.end());
    unsigned char check = 0;
    for (unsigned char b : bytes)
        check ^= b;
    char const* digits = "0123456789ABCDEF";
    bytes.push_back(static_cast<unsigned char>(digits[check >> 4]));
    bytes.push_back(static_cast<unsigned char>(digits[check & 0xF]));
    bytes.push_back(0x0D);
    return bytes;
}
// A good reply of device 01 with its data.
inline Bytes Ack(std::string const& data) { return Frame(0x06, "010" + data); }
inline Bytes Nak(std::string const& code) { return Frame(0x15, "010" + code); }
inline Bytes Ng(std::string const& code) { return Frame(0x06, "012" + code); }
// The request text between ENQ "01" "0" and the block check.
inline std::string Payload(Bytes const& request)
{
    if (request.size() < 7)
        return "";
    return std::string(request.begin() + 4, request.end() - 3);
}
inline std::string Text(Bytes const& bytes) { return std::string(bytes.begin(), bytes.end()); }

class TestPLC : public CIdecMicroTagPLC {
public:
    using CIdecMicroTagPLC::CIdecMicroTagPLC;
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
    IODataSourceGroupedRegisters& GetGroupedSource() { return *GetDeviceIODataSource(); }
};

class TestBlock : public CIdecMicroTagRegisterBlock {
public:
    using CIdecMicroTagRegisterBlock::CIdecMicroTagRegisterBlock;
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
};

inline TagConfiguration Configuration(MetadataTagType const& type, std::map<std::string, CValue> const& values)
{
    MetadataTagMemoryLayout layout(201, type);
    return BuildTagConfiguration(layout, 0, values);
}

struct IdecRig : TDeviceRig<TestPLC, TestBlock> {
    IdecRig()
    {
        Wire(MakeTag<TestPLC>(MetadataIdecMicroDevice(), "Plant.PLC", {1, 1}));
        // Device 1; no timers of their own.
        Configure(*device, MetadataIdecMicroDevice(),
                  {{"Device", CValue(1LL, ET_USINT)}, {"CommCheckInterval", CValue(0LL, ET_TIME)},
                   {"ScanInterval", CValue(0LL, ET_TIME)}});
    }

    template <typename Tag>
    void Configure(Tag& tag, MetadataTagType const& type, std::map<std::string, CValue> const& values)
    {
        ApplyConfiguration(tag, Configuration(type, values));
    }

    // A block "Plant.PLC.Block" of the device.
    TestBlock& AddBlock(std::string const& address, unsigned int count, long long intervalMs = 1000)
    {
        UseBlock(MakeTag<TestBlock>(MetadataIdecMicroRegisterBlock(), "Plant.PLC.Block", {2, 1}));
        Configure(*block, MetadataIdecMicroRegisterBlock(),
                  {{"DataAddress", CValue(address.c_str(), ET_WSTRING)},
                   {"ByteCount", CValue(static_cast<long long>(count), ET_UINT)},
                   {"ScanInterval", CValue(intervalMs, ET_TIME)}});
        OnTask([&] { block->AttachToParent("Device", device.get()); });
        return *block;
    }

    void Reply(Bytes const& bytes)
    {
        Answer(bytes);
        Settle();
    }
    void Queue(CChannelTrans* transaction)
    {
        OnTask([&] { device->AddTransaction(transaction, 4); });
        Settle();
    }
    // Lets the task run what its callbacks posted (a queued transaction's
    // first send, a resend after a time-out).
    void Settle() { RunPosted(3); }
    void Advance(long long ms)
    {
        clock.AdvanceMs(ms);
        Settle();
    }
    void StartPoll()
    {
        BeginCommCheck();
        Settle();
    }
    std::vector<std::string> SentPayloads() const
    {
        std::vector<std::string> payloads;
        for (CFakeQueueHost::Sent const& sent : link.GetSent())
            payloads.push_back(Payload(sent.m_Bytes));
        return payloads;
    }
    // The poll answered: version 0102 and a 5-byte status of a Micro3 16.
    void BringOnline()
    {
        StartPoll();
        Reply(Ack("0102"));
        Reply(Ack("00002"));
    }
};

} // namespace idec_test
