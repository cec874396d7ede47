/*
 * Tests the event queue: how records are filled and cut, how sequence numbers run, what a limit
 * drops, the saved byte layout, damaged input, printing, storing in a historic table and use from
 * several threads. Many tests add events and then compare the list of sequence numbers, since a
 * number shows which event was kept and its place in the list shows the order. The save test
 * compares with bytes built by hand, so a mistake made alike in saving and loading would still
 * show. The queue's counter runs apart from its events, which is why tests check both after a
 * clear, move, copy or load.
 */
#include "EventQueue.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"
#include "HistoricTable.h"
#include "HistoricTableErrorSummary.h"
#include "ZVFilePath.h"
#include "ZVFileSystem.h"
#include "ZVTestTempDir.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// 2024-03-15 12:00:00 UTC.
CZVTimestamp const Noon(133549776000000000LL);

// The length stored beside the area decides where the text ends, so bytes behind it do not show
// here; tests that care about them look at the area directly.
std::string Text(uint8_t const* area, uint16_t length)
{
    return std::string(reinterpret_cast<char const*>(area), length);
}

bool AllZero(uint8_t const* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Numbers come in list order and are not sorted, so a comparison with an expected list checks the
// order of the events as well as which ones are there.
std::vector<unsigned> Numbers(CEventQueue const& queue)
{
    std::vector<unsigned> out;
    for (auto const& e : queue.GetEvents())
        out.push_back(e.m_SequenceNumber);
    return out;
}

// The fixed severity 500 and category 3 appear again in the expected bytes and printed lines of
// later tests, so a change here has to be made there too. The message is measured with strlen and
// so ends at its first NUL.
void AddSimple(CEventQueue& queue, std::string const& source, char const* message = "msg")
{
    queue.AddSimpleEvent(Noon, 500, 3, source, message, static_cast<unsigned>(std::strlen(message)));
}

} // namespace

TEST(CEventQueue, AddedRecordsAreZeroFilledAndLongTextsCut)
{
    CEventQueue queue;
    // 200 characters are more than the source area holds, so the stored length has to come out as
    // 150 and the last 50 characters are lost.
    std::string const source(200, 's');
    queue.AddConditionEvent(Noon, 700, 9, "operator", "hmi-1", source, "HiHi", "Level high");

    ASSERT_EQ(queue.GetCount(), 1u);
    auto const& e = queue.GetEvents().front();
    EventRecord const& r = e.m_Record;
    EXPECT_EQ(e.m_SequenceNumber, 1u);
    EXPECT_EQ(r.m_EventTime, Noon.GetValue());
    EXPECT_EQ(r.m_WordA, 0);
    EXPECT_EQ(r.m_WordB, 1);
    EXPECT_EQ(r.m_Severity, 700);
    EXPECT_EQ(r.m_EventType, EventRecord::TypeCondition);
    EXPECT_EQ(r.m_EventCategoryId, 9);
    EXPECT_EQ(r.m_SourceLength, 150);
    EXPECT_EQ(Text(r.m_Source, r.m_SourceLength), std::string(150, 's'));
    EXPECT_EQ(Text(r.m_Message, r.m_MessageLength), "Level high");
    // "Level high" takes 10 bytes, and the 140 after it must be zero. Records are stored and
    // compared as raw memory, so leftover bytes behind a text would end up in the table.
    EXPECT_TRUE(AllZero(r.m_Message + 10, 140));
    EXPECT_EQ(Text(r.m_UserName, r.m_UserNameLength), "operator");
    EXPECT_EQ(Text(r.m_ClientComputer, r.m_ClientComputerLength), "hmi-1");
    EXPECT_EQ(Text(r.m_ConditionName, r.m_ConditionNameLength), "HiHi");
    EXPECT_TRUE(AllZero(r.m_Reserved, sizeof r.m_Reserved));
}

TEST(CEventQueue, TrackingEventIsTimedNowAndShortConditionFormLeavesUserEmpty)
{
    CEventQueue queue;
    // AddTrackingEvent takes no time argument, so the test can only bound the event's time by
    // reading the clock on both sides of the call.
    CZVTimestamp const before = CZVTimestamp::UTCNow();
    queue.AddTrackingEvent(100, 2, "anna", "desk", "Plant.Valve", "Opened", 6);
    CZVTimestamp const after = CZVTimestamp::UTCNow();
    // This short form has no user or computer, and its null message must give a length of 0.
    queue.AddConditionEvent(Noon, 100, 2, "Plant.Tank", "Lo", nullptr);

    auto it = queue.GetEvents().begin();
    EXPECT_EQ(it->m_Record.m_EventType, EventRecord::TypeTracking);
    EXPECT_GE(it->m_Record.m_EventTime, before.GetValue());
    EXPECT_LE(it->m_Record.m_EventTime, after.GetValue());
    ++it;
    EXPECT_EQ(it->m_Record.m_UserNameLength, 0);
    EXPECT_EQ(it->m_Record.m_ClientComputerLength, 0);
    EXPECT_EQ(it->m_Record.m_MessageLength, 0);
    EXPECT_EQ(Text(it->m_Record.m_ConditionName, it->m_Record.m_ConditionNameLength), "Lo");
}

TEST(CEventQueue, SequenceNumbersContinueAcrossClearAndSaveAndClear)
{
    CEventQueue queue;
    AddSimple(queue, "a");
    AddSimple(queue, "b");
    // Clearing removes events 1 and 2 but not the count of them, so the next event gets 3 and not
    // 1.
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    AddSimple(queue, "c");
    EXPECT_EQ(Numbers(queue), std::vector<unsigned>{3});

    Written([&](CBinaryOutput& o) { queue.SaveAndClear(o); });
    EXPECT_TRUE(queue.IsEmpty());
    AddSimple(queue, "d");
    EXPECT_EQ(Numbers(queue), std::vector<unsigned>{4});

    // AddEvent keeps the record's own number and leaves the counter alone.
    CEventQueue::EventRecordWithSequenceNumber foreign = queue.GetEvents().front();
    foreign.m_SequenceNumber = 77;
    queue.AddEvent(foreign);
    AddSimple(queue, "e");
    // The list keeps the order of arrival: 77 stands between 4 and 5, and the event after it
    // continues from the queue's own counter.
    EXPECT_EQ(Numbers(queue), (std::vector<unsigned>{4, 77, 5}));
    EXPECT_EQ(queue.GetLastSequenceNumber(), 5u);

    // A copy starts empty with the same counter.
    CEventQueue copy(queue);
    EXPECT_TRUE(copy.IsEmpty());
    // The counter stood at 5 when the copy was made, so the first event added to the copy gets 6.
    AddSimple(copy, "f");
    EXPECT_EQ(Numbers(copy), std::vector<unsigned>{6});
}

TEST(CEventQueue, GetAllEventsMovesRecordsAndCopiesTheCounterEvenWhenEmpty)
{
    CEventQueue system;
    CEventQueue local;
    AddSimple(system, "a");
    AddSimple(system, "b");
    system.GetAllEvents(local);
    EXPECT_TRUE(system.IsEmpty());
    EXPECT_EQ(Numbers(local), (std::vector<unsigned>{1, 2}));

    AddSimple(system, "c");
    AddSimple(system, "d");
    // The queue is now empty with its counter at 4. The move that follows brings no events, so
    // local keeps its two, but its counter must still go from 2 to 4.
    system.Clear();
    system.GetAllEvents(local);
    EXPECT_EQ(local.GetCount(), 2u);
    EXPECT_EQ(local.GetLastSequenceNumber(), 4u);
}

TEST(CEventQueue, CopySimpleAndTrackingEventsSkipsConditionsOnly)
{
    CEventQueue local;
    AddSimple(local, "simple");
    local.AddTrackingEvent(1, 1, "u", "c", "tracking", "m", 1);
    local.AddConditionEvent(Noon, 1, 1, "condition", "Hi", "m");
    CEventQueue::EventRecordWithSequenceNumber odd = local.GetEvents().front();
    // Type 7 is none of the three kinds the queue creates. It must be copied too, which shows that
    // the copy leaves out conditions and does not pick out known types.
    odd.m_Record.m_EventType = 7;
    odd.m_SequenceNumber = 4;
    local.AddEvent(odd);

    CEventQueue subscription;
    local.CopySimpleAndTrackingEvents(subscription);
    EXPECT_EQ(Numbers(subscription), (std::vector<unsigned>{1, 2, 4}));
    // The odd event carries number 4 but was added with AddEvent, so the counter that is copied is
    // still 3.
    EXPECT_EQ(subscription.GetLastSequenceNumber(), 3u);
    EXPECT_EQ(local.GetCount(), 4u);
}

// A queue with a limit drops its oldest tracking event to make room (the
// oldest event when none is among the oldest DropSearchWindow), on every
// road an event comes in, and counts what it dropped.
TEST(CEventQueue, LimitDropsTheOldestTrackingEventsAndCountsThem)
{
    // These lambdas capture nothing, so the nested conditional expressions below can turn them
    // into one function pointer type. Giving one of them a capture would stop that from compiling.
    auto tracking = [](CEventQueue& q) { q.AddTrackingEvent(1, 1, "u", "c", "t", "m", 1); };
    auto condition = [](CEventQueue& q) { q.AddConditionEvent(Noon, 1, 1, "c", "Hi", "m"); };
    auto simple = [](CEventQueue& q) { AddSimple(q, "s"); };
    // Numbers in kept are the positions in kinds, counted from 1. In "cstct" with limit 3, event 4
    // pushes out tracking event 3, and then event 5 is itself the only tracking event and goes,
    // which leaves 1, 2, 4. In "tsttc", event 4 pushes out 1 and event 5 pushes out 3, which
    // leaves 2, 4, 5. In "cscs" with limit 2 there is no tracking event, so 1 and 2 go by age.
    struct Case {
        char const* what;
        std::string kinds;   // of the events added, oldest first: t, c or s
        unsigned limit;
        std::vector<unsigned> kept;
    } const cases[] = {
        {"below the limit", "tct", 3, {1, 2, 3}},
        {"tracking goes first, even the newest", "cstct", 3, {1, 2, 4}},
        {"the oldest tracking", "tsttc", 3, {2, 4, 5}},
        {"then the oldest", "cscs", 2, {3, 4}},
        {"no limit", "tttttt", 0, {1, 2, 3, 4, 5, 6}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        CEventQueue direct;
        direct.SetLimit(c.limit);
        for (char kind : c.kinds)
            (kind == 't' ? tracking : kind == 'c' ? condition : simple)(direct);
        EXPECT_EQ(Numbers(direct), c.kept);
        // What is missing from the list must equal the count of dropped events. Taking the count
        // also resets it, so the second call has to give 0.
        EXPECT_EQ(direct.TakeDroppedCount(), c.kinds.size() - c.kept.size());
        EXPECT_EQ(direct.TakeDroppedCount(), 0u);

        // The same events added with their numbers (a subscription's road).
        CEventQueue all, added;
        for (char kind : c.kinds)
            (kind == 't' ? tracking : kind == 'c' ? condition : simple)(all);
        // The source queue has no limit and holds the whole series, so the limit acts only as the
        // events arrive here and must keep the same ones as in the direct run.
        added.SetLimit(c.limit);
        for (auto const& event : all.GetEvents())
            added.AddEvent(event);
        EXPECT_EQ(Numbers(added), c.kept);
    }

    // Copies into a limited queue keep its newest simple and tracking events.
    CEventQueue local, pending;
    for (int i = 0; i < 5; ++i)
        tracking(local);
    // Five tracking events go into room for two, so 1 to 3 are dropped on the way. The receiving
    // queue counts them.
    pending.SetLimit(2);
    local.CopySimpleAndTrackingEvents(pending);
    EXPECT_EQ(Numbers(pending), (std::vector<unsigned> {4, 5}));
    EXPECT_EQ(pending.TakeDroppedCount(), 3u);

    // Beyond the search window only conditions: the oldest go, and a tracking
    // event behind the window stays (the search costs no more than the window).
    CEventQueue flooded;
    // The condition events outnumber the search window by 44, so the tracking event added after
    // them lies well behind the events that are searched.
    unsigned const conditions = CEventQueue::DropSearchWindow + 44;
    for (unsigned i = 0; i < conditions; ++i)
        condition(flooded);
    tracking(flooded);
    // The queue already holds one event more than this limit, and the next condition makes it two.
    // Conditions 1 and 2 have to go, so the list then starts with 3 and its size equals the limit.
    flooded.SetLimit(conditions);
    condition(flooded);
    std::vector<unsigned> const numbers = Numbers(flooded);
    EXPECT_EQ(numbers.front(), 3u);
    EXPECT_EQ(numbers.size(), conditions);
    // The tracking event was added straight after the conditions, so its number is conditions + 1,
    // and it must still be there.
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), conditions + 1), numbers.end());
}

TEST(CEventQueue, SavesTheQueueFormatWithConditionNameBeforeUser)
{
    CEventQueue queue;
    AddSimple(queue, "S1", "M1");
    queue.AddTrackingEvent(5, 6, "U", "C", "S2", "M2", 2);
    queue.AddConditionEvent(Noon, 7, 8, "V", "D", "S3", "N", "M3");
    // The time of the tracking event comes from the clock, so it is read from the record for use
    // in the expected bytes. This has to happen before SaveAndClear empties the queue.
    int64_t const trackingTime = std::next(queue.GetEvents().begin())->m_Record.m_EventTime;

    Bytes const bytes = Written([&](CBinaryOutput& o) { queue.SaveAndClear(o); });

    // Builds one expected record: number, time, the two words 0 and 1, severity, type, category,
    // then the texts, each behind its length. One byte is enough for a length below 128 in the
    // 7-bit form, so the texts used here must stay short.
    auto record = [](Bytes& b, uint32_t seq, int64_t time, uint16_t severity, uint8_t type, uint8_t category,
                     std::vector<std::string> const& texts) {
        PutU32(b, seq);
        PutU64(b, static_cast<uint64_t>(time));
        PutU16(b, 0);
        PutU16(b, 1);
        PutU16(b, severity);
        b.push_back(type);
        b.push_back(category);
        for (std::string const& t : texts) {
            b.push_back(static_cast<uint8_t>(t.size()));
            b.insert(b.end(), t.begin(), t.end());
        }
    };
    // Around the records stand the version 1 and the event count in front, and the last sequence
    // number behind. Count and last number are both 3 here.
    Bytes expected;
    PutU16(expected, 1);
    PutU32(expected, 3);
    record(expected, 1, Noon.GetValue(), 500, 0, 3, {"S1", "M1", "", "", ""});
    record(expected, 2, trackingTime, 5, 1, 6, {"S2", "M2", "", "U", "C"});
    // The texts are saved as source, message, condition name, user, computer, which is not the
    // argument order of AddConditionEvent. Each text is different, so a swap of two fields shows
    // in the bytes.
    record(expected, 3, Noon.GetValue(), 7, 2, 8, {"S3", "M3", "N", "V", "D"});
    PutU32(expected, 3);
    EXPECT_EQ(bytes, expected);

    CEventQueue client;
    client.Load(*ReaderOf(bytes));
    EXPECT_EQ(Numbers(client), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(client.GetLastSequenceNumber(), 3u);
    // The condition record is the one with all five texts filled, so it is used to check that
    // loading puts each text back in its own area.
    EventRecord const& r = client.GetEvents().back().m_Record;
    EXPECT_EQ(Text(r.m_ConditionName, r.m_ConditionNameLength), "N");
    EXPECT_EQ(Text(r.m_UserName, r.m_UserNameLength), "V");
    EXPECT_EQ(Text(r.m_ClientComputer, r.m_ClientComputerLength), "D");
}

TEST(CEventQueue, LoadKeepsTheAreaSizeAndSkipsTheSurplus)
{
    Bytes b;
    PutU16(b, 9); // the version is read and not checked
    PutU32(b, 1);
    // The record's number is far above the count of records, so the checks below can tell a
    // counter taken from the stream from one that merely counts events.
    PutU32(b, 41);
    PutU64(b, 1234);
    PutU16(b, 0);
    PutU16(b, 1);
    PutU16(b, 10);
    b.push_back(0);
    b.push_back(1);
    b.push_back(0xC8); // 200 in 7-bit form: two bytes
    b.push_back(0x01);
    // Only 150 of these 200 bytes fit the source area. The other 50 must still be read past, or
    // the message "after" would be taken from the wrong place.
    b.insert(b.end(), 200, 'x');
    for (char const* t : {"after", "", "", ""}) {
        b.push_back(static_cast<uint8_t>(std::strlen(t)));
        b.insert(b.end(), t, t + std::strlen(t));
    }
    // This closing number becomes the queue's counter, so the event added after loading gets 42.
    PutU32(b, 41);

    CEventQueue queue;
    queue.Load(*ReaderOf(b));
    ASSERT_EQ(queue.GetCount(), 1u);
    EventRecord const& r = queue.GetEvents().front().m_Record;
    EXPECT_EQ(r.m_SourceLength, 150);
    EXPECT_EQ(Text(r.m_Message, r.m_MessageLength), "after");
    EXPECT_EQ(queue.GetLastSequenceNumber(), 41u);
    AddSimple(queue, "next");
    EXPECT_EQ(queue.GetEvents().back().m_SequenceNumber, 42u);
}

TEST(CEventQueue, DamagedMessagesChangeNothing)
{
    CEventQueue source;
    AddSimple(source, "a");
    AddSimple(source, "b");
    Bytes bytes = Written([&](CBinaryOutput& o) { source.SaveAndClear(o); });

    CEventQueue queue;
    AddSimple(queue, "mine");
    // The stream ends with the four-byte last sequence number, and cutting three bytes leaves one
    // of them. Both records can be read whole before the load fails, yet neither may reach the
    // queue, which still holds only its own event.
    Bytes truncated(bytes.begin(), bytes.end() - 3);
    EXPECT_THROW(queue.Load(*ReaderOf(truncated)), CBinaryInput::EOFException);
    EXPECT_EQ(Numbers(queue), std::vector<unsigned>{1});

    Bytes huge;
    PutU16(huge, 1);
    // The count announces over two thousand million records while 94 zero bytes follow. The load
    // must refuse it with length_error, not run into the end of the data.
    PutU32(huge, 0x7FFFFFFF);
    huge.resize(100, 0);
    EXPECT_THROW(queue.Load(*ReaderOf(huge)), std::length_error);
    EXPECT_EQ(queue.GetCount(), 1u);
}

TEST(CEventQueue, PrintEventQueue)
{
    CEventQueue queue;
    AddSimple(queue, "Plant.Pump", "Started");
    queue.AddConditionEvent(Noon, 800, 4, "op", "pc", "Plant.Tank", "Hi", "Level");
    // This is a copy of event 1, so number 1 is printed twice, while the counter in the heading
    // stays at 2.
    CEventQueue::EventRecordWithSequenceNumber odd = queue.GetEvents().front();
    odd.m_Record.m_EventType = 9;
    queue.AddEvent(odd);

    // With false the event time is left out, which is why two spaces follow each sequence number.
    EXPECT_EQ(Printed([&](CTextOutput& o) { queue.PrintEventQueue(false, o); }),
              "Event queue (EventCount 3, SequenceNumber 2)...\n"
              "  SeqNo 1,  Severity 500, Type 0 (Simple), Category 3, Source 'Plant.Pump', Message 'Started', User ''\n"
              "  SeqNo 2,  Severity 800, Type 2 (Condition), Category 4, Source 'Plant.Tank', Message 'Level', User 'op'\n"
              "  SeqNo 1,  Severity 500, Type 9 (Unknown), Category 3, Source 'Plant.Pump', Message 'Started', User ''\n");

    // No line termination is set here, unlike in Printed, so lines end in CR LF. With true the
    // event time stands between the number and the severity.
    CTextOutputString crlf;
    queue.PrintEventQueue(true, crlf);
    std::string const head = "Event queue (EventCount 3, SequenceNumber 2)...\r\n  SeqNo 1, 2024-03-15 12:00:00.000 Severity";
    EXPECT_EQ(crlf.GetString().substr(0, head.size()), head);
}

// The text of each area prints as the format's %s of its decoded text did:
// UTF-8 as it is, up to a NUL, up to a malformed sequence.
TEST(CEventQueue, PrintedTextsEndWhereTheirDecodedTextEnds)
{
    struct Case {
        std::string message;
        std::string printed;
    };
    // The message with a NUL is built with its length of 5, since the literal alone would end at
    // "ab". The last case ends in the first byte of a two-byte UTF-8 sequence, and that byte must
    // not be printed.
    Case const cases[] = {
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {std::string("ab\0cd", 5), "ab"},
        {"ok\xFFgone", "ok"},
        {"\xC3\xA9t\xC3", "\xC3\xA9t"},
    };
    for (Case const& c : cases) {
        CEventQueue queue;
        // The size is passed directly and AddSimple is not used, because its strlen would cut the
        // text at the NUL before the queue saw it.
        queue.AddSimpleEvent(Noon, 1, 2, "src", c.message.data(), static_cast<unsigned>(c.message.size()));
        std::string const printed = Printed([&](CTextOutput& o) { queue.PrintEventQueue(false, o); });
        // The search includes the closing quote and the user field, so a text that ran on past its
        // expected end would not be found.
        EXPECT_NE(printed.find("Message '" + c.printed + "', User ''\n"), std::string::npos) << printed;
    }
}

TEST(CEventQueue, WriteToHistoricTableStoresTheRecordsKeyedByEventTime)
{
    ZVTestTempDir dir;
    HistoricTableErrorSummary summary;
    // The table is reference counted: AddRef takes the test's reference and Release at the end
    // gives it back. The record size given here is that of the whole EventRecord, so records go in
    // and come out as raw memory.
    auto* table = new CHistoricTable(ZVFileSystem::GetInstance(), sizeof(EventRecord), &summary);
    table->AddRef();
    table->InitialiseFromPath(CZVFilePath(dir.Path()));

    CEventQueue queue;
    AddSimple(queue, "first");
    // The event is 10000 units of 100 ns later, which is one millisecond, so the two records have
    // different keys and a fixed order when read.
    queue.AddConditionEvent(CZVTimestamp(Noon.GetValue() + 10000), 2, 2, "second", "Hi", "m");
    queue.WriteToHistoricTable(table);
    EXPECT_EQ(table->FlushRecords(nullptr), 2u);

    std::vector<EventRecord> read;
    CHistoricTable::ReadContext context;
    // The read lock is taken before BeginRead and given back after EndRead, so the whole walk runs
    // under it. Each record is copied out, which lets the comparison run after the table is
    // released.
    table->GetLock().LockRead();
    for (bool ok = table->BeginRead(0, LLONG_MAX, context); ok; ok = table->NextRecord(context)) {
        EventRecord r;
        std::memcpy(&r, context.m_pRecord, sizeof r);
        EXPECT_EQ(context.GetRecordTimestamp(), r.m_EventTime);
        read.push_back(r);
    }
    table->EndRead(context);
    table->GetLock().UnLockRead();
    table->Release();

    auto it = queue.GetEvents().begin();
    ASSERT_EQ(read.size(), 2u);
    for (EventRecord const& r : read) {
        // The comparison covers every byte of the record, including the unused ends of the text
        // areas. The queue still has its events, as writing to the table does not remove them.
        EXPECT_EQ(std::memcmp(&r, &it->m_Record, sizeof r), 0);
        ++it;
    }
    EXPECT_EQ(read[1].m_EventTime, Noon.GetValue() + 10000);
}

// Producers on many threads at once: every event is kept, and the numbers are
// distinct, consecutive and in list order.
TEST(CEventQueue, ConcurrentProducersGetDistinctConsecutiveNumbers)
{
    constexpr int Threads = 8;
    constexpr int PerThread = 2000;
    CEventQueue queue;
    CEventQueue drained;
    std::vector<std::thread> producers;
    for (int t = 0; t < Threads; ++t) {
        producers.emplace_back([&queue, t] {
            std::string const source = "Thread" + std::to_string(t);
            for (int i = 0; i < PerThread; ++i) {
                // Every third event is a tracking event, so two different ways of adding compete
                // for the same counter.
                if (i % 3 == 0)
                    queue.AddTrackingEvent(1, 1, "u", "c", source, "m", 1);
                else
                    AddSimple(queue, source);
            }
        });
    }
    // A consumer drains concurrently, as the event thread does.
    std::thread consumer([&] {
        for (int i = 0; i < 200; ++i) {
            // Events pass from the shared queue to a local one and then to drained. Each move
            // appends, so the list order is kept over all rounds. Until the join, only this thread
            // touches drained.
            CEventQueue local;
            queue.GetAllEvents(local);
            local.GetAllEvents(drained);
            std::this_thread::yield();
        }
    });
    for (std::thread& p : producers)
        p.join();
    consumer.join();
    // The consumer stops after 200 rounds, perhaps before the producers are done. This last move,
    // made when all threads have been joined, fetches what is left.
    queue.GetAllEvents(drained);

    std::vector<unsigned> const numbers = Numbers(drained);
    ASSERT_EQ(numbers.size(), static_cast<size_t>(Threads * PerThread));
    // Numbers start at 1, so the event at index i must have i + 1, up to 16000 for 8 threads of
    // 2000. A lost, repeated or misplaced number breaks this at its index.
    for (size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], i + 1);
    EXPECT_EQ(drained.GetLastSequenceNumber(), static_cast<unsigned>(Threads * PerThread));
}

// A record built by hand with lengths beyond its areas is written and printed
// with each area's size, never past it.
TEST(CEventQueue, OverlongLengthsInAHandBuiltRecordStayInsideTheAreas)
{
    CEventQueue queue;
    // The source fills its area exactly, so a reader trusting the false length of 999 would run on
    // into the fields behind it.
    AddSimple(queue, std::string(150, 's'), "m");
    CEventQueue::EventRecordWithSequenceNumber e = queue.GetEvents().front();
    e.m_Record.m_SourceLength = 999;
    e.m_Record.m_UserNameLength = 0xFFFF;
    CEventQueue hand;
    hand.AddEvent(e);
    std::string const printed = Printed([&](CTextOutput& o) { hand.PrintEventQueue(false, o); });
    EXPECT_NE(printed.find("Source '" + std::string(150, 's') + "'"), std::string::npos);

    Bytes const bytes = Written([&](CBinaryOutput& o) { hand.SaveAndClear(o); });
    CEventQueue loaded;
    loaded.Load(*ReaderOf(bytes));
    EventRecord const& r = loaded.GetEvents().front().m_Record;
    // The lengths come back as the sizes of the areas, 150 and 32, and not as the 999 and 0xFFFF
    // set by hand.
    EXPECT_EQ(r.m_SourceLength, 150);
    EXPECT_EQ(r.m_UserNameLength, 32);
}

}  // namespace ZV_TEST_FILE_ID
