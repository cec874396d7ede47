/*
 * Checks the OPC UA standard model that is compiled into the program, without starting a server.
 * The first two tests go straight to the constant tables and the search functions of
 * OpcUAInformationModel; the other three put an OpcUANamespaceServer built on a null server in
 * front of them and fetch nodes through it as a client with full rights. From those nodes they
 * read attributes, browse references and resolve single steps of a relative path. The tests share
 * no changing state, so they can run in any order, but the later ones rest on what the first
 * proves: sorted tables and references stored from both ends.
 */
#include "ClientAccessContext.h"
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUAInformationModel.h"
#include "OpcUANamespaceServer.h"
#include "OpcUANode.h"
#include "OpcUANodeClass.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStructures.h"
#include "OpcUAVariant.h"
#include "SecuritySettingsAccessRights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace Id = OpcUAStandardNodeId;
using Node = OpcUANodeInterface;

// The sort key of a reference: source, then type, then direction, then target, compared in that
// order by the tuple. With 0 for inverse and 1 for forward, the inverse references of a node come
// before its forward ones of the same type.
std::tuple<int, int, int, int> Key(OpcUAInfoModelReference const& r)
{
    return {r.m_SourceId, r.m_ReferenceTypeId, r.m_IsForward, r.m_TargetId};
}

// Works in two passes over the references: the first checks the order and collects all keys, the
// second looks up the opposite of each. They can't be merged, since the opposite of a reference
// may stand later in the table.
TEST(OpcUAInformationModel, TablesAreTheStandardModelSortedWithEveryReferenceFromBothEnds)
{
    OpcUAInformationModelData const& model = g_InformationModelData;
    // Version and sizes are pinned, so replacing the tables means updating these three lines, and
    // also the version strings that AttributesAndValues expects from node 15959 and
    // GetNamespaceVersion.
    EXPECT_STREQ(model.m_Version, "1.04.9");
    EXPECT_EQ(model.m_NodeCount, 3692u);
    EXPECT_EQ(model.m_ReferenceCount, 17476u);
    ASSERT_GT(model.m_NodeCount, 0u);
    EXPECT_EQ(model.m_Nodes[0].m_NodeId, Id::Boolean);
    EXPECT_STREQ(model.m_Nodes[0].m_BrowseName, "Boolean");
    EXPECT_EQ(model.m_References[0].m_SourceId, Id::Boolean);
    // Strictly ascending neighbours prove both the order and that no node id occurs twice.
    for (unsigned i = 1; i < model.m_NodeCount; ++i)
        ASSERT_LT(model.m_Nodes[i - 1].m_NodeId, model.m_Nodes[i].m_NodeId) << "node " << i;
    std::set<std::tuple<int, int, int, int>> keys;
    for (unsigned i = 0; i < model.m_ReferenceCount; ++i) {
        // The first entry has no predecessor to compare with. Strict order again rules out
        // duplicate references.
        if (i > 0)
            ASSERT_LT(Key(model.m_References[i - 1]), Key(model.m_References[i])) << "reference " << i;
        keys.insert(Key(model.m_References[i]));
    }
    for (unsigned i = 0; i < model.m_ReferenceCount; ++i) {
        OpcUAInfoModelReference const& r = model.m_References[i];
        // Swaps the ends and flips the direction. For example (Boolean, HasSubtype, 0, 24), the
        // inverse reference to the parent, requires (24, HasSubtype, 1, Boolean) to be in the set.
        EXPECT_TRUE(keys.count({r.m_TargetId, r.m_ReferenceTypeId, 1 - r.m_IsForward, r.m_SourceId}))
            << r.m_SourceId << " -> " << r.m_TargetId;
        // Checking targets is enough to cover sources too: as each reference has its opposite,
        // each source is also the target of another entry.
        EXPECT_NE(OpcUAInformationModel::FindNode(r.m_TargetId), nullptr) << r.m_TargetId;
        EXPECT_NE(OpcUAInformationModel::FindReferenceType(r.m_ReferenceTypeId), nullptr) << r.m_ReferenceTypeId;
    }
}

// The position is both result and cursor: FindFirstReference sets it, GetReference reads the entry
// there, and FindNextReference goes on from it with the same key.
TEST(OpcUAInformationModel, ReferenceSearchWalksOneKeyInTableOrder)
{
    // Boolean's references: inverse HasSubtype from BaseDataType only.
    int position = -1;
    // Fatal on failure, because the position is used as a table index below.
    ASSERT_TRUE(OpcUAInformationModel::FindFirstReference(Id::Boolean, Id::HasSubtype, false, position));
    // Boolean has the lowest node id and this is its first reference by key, hence index 0.
    EXPECT_EQ(position, 0);
    EXPECT_EQ(OpcUAInformationModel::GetReference(position).m_TargetId, 24);
    EXPECT_FALSE(OpcUAInformationModel::FindNextReference(Id::Boolean, Id::HasSubtype, false, position));
    EXPECT_FALSE(OpcUAInformationModel::FindFirstReference(Id::Boolean, Id::HasSubtype, true, position));

    // Both directions of HasSubtype on BaseDataType (24): its one parent
    // (BaseDataType has none) and then its subtypes in ascending order.
    std::vector<int> targets;
    // This overload takes no direction and so yields inverse and forward matches alike. A parent
    // would come first, as inverse sorts before forward; BaseDataType has none, which is why the
    // first target is already a subtype.
    for (bool more = OpcUAInformationModel::FindFirstReference(24, Id::HasSubtype, position); more;
         more = OpcUAInformationModel::FindNextReference(24, Id::HasSubtype, position))
        targets.push_back(OpcUAInformationModel::GetReference(position).m_TargetId);
    // Must stay fatal: front() on an empty vector is undefined.
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.front(), Id::Boolean);
    EXPECT_TRUE(std::is_sorted(targets.begin(), targets.end()));

    // 0 stands for "no type definition". It can't be confused with a real answer, since no node
    // has the id 0, as the loop below confirms.
    EXPECT_EQ(OpcUAInformationModel::FindTypeDefinitionOfNode(2253), 2004u);
    EXPECT_EQ(OpcUAInformationModel::FindTypeDefinitionOfNode(Id::Boolean), 0u);
    // Ids without an entry must give null, not the nearest node in the sorted table.
    for (int id : {0, -1, 70000, 23561})
        EXPECT_EQ(OpcUAInformationModel::FindNode(id), nullptr) << id;
    // Boolean is a node but of another class, so existing in the node table is not enough to be
    // found as a reference type.
    EXPECT_EQ(OpcUAInformationModel::FindReferenceType(Id::Boolean), nullptr);
    EXPECT_NE(OpcUAInformationModel::FindReferenceType(Id::Organizes), nullptr);
}

// Builds an expected value by running a setter on a fresh variant, so a table row states the
// setter, and with it the type, as well as the value. The setter may also make an array, as the
// ArrayDimensions row of 2269 does. It must not be empty: calling an empty std::function throws.
OpcUAVariant Scalar(std::function<void(OpcUAVariant&)> const& set)
{
    OpcUAVariant v;
    set(v);
    return v;
}

// Attributes of the compiled-in nodes and values of the Server object that
// need no running server.
TEST(OpcUAInformationModel, AttributesAndValues)
{
    OpcUANamespaceServer space(nullptr);
    CClientAccessContext client("ua-tester", CSecuritySettingsAccessRights::Full);
    struct Case {
        int node;
        int attribute;
        // Null: the attribute is not readable.
        std::function<void(OpcUAVariant&)> expected;
    };
    // Each of these two returns a setter that holds its own copy of the value, so u32(65536) in a
    // row stays valid after the call that made it.
    auto const u32 = [](uint32_t v) { return [v](OpcUAVariant& x) { x.SetUInt32(v); }; };
    auto const boolean = [](bool v) { return [v](OpcUAVariant& x) { x.SetBoolean(v); }; };
    // Rows with nullptr matter as much as those with values: they fix which attributes a node
    // lacks. The object type 2004 has IsAbstract but no Value, the object 2253 has EventNotifier
    // but no IsAbstract, and 63 has a ValueRank but no AccessLevel.
    Case const cases[] = {
        {2004, Node::AttributeBrowseName, [](OpcUAVariant& x) { x.SetQualifiedName(OpcUAQualifiedName(0, "ServerType")); }},
        {2004, Node::AttributeDisplayName,
         [](OpcUAVariant& x) { x.SetLocalizedText(OpcUALocalizedText("en", "ServerType")); }},
        {2004, Node::AttributeIsAbstract, boolean(false)},
        {2004, Node::AttributeNodeClass, [](OpcUAVariant& x) { x.SetInt32(NodeClassObjectType); }},
        {2004, Node::AttributeNodeId, [](OpcUAVariant& x) { x.SetNodeId(OpcUANodeId(0, 2004)); }},
        {2004, Node::AttributeValue, nullptr},
        {2004, Node::AttributeDescription, nullptr},
        {2253, Node::AttributeIsAbstract, nullptr},
        {2253, Node::AttributeEventNotifier, [](OpcUAVariant& x) { x.SetByte(0); }},
        {Id::Organizes, Node::AttributeSymmetric, boolean(false)},
        {Id::Organizes, Node::AttributeInverseName,
         [](OpcUAVariant& x) { x.SetLocalizedText(OpcUALocalizedText("en", "OrganizedBy")); }},
        {Id::Organizes, Node::AttributeContainsNoLoops, nullptr},
        {2259, Node::AttributeValue, [](OpcUAVariant& x) { x.SetInt32(0); }},
        {2259, Node::AttributeDataType, [](OpcUAVariant& x) { x.SetNodeId(OpcUANodeId(0, 852)); }},
        {2259, Node::AttributeValueRank, [](OpcUAVariant& x) { x.SetInt32(-1); }},
        {2259, Node::AttributeArrayDimensions, nullptr},
        {2259, Node::AttributeAccessLevel, [](OpcUAVariant& x) { x.SetByte(Node::AccessCurrentRead); }},
        {2259, Node::AttributeMinimumSamplingInterval, [](OpcUAVariant& x) { x.SetDouble(0); }},
        {2259, Node::AttributeHistorizing, boolean(false)},
        {2259, 21, nullptr},
        {2259, 0, nullptr},
        {2269, Node::AttributeArrayDimensions,
         [](OpcUAVariant& x) { x.SetArray(OpcUAVariant::TypeUInt32, {Scalar([](OpcUAVariant& z) { z.SetUInt32(0); })}); }},
        {2266, Node::AttributeValue, [](OpcUAVariant& x) { x.SetDateTime(132827778036790043LL); }},
        {2261, Node::AttributeValue, [](OpcUAVariant& x) { x.SetString("Velmarck SCADA"); }},
        {11702, Node::AttributeValue, u32(65536)},
        {11703, Node::AttributeValue, u32(16646145)},
        {12911, Node::AttributeValue, u32(16646145)},
        {12168, Node::AttributeValue, u32(65536)},
        // What a session keeps, as the UInt16 its DataType names.
        {2735, Node::AttributeValue, [](OpcUAVariant& x) { x.SetUInt16(1000); }},
        {11193, Node::AttributeValue, boolean(true)},
        {11502, Node::AttributeValue, boolean(false)},
        {15959, Node::AttributeValue, [](OpcUAVariant& x) { x.SetString("1.04.9"); }},
        {Id::Boolean, Node::AttributeValue, nullptr},
        {Id::Boolean, Node::AttributeAccessLevel, nullptr},
        {63, Node::AttributeIsAbstract, boolean(false)},
        {63, Node::AttributeValueRank, [](OpcUAVariant& x) { x.SetInt32(-2); }},
        {63, Node::AttributeAccessLevel, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "node " << c.node << " attribute " << c.attribute);
        std::unique_ptr<Node> node(space.OpcUAFindNode(client, OpcUANodeId(0, static_cast<uint32_t>(c.node))));
        ASSERT_NE(node, nullptr);
        OpcUAVariant value;
        bool const read = node->OpcUAReadAttribute(c.attribute, value);
        // Compares readability first and stops on a mismatch, which also keeps an empty setter
        // from reaching Scalar below.
        ASSERT_EQ(read, c.expected != nullptr);
        if (read)
            EXPECT_TRUE(value == Scalar(c.expected));
    }

    OpcUAVariant profiles;
    ASSERT_TRUE(space.OpcUAReadAttributeValue(2269, profiles));
    // Type and size are checked fatally before elements 0 and 5 are accessed.
    ASSERT_TRUE(profiles.IsArray());
    ASSERT_EQ(profiles.GetArray().size(), 6u);
    EXPECT_EQ(profiles.GetArray()[0].GetString(), "http://opcfoundation.org/UA-Profile/Server/StandardUA");
    EXPECT_EQ(profiles.GetArray()[5].GetString(), "http://opcfoundation.org/UA-Profile/Server/HistoricalDataAtTime");
    OpcUAVariant status;
    ASSERT_TRUE(space.OpcUAReadAttributeValue(2260, status));
    // Only the wrapping type is compared here, not the content of the structure.
    EXPECT_EQ(status.GetType(), OpcUAVariant::TypeExtensionObject);
    OpcUAVariant certificates;
    // Readable but null: the read succeeds and delivers an empty value, unlike the nullptr rows
    // above, where the read itself returns false.
    EXPECT_TRUE(space.OpcUAReadAttributeValue(3704, certificates));
    EXPECT_TRUE(certificates.IsNull());

    // An unknown number, zero, and a string identifier. The last shows that a browse name is no
    // substitute for the numeric id in namespace 0.
    for (OpcUANodeId const& id : {OpcUANodeId(0, 99999), OpcUANodeId(0, 0), OpcUANodeId(0, "Server")})
        EXPECT_EQ(space.OpcUAFindNode(client, id), nullptr);
    EXPECT_STREQ(space.GetNamespaceVersion(), "1.04.9");
    EXPECT_EQ(space.GetNamespaceUri(), "http://opcfoundation.org/UA/");
}

// Gives each reference as "namespace:name", so that 1:TagDatabase differs from a node of the same
// name in namespace 0. The order of the result is kept; the check for the first name depends on
// it.
std::vector<std::string> Names(OpcUABrowseResult const& result)
{
    std::vector<std::string> names;
    for (OpcUAReferenceDescription const& r : result.GetReferences())
        names.push_back(std::to_string(r.m_BrowseName.GetNamespaceIndex()) + ":" + r.m_BrowseName.GetName().GetString());
    return names;
}

TEST(OpcUAInformationModel, BrowseOfCompiledInNodes)
{
    OpcUANamespaceServer space(nullptr);
    CClientAccessContext client("ua-tester", CSecuritySettingsAccessRights::Full);
    // Browses one node of namespace 0 the way a request would. The type and the class mask are
    // each handed over twice, the type in the description and as the looked-up reference type, the
    // mask in the description and in the result's filter, and both copies must agree. The id must
    // name an existing node, as the lambda does not check the lookup.
    auto browse = [&](uint32_t id, uint32_t direction, uint32_t type, bool subtypes, uint32_t classMask = 0) {
        std::unique_ptr<Node> node(space.OpcUAFindNode(client, OpcUANodeId(0, id)));
        OpcUABrowseDescription description;
        description.m_NodeId = OpcUANodeId(0, id);
        description.m_BrowseDirection = direction;
        description.m_ReferenceTypeId = OpcUANodeId(0, type);
        description.m_IncludeSubtypes = subtypes;
        description.m_NodeClassMask = classMask;
        OpcUABrowseResult result;
        result.SetFilter(classMask, OpcUABrowseDescription::ResultAll, 0, 0);
        OpcUAInformationModel::BrowseReferences(OpcUAInformationModel::FindReferenceType(static_cast<int>(type)),
                                                description, node.get(), result);
        return result;
    };

    OpcUABrowseResult const parent = browse(Id::Boolean, OpcUABrowseDescription::BrowseInverse, Id::HasSubtype, false);
    ASSERT_EQ(parent.GetReferences().size(), 1u);
    OpcUAReferenceDescription const& base = parent.GetReferences()[0];
    EXPECT_EQ(base.m_NodeId, OpcUANodeId(0, 24));
    // The reference is seen from its target, the subtype, so it is reported as not forward.
    EXPECT_FALSE(base.m_IsForward);
    EXPECT_EQ(base.m_ReferenceTypeId, OpcUANodeId(0, Id::HasSubtype));
    EXPECT_EQ(base.m_NodeClass, NodeClassDataType);

    // Objects organizes the tag database first, then the compiled-in folders.
    OpcUABrowseResult const objects = browse(Id::ObjectsFolder, OpcUABrowseDescription::BrowseForward, Id::Organizes, false);
    std::vector<std::string> const names = Names(objects);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "1:TagDatabase");
    EXPECT_EQ(objects.GetReferences()[0].m_NodeId, OpcUANodeId(1, "."));
    EXPECT_NE(std::find(names.begin(), names.end(), "0:Server"), names.end());

    // Through the abstract HierarchicalReferences with subtypes: the same
    // Organizes targets, and Server's type definition with them.
    std::vector<std::string> const hierarchical =
        Names(browse(Id::ObjectsFolder, OpcUABrowseDescription::BrowseForward, Id::HierarchicalReferences, true));
    // Exactly once: browsing with subtypes must not add the tag database again for further
    // reference types that match.
    EXPECT_EQ(std::count(hierarchical.begin(), hierarchical.end(), "1:TagDatabase"), 1);
    EXPECT_NE(std::find(hierarchical.begin(), hierarchical.end(), "0:Server"), hierarchical.end());
    // Without subtypes only references of exactly this type count, and the folder's own are of
    // more specific types such as Organizes, so nothing is left.
    EXPECT_TRUE(Names(browse(Id::ObjectsFolder, OpcUABrowseDescription::BrowseForward, Id::HierarchicalReferences,
                             false))
                    .empty());

    // Inverse only, or Variables only: no tag database.
    for (OpcUABrowseResult const& result :
         {browse(Id::ObjectsFolder, OpcUABrowseDescription::BrowseInverse, Id::Organizes, false),
          browse(Id::ObjectsFolder, OpcUABrowseDescription::BrowseBoth, Id::Organizes, false, NodeClassVariable)})
        for (std::string const& name : Names(result))
            EXPECT_NE(name, "1:TagDatabase");
}

// Each row is one step of a path: from a node, along a reference type, to a browse name. The
// misses differ from a hit in one respect each: subtypes left out, the direction reversed, or the
// wrong namespace index in the name.
TEST(OpcUAInformationModel, RelativePathElements)
{
    OpcUANamespaceServer space(nullptr);
    CClientAccessContext client("ua-tester", CSecuritySettingsAccessRights::Full);
    struct Case {
        uint32_t from;
        uint32_t type;
        bool inverse;
        bool subtypes;
        OpcUAQualifiedName target;
        OpcUANodeId expected; // null: not found
    };
    // The last row finds Objects from Server against the direction of Organizes, which works
    // because the tables hold that reference from both ends.
    Case const cases[] = {
        {Id::ObjectsFolder, Id::Organizes, false, false, OpcUAQualifiedName(1, "TagDatabase"), OpcUANodeId(1, ".")},
        {Id::ObjectsFolder, Id::HierarchicalReferences, false, true, OpcUAQualifiedName(1, "TagDatabase"),
         OpcUANodeId(1, ".")},
        {Id::ObjectsFolder, Id::Organizes, false, false, OpcUAQualifiedName(0, "Server"), OpcUANodeId(0, 2253)},
        {Id::ObjectsFolder, Id::HierarchicalReferences, false, true, OpcUAQualifiedName(0, "Server"),
         OpcUANodeId(0, 2253)},
        {Id::ObjectsFolder, Id::HierarchicalReferences, false, false, OpcUAQualifiedName(0, "Server"), OpcUANodeId()},
        {Id::ObjectsFolder, Id::Organizes, true, false, OpcUAQualifiedName(0, "Server"), OpcUANodeId()},
        {Id::ObjectsFolder, Id::Organizes, false, false, OpcUAQualifiedName(2, "Server"), OpcUANodeId()},
        {Id::ObjectsFolder, Id::Organizes, false, false, OpcUAQualifiedName(0, "TagDatabase"), OpcUANodeId()},
        {2253, Id::HasComponent, false, false, OpcUAQualifiedName(0, "ServerStatus"), OpcUANodeId(0, 2256)},
        {2253, Id::Organizes, true, false, OpcUAQualifiedName(0, "Objects"), OpcUANodeId(0, Id::ObjectsFolder)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.target.GetName().GetString());
        std::unique_ptr<Node> node(space.OpcUAFindNode(client, OpcUANodeId(0, c.from)));
        OpcUATypeRelativePathElement element;
        element.m_ReferenceTypeId = OpcUANodeId(0, c.type);
        element.m_IsInverse = c.inverse;
        element.m_IncludeSubtypes = c.subtypes;
        element.m_TargetName = c.target;
        OpcUANodeId found;
        bool const hit = OpcUAInformationModel::FindNodeFromRelativePathElement(
            OpcUAInformationModel::FindReferenceType(static_cast<int>(c.type)), element, node.get(), found);
        // A default node id in the row means a miss is expected. For HierarchicalReferences
        // without subtypes to Server, hit must be false, and the found id is then not looked at.
        EXPECT_EQ(hit, !(c.expected == OpcUANodeId()));
        if (hit)
            EXPECT_EQ(found, c.expected);
    }
}

} // namespace ZV_TEST_FILE_ID
