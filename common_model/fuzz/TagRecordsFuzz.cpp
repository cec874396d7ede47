// libFuzzer target for the readers of tag commands and command lists, tag
// lists, filters, property lists and configuration summaries, property
// metadata and property sets, tag menus and their show entries, graphic
// binding options, render-plan headers, help links and the device-search
// parameters and catalogue. The first input byte chooses the reader, the
// second the link version; the rest is the message. Hostile input may only
// end in the stream's end-of-data or in a refused count or length; whatever
// loads is printed and used, and the symmetric records must save what loads
// back the same.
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

#include "AutoDetectParameters.h"
#include "AutoDetectProtocols.h"
#include "BinaryInput.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "HelpLinkCollection.h"
#include "PropertySet.h"
#include "RenderPlanHeader.h"
#include "TagCommandList.h"
#include "TagCommandSet.h"
#include "TagConfigSummary.h"
#include "TagFilter.h"
#include "TagGraphicBindingOptions.h"
#include "TagList.h"
#include "TagMenuData.h"
#include "TagPropertyList.h"
#include "TagReferenceIndex.h"
#include "TextOutputString.h"
#include "VersionedLoaderInput.h"
#include "ZVFuzzMallocLimit.h"

#include "LoaderRoundTrip.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// Has to equal the number of cases in Run: the first input byte is taken modulo this value, so a
// case numbered 17 or higher would not be reached until it is raised. Raising it also changes
// which reader a stored input selects: byte 20 picks case 3 now and would pick case 2 with 18
// readers.
constexpr unsigned ReaderCount = 17;

// Handles one input. A loader that throws leaves the switch at once, so the printing, lookups and
// round trip after it are skipped; RunVersionedLoaderInput swallows the end-of-data exception and
// std::length_error, and an exception of another type goes on to the fuzzer. The version comes
// from one byte and so lies between 0 and 255.
void Run(unsigned selector, unsigned short version, CBinaryInput& in, CTextOutput& text)
{
    switch (selector) {
    case 0: {
        CTagCommand command;
        if (command.LoadCommand(version, in)) {
            std::string declaration;
            command.GetTagCommandDeclaration(declaration);
            CValue values[CTagCommand::MaxArguments];
            command.GetInputArgumentValues(values);
            // Both lambdas capture the same version, so the saved bytes are read back under the
            // layout they were written in.
            RoundTrip(
                command, [&](CTagCommand const& c, CBinaryOutput& o) { c.SaveCommand(version, o); },
                [&](CTagCommand& c, CBinaryInput& i) { c.LoadCommand(version, i); });
        }
        break;
    }
    case 1: {
        CTagCommandSet set;
        if (set.LoadCommandSet(version, in)) {
            set.PrintCommandSet(text);
            // The result is dropped; the call is there to run the name lookup over whatever
            // commands were loaded.
            set.FindTagCommand("writevalue");
            RoundTrip(
                set, [&](CTagCommandSet const& s, CBinaryOutput& o) { s.SaveCommandSet(version, o); },
                [&](CTagCommandSet& s, CBinaryInput& i) { s.LoadCommandSet(version, i); });
        }
        break;
    }
    case 2: {
        CTagCommandList list;
        // Kept instead of tested at once, since the commands held after an incomplete load are
        // still printed below.
        bool const complete = list.LoadTagCommandListRequest(version, in);
        for (unsigned i = 0; i < list.GetCount(); ++i)
            list.GetTagCommand(i).GetAsText(text);
        if (complete) {
            // Done before the reply is read into the same list, so that the round trip covers the
            // request state alone.
            RoundTrip(
                list,
                [&](CTagCommandList const& l, CBinaryOutput& o) { l.SaveTagCommandListRequest(version, o); },
                [&](CTagCommandList& l, CBinaryInput& i) { l.LoadTagCommandListRequest(version, i); });
            // The rest of the input is the reply to the commands read.
            list.LoadTagCommandListReply(in);
            BinaryOutputBuffer reply(BinaryStringLength7Bit);
            list.SaveTagCommandListReply(reply);
        }
        break;
    }
    case 3: {
        CTagList list;
        list.Load(version, in);
        list.ToText(text);
        RoundTrip(
            list, [&](CTagList const& l, CBinaryOutput& o) { l.Save(version, o); },
            [&](CTagList& l, CBinaryInput& i) { l.Load(version, i); });
        break;
    }
    case 4: {
        CTagFilter filter;
        filter.LoadFilter(version, in);
        filter.ToText(text);
        CTagFilter child;
        if (child.ExtractSubFilter("Plant1", filter))
            child.TagMatchesFilter("Pump7", 0x7);
        filter.FieldMatchesFilter("Value", CTagFieldType(ET_DINT), 3);
        RoundTrip(
            filter, [&](CTagFilter const& f, CBinaryOutput& o) { f.SaveFilter(version, o); },
            [&](CTagFilter& f, CBinaryInput& i) { f.LoadFilter(version, i); });
        break;
    }
    case 5: {
        // The attributes share the version byte: its low four bits become the flags, so version 37
        // (binary 100101) loads with attributes 5.
        auto const attributes = static_cast<CTagPropertyList::PropertyAttributes>(version & 15);
        CTagPropertyList list;
        if (list.LoadPropertyList(version, in, attributes)) {
            list.PrintPropertyList(text);
            // SavePropertyList takes no attributes, so the reload has to be given the ones used
            // for the first load.
            RoundTrip(
                list, [&](CTagPropertyList const& l, CBinaryOutput& o) { l.SavePropertyList(version, o); },
                [&](CTagPropertyList& l, CBinaryInput& i) { l.LoadPropertyList(version, i, attributes); });
        }
        break;
    }
    case 6: {
        CTagConfigSummary summary;
        summary.LoadConfigSummary(version, in);
        summary.GetScale().PrintTagScale(text);
        // Saved without a reload, so this case exercises the writer but compares nothing.
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        summary.SaveConfigSummary(version, out);
        break;
    }
    case 7: {
        CPropertyMetadata metadata;
        metadata.Load(in, version);
        metadata.DumpMetadata(text);
        std::string option;
        // Asks for the last option. With no options the index is 0 - 1, so the getter is also
        // tried with an index that matches no entry.
        metadata.GetEnumOptionString(metadata.GetOptionCount() - 1, option);
        RoundTrip(
            metadata, [&](CPropertyMetadata const& m, CBinaryOutput& o) { m.Save(o, version); },
            [&](CPropertyMetadata& m, CBinaryInput& i) { m.Load(i, version); });
        break;
    }
    case 8: {
        CPropertySetGroup group;
        if (group.Load(version, in)) {
            group.Dump(text);
            CPropertySetGroup copy(group);
            // Merges the group into its own copy, so the incoming sets meet equal ones already
            // present.
            copy.Merge(group);
            BinaryOutputBuffer out(BinaryStringLength7Bit);
            copy.Save(version, out);
        }
        break;
    }
    case 9: {
        CPropertySet set;
        if (set.Load(version, in)) {
            set.Dump(text);
            set.FindProperty("Value");
            CPropertySet merged;
            merged.Merge(set);
            // The first merge starts from an empty set; this one brings the same properties in
            // again, which covers the duplicate path.
            merged.Merge(set);
            BinaryOutputBuffer out(BinaryStringLength7Bit);
            merged.Save(version, out);
        }
        break;
    }
    case 10: {
        CTagMenuData menu;
        // Request and reply are read from one stream, so the reply starts at the byte where the
        // request stopped.
        menu.LoadTagMenuRequest(version, in);
        // The reply to that request follows.
        if (menu.LoadTagMenuReply(version, in))
            menu.PrintTagMenuData(text);
        // Runs whether or not the reply loaded, so the writer also meets a menu whose reply was
        // declined.
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        menu.SaveTagMenuReply(version, out);
        break;
    }
    case 11: {
        CTagShowMenuList list;
        list.LoadShowMenuList(version, in);
        list.PrintShowMenuList(text);
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        list.SaveShowMenuList(version, out);
        break;
    }
    case 12: {
        CTagGraphicBindingOptions options;
        options.LoadGraphicBindingOptions(in);
        options.PrintGraphicBindingOptions(text);
        options.LookupBindingOption(-1);
        RoundTrip(
            options, [](CTagGraphicBindingOptions const& b, CBinaryOutput& o) { b.SaveGraphicBindingOptions(o); },
            [](CTagGraphicBindingOptions& b, CBinaryInput& i) { b.LoadGraphicBindingOptions(i); });
        break;
    }
    case 13: {
        RenderPlanHeader header;
        header.LoadRenderPlanHeader(in);
        header.PrintRenerPlanHeader(text);
        // Comes before the indexing and the save, so both see the header as the rename leaves it.
        header.RefactorTagReferences("Plant.Mimic", CTagName(std::string("Plant.Pump")), "Plant.Mimic",
                                     "Plant.Pump2");
        CTagReferenceIndex index;
        header.AddToTagReferenceIndex("Plant.Area1.Mimic", index);
        BinaryOutputBuffer out(BinaryStringLength7Bit);
        header.SaveRenderPlanHeader(out);
        break;
    }
    case 14: {
        CHelpLinkCollection links;
        links.LoadHelpLinks(in);
        // Asked for even when no link was loaded, so index 0 also meets an empty collection.
        links.GetHelpLink(0);
        RoundTrip(
            links, [](CHelpLinkCollection const& l, CBinaryOutput& o) { l.SaveHelpLinks(o); },
            [](CHelpLinkCollection& l, CBinaryInput& i) { l.LoadHelpLinks(i); });
        break;
    }
    case 15: {
        CAutoDetectParameters parameters;
        parameters.ReadParameters(in, version);
        parameters.GetSummary(text);
        parameters.GetTotalIterations();
        std::string mode;
        // Bounded walk: the lists may hold many entries.
        unsigned steps = 0;
        // With 100 modes the loop counts 64 and stops.
        for (bool more = parameters.GetFirstPortMode(mode); more && steps < 64;
             more = parameters.GetNextPortMode(mode))
            ++steps;
        RoundTrip(
            parameters, [&](CAutoDetectParameters const& p, CBinaryOutput& o) { p.SaveParameters(o, version); },
            [&](CAutoDetectParameters& p, CBinaryInput& i) { p.ReadParameters(i, version); });
        break;
    }
    case 16: {
        CAutoDetectProtocols catalogue;
        catalogue.LoadAutoDetectProtocols(version, in);
        // Holds pointers to the catalogue's protocols, not copies, so the catalogue must stay
        // unchanged until the merge has run.
        std::vector<CAutoDetectProtocols::Protocol const*> serial;
        for (auto const& detector : catalogue.GetDetectors())
            for (auto const& protocol : detector.m_Protocols)
                serial.push_back(&protocol);
        CAutoDetectProtocols::Protocol merged;
        // With no protocols the count is 0 and the pointer may be null, so the merge is also tried
        // with nothing to combine.
        CAutoDetectProtocols::MergeSerialProtocols(static_cast<int>(serial.size()), serial.data(), &merged);
        RoundTrip(
            catalogue,
            [&](CAutoDetectProtocols const& c, CBinaryOutput& o) { c.SaveAutoDetectProtocols(version, o); },
            [&](CAutoDetectProtocols& c, CBinaryInput& i) { c.LoadAutoDetectProtocols(version, i); });
        break;
    }
    default:
        break;
    }
}

ZV_FUZZ_INITIALIZE(TagRecordsFuzz)(int* argc, char*** argv)
{
    // libFuzzer calls its initializer before it parses its flags, so an option added here still
    // takes effect.
    ZVFuzzAddMallocLimit(argc, argv, "-malloc_limit_mb=64");
    return 0;
}

// For the bytes 20, 12 and then a record, the selector is 20 % 17 = 3 and the version 12, so the
// tag list reader gets the input from the third byte on. An input shorter than two bytes returns 0
// without reaching Run.
ZV_FUZZ_TARGET(TagRecordsFuzz)(uint8_t const* data, size_t size)
{
    return RunVersionedLoaderInput<std::length_error>(data, size, ReaderCount, Run); // refused counts and lengths
}

} // namespace ZV_TEST_FILE_ID
