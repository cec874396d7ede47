/*
 * Exercises the server's OPC UA address space by direct calls, with no client or network session
 * between the test and the space. The fixture builds a space over a tag database. Small helpers
 * turn node ids into browse, path and read requests, and the tests compare the status codes,
 * references, values and timestamps written into result objects. Most tests are tables of cases,
 * each traced by its name, so that one failing case does not hide the rest. Node ids in namespace
 * 0 belong to the standard and those in namespace 1 name tags by their full path, with "." as the
 * root.
 */
#include "OpcUAAddressSpace.h"
#include "OpcUAAddressSpaceTestSupport.h"
#include "OpcUAAddressSpaceStatus.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "TagConfiguration.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUAByteString.h"
#include "OpcUADataValue.h"
#include "OpcUANodeInterface.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStructures.h"
#include "OpcUAVariant.h"
#include "TagRequestCallback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace Id = OpcUAStandardNodeId;
namespace Status = OpcUAAddressSpaceStatus;
using Node = OpcUANodeInterface;
using Space = OpcUAAddressSpace;

// GoogleTest constructs a fixture object for each test, so a test starts with its own spaces
// member. That object has to outlive the raw pointer taken from it, and has to be declared first
// because members are initialised in declaration order.
struct AddressSpaceFixture : ::testing::Test {
    zvsvrtest::TestAddressSpace spaces;
    Space* space = spaces.space.get();

    // An ASSERT_ macro returns from the function, which a constructor does not allow, hence the
    // EXPECT_.
    AddressSpaceFixture() { EXPECT_TRUE(spaces.ok); }

    // The defaults follow the tree downwards: forward, along hierarchical references. Passing a
    // null OpcUANodeId as the type removes the filter on reference type.
    static OpcUABrowseDescription Describe(OpcUANodeId node, uint32_t direction = OpcUABrowseDescription::BrowseForward,
                                           OpcUANodeId type = OpcUANodeId(0, Id::HierarchicalReferences))
    {
        OpcUABrowseDescription description;
        description.m_NodeId = std::move(node);
        description.m_BrowseDirection = direction;
        description.m_ReferenceTypeId = std::move(type);
        // HierarchicalReferences is an abstract type, so nodes are linked by its subtypes, such as
        // Organizes. Without subtypes the default description would match none of those links.
        description.m_IncludeSubtypes = true;
        return description;
    }
    // Starts a new browse: offset 0 and not continuing. A maxReferences of 0 sets no limit, and
    // the outcome, including a failure, is found in the status code of the result.
    OpcUABrowseResult Browse(OpcUABrowseDescription const& description, uint32_t maxReferences = 0) const
    {
        OpcUABrowseResult result;
        space->BrowseNode(description, maxReferences, 0, false, result);
        return result;
    }
    // Gives each reference as "namespace:name", for example "1:TagDatabase", in the order of the
    // result. Comparing two such lists therefore checks the order too, but not the reference types
    // or directions.
    static std::vector<std::string> Targets(OpcUABrowseResult const& result)
    {
        std::vector<std::string> targets;
        for (OpcUAReferenceDescription const& r : result.GetReferences())
            targets.push_back(std::to_string(r.m_BrowseName.GetNamespaceIndex()) + ":" +
                              r.m_BrowseName.GetName().GetString());
        return targets;
    }
};

// The tag tree hangs below the standard Objects folder through an Organizes reference and has to
// come first there. Further down, the children may come in any order, so they are searched for by
// name.
TEST_F(AddressSpaceFixture, BrowseFromObjectsDownTheTagTree)
{
    OpcUABrowseResult const objects = Browse(Describe(OpcUANodeId(0, Id::ObjectsFolder), OpcUABrowseDescription::BrowseForward,
                                                      OpcUANodeId(0, Id::Organizes)));
    ASSERT_EQ(objects.GetStatusCode(), Status::Good);
    // Fatal, because the next lines index the first reference.
    ASSERT_FALSE(objects.GetReferences().empty());
    EXPECT_EQ(objects.GetReferences()[0].m_NodeId, OpcUANodeId(1, "."));
    EXPECT_EQ(Targets(objects)[0], "1:TagDatabase");

    std::vector<std::string> const root = Targets(Browse(Describe(OpcUANodeId(1, "."))));
    EXPECT_NE(std::find(root.begin(), root.end(), "1:Area"), root.end());
    std::vector<std::string> const area = Targets(Browse(Describe(OpcUANodeId(1, "Area"))));
    EXPECT_NE(std::find(area.begin(), area.end(), "1:InternalAnalog"), area.end());
    EXPECT_NE(std::find(area.begin(), area.end(), "1:InternalDigital"), area.end());

    // A null reference type lists references of every type, with or without
    // subtypes asked for.
    for (bool subtypes : {true, false}) {
        // Node 2253 is the Server object. Its HasTypeDefinition reference points forward and is
        // not hierarchical, while the Organizes reference comes from the Objects folder and is
        // inverse as seen from here. Finding both takes both directions and no filter on type.
        OpcUABrowseDescription description =
            Describe(OpcUANodeId(0, 2253), OpcUABrowseDescription::BrowseBoth, OpcUANodeId());
        description.m_IncludeSubtypes = subtypes;
        OpcUABrowseResult const all = Browse(description);
        bool typeDefinition = false;
        bool organizes = false;
        for (OpcUAReferenceDescription const& r : all.GetReferences()) {
            typeDefinition |= r.m_ReferenceTypeId == OpcUANodeId(0, Id::HasTypeDefinition);
            organizes |= r.m_ReferenceTypeId == OpcUANodeId(0, Id::Organizes);
        }
        EXPECT_TRUE(typeDefinition && organizes) << subtypes;
    }
}

// The same mistake can give a different status in a continued browse: an unknown node is
// Bad_NodeIdUnknown at first and Bad_NodeIdInvalid when continuing. An invalid reference type
// gives the same status either way.
TEST_F(AddressSpaceFixture, BrowseStatuses)
{
    struct Case {
        char const* what;
        OpcUABrowseDescription description;
        // Passed to BrowseNode as its continuing argument, with the offset left at 0.
        bool continuing;
        uint32_t status;
    };
    OpcUABrowseDescription const server = Describe(OpcUANodeId(0, 2253));
    // Changes a copy of the valid Server browse, so each case differs from it in what its lambda
    // sets and no case affects another.
    auto with = [&](auto change) {
        OpcUABrowseDescription d = server;
        change(d);
        return d;
    };
    // Directions 3 and 4 mark the limit of what is accepted. Reference types fail in three ways:
    // an id that does not exist, a node that exists but is a DataType, and a string id where the
    // standard has a numeric one.
    Case const cases[] = {
        {"reference type 99999", with([](auto& d) { d.m_ReferenceTypeId = OpcUANodeId(0, 99999); }), false,
         Status::Bad_ReferenceTypeIdInvalid},
        {"reference type not a ReferenceType", with([](auto& d) { d.m_ReferenceTypeId = OpcUANodeId(0, Id::Boolean); }),
         false, Status::Bad_ReferenceTypeIdInvalid},
        {"reference type as a string", with([](auto& d) { d.m_ReferenceTypeId = OpcUANodeId(0, "Organizes"); }), false,
         Status::Bad_ReferenceTypeIdInvalid},
        {"direction 3", with([](auto& d) { d.m_BrowseDirection = 3; }), false, Status::Good},
        {"direction 4", with([](auto& d) { d.m_BrowseDirection = 4; }), false, Status::Bad_BrowseDirectionInvalid},
        {"namespace 99", with([](auto& d) { d.m_NodeId = OpcUANodeId(99, 2253); }), false, Status::Bad_NodeIdUnknown},
        {"unknown node", with([](auto& d) { d.m_NodeId = OpcUANodeId(0, 60000); }), false, Status::Bad_NodeIdUnknown},
        {"unknown tag", with([](auto& d) { d.m_NodeId = OpcUANodeId(1, "Nowhere"); }), false, Status::Bad_NodeIdUnknown},
        {"namespace 99, continuing", with([](auto& d) { d.m_NodeId = OpcUANodeId(99, 2253); }), true,
         Status::Bad_NodeIdInvalid},
        {"unknown node, continuing", with([](auto& d) { d.m_NodeId = OpcUANodeId(0, 60000); }), true,
         Status::Bad_NodeIdInvalid},
        {"reference type 99999, continuing", with([](auto& d) { d.m_ReferenceTypeId = OpcUANodeId(0, 99999); }), true,
         Status::Bad_ReferenceTypeIdInvalid},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OpcUABrowseResult result;
        space->BrowseNode(c.description, 0, 0, c.continuing, result);
        EXPECT_EQ(result.GetStatusCode(), c.status);
        if (c.status != Status::Good)
            EXPECT_TRUE(result.GetReferences().empty());
    }
}

// A browse cut at two references per node, continued until no point comes
// back, lists what one uncut browse lists.
TEST_F(AddressSpaceFixture, ContinuationPointsWalkToTheEnd)
{
    // Covers standard nodes as well as a tag, whose references come from the tag database.
    for (OpcUANodeId const& start : {OpcUANodeId(0, 2253), OpcUANodeId(0, Id::ObjectsFolder), OpcUANodeId(1, "Area")}) {
        OpcUABrowseDescription const description = Describe(start, OpcUABrowseDescription::BrowseBoth, OpcUANodeId());
        std::vector<std::string> const whole = Targets(Browse(description));
        // With two references or fewer the cut browse would already be complete, and the loop
        // below would have nothing to walk.
        ASSERT_GT(whole.size(), 2u);

        OpcUABrowseResult result = Browse(description, 2);
        std::vector<std::string> walked = Targets(result);
        EXPECT_EQ(walked.size(), 2u);
        // The bound ends the test if points keep coming back; the check for a null point after the
        // loop then fails.
        for (unsigned rounds = 0; !result.GetContinuationPoint().IsNull() && rounds < 1000; ++rounds) {
            OpcUABrowseDescription loaded;
            unsigned offset = 0;
            unsigned maximum = 0;
            // The point itself carries the browse: a static function gets the description, offset
            // and limit back from its bytes, without the space.
            ASSERT_TRUE(Space::LoadContinuationPoint(result.GetContinuationPoint(), loaded, offset, maximum));
            EXPECT_EQ(maximum, 2u);
            // The offset counts the references already listed. With five references, the first
            // browse lists two and its point holds offset 2, the next holds offset 4, and the last
            // lists one and returns no point.
            EXPECT_EQ(offset, walked.size());
            // Cleared after the point has been decoded, so that neither the old point nor the
            // references of the previous round can be taken for new ones.
            result = OpcUABrowseResult();
            space->BrowseNode(loaded, maximum, offset, true, result);
            ASSERT_EQ(result.GetStatusCode(), Status::Good);
            std::vector<std::string> const more = Targets(result);
            EXPECT_LE(more.size(), 2u);
            walked.insert(walked.end(), more.begin(), more.end());
        }
        EXPECT_TRUE(result.GetContinuationPoint().IsNull());
        EXPECT_EQ(walked, whole);
    }
}

// Cuts a real point short at several lengths; each piece has to be refused through the return
// value.
TEST_F(AddressSpaceFixture, ContinuationPointsThatDoNotDecode)
{
    OpcUABrowseResult const cut = Browse(Describe(OpcUANodeId(0, 2253), OpcUABrowseDescription::BrowseBoth, OpcUANodeId()), 2);
    std::vector<uint8_t> const good = cut.GetContinuationPoint().GetBytes();
    // At least ten bytes, so the point without its last byte is still longer than the prefix of
    // eight and the cases stay distinct.
    ASSERT_GT(good.size(), 9u);
    OpcUAByteString null;
    null.SetNull();
    std::vector<OpcUAByteString> const bad = {
        null,
        OpcUAByteString(std::vector<uint8_t>(good.begin(), good.begin() + 7)),
        OpcUAByteString(std::vector<uint8_t>(good.begin(), good.begin() + 8)),
        OpcUAByteString(std::vector<uint8_t>(good.begin(), good.end() - 1)),
    };
    for (OpcUAByteString const& point : bad) {
        SCOPED_TRACE(point.GetBytes().size());
        OpcUABrowseDescription description;
        unsigned offset = 7;
        unsigned maximum = 7;
        EXPECT_FALSE(Space::LoadContinuationPoint(point, description, offset, maximum));
    }
    OpcUABrowseDescription description;
    unsigned offset = 0;
    unsigned maximum = 0;
    // The uncut bytes do decode, which shows that the refusals above come from the missing bytes.
    // The offset is 2 because the browse was cut at two references.
    ASSERT_TRUE(Space::LoadContinuationPoint(OpcUAByteString(good), description, offset, maximum));
    EXPECT_EQ(description.m_NodeId, OpcUANodeId(0, 2253));
    EXPECT_EQ(offset, 2u);
}

// One step of a relative path: follow references of the given type, or its subtypes, to a target
// with this browse name. The type is a numeric id in namespace 0.
OpcUATypeRelativePathElement Step(uint16_t ns, std::string name, uint32_t type = Id::HierarchicalReferences)
{
    OpcUATypeRelativePathElement element;
    element.m_ReferenceTypeId = OpcUANodeId(0, type);
    element.m_IncludeSubtypes = true;
    element.m_TargetName = OpcUAQualifiedName(ns, OpcUAString(std::move(name)));
    return element;
}

// A path is walked one browse name at a time from its start node, and a full match gives a single
// target.
TEST_F(AddressSpaceFixture, TranslateBrowsePaths)
{
    struct Case {
        char const* what;
        OpcUANodeId start;
        std::vector<OpcUATypeRelativePathElement> elements;
        uint32_t status;
        OpcUANodeId target;
    };
    OpcUANodeId const objects(0, Id::ObjectsFolder);
    // An empty name is refused even in the second step, after a first step that matches. An
    // unknown reference type gives Bad_NoMatch here, whereas a browse reports it as
    // Bad_ReferenceTypeIdInvalid.
    Case const cases[] = {
        {"/1:TagDatabase", objects, {Step(1, "TagDatabase")}, Status::Good, OpcUANodeId(1, ".")},
        {"/0:Server", objects, {Step(0, "Server")}, Status::Good, OpcUANodeId(0, 2253)},
        {"/0:Server/0:ServerStatus/0:State", objects, {Step(0, "Server"), Step(0, "ServerStatus"), Step(0, "State")},
         Status::Good, OpcUANodeId(0, 2259)},
        {"/1:TagDatabase/1:Area/1:InternalAnalog", objects,
         {Step(1, "TagDatabase"), Step(1, "Area"), Step(1, "InternalAnalog")}, Status::Good,
         OpcUANodeId(1, "Area.InternalAnalog")},
        {"empty path", objects, {}, Status::Bad_NothingToDo, OpcUANodeId()},
        {"empty name second", objects, {Step(0, "Server"), Step(0, "")}, Status::Bad_BrowseNameInvalid, OpcUANodeId()},
        {"null name", objects, {[] {
                                    // Starts from a valid step and replaces just the name with a
                                    // default-constructed one, which sets this case apart from the
                                    // empty string above.
                                    OpcUATypeRelativePathElement e = Step(0, "x");
                                    e.m_TargetName = OpcUAQualifiedName();
                                    return e;
                                }()},
         Status::Bad_BrowseNameInvalid, OpcUANodeId()},
        {"unknown reference type", objects, {Step(0, "Server", 99999)}, Status::Bad_NoMatch, OpcUANodeId()},
        {"no such child", objects, {Step(0, "Nothing")}, Status::Bad_NoMatch, OpcUANodeId()},
        {"unknown start", OpcUANodeId(0, 60000), {Step(0, "Server")}, Status::Bad_NodeIdUnknown, OpcUANodeId()},
        {"start in namespace 99", OpcUANodeId(99, 85), {Step(0, "Server")}, Status::Bad_NodeIdUnknown, OpcUANodeId()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OpcUATypeBrowsePath path;
        path.m_StartingNode = c.start;
        path.m_RelativePath.m_Elements.assign(c.elements.begin(), c.elements.end());
        OpcUATypeBrowsePathResult result;
        space->TranslateBrowsePath(path, result);
        EXPECT_EQ(result.m_StatusCode, c.status);
        // A failed path has no target to index, so the case ends here.
        if (c.status != Status::Good) {
            EXPECT_TRUE(result.m_Targets.empty());
            continue;
        }
        ASSERT_EQ(result.m_Targets.size(), 1u);
        EXPECT_EQ(result.m_Targets[0].m_TargetId.m_NodeId, c.target);
        // The largest UInt32 is the standard's way of saying that the whole path was resolved and
        // no element remains.
        EXPECT_EQ(result.m_Targets[0].m_RemainingPathIndex, 0xFFFFFFFFu);
    }
}

// Leaves the data encoding and index range at their defaults; cases that need them set them
// afterwards.
OpcUATypeReadValueId ReadOf(OpcUANodeId node, uint32_t attribute = Node::AttributeValue)
{
    OpcUATypeReadValueId item;
    item.m_NodeId = std::move(node);
    item.m_AttributeId = attribute;
    return item;
}

// A source timestamp comes with the Value attribute when asked for, not with DisplayName or
// BrowseName. Reads refused for their node, attribute or range carry no timestamp even when both
// are requested, but a tag of bad quality still carries both, without a value.
TEST_F(AddressSpaceFixture, ReadAttributes)
{
    // The time is handed to ReadAttribute, so the server timestamp can be compared exactly.
    constexpr int64_t now = 133000000000000000LL;
    using M = OpcUADataValue::EncodingMask;
    struct Case {
        char const* what;
        OpcUATypeReadValueId item;
        uint32_t timestamps;
        uint32_t status; // Good: a value comes back
        bool source;
        bool server;
    };
    OpcUATypeReadValueId xml = ReadOf(OpcUANodeId(0, 2259));
    xml.m_DataEncoding = OpcUAQualifiedName(0, "Default XML");
    OpcUATypeReadValueId binary = ReadOf(OpcUANodeId(0, 2259));
    binary.m_DataEncoding = OpcUAQualifiedName(0, "Default Binary");
    // The right encoding name in the wrong namespace: the qualified name has to match in both
    // parts.
    OpcUATypeReadValueId otherNamespace = ReadOf(OpcUANodeId(0, 2259));
    otherNamespace.m_DataEncoding = OpcUAQualifiedName(1, "Default Binary");
    // Node 2269 holds an array, so a range can select from it. "2:1" is refused because its lower
    // bound is above its upper one.
    OpcUATypeReadValueId badRange = ReadOf(OpcUANodeId(0, 2269));
    badRange.m_IndexRange = OpcUAString("2:1");
    // Both ends of a range are included: "1:2" selects the elements at indexes 1 and 2.
    OpcUATypeReadValueId range = ReadOf(OpcUANodeId(0, 2269));
    range.m_IndexRange = OpcUAString("1:2");
    // A good value, as a driver sets it.
    uint16_t const good = 192;
    // Writes the quality bytes alone and must come before the cases are read. InternalDigital is
    // left untouched to serve as the case of bad quality.
    spaces.database->FindTagByFullName("Area.InternalAnalog")
        ->GetTagConfigurationAndData()
        .GetData()
        .UpdateData(MetadataTagDataLayout::QualityOffset, reinterpret_cast<uint8_t const*>(&good), sizeof good);
    Case const cases[] = {
        {"Neither", ReadOf(OpcUANodeId(0, 2259)), Space::TimestampsNeither, Status::Good, false, false},
        {"Source", ReadOf(OpcUANodeId(0, 2259)), Space::TimestampsSource, Status::Good, true, false},
        {"Server", ReadOf(OpcUANodeId(0, 2259)), Space::TimestampsServer, Status::Good, false, true},
        {"Both", ReadOf(OpcUANodeId(0, 2259)), Space::TimestampsBoth, Status::Good, true, true},
        {"DisplayName, Both", ReadOf(OpcUANodeId(0, 2259), Node::AttributeDisplayName), Space::TimestampsBoth,
         Status::Good, false, true},
        {"DisplayName, Source", ReadOf(OpcUANodeId(0, 2259), Node::AttributeDisplayName), Space::TimestampsSource,
         Status::Good, false, false},
        {"tag value, Both", ReadOf(OpcUANodeId(1, "Area.InternalAnalog.Value")), Space::TimestampsBoth, Status::Good,
         true, true},
        // Never written: quality bad, non-specific.
        {"tag value of bad quality", ReadOf(OpcUANodeId(1, "Area.InternalDigital.Value")), Space::TimestampsBoth,
         Status::Bad, true, true},
        {"type without a source time", ReadOf(OpcUANodeId(0, 2004), Node::AttributeBrowseName), Space::TimestampsSource,
         Status::Good, false, false},
        {"Default Binary", binary, Space::TimestampsNeither, Status::Good, false, false},
        {"Default XML", xml, Space::TimestampsNeither, Status::Bad_DataEncodingInvalid, false, false},
        {"encoding in namespace 1", otherNamespace, Space::TimestampsNeither, Status::Bad_DataEncodingInvalid, false,
         false},
        {"unknown node", ReadOf(OpcUANodeId(0, 60000)), Space::TimestampsBoth, Status::Bad_NodeIdUnknown, false, false},
        {"namespace 99", ReadOf(OpcUANodeId(99, 2259)), Space::TimestampsBoth, Status::Bad_NodeIdUnknown, false, false},
        {"attribute 0", ReadOf(OpcUANodeId(0, 2259), 0), Space::TimestampsBoth, Status::Bad_AttributeIdInvalid, false,
         false},
        {"attribute 2^31", ReadOf(OpcUANodeId(0, 2259), 0x80000000u), Space::TimestampsBoth,
         Status::Bad_AttributeIdInvalid, false, false},
        {"DataType node's value", ReadOf(OpcUANodeId(0, Id::Boolean)), Space::TimestampsBoth,
         Status::Bad_AttributeIdInvalid, false, false},
        {"index range that does not parse", badRange, Space::TimestampsBoth, Status::Bad_IndexRangeInvalid, false,
         false},
        {"index range", range, Space::TimestampsNeither, Status::Good, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OpcUADataValue result;
        space->ReadAttribute(c.item, c.timestamps, now, result);
        EXPECT_EQ(result.GetStatus(), c.status);
        // Presence is compared in both directions here and below, so a value or timestamp that
        // should be absent fails the case as well.
        EXPECT_EQ(result.Has(M::MaskValue), c.status == Status::Good);
        EXPECT_EQ(result.Has(M::MaskSourceTimestamp), c.source);
        EXPECT_EQ(result.Has(M::MaskServerTimestamp), c.server);
        if (c.server)
            EXPECT_EQ(result.GetServerTimestamp(), now);
    }
    // The loop checks that a value is present, not what it holds, so the range is read again for
    // its contents. Element 0 of the part is element 1 of the whole array.
    OpcUADataValue part;
    space->ReadAttribute(range, Space::TimestampsNeither, now, part);
    ASSERT_EQ(part.GetValue().GetArray().size(), 2u);
    EXPECT_EQ(part.GetValue().GetArray()[0].GetString(), "http://opcfoundation.org/UA-Profile/Server/DataAccess");
}

// Counts completions and ignores their arguments, which is enough to tell whether a write got as
// far as the tag database.
class CountingCallback : public CTagRequestCallback {
public:
    void OnTagRequestComplete(TagRequestCallbackArg const&, std::string const&, uint8_t, COutputLogToRawList const&,
                              TaskQueueReq*) override
    {
        ++m_Count;
    }
    unsigned m_Count = 0;
};

// A refused write is answered by the returned status and its callback stays silent; an accepted
// one is answered through the callback. A caller can thus rely on one or the other, not both.
TEST_F(AddressSpaceFixture, WriteRefusalsReachNoTag)
{
    // Each item carries the same double, so the cases differ in node and attribute alone.
    auto writeOf = [](OpcUANodeId node, uint32_t attribute) {
        OpcUATypeWriteValue item;
        item.m_NodeId = std::move(node);
        item.m_AttributeId = attribute;
        OpcUAVariant value;
        value.SetDouble(5);
        item.m_Value.SetValue(value);
        return item;
    };
    OpcUANodeId const tagValue(1, "Area.InternalAnalog.Value");
    struct Case {
        char const* what;
        OpcUATypeWriteValue item;
        uint32_t status;
    };
    // Attributes 0 and 28 lie just outside the standard's range of 1 to 27. The last case names an
    // existing node and a valid attribute, and is refused because that value cannot be written.
    Case const cases[] = {
        {"attribute 0", writeOf(tagValue, 0), Status::Bad_AttributeIdInvalid},
        {"attribute 28", writeOf(tagValue, 28), Status::Bad_AttributeIdInvalid},
        {"unknown tag", writeOf(OpcUANodeId(1, "Area.Nothing.Value"), Node::AttributeValue), Status::Bad_NodeIdUnknown},
        {"namespace 99", writeOf(OpcUANodeId(99, "Area.InternalAnalog.Value"), Node::AttributeValue),
         Status::Bad_NodeIdUnknown},
        {"standard node", writeOf(OpcUANodeId(0, 2259), Node::AttributeValue), Status::Bad_NotWritable},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new callback for each case keeps its count from including an earlier one.
        CountingCallback callback;
        EXPECT_EQ(space->WriteAttribute(c.item, &callback, TagRequestCallbackArg {nullptr, 1001, 7}), c.status);
        EXPECT_EQ(callback.m_Count, 0u);
    }
    // The tag's value goes to the tag database, which completes it through
    // the callback.
    CountingCallback callback;
    EXPECT_EQ(space->WriteAttribute(writeOf(tagValue, Node::AttributeValue), &callback,
                                    TagRequestCallbackArg {nullptr, 1001, 7}),
              Status::Good_CompletesAsynchronously);
    // Read straight after the call, so the completion has to arrive before WriteAttribute returns,
    // although the status says that it completes asynchronously.
    EXPECT_EQ(callback.m_Count, 1u);
}

} // namespace ZV_TEST_FILE_ID
