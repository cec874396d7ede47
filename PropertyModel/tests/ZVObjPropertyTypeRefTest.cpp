/*
 * Checks that the constructor forms of the reference property type agree on flags, default value
 * and metadata, and differ in the tag filter they hand out. One test builds six properties on a
 * single object type and runs one table over them. The callback form reports through file-level
 * variables, which the test reads after the loop to see how often the callback ran and with which
 * object. Last, the channel type is asked which properties refer to it; the order of construction
 * decides the order expected there.
 */
#include "ZVObjPropertyTypeRef.h"

#include "PropertyMetadata.h"
#include "PropertyModelTestSupport.h"
#include "ZVLocale.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace propertymodeltest;

namespace {

CZVModule const g_Module(&g_TestResourceData);

int g_CallbackCalls = 0;
// Starts as a marker that is neither null nor a real object, so a null found later proves that the
// callback ran and was given null. It is compared but never dereferenced.
CZVObject const* g_CallbackObject = reinterpret_cast<CZVObject const*>(1);

// Stands in for a filter decided at run time. It records the call, then fills both outputs with
// values that no other property here uses, so the "Pump" row can match only if this function
// supplied the filter.
void PumpsWithHistory(CZVObject const* object, std::string& tagTypeName, unsigned int& featureFlags)
{
    ++g_CallbackCalls;
    g_CallbackObject = object;
    tagTypeName = "Pump";
    featureFlags = 0x1;
}

} // namespace

// Every form: pointer flag ORed in, an empty WSTRING default, metadata of
// field type 3 with dynamic enumeration whatever the flags, and the filter of
// its form.
TEST(CZVObjPropertyTypeRef, FormsAndTheirFilters)
{
    // The counter outlives the test, so a repeated run in one process would miss the expected
    // count of 1 without this reset.
    g_CallbackCalls = 0;
    CZVObjectType channel(g_Module, "Channel", nullptr, 100);
    CZVObjectType device(g_Module, "Device", nullptr, 100);
    CZVObjPropertyTypeRef const byType(device, "ByType", 100, nullptr, TestMsgPort, 0x1, &channel);
    CZVObjPropertyTypeRef const byTypeFeatures(device, "ByTypeF", 100, nullptr, TestMsgPort, 0x0, &channel, 0x88u);
    CZVObjPropertyTypeRef const byTypeHelp(device, "ByTypeH", 100, nullptr, TestMsgPort, "help/r", 0x1, &channel,
                                           0u);
    CZVObjPropertyTypeRef const byName(device, "ByName", 100, nullptr, TestMsgPort, 0x1, "Folder");
    CZVObjPropertyTypeRef const byNameHelp(device, "ByNameH", 100, nullptr, TestMsgPort, "help/n", 0x0, "Folder",
                                           0x2u);
    CZVObjPropertyTypeRef const byCallback(device, "ByCallback", 100, nullptr, TestMsgPort, 0x1, &PumpsWithHistory);

    struct Row {
        CZVObjPropertyTypeRef const* property;
        // The flags after construction, not those passed in: 0x1 becomes 0x11 and 0x0 becomes
        // 0x10.
        unsigned int flags;
        char const* help;
        char const* filterType;
        unsigned int filterFlags;
    } const rows[] = {
        {&byType, 0x11, "", "Channel", 0},
        {&byTypeFeatures, 0x10, "", "Channel", 0x88},
        {&byTypeHelp, 0x11, "help/r", "Channel", 0},
        {&byName, 0x11, "", "Folder", 0},
        {&byNameHelp, 0x10, "help/n", "Folder", 0x2},
        {&byCallback, 0x11, "", "Pump", 0x1},
    };
    for (Row const& row : rows) {
        CZVObjPropertyTypeRef const& p = *row.property;
        SCOPED_TRACE(p.GetName());
        EXPECT_EQ(p.GetFlags(), row.flags);
        EXPECT_EQ(p.GetElementaryType(), ET_WSTRING);
        EXPECT_TRUE(p.GetDefaultValue().IsZero());
        std::unique_ptr<CPropertyMetadata> const m = p.GetPropertyMetadata(CZVLocale(), 378, nullptr);
        EXPECT_EQ(m->GetFieldType(), PropertyFieldReference);
        EXPECT_TRUE(m->IsDynamicEnumeration());
        // Bit 0x1 alone decides this: the rows with 0x11 are editable, those with 0x10 are not.
        EXPECT_EQ(m->IsEditable(), (row.flags & 0x1) != 0);
        EXPECT_EQ(m->GetHelpLink(), row.help);
        EXPECT_EQ(m->GetDescription(), "TCP port");
        EXPECT_EQ(m->GetTagReferenceFilter().GetTagTypeName(), row.filterType);
        EXPECT_EQ(m->GetTagReferenceFilter().GetFeatureFlags(), row.filterFlags);
    }
    // The callback form has no fixed type name to report; its name exists only in the filter of
    // the metadata.
    EXPECT_EQ(byCallback.GetRefTagTypeName(), "");
    // One metadata request makes one call, although the loop read both the type name and the flags
    // from the filter.
    EXPECT_EQ(g_CallbackCalls, 1);
    EXPECT_EQ(g_CallbackObject, nullptr);

    // Only the forms built from the type pointer refer to it, and of those
    // only the ones without feature flags are listed.
    std::list<CZVObjectType::ObjectReference> references;
    channel.QueryReferencesToThisObjectType(references);
    // Stops the test on a wrong size, because front() and back() on an empty list are undefined.
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references.front().m_pReferringField, &byType);
    EXPECT_EQ(references.back().m_pReferringField, &byTypeHelp);
}

}  // namespace ZV_TEST_FILE_ID
