/*
 * Drives transactions step by step against fakes: a test builds parameters and an address with the
 * helpers, passes a transaction to Queue, looks at the recorded frames, feeds in a reply and reads
 * the outcome from Result. Queue and Reply do their work on the driver task and then call Settle,
 * so the task has caught up when they return.
 */
#pragma once

// MELSEC transactions on a bare transaction queue of a running task whose
// link records each request frame. The test answers the request under way
// with reply frames; requests that expect no reply (acknowledgements) are
// completed by the rig as soon as they are sent.
#include "ChannelTransactionQueue.h"
#include "ConfigurationLock.h"
#include "DataAddressRegsMelsec.h"
#include "DriverTask.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "MelsecTransactions.h"
#include "MessageHintsReceive.h"
#include "TestTaskClock.h"
#include "TextInputZVString.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace melsec_test {

using Bytes = std::vector<unsigned char>;

inline Bytes B(std::string const& text)
{
    // Control characters inside the text are kept, but a NUL in a literal ends it before it gets
    // here.
    return Bytes(text.begin(), text.end());
}

inline std::string Text(Bytes const& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline std::string Hex(Bytes const& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

inline std::string Sum(std::string const& text)
{
    // Wraps at 256 by design: "05FF" adds up to 0xF1, and with ETX to "F4".
    unsigned char sum = 0;
    for (unsigned char c : text)
        sum = static_cast<unsigned char>(sum + c);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum);
    return digits;
}

// A format-1 1C data reply of station 05 PC FF: STX, "05FF", data, ETX, sum.
inline Bytes StxReply(std::string const& data, std::string const& head = "05FF")
{
    // The sum includes ETX but not STX, which is put in front afterwards.
    std::string const body = head + data + "\x03";
    return B("\x02" + body + Sum(body));
}

inline DataAddressRegsMelsec Address(unsigned int scheme, char const* text)
{
    DataAddressRegsMelsec address(scheme);
    TextInputZVString in(text, "test");
    address.ParseAddress(in);
    return address;
}

inline MelsecProtocolParameters Serial(uint8_t format = 1)
{
    return {true, format, true};
}

inline MelsecProtocolParameters Ethernet()
{
    return {false, 0, false};
}

// Station 5, PC FF; FX, A series or QnA/Q.
inline MelsecPLCParameters PLC(unsigned int plcType, uint32_t maxRead = 64, uint32_t maxWrite = 64)
{
    MelsecPLCParameters plc;
    plc.plcType = static_cast<uint8_t>(plcType);
    // The scheme numbers match those the registration test expects for PLCType 0, 1 and 2.
    plc.addressScheme = plcType == 0 ? 0u : plcType == 1 ? 1u : 7u;
    plc.station = 5;
    plc.pcNumber = 0xFF;
    plc.qna = plcType == 2;
    plc.extendedCommands = plcType == 2;
    plc.maxWordsPerRead = maxRead;
    plc.maxWordsPerWrite = maxWrite;
    return plc;
}

// The member order matters: the task needs the lock and clock, and the queue needs the link and
// task, so each is built before its users and destroyed after them.
struct MelsecRig {
    CTestTaskClock clock{CZVTimestamp(1000LL * 3600 * CZVTimeInterval::Second)};
    CConfigurationLock lock;
    CDriverTask task{lock, "Channel", &clock};
    CFakeQueueHost link{task};
    CFakeTransactionHost host;
    std::unique_ptr<ChannelTransactionQueue> queue = std::make_unique<ChannelTransactionQueue>(link, task);
    TagIdentification tag{1, 1};
    // Number of frames sent when the last acknowledgement was completed; it keeps Settle from
    // completing the same one twice.
    size_t completedSends = 0;

    MelsecRig() { task.Start(); }
    ~MelsecRig()
    {
        // The queue is destroyed on the task it works with, which must still be running for that;
        // hence the stop comes second.
        task.RunAndWait([this] { queue.reset(); });
        task.StopAndWait();
    }

    template <typename Fn>
    void OnTask(Fn fn)
    {
        // Waits for fn to finish, so callers can capture their locals by reference.
        task.RunAndWait(fn);
    }
    // Runs what the task has posted and completes sent acknowledgements.
    void Settle()
    {
        // Completing an acknowledgement can make the queue send again, so one pass is not enough.
        // The empty call in each round waits for the task to get through work posted earlier; the
        // limit of eight ends the loop in any case.
        for (int round = 0; round < 8; ++round) {
            OnTask([] {});
            std::vector<CFakeQueueHost::Sent> const sent = link.GetSent();
            if (sent.size() > completedSends && sent.back().m_bNoReply) {
                completedSends = sent.size();
                OnTask([this] { queue->ProcessTxComplete(); });
            }
        }
    }
    void Queue(CChannelTrans* transaction)
    {
        OnTask([&] { queue->AddTransaction(transaction, 4); });
        Settle();
    }
    void Reply(Bytes const& bytes)
    {
        OnTask([&] {
            // The frame refers to this call's bytes and lives only until the lambda returns.
            IORxFrameByteArray frame(bytes.data(), static_cast<unsigned int>(bytes.size()));
            MessageHintsReceive hints(0);
            queue->ProcessSolicitedReply(hints, frame);
        });
        Settle();
    }
    std::vector<Bytes> Sent() const
    {
        std::vector<Bytes> frames;
        for (CFakeQueueHost::Sent const& sent : link.GetSent())
            frames.push_back(sent.m_Bytes);
        return frames;
    }
    Bytes LastSent() const
    {
        std::vector<Bytes> const frames = Sent();
        return frames.empty() ? Bytes{} : frames.back();
    }
    // Counts completions since the rig was built, so a second transaction needs Done(2).
    bool Done(size_t count = 1) const { return host.GetCompleted().size() >= count; }
    CFakeTransactionHost::Completed Result() const
    {
        std::vector<CFakeTransactionHost::Completed> const done = host.GetCompleted();
        // With nothing completed, returns a record holding 255 instead of calling back() on an
        // empty vector.
        return done.empty() ? CFakeTransactionHost::Completed{"", 255, "", 0, {}} : done.back();
    }
};

} // namespace melsec_test
