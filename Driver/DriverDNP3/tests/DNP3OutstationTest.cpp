// The outstation tag on a running task with a clock the test moves, queuing
// on a bare transaction queue whose link records each request (function code
// and object data). A script plays the outstation: it answers every request
// as it is sent, or the test holds the answers back to see what waits.
#include "ClientAccessContext.h"
#include "CompositeValue.h"
#include "DNP3IODataSource.h"
#include "DNP3Module.h"
#include "DNP3TagOutstation.h"
#include "DeviceRig.h"
#include "DriverManager.h"
#include "DriverTask.h"
#include "EventQueue.h"
#include "EventRecord.h"
#include "FakeChannel.h"
#include "IORxFrameByteArray.h"
#include "MessageHintsReceive.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagStatusReport.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagFileCollection.h"
#include "TagFilesFolder.h"
#include "TaskQueueReq.h"
#include "Value.h"
#include "ZVTestTempDir.h"
#include "ZVTimerStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

using Bytes = std::vector<unsigned char>;
// Goes into both the OutstationAddress setting and hint 0 of the replies, so a reply carries the
// address the tag was configured with.
constexpr uint16_t Address = 10;
// GetSizes and the memory layout must be given the same version, since one sizes the data block
// and the other builds the configuration applied to the same tag.
constexpr unsigned OutstationVersion = 346;

// The function code travels in the hints and not in the bytes, so objects starts at the first
// object header and objects[0] is a group number.
struct Request {
    int kind = 0;      // 1 application, 2 link status
    int function = 0;  // application function code
    Bytes objects;
};

// Left at its defaults this is a plain acceptance: no IIN bits and no objects. Tests send it as
// Answer({}).
struct Reply {
    uint16_t iin = 0;
    Bytes objects;
};

// Inheriting the constructors lets the rig build it from the same creation context as the tag
// itself; the one addition passes a task on to SetOwnTask.
class TestOutstation : public DNP3TagOutstation {
public:
    using DNP3TagOutstation::DNP3TagOutstation;
    void UseTask(CDriverTask& task) { SetOwnTask(&task); }
};

// The class mask a read request names (its 60/n headers).
unsigned MaskOf(Bytes const& objects)
{
    // Variation n sets bit n - 1, so class 0 is 1, class 1 is 2, class 2 is 4 and class 3 is 8. A
    // request with headers 60/2 and 60/3 gives 2 + 4 = 6, and an integrity poll of all four gives
    // 15.
    unsigned mask = 0;
    // Steps by three bytes (group, variation, qualifier), so the result has a meaning only for a
    // list of headers without ranges or data. The bound leaves out a header that is cut short.
    for (size_t i = 0; i + 2 < objects.size(); i += 3)
        if (objects[i] == 60 && objects[i + 1] >= 1 && objects[i + 1] <= 4)
            mask |= 1u << (objects[i + 1] - 1);
    return mask;
}

// Low byte first, the byte order of DNP3: 0x1234 becomes 34 12. Bits above 16 are dropped, so a
// caller with a 32-bit value splits it and puts the low half first.
void Put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// Analog input 30/1 of one index, flags on line.
Bytes AnalogInput(unsigned char index, int32_t value)
{
    // The shifts below are done on the unsigned form, so a negative value yields its two's
    // complement bytes. 1234 is 0x4D2 and goes out as D2 04 00 00.
    auto const v = static_cast<uint32_t>(value);
    // Qualifier 0x00 takes a one-byte start and stop index; the same index in both makes a range
    // of one point. The flags byte and the four value bytes follow.
    return {30, 1, 0x00, index, index, 0x01, static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}
// A device attribute text (group 0, variation, qualifier 0x00 index 0).
Bytes Attribute(unsigned char variation, std::string const& text)
{
    // The length is a single byte, so the text can have at most 255 characters; it follows without
    // a terminating zero. "RTU-7" gets the length 5.
    Bytes b{0, variation, 0x00, 0, 0, 1, static_cast<unsigned char>(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}
Bytes CrobEcho(uint16_t index, unsigned char code, unsigned char status)
{
    Bytes b{12, 1, 0x28};
    Put16(b, 1);
    Put16(b, index);
    b.insert(b.end(), {code, 1, 0, 0, 0, 0, 0, 0, 0, 0, status});
    return b;
}
Bytes BinaryOutputStatus(unsigned char index, bool on)
{
    // The top bit of the flags byte is the state and the lowest is on line, so a point that is off
    // still reports 0x01 and counts as good data.
    return {10, 2, 0x00, index, index, static_cast<unsigned char>(on ? 0x81 : 0x01)};
}
Bytes AobEchoFloat(uint16_t index, float value, unsigned char status)
{
    Bytes b{41, 3, 0x28};
    Put16(b, 1);
    Put16(b, index);
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    Put16(b, bits & 0xFFFF);
    Put16(b, bits >> 16);
    b.push_back(status);
    return b;
}
Bytes AnalogOutputStatusFloat(unsigned char index, float value)
{
    Bytes b{40, 3, 0x00, index, index, 0x01};
    // Copies the bit pattern of the float and does not convert its value: 2.5 is 0x40200000 and
    // goes out as 00 00 20 40.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    Put16(b, bits & 0xFFFF);
    Put16(b, bits >> 16);
    return b;
}

// The answers of an outstation that knows its name and values: every
// request is answered with IIN `iin` (the restart bit cleared once asked).
struct ScriptedOutstation {
    // Also the state of the script: a write to group 80 takes the restart bit out for the replies
    // after it, while the other bits stay as the test set them.
    uint16_t iin = 0;
    // Replaces the whole IIN for that function code, not just single bits. The objects of the
    // reply are still chosen as usual.
    std::map<int, uint16_t> iinForFunction;  // overrides per function code
    // The restart tests look for this point, index 3 with 1234, to see that the integrity poll
    // reached the point table.
    Bytes integrity = AnalogInput(3, 1234);
    // Not const, as answering can change iin. A std::function holds its own copy, so the object a
    // test built keeps its first value and can be used to start afresh.
    Reply operator()(Request const& request)
    {
        Reply reply;
        // Taken before the clearing below, so the reply to the clearing write itself still shows
        // the restart bit. With 0x0090 that write is answered with 0x0090 and the next request
        // with 0x0010.
        reply.iin = iin;
        auto const found = iinForFunction.find(request.function);
        if (found != iinForFunction.end())
            reply.iin = found->second;
        // A link status request has no application objects to look at, so it gets an empty reply.
        if (request.kind != 1)
            return reply;
        if (request.function == 2 && request.objects.size() >= 2 && request.objects[0] == 80)
            iin = static_cast<uint16_t>(iin & ~0x0080);  // restart bit cleared
        if (request.function == 1 && !request.objects.empty() && request.objects[0] == 0) {
            // Both attributes go back in one reply, and the tag joins their texts to the model
            // name "RTU-7 v2.1" that the restart test expects.
            Bytes attributes = Attribute(252, "RTU-7");
            Bytes const version = Attribute(250, "v2.1");
            attributes.insert(attributes.end(), version.begin(), version.end());
            reply.objects = attributes;
        } else if (request.function == 1 && MaskOf(request.objects) & 1u) {
            // Static values come only with class 0 in the read. A poll of event classes alone,
            // such as mask 2, falls through and gets an empty reply.
            reply.objects = integrity;
        } else if (request.function == 3 || request.function == 4 || request.function == 5) {
            // An outstation accepts a control by repeating it with its status; the request carries
            // status 0, so the unchanged bytes already mean success.
            reply.objects = request.objects;  // echo with status 0
        } else if (request.function == 1 && !request.objects.empty() && request.objects[0] == 10) {
            // Byte 5 of the read is used as the point index, and at() throws when the request is
            // shorter. The state is on whatever was commanded, so a test of the read-back has to
            // command on.
            reply.objects = BinaryOutputStatus(request.objects.at(5), true);
        } else if (request.function == 1 && !request.objects.empty() && request.objects[0] == 40) {
            // The value read back is fixed as well: a test that compares it has to write 2.5.
            reply.objects = AnalogOutputStatusFloat(request.objects.at(5), 2.5f);
        }
        return reply;
    }
};

struct OutstationRig : TDeviceRig<TestOutstation> {
    unsigned dataSize = 0;
    // As a member of the derived class this block is destroyed before the base with its device,
    // which is why the destructor has to stop the task first.
    std::unique_ptr<CTagDataMemoryBlock> data;
    // A plain view of the device the base class owns; valid from Wire until the rig is gone.
    TestOutstation* outstation = nullptr;
    // While empty, requests stay unanswered: Settle then only lets the task run. Tests clear it to
    // keep a transaction under way.
    std::function<Reply(Request const&)> script;
    // Counts the replies given and so is the index of the next request to answer; only Answer
    // moves it on.
    size_t answered = 0;

    // The values replace or add to the quiet defaults below. The file collection is passed only by
    // the test that keeps pending writes across a restart.
    explicit OutstationRig(std::map<std::string, CValue> values = {}, TagFileCollection* files = nullptr)
    {
        unsigned configurationSize = 0;
        // The data size is kept in the rig because the tag's own part is found by counting back
        // from the end of the block.
        DNP3TagOutstation::GetSizes(OutstationVersion, configurationSize, dataSize);
        data = std::make_unique<CTagDataMemoryBlock>(dataSize);
        TagCreationContext context{collection, MetadataDNP3TagDevice(), "Plant.OS"};
        context.m_Identification = {1, 1};
        context.m_pData = data.get();
        context.m_pTagFiles = files;
        Wire(std::make_unique<TestOutstation>(context));
        outstation = device.get();
        // No timers unless the test asks: the polls and the comm check wait.
        std::map<std::string, CValue> all = {{"OutstationAddress", CValue(static_cast<unsigned short>(Address))},
                                             {"CommCheckInterval", CValue(0LL, ET_TIME)},
                                             {"Class1DataPollInterval", CValue(0LL, ET_TIME)},
                                             {"Class2DataPollInterval", CValue(0LL, ET_TIME)},
                                             {"Class3DataPollInterval", CValue(0LL, ET_TIME)},
                                             {"IntegrityPollInterval", CValue(0LL, ET_TIME)}};
        // Runs after the defaults so that a test's value wins: with Class1DataPollInterval at 5000
        // the class 1 timer runs while the other intervals stay 0, which means disabled.
        for (auto const& [name, value] : values)
            all[name] = value;
        Configure(all);
    }
    // The task stops before the data block goes.
    ~OutstationRig() { Stop(); }

    void Configure(std::map<std::string, CValue> const& values)
    {
        MetadataTagMemoryLayout layout(OutstationVersion, MetadataDNP3TagDevice());
        ApplyConfiguration(*outstation, BuildTagConfiguration(layout, 0, values));
    }

    // Answers the requests sent so far (and those they lead to) while a
    // script is set.
    void Settle()
    {
        // Each round gives at most one answer, which may lead to a further request. The limit of
        // 200 ends the loop when tag and script would keep each other going, so the test fails on
        // its checks and does not hang.
        for (int round = 0; round < 200; ++round) {
            // What the task posts to itself (the queue starting its next
            // transaction) runs in the passes after.
            for (int pass = 0; pass < 4; ++pass)
                OnTask([] {});
            // Read again in each round, since the last answer may have made the task send more.
            std::vector<Request> const sent = Requests();
            if (!script || answered >= sent.size())
                return;
            // The script runs on the test's thread between task passes; only the delivery of its
            // reply goes through the task.
            Answer(script(sent[answered]));
        }
    }
    // Answers the request under way.
    void Answer(Reply const& reply)
    {
        ++answered;
        // Replies have to arrive on the task, where the queue and the tag do their work. Frame and
        // hints live on the stack of this call and point at the reply's bytes, so they hold only
        // until ProcessSolicitedReply returns.
        OnTask([&] {
            MessageHintsReceive hints(0);
            hints.SetIntValue(0, Address);
            // 0x81 is the DNP3 function code of a solicited response. The IIN goes beside it in
            // hint 3, not in front of the objects in the frame.
            hints.SetIntValue(2, 0x81);
            hints.SetIntValue(3, reply.iin);
            IORxFrameByteArray frame(reply.objects.data(), static_cast<unsigned>(reply.objects.size()));
            queue->ProcessSolicitedReply(hints, frame);
        });
    }
    void Advance(long long ms)
    {
        // The clock moves in one jump and the task sees it only in Settle. To watch a timer fall
        // due several times, advance by one interval at a time.
        clock.AdvanceMs(ms);
        Settle();
    }
    // On line through the restart sequence against the scripted outstation.
    void BringOnline(ScriptedOutstation outstationScript = {})
    {
        // Replaces any script the test had set, and each call starts from a fresh copy of the
        // outstation's state. The ASSERT at the end leaves only this method, so the test itself
        // goes on after a failure here.
        script = outstationScript;
        BeginCommCheck();
        Settle();
        ASSERT_TRUE(outstation->IsDeviceOnline()) << outstation->GetDeviceStateText();
    }
    // The requests sent so far, with the kind and function code their
    // transactions told the link protocol.
    std::vector<Request> Requests() const
    {
        std::vector<Request> requests;
        for (CFakeQueueHost::Sent const& sent : link.GetSent())
            requests.push_back({sent.m_Hints.GetIntValue(0), sent.m_Hints.GetIntValue(3), sent.m_Bytes});
        return requests;
    }
    std::vector<Request> RequestsFrom(size_t first) const
    {
        std::vector<Request> const all = Requests();
        // A start at or past the end gives an empty list: with 7 requests sent, first = 7 means
        // nothing new was sent.
        return first < all.size() ? std::vector<Request>(all.begin() + static_cast<long>(first), all.end())
                                  : std::vector<Request>{};
    }
    std::vector<int> FunctionsFrom(size_t first) const
    {
        std::vector<int> out;
        // Requests that are not application requests show up as -1 and are not dropped, so an
        // unexpected link status request breaks the comparison of the sequence.
        for (Request const& r : RequestsFrom(first))
            out.push_back(r.kind == 1 ? r.function : -1);
        return out;
    }
    // The events logged so far: "S text" (simple) or "T text" (tracking).
    std::vector<std::string> TakeEvents()
    {
        // Callers count on getting just the events logged since the last call, and some call it
        // only to discard what came before the part they check.
        CEventQueue taken;
        collection.GetDriverManager().GetEventLogQueue().GetAllEvents(taken);
        std::vector<std::string> texts;
        // The message is built from its stored length and does not rely on a terminating zero.
        for (auto const& event : taken.GetEvents())
            texts.push_back(std::string(event.m_Record.m_EventType == EventRecord::TypeTracking ? "T " : "S ") +
                            std::string(reinterpret_cast<char const*>(event.m_Record.m_Message),
                                        event.m_Record.m_MessageLength));
        return texts;
    }
    uint32_t PendingCountInData()
    {
        // The tag writes its state to the block only in this sync, which has to run on the task.
        // Without it the block would show an older count.
        OnTask([this] { outstation->SyncTagDatabaseFromLocalCache(); });
        uint32_t count = 0;
        std::vector<uint8_t> const bytes = data->GetData();
        // The tag's own part is the last DataPartSize bytes of the block and begins with the
        // 32-bit count. memcpy reads it whatever its alignment.
        std::memcpy(&count, bytes.data() + dataSize - DNP3TagOutstation::DataPartSize, sizeof count);
        return count;
    }
    ZVTimerStatus TimerInData(int n)
    {
        OnTask([this] { outstation->SyncTagDatabaseFromLocalCache(); });
        ZVTimerStatus state;
        std::vector<uint8_t> const bytes = data->GetData();
        // The timer records follow the 4-byte count at 16 bytes each: 0 to 2 are classes 1 to 3,
        // and 3 is the integrity poll. Record 3 starts at 4 + 16 * 3 = 52 within the part.
        std::memcpy(&state, bytes.data() + dataSize - DNP3TagOutstation::DataPartSize + 4 + 16 * n, sizeof state);
        return state;
    }
    // Works on a copy of the point table. In these tests type 3 holds the analog inputs, 1 the
    // binary output states and 4 the analog output states. An unknown point gives an undefined
    // value and leaves quality untouched, so callers preset it.
    CValue Point(int type, uint32_t number, uint16_t* quality = nullptr) const
    {
        for (auto const& [key, point] : outstation->GetDNP3DataSource().GetPointsCopy())
            if (static_cast<int>(key.m_PointType) == type && key.m_PointNumber == number) {
                if (quality != nullptr)
                    *quality = point.m_Quality;
                return point.m_Value;
            }
        return CValue();
    }
};

// A command request of a client with the rights.
struct Command {
    // Holds the reference that comes with new and gives it back with Release, not delete. A
    // Command must not be copied, or both copies would release the same request.
    TaskQueueReqTagCommand* request;
    Command(std::string const& name, std::vector<CValue> arguments, uint32_t rights = 0xFFFFFFFF)
    {
        // All rights are set unless a test takes some away, so access checks stay out of the way
        // of the other tests.
        CClientAccessContext context("Operator", rights);
        request = new TaskQueueReqTagCommand(context, "Plant.OS", name, static_cast<unsigned>(arguments.size()),
                                             arguments.data(), nullptr, {});
    }
    ~Command() { request->Release(); }
    std::string Messages() const
    {
        std::string text;
        request->GetMessages().GetConsolidatedOutputLogText(text);
        return text;
    }
    // Runs it on the tag: true when it completed at once.
    bool Run(OutstationRig& rig)
    {
        // The result is read after OnTask has run the lambda. False means the request completes
        // later, when replies come in, so the caller settles the rig before it looks at the
        // completion code.
        bool done = false;
        rig.OnTask([&] { done = rig.outstation->ExecuteTagCommand(request); });
        return done;
    }
};

CValue ByteArray(std::string const& text)
{
    CValue value;
    // The length comes from the string, so the array holds just the characters, without a
    // terminating zero: "hello" is 5 bytes, the number the success event reports.
    value.SetCompositeValue(new CCompositeValue(ET_BYTE, static_cast<unsigned>(text.size()), text.data()));
    return value;
}
CValue Text(char const* text)
{
    return CValue(text, ET_WSTRING);
}

// --- timers ---------------------------------------------------------------

TEST(DNP3Outstation, DueTimersMergeIntoOnePoll)
{
    OutstationRig rig({{"Class1DataPollInterval", CValue(5000LL, ET_TIME)},
                       {"IntegrityPollInterval", CValue(10000LL, ET_TIME)}});
    rig.BringOnline();
    // 15 is 1 + 2 + 4 + 8: the integrity poll reads class 0 and all three event classes.
    EXPECT_EQ(15u, rig.outstation->GetIntegrityMask());
    size_t const before = rig.Requests().size();
    // Two steps of one class 1 interval each: the first poll is sent and answered before the
    // second falls due together with the integrity timer.
    rig.Advance(5000);
    rig.Advance(5000);

    std::vector<unsigned> masks;
    for (Request const& r : rig.RequestsFrom(before))
        masks.push_back(MaskOf(r.objects));
    // Class 1 alone, then class 1 with the integrity poll: one poll of 15.
    EXPECT_EQ((std::vector<unsigned>{2, 15}), masks);
    // Both timers counted their event and reach the data record.
    EXPECT_EQ(2u, rig.TimerInData(0).EventCount);
    // The integrity timer fell due once, at 10000. The class 1 timer counted at 5000 and at 10000,
    // although its second event was served by the merged poll.
    EXPECT_EQ(1u, rig.TimerInData(3).EventCount);
    EXPECT_NE(0, rig.TimerInData(0).NextEventTime);
    EXPECT_EQ(0, rig.TimerInData(1).NextEventTime);  // class 2 disabled
}

TEST(DNP3Outstation, UnsolicitedClassHasNoTimerButIntegrityRuns)
{
    OutstationRig rig({{"Class1DataPoll", CValue(static_cast<unsigned char>(1))},
                       {"Class1DataPollInterval", CValue(5000LL, ET_TIME)},
                       {"IntegrityPollInterval", CValue(10000LL, ET_TIME)}});
    rig.BringOnline();
    // Class 1 comes unsolicited, so its interval of 5000 is ignored and its timer stays off.
    EXPECT_FALSE(rig.outstation->GetPollTimer(0).IsEnabled());
    EXPECT_TRUE(rig.outstation->GetPollTimer(3).IsEnabled());
    size_t const before = rig.Requests().size();
    rig.Advance(10000);
    std::vector<unsigned> masks;
    for (Request const& r : rig.RequestsFrom(before))
        masks.push_back(MaskOf(r.objects));
    EXPECT_EQ((std::vector<unsigned>{15}), masks);
}

TEST(DNP3Outstation, ClassPollsSkipWhatPollsInProgressCover)
{
    struct Case {
        // What gets queued is the requested mask without the classes already being polled: 6
        // without 2 leaves 4, 15 without 6 leaves 9, and 2 without 2 leaves nothing, which is
        // logged instead.
        unsigned m_Running;
        unsigned m_Requested;
        unsigned m_Queued;  // 0: none
        char const* m_Log;
    };
    Case const cases[] = {
        {2, 6, 4, nullptr},
        {2, 2, 0, "Poll ClassMask 2 with polls for ClassMask 2 in progress. Transaction not queued."},
        {6, 15, 9, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Requested);
        OutstationRig rig;
        rig.BringOnline();
        rig.script = nullptr;  // the first poll stays under way
        size_t const before = rig.Requests().size();
        // Both calls run in one pass of the task, so no reply can finish the first poll before the
        // second is asked for.
        rig.OnTask([&] {
            rig.outstation->StartClassNPollTransaction(c.m_Running);
            rig.outstation->StartClassNPollTransaction(c.m_Requested);
        });
        // Ends the first poll by hand. The script is still empty, so Settle only lets the queue
        // send the next poll, if there is one, and leaves it unanswered.
        rig.Answer({});
        rig.Settle();
        std::vector<unsigned> masks;
        for (Request const& r : rig.RequestsFrom(before))
            masks.push_back(MaskOf(r.objects));
        std::vector<unsigned> expected{c.m_Running};
        if (c.m_Queued != 0)
            expected.push_back(c.m_Queued);
        EXPECT_EQ(expected, masks);
        if (c.m_Log != nullptr)
            EXPECT_TRUE(rig.collection.HasLine(c.m_Log));
    }
}

TEST(DNP3Outstation, ClassPollRefusedWithoutOnlineChannelOrOutstation)
{
    OutstationRig rig;
    rig.OnTask([&] { rig.outstation->StartClassNPollTransaction(2); });
    EXPECT_TRUE(rig.collection.HasLine("Poll ClassMask 2 with offline outstation. Transaction not queued."));
    rig.OnTask([&] {
        // The outstation is still off line here, yet the log names the channel: the tag checks the
        // channel before the state of the outstation.
        rig.outstation->SetTransactionQueue(nullptr);
        rig.outstation->StartClassNPollTransaction(4);
    });
    EXPECT_TRUE(rig.collection.HasLine("Poll ClassMask 4 with no online channel. Transaction not queued."));
    EXPECT_TRUE(rig.Requests().empty());
}

// --- restart sequence and IIN ------------------------------------------------

TEST(DNP3Outstation, RestartSequenceBringsOutstationOnline)
{
    OutstationRig rig({{"Class2DataPoll", CValue(static_cast<unsigned char>(2))}});
    ScriptedOutstation script;
    script.iin = 0x0090;  // restarted, needs time
    // The restart bit is cleared by the sequence's own write. The need-time bit stays in the
    // replies after it, which is what makes the tag set the clock at the end.
    rig.BringOnline(script);
    EXPECT_EQ("RTU-7 v2.1", rig.outstation->GetConnectedModelName());
    uint16_t quality = 0;
    CValue const value = rig.Point(3, 3, &quality);
    ASSERT_FALSE(value.IsUndefined());
    EXPECT_EQ(1234, value.GetDINT());
    // Disable, attributes, integrity, clear restart; then enable
    // unsolicited for class 2 and set the clock (delay measurement first).
    EXPECT_EQ((std::vector<int>{21, 1, 1, 2, 20, 23, 2}), rig.FunctionsFrom(0));
    // Request 4 is the enabling of unsolicited data (function 20). Its mask of 4 is class 2 alone,
    // the one class set to come unsolicited.
    EXPECT_EQ(4u, MaskOf(rig.Requests()[4].objects));
    EXPECT_EQ(4u, rig.outstation->GetUnsolicitedEnabledMask());
}

TEST(DNP3Outstation, UnsolicitedRefusedTakesOutstationOffline)
{
    OutstationRig rig({{"Class1DataPoll", CValue(static_cast<unsigned char>(1))}});
    ScriptedOutstation script;
    // Only the enabling is refused. The steps before it succeed, so the outstation fails at the
    // end of the restart sequence and not at its start.
    script.iinForFunction[20] = 0x0100;  // no function code support
    rig.script = script;
    // Started directly, since BringOnline would fail the test when the outstation does not come on
    // line.
    rig.OnTask([&] { rig.outstation->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
    rig.Settle();
    EXPECT_FALSE(rig.outstation->IsDeviceOnline());
    EXPECT_EQ(5, rig.outstation->GetDeviceState());
    EXPECT_EQ(4, rig.outstation->GetDeviceQuality());
    EXPECT_EQ("Unsolicited transfer not supported.  Try using solicted transfer.",
              rig.outstation->GetDeviceStateText());
    EXPECT_TRUE(rig.collection.HasLine("Outstation does not support unsolicited data"));
}

TEST(DNP3Outstation, FailedRestartSequenceLeavesOutstationOffline)
{
    OutstationRig rig;
    rig.script = [](Request const&) { return Reply{0x0200, {}}; };  // unknown object
    rig.OnTask([&] { rig.outstation->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
    rig.Settle();
    EXPECT_FALSE(rig.outstation->IsDeviceOnline());
    EXPECT_EQ(5, rig.outstation->GetDeviceState());
    EXPECT_EQ(4, rig.outstation->GetDeviceQuality());
}

// A comm check under way when the listening link goes fails after the
// outstation went back to waiting for a connection: it stays waiting, and
// its points show the same quality.
TEST(DNP3Outstation, CommCheckOfAGoneLinkLeavesWaitForConnection)
{
    OutstationRig rig;
    rig.BringOnline();
    // Without a script the request of the comm check below stays unanswered, so the check is still
    // running when the link goes.
    rig.script = nullptr;
    rig.OnTask([&] { rig.outstation->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
    rig.Settle();
    // Has to come before the loss of the link: the point is that the late failure of the comm
    // check does not overwrite the state set here.
    rig.OnTask([&] { rig.outstation->WaitForConnection(); });
    rig.LoseLink("Connection closed");
    rig.Settle();
    EXPECT_EQ(5, rig.outstation->GetDeviceState());
    // A failed restart sequence also ends in state 5 but with quality 4, so the quality is what
    // tells the two apart here.
    EXPECT_EQ(32, rig.outstation->GetDeviceQuality());
    uint16_t quality = 0;
    rig.Point(3, 3, &quality);
    EXPECT_EQ(32, quality);
}

TEST(DNP3Outstation, IINReactions)
{
    struct Case {
        uint16_t m_IIN;
        std::vector<int> m_Functions;  // requests that follow the poll
        bool m_bOnline;
    };
    Case const cases[] = {
        // Restart with need time: off line, nothing else.
        {0x0090, {}, false},
        // Need time: set the clock (delay measurement, write).
        {0x0010, {23, 2}, true},
        // Event buffer overflow: a poll of all classes.
        {0x0800, {1}, true},
        {0x0000, {}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_IIN);
        OutstationRig rig;
        rig.BringOnline();
        // The poll is answered by hand so that the IIN of the case comes with that one reply.
        rig.script = nullptr;
        size_t const before = rig.Requests().size();
        rig.OnTask([&] { rig.outstation->StartClassNPollTransaction(2); });
        // Index 1 is not among the points of the scripted integrity poll, so the 7 checked at the
        // end can only come from this reply.
        rig.Answer({c.m_IIN, AnalogInput(1, 7)});
        // From here on the replies carry no IIN bits, so the follow-up requests are answered
        // without setting off another reaction.
        rig.script = ScriptedOutstation{};
        rig.Settle();
        EXPECT_EQ(c.m_bOnline, rig.outstation->IsDeviceOnline());
        // Skips the poll itself, leaving only what the tag sent because of the IIN.
        std::vector<int> functions = rig.FunctionsFrom(before + 1);
        EXPECT_EQ(c.m_Functions, functions);
        if (c.m_IIN == 0x0800)
            EXPECT_EQ(15u, MaskOf(rig.Requests()[before + 1].objects));
        if (c.m_IIN == 0x0090) {
            EXPECT_EQ(8, rig.outstation->GetDeviceState());
            EXPECT_EQ(12, rig.outstation->GetDeviceQuality());
            EXPECT_EQ("Device Restart signalled", rig.outstation->GetDeviceStateText());
        }
        // The poll's values reached the point table either way.
        EXPECT_EQ(7, rig.Point(3, 1).GetDINT());
    }
}

TEST(DNP3Outstation, OverflowPollRunsBesidePollsInProgress)
{
    OutstationRig rig;
    rig.BringOnline();
    rig.script = nullptr;
    size_t const before = rig.Requests().size();
    rig.OnTask([&] {
        rig.outstation->StartClassNPollTransaction(15);
        // By the rule for class polls nothing would be left to ask, as 15 without 15 is 0. The
        // overflow poll is queued in full all the same, since events may have been lost before the
        // running poll.
        rig.outstation->ProcessIINForAdditionalWork(0x0800);
    });
    rig.Answer({});
    rig.Settle();
    std::vector<Request> const requests = rig.RequestsFrom(before);
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(15u, MaskOf(requests[1].objects));
}

TEST(DNP3Outstation, SecondSetClockNotQueued)
{
    OutstationRig rig;
    rig.BringOnline();
    rig.script = nullptr;
    size_t const before = rig.Requests().size();
    // Both need-time signals are handled before any reply, so the second meets the first one's
    // transaction. Setting the clock takes two requests, 23 and 2, and counts as in progress until
    // both are answered.
    rig.OnTask([&] {
        rig.outstation->ProcessIINForAdditionalWork(0x0010);
        rig.outstation->ProcessIINForAdditionalWork(0x0010);
    });
    EXPECT_TRUE(rig.collection.HasLine("Set clock transaction already in progress. Transaction not queued."));
    rig.script = ScriptedOutstation{};
    rig.Settle();
    EXPECT_EQ((std::vector<int>{23, 2}), rig.FunctionsFrom(before));
    // Finished: the next need-time sets the clock again.
    rig.OnTask([&] { rig.outstation->ProcessIINForAdditionalWork(0x0010); });
    rig.Settle();
    EXPECT_EQ((std::vector<int>{23, 2, 23, 2}), rig.FunctionsFrom(before));
}

TEST(DNP3Outstation, UnsolicitedDataOfOfflineOutstationStartsRestart)
{
    OutstationRig rig;
    Bytes const objects = AnalogInput(2, 55);
    // The outstation was never brought on line. Its data is still stored, and its arrival is taken
    // as the sign to begin the restart sequence.
    rig.OnTask([&] {
        IORxFrameByteArray frame(objects.data(), static_cast<unsigned>(objects.size()));
        rig.outstation->ProcessUnsolicitedData(0, frame);
    });
    EXPECT_EQ(55, rig.Point(3, 2).GetDINT());
    EXPECT_TRUE(rig.collection.HasLine("First Unsolicited Data"));
    // Set only now, so the first request of the restart sequence was left waiting while the checks
    // above ran.
    rig.script = ScriptedOutstation{};
    rig.Settle();
    EXPECT_TRUE(rig.outstation->IsDeviceOnline());
    // The restart sequence: disable unsolicited, then the attributes.
    std::vector<int> const functions = rig.FunctionsFrom(0);
    // Guards the two reads by index below; the rest of the sequence is checked in the restart
    // test.
    ASSERT_LE(2u, functions.size());
    EXPECT_EQ(21, functions[0]);
    EXPECT_EQ(1, functions[1]);
}

// --- commands -------------------------------------------------------------

TEST(DNP3Outstation, PollCommands)
{
    // Valid masks run from 1 to 15; 0 and 16 are refused before anything is sent. PollDataClass
    // stays open until the reply is in, while TriggerPollDataClass completes as soon as its poll
    // is queued.
    struct Case {
        char const* m_Name;
        int m_Mask;
        bool m_bDone;        // completes at once
        char const* m_Error; // "" none
        unsigned m_Polled;   // mask of the poll sent, 0 none
    };
    Case const cases[] = {
        {"PollDataClass", 0, true, "Class mask 16#0 not valid. Use a value between 16#1 and 16#F.", 0},
        {"PollDataClass", 16, true, "Class mask 16#10 not valid.", 0},
        {"PollDataClass", 3, false, "", 3},
        {"TriggerPollDataClass", 0, true, "Class mask 16#0 not valid.", 0},
        {"TriggerPollDataClass", 6, true, "", 6},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.m_Name) + " " + std::to_string(c.m_Mask));
        OutstationRig rig;
        rig.BringOnline();
        size_t const before = rig.Requests().size();
        Command command(c.m_Name, {CValue(static_cast<long long>(c.m_Mask), ET_DINT)});
        EXPECT_EQ(c.m_bDone, command.Run(rig));
        rig.Settle();
        EXPECT_NE(std::string::npos, command.Messages().find(c.m_Error)) << command.Messages();
        std::vector<Request> const sent = rig.RequestsFrom(before);
        if (c.m_Polled == 0) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(TagCompletionFailed, command.request->GetCompletionCode());
        } else {
            ASSERT_EQ(1u, sent.size());
            EXPECT_EQ(c.m_Polled, MaskOf(sent[0].objects));
        }
        if (!c.m_bDone) {
            EXPECT_TRUE(command.request->IsCompleted());
            EXPECT_EQ(TagCompletionSuccess, command.request->GetCompletionCode());
        }
    }
}

TEST(DNP3Outstation, PollCommandRunsAtPriorityOne)
{
    OutstationRig rig;
    rig.BringOnline();
    rig.script = nullptr;
    size_t const before = rig.Requests().size();
    // A write waits at 4 behind the poll under way; the command's poll
    // (1) goes after it, a timer poll (0) after both.
    Command command("PollDataClass", {CValue(8LL, ET_DINT)});
    rig.OnTask([&] {
        rig.outstation->StartClassNPollTransaction(2);
        rig.outstation->StartClassNPollTransaction(4);
    });
    // Its mask of 8 shares no class with the polls of 2 and 4, so none of the three is cut down
    // and each can be told by its mask.
    command.Run(rig);
    rig.script = ScriptedOutstation{};
    rig.Answer({});
    rig.Settle();
    std::vector<unsigned> masks;
    for (Request const& r : rig.RequestsFrom(before))
        masks.push_back(MaskOf(r.objects));
    // The command's poll was queued last but overtakes the waiting poll of 4. The poll of 2 stays
    // first because it had already been sent.
    EXPECT_EQ((std::vector<unsigned>{2, 8, 4}), masks);
}

TEST(DNP3Outstation, ActivateConfigurationArguments)
{
    struct Case {
        int m_Type;
        char const* m_Name;
        char const* m_Error;
        int m_Function;  // request sent, 0 none
    };
    Case const cases[] = {
        {2, "cfg", "Activation Type '2', invalid.", 0},
        {0, "", "No configuration name provided.", 0},
        {1, "cfg", "", 31},
        {0, "cfg.xml", "", 31},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_Type);
        OutstationRig rig;
        rig.BringOnline();
        size_t const before = rig.Requests().size();
        Command command("ActivateConfiguration",
                        {CValue(static_cast<long long>(c.m_Type), ET_USINT), Text(c.m_Name)});
        // The return value is left alone, as refused and accepted arguments differ in it. The
        // scripted outstation gives function 31 an empty reply, so only the sending is checked
        // here, not the outcome.
        command.Run(rig);
        rig.Settle();
        EXPECT_NE(std::string::npos, command.Messages().find(c.m_Error)) << command.Messages();
        std::vector<int> const functions = rig.FunctionsFrom(before);
        EXPECT_EQ(c.m_Function == 0 ? std::vector<int>{} : std::vector<int>{c.m_Function}, functions);
    }
}

TEST(DNP3Outstation, FileCommandsNeedTheFileRight)
{
    for (char const* name : {"WriteFile", "WriteFileAndActivate", "ReadFile", "ActivateConfiguration",
                             "WriteFileCancel"}) {
        SCOPED_TRACE(name);
        OutstationRig rig;
        rig.BringOnline();
        size_t const before = rig.Requests().size();
        // Takes away the one right with the bit 64 and keeps the rest. The same arguments go to
        // each command, whatever it expects, as the missing right alone must decide.
        Command command(name, {ByteArray("abc"), Text("f.txt")}, 0xFFFFFFFF & ~64u);
        EXPECT_TRUE(command.Run(rig));
        EXPECT_EQ(TagCompletionAccessDenied, command.request->GetCompletionCode());
        EXPECT_TRUE(rig.RequestsFrom(before).empty());
        EXPECT_EQ(0u, rig.outstation->GetFileQueue().GetCount());
    }
}

TEST(DNP3Outstation, WriteFileWithBlankTargetRefused)
{
    // Never brought on line: an accepted write would stay in the queue, so a count of 0 shows that
    // the name was refused before queuing.
    OutstationRig rig;
    Command command("WriteFile", {ByteArray("abc"), Text("")});
    EXPECT_TRUE(command.Run(rig));
    EXPECT_NE(std::string::npos, command.Messages().find("The target file name cannot be blank."));
    EXPECT_EQ(0u, rig.outstation->GetFileQueue().GetCount());
}

// A scripted file store: open grants handle 7, the size of content (empty
// when none) and blocks of 64 bytes; a read gives content as the last
// block; every written block and the close succeed.
Reply FileStore(Request const& request, std::string* written, std::string const& content = "")
{
    Reply reply;
    if (request.function == 25) {
        reply.objects = {70, 4, 0x5B, 1};
        // The 13 bytes are the handle (4), the file size (4), the block size (2), the request id
        // (2) and the status (1). After the 6 bytes in front of them the status is byte 18, which
        // the failure test changes.
        Put16(reply.objects, 13);
        reply.objects.insert(reply.objects.end(), {7, 0, 0, 0});
        Put16(reply.objects, static_cast<uint16_t>(content.size()));
        reply.objects.insert(reply.objects.end(), {0, 0});
        Put16(reply.objects, 64);
        reply.objects.insert(reply.objects.end(), {0, 0, 0});
    } else if (request.function == 1 && !request.objects.empty() && request.objects[0] == 70) {
        reply.objects = {70, 5, 0x5B, 1};
        // Eight bytes of handle and block number come before the content, so "xyz" gives 11. The
        // top bit of the block number marks the last block; the content is not split, so it should
        // fit into one block of 64.
        Put16(reply.objects, static_cast<uint16_t>(8 + content.size()));
        reply.objects.insert(reply.objects.end(), {7, 0, 0, 0, 0, 0, 0, 0x80});
        reply.objects.insert(reply.objects.end(), content.begin(), content.end());
    } else if (request.function == 2 && request.objects.size() >= 14 && request.objects[0] == 70) {
        uint32_t block = 0;
        // A written block has 4 bytes of header, 2 of length and 4 of handle in front, which puts
        // the block number at 10 and the data at 14.
        std::memcpy(&block, &request.objects[10], 4);
        if (written != nullptr)
            written->append(request.objects.begin() + 14, request.objects.end());
        // The reply repeats handle and block number, with its last-block mark if set, and ends
        // with status 0: 4 + 4 + 1 = 9 bytes.
        reply.objects = {70, 6, 0x5B, 1};
        Put16(reply.objects, 9);
        reply.objects.insert(reply.objects.end(), {7, 0, 0, 0});
        Put16(reply.objects, block & 0xFFFF);
        Put16(reply.objects, block >> 16);
        reply.objects.push_back(0);
    } else if (request.function == 26) {
        reply.objects = {70, 4, 0x5B, 1};
        Put16(reply.objects, 13);
        reply.objects.insert(reply.objects.end(), {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    } else if (request.function == 31) {
        reply.objects = {91, 1, 0x07, 1, 100, 0, 0, 0, 1, 1, 0};
    }
    return reply;
}

// The outstation comes on line through the restart sequence of the
// scripted outstation, with the file store behind it taking the writes
// queued while it was off line.
void ComeOnlineWithFileStore(OutstationRig& rig, std::string& written)
{
    // mutable because the captured outstation changes its IIN as it answers. The written text is
    // captured by reference, so it has to live as long as the script is in use.
    rig.script = [&written, outstation = ScriptedOutstation()](Request const& request) mutable {
        bool const file =
            request.function >= 25 || (request.function == 2 && !request.objects.empty() && request.objects[0] == 70);
        // Function 2 serves both sides: a write to group 70 is file data, while the restart
        // sequence's write to group 80 has to reach the outstation, or its restart bit would stay
        // set.
        return file ? FileStore(request, &written) : outstation(request);
    };
    rig.OnTask([&] { rig.outstation->BeginCommCheckTransactionIfNotAlreadyInProgress(nullptr, "Test"); });
    rig.Settle();
}

TEST(DNP3Outstation, WriteFileWhileOfflineWaitsForOnline)
{
    OutstationRig rig;
    std::string written;
    Command command("WriteFile", {ByteArray("hello"), Text("f.txt")});
    // The command is done once the write is queued; how the write itself ends is reported only by
    // events.
    EXPECT_TRUE(command.Run(rig));
    EXPECT_TRUE(rig.Requests().empty());
    EXPECT_EQ(1u, rig.PendingCountInData());
    EXPECT_EQ((std::vector<std::string>{"T Write file 'f.txt' to outstation requested"}), rig.TakeEvents());

    // Nothing here asks for the file again: the queued write starts by itself once the outstation
    // is on line.
    ComeOnlineWithFileStore(rig, written);
    EXPECT_EQ("hello", written);
    EXPECT_EQ((std::vector<std::string>{"S Write file 'f.txt' to outstation started",
                                        "S Write file 'f.txt' to outstation succeeded, 5 bytes written"}),
              rig.TakeEvents());
    EXPECT_EQ(0u, rig.PendingCountInData());
    EXPECT_EQ(0u, rig.outstation->GetFileQueue().GetCount());
}

TEST(DNP3Outstation, WriteFileAndActivateOnline)
{
    OutstationRig rig;
    rig.BringOnline();
    rig.TakeEvents();
    rig.script = [](Request const& request) { return FileStore(request, nullptr); };
    size_t const before = rig.Requests().size();
    Command command("WriteFileAndActivate", {ByteArray("cfg"), Text("c.xml")});
    EXPECT_TRUE(command.Run(rig));
    rig.Settle();
    // Open, write, close, activate. The three bytes fit into one block of 64, so there is a single
    // write.
    EXPECT_EQ((std::vector<int>{25, 2, 26, 31}), rig.FunctionsFrom(before));
    // Activation type 0: the file's name.
    Request const activate = rig.Requests().back();
    EXPECT_EQ(70, activate.objects.at(0));
    EXPECT_EQ((std::vector<std::string>{"T Write file 'c.xml' to outstation requested",
                                        "S Write file 'c.xml' to outstation started",
                                        "S Write file 'c.xml' to outstation succeeded, 3 bytes written",
                                        "S Activate configuration 'c.xml' succeeded"}),
              rig.TakeEvents());
}

TEST(DNP3Outstation, FailedFileWriteAndActivationAreReported)
{
    OutstationRig rig;
    rig.BringOnline();
    rig.TakeEvents();
    // The open is refused (file status 1: permission denied).
    rig.script = [](Request const& request) {
        Reply reply = FileStore(request, nullptr);
        // Only the status byte of the open reply changes, so the message stays well formed and the
        // refusal comes from the file status, not from the IIN.
        if (request.function == 25)
            reply.objects[18] = 1;
        return reply;
    };
    Command write("WriteFileAndActivate", {ByteArray("cfg"), Text("c.xml")});
    write.Run(rig);
    rig.Settle();
    std::vector<std::string> events = rig.TakeEvents();
    // Requested, started and failed. A fourth event would mean that the activation was tried
    // although the file was not written.
    ASSERT_EQ(3u, events.size());
    // Finding the text at position 0 checks the beginning only; the reason after the colon is left
    // open.
    EXPECT_EQ(0u, events[2].find("S Write file 'c.xml' to outstation failed: ")) << events[2];
    // A failed write leaves the queue and is not tried again.
    EXPECT_EQ(0u, rig.outstation->GetFileQueue().GetCount());

    rig.script = [](Request const&) { return Reply{0x0400, {}}; };  // parameter error
    Command activate("ActivateConfiguration", {CValue(1LL, ET_USINT), Text("cfg")});
    activate.Run(rig);
    rig.Settle();
    events = rig.TakeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(0u, events[0].find("S Activate configuration 'cfg' failed: ")) << events[0];
    EXPECT_NE(TagCompletionSuccess, activate.request->GetCompletionCode());
}

TEST(DNP3Outstation, WriteFileCancelEmptiesTheQueue)
{
    OutstationRig rig;
    for (char const* name : {"a.bin", "b.bin"}) {
        Command command("WriteFile", {ByteArray("x"), Text(name)});
        // The command object and its reference go at the end of each pass, while the queued write
        // stays, as the count of 2 below shows.
        command.Run(rig);
    }
    EXPECT_EQ(2u, rig.PendingCountInData());
    rig.TakeEvents();
    Command cancel("WriteFileCancel", {});
    EXPECT_TRUE(cancel.Run(rig));
    EXPECT_EQ((std::vector<std::string>{"T Write file 'a.bin' to outstation cancelled",
                                        "T Write file 'b.bin' to outstation cancelled"}),
              rig.TakeEvents());
    EXPECT_EQ(0u, rig.PendingCountInData());
    // Coming on line would start any write still queued and log it, so an empty event list shows
    // that the cancel left nothing behind.
    rig.BringOnline();
    EXPECT_TRUE(rig.TakeEvents().empty());
}

TEST(DNP3Outstation, PendingWriteSurvivesRestart)
{
    ZVTestTempDir dir;
    TagFilesFolder folder{CZVFilePath(dir.Path())};
    COutputLogToRawList log;
    {
        // Declared before the rig so that it is destroyed after it, as the tag uses it through the
        // pointer in its context. The end of the block stands for the shutdown.
        TagFileCollection files(&folder, "Plant.OS", MetadataDNP3TagDevice(), nullptr);
        ASSERT_TRUE(files.LoadPersistedTagFiles(log));
        OutstationRig rig({}, &files);
        rig.OnTask([&] { rig.outstation->InitialiseTagsAfterLoadState(); });
        Command command("WriteFile", {ByteArray("kept"), Text("k.bin")});
        command.Run(rig);
    }
    // A new collection on the same folder: the pending write can reach the second tag only through
    // what the first one left on disk.
    TagFileCollection files(&folder, "Plant.OS", MetadataDNP3TagDevice(), nullptr);
    ASSERT_TRUE(files.LoadPersistedTagFiles(log));
    OutstationRig rig({}, &files);
    // The pending writes are taken up here, so the persisted files have to be loaded before this
    // call.
    rig.OnTask([&] { rig.outstation->InitialiseTagsAfterLoadState(); });
    rig.OnTask([&] { rig.outstation->SyncTagDatabaseFromLocalCache(); });
    EXPECT_EQ(1u, rig.PendingCountInData());
    std::string written;
    ComeOnlineWithFileStore(rig, written);
    EXPECT_EQ("kept", written);
    EXPECT_EQ(0u, rig.outstation->GetFileQueue().GetCount());
}

TEST(DNP3Outstation, ReadFileReturnsTheBytes)
{
    OutstationRig rig;
    rig.BringOnline();
    rig.script = [](Request const& request) { return FileStore(request, nullptr, "xyz"); };
    Command command("ReadFile", {Text("r.txt")});
    // A read has to wait for the file's content, so it stays open, unlike a write, which completes
    // when queued.
    EXPECT_FALSE(command.Run(rig));
    rig.Settle();
    EXPECT_TRUE(command.request->IsCompleted());
    EXPECT_EQ(TagCompletionSuccess, command.request->GetCompletionCode()) << command.Messages();
    CValue output;
    // Moves the value out of the request, so it can be taken only once.
    command.request->MoveOutputArg(output);
    ASSERT_EQ(ET_COMPOSITE, output.GetType());
    CCompositeValue const* array = output.GetCompositeValue();
    ASSERT_NE(nullptr, array);
    EXPECT_EQ("xyz", std::string(reinterpret_cast<char const*>(array->GetData()), array->GetDataLength()));
}

// --- controls ------------------------------------------------------------

TEST(DNP3Outstation, BinaryControlsFollowTheControlType)
{
    struct Case {
        // Types 0 and 129 select (3) and then operate (4); type 1 operates directly (5). In each
        // case a read (1) fetches the new state, and that is what updates the point.
        int m_ControlType;
        std::vector<int> m_Functions;
    };
    Case const cases[] = {
        {0, {3, 4, 1}},
        {129, {3, 4, 1}},
        {1, {5, 1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.m_ControlType);
        OutstationRig rig({{"ControlType", CValue(static_cast<unsigned char>(c.m_ControlType))}});
        rig.BringOnline();
        size_t const before = rig.Requests().size();
        // Only carries the result: it goes straight to SendBinaryControl and not through
        // ExecuteTagCommand, so its name and missing arguments do not matter.
        Command command("WriteValue", {});
        // Starts as true so that the check below shows what the call really returned.
        bool done = true;
        rig.OnTask([&] { done = rig.outstation->SendBinaryControl(4, true, command.request); });
        EXPECT_FALSE(done);
        rig.Settle();
        EXPECT_EQ(c.m_Functions, rig.FunctionsFrom(before));
        EXPECT_EQ(TagCompletionSuccess, command.request->GetCompletionCode()) << command.Messages();
        uint16_t quality = 0;
        CValue const value = rig.Point(1, 4, &quality);
        ASSERT_EQ(ET_BOOL, value.GetType());
        EXPECT_TRUE(value.GetBool());
        EXPECT_EQ(192, quality);
    }
}

TEST(DNP3Outstation, AnalogControlOfReal)
{
    OutstationRig rig;
    rig.BringOnline();
    size_t const before = rig.Requests().size();
    Command command("WriteValue", {});
    rig.OnTask([&] { rig.outstation->SendAnalogControl(2, CValue(2.5f), command.request); });
    rig.Settle();
    std::vector<Request> const sent = rig.RequestsFrom(before);
    // Select, operate and the read of the new state, as this rig leaves the control type unset. A
    // REAL value goes out as 41/3, the single-precision form.
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(41, sent[0].objects.at(0));
    EXPECT_EQ(3, sent[0].objects.at(1));
    uint16_t quality = 0;
    CValue const value = rig.Point(4, 2, &quality);
    ASSERT_EQ(ET_REAL, value.GetType());
    EXPECT_FLOAT_EQ(2.5f, value.GetREAL());
    EXPECT_EQ(192, quality);
}

TEST(DNP3Outstation, ControlsRefusedWhileOffline)
{
    OutstationRig rig;
    Command binary("WriteValue", {});
    Command analog("WriteValue", {});
    // Both start as false, so true shows that each refusal completed its request at once and left
    // nothing waiting for a reply.
    bool binaryDone = false;
    bool analogDone = false;
    rig.OnTask([&] {
        binaryDone = rig.outstation->SendBinaryControl(1, true, binary.request);
        analogDone = rig.outstation->SendAnalogControl(1, CValue(3.0f), analog.request);
    });
    EXPECT_TRUE(binaryDone);
    EXPECT_TRUE(analogDone);
    // The communication failure a read of the outstation reports.
    EXPECT_EQ(TagCompletionCommunicationFailure, binary.request->GetCompletionCode());
    EXPECT_EQ(TagCompletionCommunicationFailure, analog.request->GetCompletionCode());
    EXPECT_FALSE(binary.Messages().empty());
    EXPECT_TRUE(rig.Requests().empty());
}

TEST(DNP3Outstation, GoingOfflineCancelsPollsAndForgetsUnsolicited)
{
    OutstationRig rig({{"Class3DataPoll", CValue(static_cast<unsigned char>(2))}});
    rig.BringOnline();
    EXPECT_EQ(8u, rig.outstation->GetUnsolicitedEnabledMask());
    rig.script = nullptr;
    // One poll is under way and one is waiting when the restart bit is handled, so both kinds have
    // to be cancelled.
    rig.OnTask([&] {
        rig.outstation->StartClassNPollTransaction(2);
        rig.outstation->StartClassNPollTransaction(4);
        rig.outstation->ProcessIINForAdditionalWork(0x0080);
    });
    rig.Settle();
    EXPECT_EQ(0u, rig.outstation->GetUnsolicitedEnabledMask());
    // No reply was given, so the queue can be idle only because going off line ended the poll
    // under way as well as the waiting one.
    EXPECT_TRUE(rig.queue->IsIdle());
    // Back on line: unsolicited is enabled again.
    size_t const before = rig.Requests().size();
    rig.BringOnline();
    std::vector<int> const functions = rig.FunctionsFrom(before);
    // Enabling comes last because it follows the restart sequence, which begins by disabling
    // unsolicited data.
    EXPECT_EQ(20, functions.back());
    EXPECT_EQ(8u, rig.outstation->GetUnsolicitedEnabledMask());
}

TEST(DNP3Outstation, StatusReportShowsQueueAndTimers)
{
    OutstationRig rig({{"Class1DataPollInterval", CValue(5000LL, ET_TIME)}});
    Command command("WriteFile", {ByteArray("x"), Text("q.bin")});
    // The outstation is off line, so the write stays queued and its file name can appear in the
    // report.
    command.Run(rig);
    CTagStatusReport report;
    // Built on the task, which owns the queue and the timers that the report reads.
    rig.OnTask([&] { rig.outstation->GetTagStatusReport(report); });
    std::string text;
    for (auto const& line : report.GetLines())
        text += line.m_Label + ": " + line.m_Value + "\n";
    // The class 2, class 3 and integrity timers are listed although their intervals are 0; a
    // disabled timer still has its line.
    for (char const* label : {"Pending Writes", "q.bin", "Class 1 Poll Timer", "Class 2 Poll Timer",
                              "Class 3 Poll Timer", "Integrity Poll Timer"})
        EXPECT_NE(std::string::npos, text.find(label)) << label << "\n" << text;
}

} // namespace ZV_TEST_FILE_ID
