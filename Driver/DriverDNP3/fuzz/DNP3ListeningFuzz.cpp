// libFuzzer target for the listening end point: what outstations send over
// an accepted link, into a listening channel with two outstation tags (link
// addresses 10 and 11), each feeding its point table.
//
// It also drives the master transactions with arbitrary responses.
//
// Input: byte 0 picks the way in.
//   bits 7 and 6 set: an outstation tag on line on a running task with a
//         test clock, its four poll timers and its comm check running, a
//         file write queued. The rest is a list of operations
//         [op][IIN low][IIN high][length][object data]: op bits 0-1 pick
//         0 the answer to the request under way, 1 unsolicited data,
//         2 the clock moved by (op >> 2) * 250 ms (timers fire), 3 a command
//         ("PollDataClass", "TriggerPollDataClass", "WriteFile",
//         "WriteFileCancel", "ActivateConfiguration" by op >> 2, the mask or
//         type the IIN low byte). Findings: a crash, a leak, a read outside
//         the data, an exception.
//   bit 7 set, bit 6 clear: the master transactions. Bits 0-3 pick the transaction
//         class (and its arguments, from byte 1); the rest is the list of
//         responses [IIN low][IIN high][length][object data], each answering
//         the request of the current step until the transaction finishes.
//         Findings: a crash, an exception, a read outside the data, an
//         allocation above the malloc limit (a file read of any announced
//         size included).
//   bit 7 clear, even: the rest is the link's byte stream, into the link protocol of a
//         new accepted link (framing, transport, application fragments);
//   odd:  the rest is a list of received messages as the link protocol
//         hands them up, each [source][flags][length][object data]: source
//         selects the sender (10, 11, 12 or the byte itself), flags bit 0
//         marks it unsolicited, bit 1 closes the link and opens a new one
//         before the message.
// Each input ends by closing its link, so both outstations wait for a
// connection again. Findings: a crash, a leak, a read outside the data, an
// exception, and an outstation still bound to a link that has gone.
#include "ClientAccessContext.h"
#include "CommProtocolDNP3Full.h"
#include "CompositeValue.h"
#include "DriverTask.h"
#include "FakeChannel.h"
#include "DNP3TagChannelTCP.h"
#include "DNP3TagOutstation.h"
#include "DNP3TcpServer.h"
#include "DNP3Trans.h"
#include "DeviceRig.h"
#include "DNP3TransFile.h"
#include "DriverInstance.h"
#include "FakePlugin.h"
#include "IORxFrameByteArray.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsReceive.h"
#include "MessageHintsSend.h"
#include "TaskQueueReq.h"
#include "TransactionHost.h"
#include "MetadataTagType.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "Value.h"
#include "ZVFuzzMallocLimit.h"
#include "ZVFuzzTarget.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ZV_TEST_FILE_ID {

struct Rig {
    CRecordingCollection collection;
    CDriverInstance* instance = collection.FindCreateDriverInstance(FakePluginGetDriverType());
    DNP3TagChannelTCP* channel = nullptr;
    DNP3TagOutstation* outstations[2] = {nullptr, nullptr};

    Rig()
    {
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        TagConfiguration channelConfiguration = BuildTagConfiguration(
            MetadataTagMemoryLayout(378, MetadataDNP3ChannelTCP()), 1,
            {{"EndPointType", CValue(static_cast<unsigned char>(1))}, {"SourceAddress", CValue(uint16_t{3})}});
        channel = static_cast<DNP3TagChannelTCP*>(Add("L", MetadataDNP3ChannelTCP(), channelConfiguration));
        for (int i = 0; i < 2; ++i) {
            TagConfiguration const configuration =
                BuildTagConfiguration(MetadataTagMemoryLayout(378, MetadataDNP3TagDevice()), 1,
                                      {{"Channel", CValue("L", ET_WSTRING)},
                                       {"OutstationAddress", CValue(static_cast<uint16_t>(10 + i))}});
            outstations[i] = static_cast<DNP3TagOutstation*>(
                Add(i == 0 ? "O10" : "O11", MetadataDNP3TagDevice(), configuration));
        }
        collection.ProcessPostConfigurationChangeSet();
    }
    CBaseTag* Add(char const* name, MetadataTagType const& type, TagConfiguration configuration)
    {
        TagCreationContext context(collection, type, name);
        context.m_pDriverInstance = instance;
        context.m_pConfiguration = &configuration;
        CBaseTag* tag = type.GetCreatable()->CreateTag(context);
        collection.AddNewDriverTag(instance, tag, TagConfigChangeClientCreate, configuration);
        return tag;
    }

    std::unique_ptr<DNP3TcpServer::DNP3TCPConnection> Accept(int link)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            abort();
        close(fds[1]);
        DNP3TcpServer& server = *channel->GetListeningEndPoint();
        auto connection = std::make_unique<DNP3TcpServer::DNP3TCPConnection>(
            server, fds[0], link, false, server.GetMasterAddress(), channel->GetDataLinkSettings());
        for (uint16_t address : server.GetOutstationAddresses())
            connection->GetProtocol().AddDNP3Outstation(address);
        return connection;
    }
    // A link that went leaves no outstation bound to it.
    void CheckUnbound() const
    {
        for (DNP3TagOutstation const* outstation : outstations)
            if (outstation->IsBoundToOtherConnection(nullptr))
                abort();
    }
};

Rig& TheRig()
{
    static Rig* rig = new Rig();
    return *rig;
}

uint16_t Source(uint8_t selector)
{
    switch (selector % 4) {
    case 0:
        return 10;
    case 1:
        return 11;
    case 2:
        return 12;
    default:
        return selector;
    }
}

// One transaction of the class the selector picks, arguments from `argument`.
std::unique_ptr<CChannelTrans> MakeDNP3FuzzTransaction(TransactionHost& host, uint8_t selector, uint8_t argument,
                                                       TaskQueueReqTagCommand* command)
{
    TagIdentification const tag{9, 1};
    uint16_t const address = 10;
    bool const flag = (argument & 0x80) != 0;
    switch (selector % 11) {
    case 0: return std::make_unique<DNP3TransPollDevice>(host, tag, address);
    case 1: return std::make_unique<DNP3TransRestartComm>(host, tag, address, flag);
    case 2: return std::make_unique<DNP3TransClassNDataPoll>(host, tag, address, argument & 0x0F);
    case 3: return std::make_unique<DNP3TransEnableUnsolicited>(host, tag, address, argument & 0x0F, argument >> 4);
    case 4: return std::make_unique<DNP3TransSetClock>(host, tag, address, flag);
    case 5: return std::make_unique<DNP3TransWriteBinary>(host, tag, address, flag, argument, (argument & 1) != 0);
    case 6: {
        CValue const values[] = {CValue(short{-3}), CValue(100000), CValue(1.5f), CValue(2.5),
                                 CValue(static_cast<unsigned short>(7)), CValue(7u, ET_DWORD)};
        return std::make_unique<DNP3TransWriteAnalog>(host, tag, address, flag, argument,
                                                      values[argument % (sizeof values / sizeof values[0])]);
    }
    case 7:
        return std::make_unique<DNP3TransActivateConfig>(host, tag, address, argument & 1,
                                                         std::string(argument & 0x7F, 'c'));
    case 8:
        return std::make_unique<DNP3TransFileWrite>(host, tag, address, "w.bin",
                                                    std::vector<unsigned char>(argument * 37u, 0x5A), flag);
    default: return std::make_unique<DNP3TransFileRead>(host, tag, address, "r.bin", command);
    }
}

void FuzzDNP3Transactions(uint8_t const* data, size_t size)
{
    static TransactionHost host;
    CClientAccessContext const context("Fuzz", 0xFFFFFFFF);
    auto* command = new TaskQueueReqTagCommand(context, "O10", "ReadFile", 0, nullptr, nullptr, {});
    {
        std::unique_ptr<CChannelTrans> transaction =
            MakeDNP3FuzzTransaction(host, data[0] & 0x0F, size > 1 ? data[1] : 0, command);
        if (transaction->BeginTransaction(3)) {
            size_t at = 2;
            bool finished = false;
            for (unsigned step = 0; !finished && at + 3 <= size; ++step) {
                IOTxFrameBuffer request;
                MessageHintsSend sendHints;
                transaction->BuildRequestFrame(step, request, sendHints);
                MessageHintsReceive hints(0);
                hints.SetIntValue(0, 10);
                hints.SetIntValue(2, 0x81);
                hints.SetIntValue(3, data[at] | data[at + 1] << 8);
                size_t const length = std::min<size_t>(data[at + 2], size - at - 3);
                at += 3;
                IORxFrameByteArray frame(data + at, static_cast<unsigned int>(length));
                unsigned int consumed = 0;
                finished = transaction->ProcessReplyFrame(step, hints, frame, consumed);
                at += length;
            }
        }
    }
    command->Release();
}

class FuzzOutstation : public DNP3TagOutstation {
public:
    using DNP3TagOutstation::DNP3TagOutstation;
    void UseTask(CDriverTask& on) { SetOwnTask(&on); }
};

// An on-line outstation tag on its own task, queuing on a bare queue.
struct OnlineOutstationRig : TDeviceRig<FuzzOutstation> {
    OnlineOutstationRig()
    {
        Wire(MakeTag<FuzzOutstation>(MetadataDNP3TagDevice(), "O10", {1, 1}));
        TagConfiguration const configuration =
            BuildTagConfiguration(MetadataTagMemoryLayout(378, MetadataDNP3TagDevice()), 0,
                                  {{"OutstationAddress", CValue(static_cast<uint16_t>(10))},
                                   {"CommCheckInterval", CValue(3000LL, ET_TIME)},
                                   {"Class1DataPoll", CValue(static_cast<unsigned char>(2))},
                                   {"Class1DataPollInterval", CValue(500LL, ET_TIME)},
                                   {"Class2DataPollInterval", CValue(750LL, ET_TIME)},
                                   {"Class3DataPoll", CValue(static_cast<unsigned char>(1))},
                                   {"IntegrityPollInterval", CValue(1500LL, ET_TIME)}});
        OnTask([&] {
            device->ChangeConfiguration(TagConfigChangeClientCreate, configuration);
            device->DeviceNowOnline();
        });
        Command("WriteFile", 0);
    }
    void Command(char const* name, uint8_t argument)
    {
        CClientAccessContext const context("Fuzz", 0xFFFFFFFF);
        unsigned char const bytes[3] = {1, 2, argument};
        CValue arguments[2] = {CValue(static_cast<long long>(argument), ET_DINT), CValue("f.bin", ET_WSTRING)};
        if (std::string(name) == "WriteFile")
            arguments[0].SetCompositeValue(new CCompositeValue(ET_BYTE, 3, bytes));
        auto* request = new TaskQueueReqTagCommand(context, "O10", name, 2, arguments, nullptr, {});
        task.RunAndWait([&] {
            if (device->ExecuteTagCommand(request) || !request->IsAssociated())
                request->Complete();
        });
        request->Release();
    }
    void Run(uint8_t const* data, size_t size)
    {
        static char const* const commands[] = {"PollDataClass", "TriggerPollDataClass", "WriteFile", "WriteFileCancel",
                                               "ActivateConfiguration"};
        size_t at = 1;
        while (at + 4 <= size) {
            uint8_t const op = data[at];
            uint16_t const iin = static_cast<uint16_t>(data[at + 1] | data[at + 2] << 8);
            size_t const length = std::min<size_t>(data[at + 3], size - at - 4);
            at += 4;
            IORxFrameByteArray frame(data + at, static_cast<unsigned int>(length));
            at += length;
            switch (op & 3) {
            case 0:
                task.RunAndWait([&] {
                    MessageHintsReceive hints(0);
                    hints.SetIntValue(0, 10);
                    hints.SetIntValue(2, 0x81);
                    hints.SetIntValue(3, iin);
                    queue->ProcessSolicitedReply(hints, frame);
                });
                break;
            case 1:
                task.RunAndWait([&] { device->ProcessUnsolicitedData(iin, frame); });
                break;
            case 2:
                clock.AdvanceMs((op >> 2) * 250LL);
                task.RunAndWait([] {});
                break;
            default:
                Command(commands[(op >> 2) % 5], static_cast<uint8_t>(iin));
                break;
            }
        }
    }
};

ZV_FUZZ_INITIALIZE(DNP3ListeningFuzz)(int* argc, char*** argv)
{
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    TheRig();
    return 0;
}

ZV_FUZZ_TARGET(DNP3ListeningFuzz)(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 0xC0) == 0xC0) {
        OnlineOutstationRig().Run(data, size);
        return 0;
    }
    if (data[0] & 0x80) {
        FuzzDNP3Transactions(data, size);
        return 0;
    }
    Rig& rig = TheRig();
    int link = 1;
    auto connection = rig.Accept(link);
    if ((data[0] & 1) == 0) {
        connection->GetProtocol().IOReceiveData(0, nullptr, static_cast<unsigned int>(size - 1), data + 1);
    } else {
        size_t at = 1;
        while (at + 3 <= size) {
            uint16_t const source = Source(data[at]);
            uint8_t const flags = data[at + 1];
            size_t const length = std::min<size_t>(data[at + 2], size - at - 3);
            at += 3;
            if (flags & 2) {
                connection.reset();
                rig.CheckUnbound();
                connection = rig.Accept(++link);
            }
            MessageHintsReceive hints(0);
            hints.SetIntValue(0, source);
            hints.SetIntValue(1, 4);
            hints.SetIntValue(2, 0x82);
            hints.SetIntValue(3, 0);
            if (flags & 1) {
                hints.SetIntValue(4, 1);
                hints.SetUnsolicited();
            }
            IORxFrameByteArray frame(data + at, static_cast<unsigned int>(length));
            connection->ProcessRxMessage(hints, frame);
            at += length;
        }
    }
    connection.reset();
    rig.CheckUnbound();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
