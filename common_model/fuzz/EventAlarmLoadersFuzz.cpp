// libFuzzer target for the loaders of the event, alarm, status, state, scale
// and history records and of the value arrays. The first input byte chooses
// the loader, the second the link version; the rest is the message. Hostile
// input may only end in the stream's end-of-data or in a refused count,
// length, version or type; a record that loaded must print and save, and
// what it saves must load again.
//
// The process runs under a low malloc limit (added in ZV_FUZZ_INITIALIZE)
// so that a count that allocates before checking the bytes left is found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ASCIIDecoder.h"
#include "AlarmCache.h"
#include "AlarmConditionList.h"
#include "AlarmFilter.h"
#include "AlarmNewlyActiveReport.h"
#include "AlarmSelectedAttributes.h"
#include "AlarmSummary.h"
#include "ArrayOfUint32.h"
#include "ArrayOfWString.h"
#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "EventQueue.h"
#include "HisdataReadRequest.h"
#include "HisdataValidateNameReply.h"
#include "ServerState.h"
#include "TagAlarmConditionState.h"
#include "TagDatabaseSummary.h"
#include "TagScale.h"
#include "TagStatusReport.h"
#include "TextOutputString.h"
#include "VersionedLoaderInput.h"
#include "ZVFuzzMallocLimit.h"

#include "LoaderRoundTrip.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// Hands the stream to the one loader the selector picks, then puts the loaded record through the
// printing, matching, copying or saving calls, so that odd but accepted values also reach the code
// that uses them. A loader that refuses its input throws past the rest of its case, so those calls
// run only after a load has returned. Run catches nothing itself; the accepted exception types are
// named where the target passes Run on. Records are local to their case, and only the stream and
// the text output come from the caller. Renumbering cases changes which loader a saved input
// reaches.
void Run(unsigned selector, unsigned short version, CBinaryInput& in, CTextOutputString& text)
{
    switch (selector) {
    case 0: {
        ArrayOfUint32 a;
        a.Load(in);
        a.PrintArray(text);
        // RoundTrip passes the loaded record as const and a fresh one as mutable; auto& binds to
        // both, so the save call must work on a const record.
        RoundTrip(a, [](auto& r, auto& o) { r.Save(o); }, [](auto& r, auto& i) { r.Load(i); });
        break;
    }
    case 1: {
        CArrayOfWString a;
        a.Load(in);
        a.PrintArray(text);
        CArrayOfWString sub;
        sub.ExtractElementsMatchingPrefix("A", a);
        a.MatchesElementInArray("A.B");
        break;
    }
    case 2: {
        CEventQueue q;
        q.Load(in);
        q.PrintEventQueue(true, text);
        CEventQueue copy;
        q.CopySimpleAndTrackingEvents(copy);
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        // Saving comes last because it clears the queue that the print and the copy above read.
        // RoundTrip takes its record as const, so it does not suit a saver that changes the
        // record.
        q.SaveAndClear(out);
        break;
    }
    case 3: {
        CAlarmCache cache;
        cache.LoadAlarms(version, in);
        cache.PrintAlarms(text, true);
        CAlarmCache client;
        // The client cache starts empty, so every merged alarm is new to it.
        client.MergeAlarmUpdates(cache);
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        cache.SaveAlarms(version, out);
        break;
    }
    case 4: {
        CAlarmSummary s;
        s.LoadAlarmSummary(in);
        s.PrintAlarmSummary(text);
        RoundTrip(s, [](auto& r, auto& o) { r.SaveAlarmSummary(o); },
                  [](auto& r, auto& i) { r.LoadAlarmSummary(i); });
        break;
    }
    case 5: {
        CTagAlarmConditionState s;
        s.LoadAlarmConditionState(version, in);
        s.PrintAlarmConditionState(text);
        break;
    }
    case 6: {
        CAlarmSelectedAttributes s;
        s.LoadSelectedAttributes(in);
        RoundTrip(s, [](auto& r, auto& o) { r.SaveSelectedAttributes(o); },
                  [](auto& r, auto& i) { r.LoadSelectedAttributes(i); });
        break;
    }
    case 7: {
        CAlarmFilter f;
        f.LoadFilter(in);
        f.PrintFilter(text);
        f.EventMatchesFilter(4, "A.B.C", 1, 500);
        CAlarmFilter sub;
        sub.ExtractSubFilter("A", f);
        // The round trip checks the loaded filter f, not the extracted sub-filter.
        RoundTrip(f, [](auto& r, auto& o) { r.SaveFilter(o); }, [](auto& r, auto& i) { r.LoadFilter(i); });
        break;
    }
    case 8: {
        CAlarmConditionList list;
        list.LoadAlarmConditionsRequest(in);
        // The reply is read from where the request stopped in the same stream, so an input must
        // hold a complete request before any byte reaches the reply loader.
        list.LoadAlarmConditionsReply(in);
        list.GenerateReport(text);
        break;
    }
    case 9: {
        AlarmNewlyActiveReport r;
        r.LoadNewlyActiveAlarms(version, in);
        r.PrintNewAlarms(text);
        char title[40];
        char body[40];
        // Loaded text can be of any length, so the real array sizes go along as the bounds for
        // both outputs.
        r.GetNotificationMessage("Site", title, sizeof title, body, sizeof body);
        break;
    }
    case 10: {
        CTagStatusReport r;
        r.LoadTagStatusReport(version, in);
        r.PrintTagStatusReport(text);
        std::string line;
        for (auto const& l : r.GetLines())
            l.FormatStatusLine(r.GetPropertyNameColumnWidth(), line);
        break;
    }
    case 11: {
        ServerState s;
        s.LoadServerState(in);
        s.PrintDisplayText(nullptr, text);
        text.Print("%s %d", s.ToText(), s.IsMainState());
        break;
    }
    case 12: {
        TagDatabaseSummary s;
        s.LoadTagDatabaseSummary(version, in);
        s.PrintDisplaySummary(nullptr, text);
        break;
    }
    case 13: {
        CTagScale s;
        s.LoadTagScale(version, in);
        s.PrintTagScale(text);
        s.PrintValueUsingScale(1234567.0, text);
        // Both lambdas capture the version the record was loaded with: saving and reloading under
        // different versions could make the bytes differ without any loader error.
        RoundTrip(s, [version](auto& r, auto& o) { r.SaveTagScale(version, o); },
                  [version](auto& r, auto& i) { r.LoadTagScale(version, i); });
        break;
    }
    case 14: {
        CTagScale s;
        // The version byte serves here as the element type. The mask keeps its low five bits,
        // giving 0 to 31: a byte of 42 (0x2A) selects type 10.
        s.LoadLegacyTagScale(static_cast<ElementaryType>(version & 0x1F), in);
        s.PrintTagScale(text);
        break;
    }
    case 15: {
        CHisdataReadRequest r;
        r.LoadReadRequest(version, in);
        RoundTrip(r, [version](auto& q, auto& o) { q.SaveReadRequest(version, o); },
                  [version](auto& q, auto& i) { q.LoadReadRequest(version, i); });
        break;
    }
    case 16: {
        CHisdataValidateNameReply r;
        r.LoadValidateNameReply(version, in);
        r.m_Scale.PrintTagScale(text);
        break;
    }
    case 17: {
        CAlarmCache::AlarmData d;
        d.LoadAlarm(version, in);
        d.PrintAlarm(text);
        break;
    }
    default: {
        // Zeroed first because the result of TryRead is ignored: with fewer than four bytes left,
        // the decoders still get defined values.
        unsigned char digits[4] = {};
        in.TryRead(digits, sizeof digits);
        CASCIIDecoder::DecodeTwoHexDigits(digits);
        CASCIIDecoder::DecodeFourHexDigits(digits);
        CASCIIDecoder::DecodeTwoDecimalDigits(digits);
        CASCIIDecoder::DecodeFourDecimalDigits(digits);
        break;
    }
    }
}

ZV_FUZZ_INITIALIZE(EventAlarmLoadersFuzz)(int* argc, char*** argv)
{
    // libFuzzer applies this limit to each single malloc, not to the total. An unchecked count of
    // 20 million four-byte elements asks for 80 MB and is reported.
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

ZV_FUZZ_TARGET(EventAlarmLoadersFuzz)(uint8_t const* data, size_t size)
{
    // The count of 19 covers cases 0 to 17 plus one selector for the default branch; raise it when
    // adding a case. The template arguments are the refusals a loader may throw.
    return RunVersionedLoaderInput<std::length_error, std::invalid_argument>(data, size, 19, Run);
}

} // namespace ZV_TEST_FILE_ID
