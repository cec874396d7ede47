/*
 * Checks how a browse result filters, pages, masks and fills its references, and how a browse
 * description matches directions and node classes. The result tests follow one path: set a filter
 * where the case needs one, add references through the two adding methods, then read back the kept
 * references and the flag for more. The filter is set before the references are added, so
 * filtering is covered just for that order. The description test needs no result and asks the
 * description directly.
 */
#include "OpcUABrowseDescription.h"
#include "OpcUABrowseResult.h"
#include "OpcUAStandardNodeIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Adds the variables "V0".."V<n-1>" interleaved with objects "O0".."O<n-1>".
void AddMixed(OpcUABrowseResult& result, int n)
{
    // With n = 3 the order added is V0, O0, V1, O1, V2, O2. The expected lists rest on this order,
    // because offset and maximum count along it.
    for (int i = 0; i < n; ++i) {
        result.AddTagDatabaseReference("V" + std::to_string(i), OpcUAStandardNodeId::HasProperty, true,
                                       "V" + std::to_string(i), NodeClassVariable);
        // The class alternates from one add to the next, so a filter that counted a dropped
        // reference would shift the page and change the names found.
        result.AddTagDatabaseReference("O" + std::to_string(i), OpcUAStandardNodeId::Organizes, true,
                                       "O" + std::to_string(i), NodeClassObject);
    }
}

// Reduces the kept references to their id strings in stored order, so one comparison checks which
// were kept, how many and in what order.
std::vector<std::string> Names(OpcUABrowseResult const& result)
{
    std::vector<std::string> names;
    for (auto const& reference : result.GetReferences())
        names.push_back(reference.m_NodeId.GetStringOrBytes());
    return names;
}

struct FilterCase {
    char const* name;
    // Zero does not filter: the rows with mask 0 expect variables and objects.
    uint32_t nodeClassMask;
    // Zero sets no maximum: "everything" expects six references and no more.
    uint32_t maxReferences;
    // Counts references that passed the mask. In "variables second page" the mask leaves V0, V1,
    // V2 and offset 2 leaves V2; counted before the mask it would skip V0 and O0 and give V1, V2.
    uint32_t offset;
    std::vector<std::string> expected;
    // "exact fit" takes six of six and expects false, so a full page alone does not set the flag.
    bool more;
};

} // namespace

// The node-class mask drops references before the offset and the maximum
// count them; a reference beyond the maximum only says more are available.
TEST(OpcUABrowseResult, FilterSelectsAndPagesReferences)
{
    FilterCase const rows[] = {
        {"everything", 0, 0, 0, {"V0", "O0", "V1", "O1", "V2", "O2"}, false},
        {"variables only", NodeClassVariable, 0, 0, {"V0", "V1", "V2"}, false},
        {"objects only", NodeClassObject, 0, 0, {"O0", "O1", "O2"}, false},
        {"no class of theirs", NodeClassMethod | NodeClassView, 0, 0, {}, false},
        {"first page", 0, 4, 0, {"V0", "O0", "V1", "O1"}, true},
        {"last page", 0, 4, 4, {"V2", "O2"}, false},
        {"exact fit", 0, 6, 0, {"V0", "O0", "V1", "O1", "V2", "O2"}, false},
        {"variables second page", NodeClassVariable, 2, 2, {"V2"}, false},
        {"variables first page", NodeClassVariable, 2, 0, {"V0", "V1"}, true},
        {"offset past the end", 0, 0, 10, {}, false},
    };
    for (FilterCase const& row : rows) {
        SCOPED_TRACE(row.name);
        OpcUABrowseResult result;
        result.SetFilter(row.nodeClassMask, OpcUABrowseDescription::ResultAll, row.maxReferences, row.offset);
        AddMixed(result, 3);
        EXPECT_EQ(Names(result), row.expected);
        EXPECT_EQ(result.GetMoreReferencesAvailable(), row.more);
    }
}

// The result mask empties the fields the browse did not ask for.
TEST(OpcUABrowseResult, ResultMaskEmptiesFieldsNotAskedFor)
{
    OpcUABrowseResult result;
    // Mask, maximum and offset are zero, so the reference is kept and just the result mask acts on
    // it.
    result.SetFilter(0, OpcUABrowseDescription::ResultBrowseName | OpcUABrowseDescription::ResultNodeClass, 0, 0);
    result.AddTagDatabaseReference("Plant.Pump", OpcUAStandardNodeId::Organizes, true, "Pump", NodeClassObject);
    ASSERT_EQ(result.GetReferences().size(), 1u);
    OpcUAReferenceDescription const& reference = result.GetReferences()[0];
    // The node id stays although the mask names just the browse name and the node class.
    EXPECT_EQ(reference.m_NodeId, OpcUANodeId(1, std::string("Plant.Pump")));
    EXPECT_EQ(reference.m_BrowseName, OpcUAQualifiedName(1, "Pump"));
    EXPECT_EQ(reference.m_NodeClass, NodeClassObject);
    EXPECT_EQ(reference.m_ReferenceTypeId, OpcUANodeId());
    // The reference was added as forward, so false shows that the field was emptied.
    EXPECT_FALSE(reference.m_IsForward);
    EXPECT_EQ(reference.m_DisplayName.GetEncodingMask(), 0);
    EXPECT_EQ(reference.m_TypeDefinition, OpcUANodeId());
}

// The two kinds of reference fill every field; the tag database's carry the
// folder or variable type definition by their class.
TEST(OpcUABrowseResult, ReferenceKindsFillTheirFields)
{
    OpcUABrowseResult result;
    result.AddInformationModelReference(OpcUAStandardNodeId::ObjectsFolder, OpcUAStandardNodeId::Organizes, false,
                                        "Objects", NodeClassObject, OpcUAStandardNodeId::FolderType);
    result.AddTagDatabaseReference("Plant.Pump.Value", OpcUAStandardNodeId::HasProperty, true, "Value",
                                   NodeClassVariable);
    result.AddTagDatabaseReference("Plant.Pump.<Configuration>", OpcUAStandardNodeId::Organizes, true,
                                   "<Configuration>", NodeClassObject, "$Configuration");
    auto const& references = result.GetReferences();
    ASSERT_EQ(references.size(), 3u);

    // The named constants come back as numeric ids in namespace 0: ObjectsFolder is 85, Organizes
    // 35 and FolderType 61.
    EXPECT_EQ(references[0].m_NodeId, OpcUANodeId(0, 85u));
    EXPECT_EQ(references[0].m_ReferenceTypeId, OpcUANodeId(0, 35u));
    EXPECT_FALSE(references[0].m_IsForward);
    EXPECT_EQ(references[0].m_BrowseName, OpcUAQualifiedName(0, "Objects"));
    EXPECT_EQ(references[0].m_DisplayName, OpcUALocalizedText("en", "Objects"));
    EXPECT_EQ(references[0].m_TypeDefinition, OpcUANodeId(0, 61u));

    EXPECT_EQ(references[1].m_ReferenceTypeId, OpcUANodeId(0, 46u));
    EXPECT_EQ(references[1].m_NodeClass, NodeClassVariable);
    // No type definition was passed: the class Variable gives 63 here, and the class Object gives
    // 61 for the last reference.
    EXPECT_EQ(references[1].m_TypeDefinition, OpcUANodeId(0, 63u));
    EXPECT_EQ(references[1].m_DisplayName, OpcUALocalizedText(OpcUAString(), "Value"));

    EXPECT_EQ(references[2].m_BrowseName, OpcUAQualifiedName(1, "<Configuration>"));
    // The optional last argument replaces the display text alone; the browse name keeps its own.
    // Without it, as for "Value", one text serves both.
    EXPECT_EQ(references[2].m_DisplayName.GetText().GetString(), "$Configuration");
    EXPECT_EQ(references[2].m_TypeDefinition, OpcUANodeId(0, 61u));
}

TEST(OpcUABrowseDescription, DirectionAndClassMatching)
{
    struct Row {
        uint32_t direction;
        bool forward;
        bool inverse;
    } const rows[] = {
        {OpcUABrowseDescription::BrowseForward, true, false},
        {OpcUABrowseDescription::BrowseInverse, false, true},
        {OpcUABrowseDescription::BrowseBoth, true, true},
        {3, false, false},
    };
    // The last row's 3 is none of the named directions and must match neither way.
    for (Row const& row : rows) {
        SCOPED_TRACE(row.direction);
        OpcUABrowseDescription description;
        description.m_BrowseDirection = row.direction;
        EXPECT_EQ(description.MatchesReferenceDirection(true), row.forward);
        EXPECT_EQ(description.MatchesReferenceDirection(false), row.inverse);
    }
    OpcUABrowseDescription description;
    EXPECT_TRUE(description.IncludesNodeClass(NodeClassVariable));
    // With two bits set, a class is included when its own bit is among them.
    description.m_NodeClassMask = NodeClassObject | NodeClassObjectType;
    EXPECT_TRUE(description.IncludesNodeClass(NodeClassObjectType));
    EXPECT_FALSE(description.IncludesNodeClass(NodeClassVariable));
}

} // namespace ZV_TEST_FILE_ID
