/*
 * Holds the core driver's registered tag types to tables of literal expectations: names, flags,
 * configuration sizes at chosen versions, attached files, and the options for placing them in a
 * graphic. Four of the tests read type metadata alone, while the folder and plot tests call Create
 * to build a tag over a CRecordingCollection and watch how it reacts. The first test registers the
 * driver with a manager and looks types up there; the later ones use MetadataTagType's own lookup
 * or the global type objects. A change to a type's fields, files or flags therefore needs a
 * matching change in the rows here.
 */
#include "CoreModule.h"
#include "DriverCore.h"
#include "DriverManager.h"
#include "FolderTag.h"
#include "GUITags.h"
#include "MetadataTagBase.h"
#include "MetadataTagKinds.h"
#include "MetadataTagType.h"
#include "RecordingCollection.h"
#include "RootTag.h"
#include "TagConfiguration.h"
#include "TagGraphicBindingOption.h"
#include "TagGraphicBindingOptions.h"
#include "TagStatusReport.h"
#include "Value.h"
#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Builds a tag from its type name through the creatable interface, and the caller owns the result.
// An unknown name records a test failure and gives null; a type that cannot be created gives null
// without a failure of its own, so callers assert on the pointer before using it.
std::unique_ptr<CBaseTag> Create(CRecordingCollection& collection, char const* typeName, char const* fullName)
{
    // The lookup accepts aliases too: the plot test passes GUITrend and gets a tag.
    MetadataTagType const* type = MetadataTagType::FindTagType(typeName);
    EXPECT_NE(type, nullptr) << typeName;
    if (type == nullptr || type->GetCreatable() == nullptr)
        return nullptr;
    TagCreationContext context{collection, *type, fullName};
    return std::unique_ptr<CBaseTag>(type->GetCreatable()->CreateTag(context));
}

// One sample of GetSizes: the configuration version asked for and the bytes expected for the
// fields a type adds itself. Samples sit on both sides of a change, as with Program, which has 20
// bytes at 376 and 21 at 377.
struct SizeRow {
    unsigned int version, configuration;
};

// What one creatable type must report. A null alias means the type must have no alias, not that
// the alias goes unchecked. The base is matched by type name, and flags and icon are compared as
// plain numbers.
struct CreatableRow {
    char const* name;
    char const* alias;
    unsigned int version;
    char const* base;
    unsigned int descriptionId;
    char const* description;
    unsigned int flags;
    unsigned int icon;
    char const* helpLink;
    std::vector<SizeRow> sizes;   // the type's own fields
    // Zero has a second meaning: the type must then have no run-time data type at all, as for
    // folders and graphics.
    unsigned int data = 0;   // run-time data block size, at every version
    // A data point kind's part of the configuration, which the size
    // callback reports before the type's own fields.
    unsigned int (*kind)(unsigned int version) = nullptr;
};

TEST(CoreTagTypes, CreatableTypesAsRegistered)
{
    // Sizes with a kind callback are sums. InternalAnalog at 313 is listed as 9, so the expected
    // configuration size is GetTagAnalogConfigSize(313) + 9. Types without a callback, such as
    // AlarmTagDigital with 19, are compared with the listed number alone. When a field is added at
    // a new version, extend the row with the sizes just before and at that version.
    std::vector<CreatableRow> const rows = {
        {"CodeLibrary", nullptr, 200, "TagCore", 159, "IEC 61131-3 Code Library", 0x304B, 19,
         "/drivers/core/program.html", {{200, 0}, {378, 0}}},
        {"Program", "ProgramTimer", 100, "TagCore", 156, "IEC 61131-3 Program", 0x208B, 18,
         "/drivers/core/program.html", {{100, 20}, {376, 20}, {377, 21}, {378, 21}}, 550},
        {"AlarmTagAnalogLevel", nullptr, 105, "AlarmBase", 166, "Analog level alarm", 0x9, 12,
         "/drivers/core/alarm-tag-analog-level.html", {{105, 52}, {311, 52}, {312, 88}, {325, 88}, {326, 90}, {378, 90}},
         443},
        {"AlarmTagDigital", nullptr, 105, "AlarmBase", 165, "Digital Alarm", 0x9, 11,
         "/drivers/core/alarm-tag-digital.html", {{105, 19}, {378, 19}}, 435},
        {"CalculatedAnalog", nullptr, 100, "TagDataPointAnalog", 160, "Calculated Analog", 0x2007, 8,
         "/drivers/core/calculated-analog.html", {{100, 20}, {378, 20}}, 455, GetTagAnalogConfigSize},
        {"CalculatedDigital", nullptr, 100, "TagDataPointDigital", 161, "Calculated Digital", 0x2007, 7,
         "/drivers/core/calculated-digital.html", {{100, 20}, {378, 20}}, 450, GetTagDigitalConfigSize},
        {"CalculatedDword", nullptr, 103, "TagDataPointDword", 164, "Calculated Double Word", 0x2007, 5,
         "/drivers/core/calculated-dword.html", {{103, 20}, {378, 20}}, 447, GetTagDwordConfigSize},
        {"CalculatedLword", nullptr, 348, "TagDataPointLword", 179, "Calculated Long Word", 0x2007, 10,
         "/drivers/core/calculated-lword.html", {{348, 20}, {378, 20}}, 455, GetTagLwordConfigSize},
        {"CalculatedString", nullptr, 102, "TagDataPointString", 163, "Calculated String", 0x2007, 9,
         "/drivers/core/calculated-string.html", {{102, 20}, {378, 20}}, 1082, GetTagStringConfigSize},
        {"CalculatedWord", nullptr, 102, "TagDataPointWord", 162, "Calculated Word", 0x2007, 4,
         "/drivers/core/calculated-word.html", {{102, 20}, {378, 20}}, 443, GetTagWordConfigSize},
        {"DatabaseTable", nullptr, 335, "TagCore", 175, "Database Table", 0x480B, 27,
         "/drivers/core/database-table.html", {{335, 20}, {378, 20}}, 270},
        {"TagDB", nullptr, 100, "TagFolder", 150, "Tag database", 0x440, 1, "/drivers/core/database-root-tag.html",
         {{100, 56}, {211, 56}, {212, 64}, {301, 64}, {302, 96}, {338, 96}, {339, 104}, {378, 104}}},
        {"TagFolder", nullptr, 100, "TagCore", 151, "Folder", 0x140, 25, "/drivers/core/database-folder-tag.html",
         {{100, 0}, {338, 0}, {339, 8}}},
        {"GUIGraphic", nullptr, 211, "TagCore", 168, "Graphic", 0x71, 23, "/drivers/core/gui-graphic.html",
         {{211, 16}, {378, 16}}},
        {"GUITagPlotTrend", "GUITrend", 206, "GUITagPlot", 181, "Trend Plot", 0x61, 20,
         "/drivers/core/gui-tag-plot-trend.html", {{206, 0}, {378, 0}}},
        {"GUITagPlotValueDuration", nullptr, 368, "GUITagPlot", 182, "Value Duration Plot", 0x61, 20,
         "/drivers/core/gui-tag-plot-value-duration.html", {{368, 0}}},
        {"GUITextFile", nullptr, 313, "TagCore", 174, "Plain text file", 0x41, 24, "/drivers/core/gui-text-file.html",
         {{313, 0}, {378, 0}}},
        {"InternalAnalog", nullptr, 100, "TagDataPointAnalog", 152, "Internal Analog Tag", 0x43, 8,
         "/drivers/core/internal-analog.html", {{100, 0}, {313, 9}, {334, 11}, {339, 12}, {378, 12}}, 51,
         GetTagAnalogConfigSize},
        {"InternalDigital", nullptr, 100, "TagDataPointDigital", 153, "Internal Digital Tag", 0x43, 7,
         "/drivers/core/internal-digital.html", {{100, 0}, {313, 2}, {334, 4}, {378, 4}}, 46,
         GetTagDigitalConfigSize},
        {"InternalDword", nullptr, 103, "TagDataPointDword", 157, "Internal Double Word Tag", 0x43, 5,
         "/drivers/core/internal-dword.html", {{103, 0}, {313, 5}, {334, 7}, {378, 7}}, 43,
         GetTagDwordConfigSize},
        {"InternalLword", nullptr, 348, "TagDataPointLword", 178, "Internal Long Word Tag", 0x43, 10,
         "/drivers/core/internal-lword.html", {{348, 11}, {378, 11}}, 51,
         GetTagLwordConfigSize},
        {"InternalString", nullptr, 102, "TagDataPointString", 154, "Internal String Tag", 0x43, 9,
         "/drivers/core/internal-string.html", {{102, 0}, {313, 9}, {334, 11}, {378, 11}}, 678,
         GetTagStringConfigSize},
        {"InternalWord", nullptr, 102, "TagDataPointWord", 155, "Internal Word Tag", 0x43, 4,
         "/drivers/core/internal-word.html", {{102, 0}, {313, 3}, {334, 5}, {378, 5}}, 39,
         GetTagWordConfigSize},
        {"IODataTagAnalog", nullptr, 312, "TagDataPointAnalog", 170, "I/O Analog Tag", 0x5, 8,
         "/drivers/core/io-tag-analog.html", {{312, 35}, {378, 35}}, 51, GetTagAnalogConfigSize},
        {"IODataTagDigital", nullptr, 312, "TagDataPointDigital", 169, "I/O Digital Tag", 0x5, 7,
         "/drivers/core/io-tag-digital.html", {{312, 18}, {378, 18}}, 46, GetTagDigitalConfigSize},
        {"IODataTagDword", nullptr, 312, "TagDataPointDword", 172, "I/O Double Word Tag", 0x5, 5,
         "/drivers/core/io-tag-dword.html", {{312, 17}, {378, 17}}, 43, GetTagDwordConfigSize},
        {"IODataTagLword", nullptr, 348, "TagDataPointLword", 180, "I/O Long Word Tag", 0x5, 10,
         "/drivers/core/io-tag-dword.html", {{348, 17}, {378, 17}}, 51, GetTagLwordConfigSize},
        {"IODataTagString", nullptr, 312, "TagDataPointString", 173, "I/O String Tag", 0x5, 9,
         "/drivers/core/io-tag-string.html", {{312, 17}, {378, 17}}, 678, GetTagStringConfigSize},
        {"IODataTagWord", nullptr, 312, "TagDataPointWord", 171, "I/O Word Tag", 0x5, 4,
         "/drivers/core/io-tag-word.html", {{312, 17}, {378, 17}}, 39, GetTagWordConfigSize},
        {"TimeSeriesTagCounter", nullptr, 346, "DataPointExt", 176, "Time Series Counter", 0xD, 31,
         "/drivers/core/time-series-tags/time-series-counter.html", {{346, 53}, {372, 53}, {373, 61}, {378, 61}}, 88},
        {"TimeSeriesTagRuntime", nullptr, 346, "DataPointExt", 177, "Time Series Runtime", 0xD, 30,
         "/drivers/core/time-series-tags/time-series-runtime.html", {{346, 29}, {378, 29}}, 57},
    };
    CDriverManager manager;
    // Registration comes before the lookups because they go through this manager.
    manager.RegisterDriverType(ZVGetDriverType());
    CZVLocale const locale;
    for (CreatableRow const& row : rows) {
        SCOPED_TRACE(row.name);
        MetadataTagType const* type = manager.FindCreatableTagType(row.name);
        // The pointer is used in each check that follows, so a missing type ends the whole test
        // here; later rows are then not reported.
        ASSERT_NE(type, nullptr);
        // An alias must lead to the very same type object, not to an equal copy, hence the pointer
        // comparison.
        if (row.alias != nullptr)
            EXPECT_EQ(manager.FindCreatableTagType(row.alias), type);
        // Checking the number of aliases as well catches an extra one that the table does not know
        // about.
        EXPECT_EQ(type->GetAliases().size(), row.alias != nullptr ? 1u : 0u);
        EXPECT_EQ(type->GetTargetVersion(), row.version);
        // Asserted because the next check reads the base's name through this pointer.
        ASSERT_NE(type->GetBaseClass(), nullptr);
        EXPECT_EQ(type->GetBaseClass()->GetTypeName(), row.base);
        EXPECT_EQ(type->GetDriverType(), CoreDriver());
        EXPECT_EQ(type->GetDescriptionId(), row.descriptionId);
        EXPECT_EQ(type->GetDisplayName(locale), row.description);
        EXPECT_EQ(type->GetFlags(), row.flags);
        EXPECT_EQ(static_cast<unsigned int>(type->GetCreatable()->GetIcon()), row.icon);
        EXPECT_STREQ(type->GetHelpLink(), row.helpLink);
        // Ties the presence of a run-time data type to the row's block size: CodeLibrary has 0 and
        // must have none, Program has 550 and must have one.
        EXPECT_EQ(type->GetRuntimeDataType(true) != nullptr, row.data != 0);
        for (SizeRow const& size : row.sizes) {
            // Both outputs start at 99, a number that appears nowhere among the listed sizes, so a
            // GetSizes that leaves an output untouched does not pass as a zero size.
            unsigned int configuration = 99;
            unsigned int data = 99;
            type->GetCreatable()->GetSizes(size.version, configuration, data);
            // The type's callback reports the kind's part and the own part together, so the kind's
            // size at the same version is added to the expectation. The version is printed on
            // failure, as one row is sampled several times.
            EXPECT_EQ(configuration, size.configuration + (row.kind != nullptr ? row.kind(size.version) : 0))
                << size.version;
            // The data block size does not depend on the configuration version, so the same number
            // is expected for each sample.
            EXPECT_EQ(data, row.data) << size.version;
        }
    }
    // The table is every creatable type of the driver: types of other
    // drivers registered in the same process are not counted.
    size_t core = 0;
    // Counts by driver, so this total stays right whatever else has been registered earlier in the
    // process.
    for (MetadataTagType const* type : manager.GetCreatableTagTypes())
        core += type->GetDriverType() == CoreDriver() ? 1 : 0;
    // Works in the other direction from the loop above: a core type added without a row makes this
    // count larger than the table.
    EXPECT_EQ(core, rows.size());
    // The literal catches a type and its row being removed together, which the comparison before
    // it would let through.
    EXPECT_EQ(rows.size(), 31u);
    // The plot base is not creatable and has no driver.
    EXPECT_EQ(MetadataGUITagPlot().GetCreatable(), nullptr);
    EXPECT_EQ(MetadataGUITagPlot().GetDriverType(), nullptr);
    // A display name is available even though this base has no driver.
    EXPECT_EQ(MetadataGUITagPlot().GetDisplayName(locale), "Plot");
}

// Compares two separate sources of the same number: the layout, which places the fields, and the
// GetSizes callback. The layout also covers the fields common to tags, so their size is added to
// the callback's answer. If a field is added to one side and not the other, the two totals part at
// the version that introduced it.
TEST(CoreTagTypes, RootAndFolderLayoutsMatchTheirSizes)
{
    // The versions come in pairs around the root's changes: 56 to 64 bytes at 212, 64 to 96 at 302
    // and 96 to 104 at 339. The folder changes at 339 alone, from 0 to 8, and the root, whose base
    // it is, grows by the same 8 there.
    for (unsigned int version : {211u, 212u, 301u, 302u, 338u, 339u, 378u}) {
        for (MetadataTagType const* type : {&g_TagDB, &g_Folder}) {
            unsigned int configuration = 0;
            unsigned int data = 0;
            type->GetCreatable()->GetSizes(version, configuration, data);
            EXPECT_EQ(MetadataTagMemoryLayout(version, *type).GetTotalSize(),
                      GetSizeOfTagBaseConfigStr(version) + configuration)
                << type->GetTypeName() << " " << version;
        }
    }
}

// A folder given a configuration built with 7, where the other tests pass 0, must still report
// rights zone 0, which shows that ChangeConfiguration leaves the folder as it was.
TEST(CoreTagTypes, FolderAppliesNoConfiguration)
{
    CRecordingCollection collection;
    std::unique_ptr<CBaseTag> folder = Create(collection, "TagFolder", "Plant");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(&folder->GetMetadataTagType(), &g_Folder);
    // At 100 the folder has no fields of its own and at 339 it has 8 bytes, so both an empty and a
    // filled own part are tried.
    for (unsigned int version : {100u, 339u}) {
        MetadataTagMemoryLayout const layout(version, g_Folder);
        folder->ChangeConfiguration(TagConfigChangeClientEdit,
                                    BuildTagConfiguration(layout, 7, {{"LinkedFolder", CValue("T", ET_WSTRING)}}));
        EXPECT_EQ(folder->GetUserRightsZone(), 0) << version;
    }
}

// One file a type can carry. The version is the first at which the file exists for that type, and
// the remaining numbers are compared as they are reported.
struct TagFileRow {
    char const* type;
    char const* file;
    unsigned int mode, version, flags, descriptionId;
};

// Looks each file up at 378 and again one version before it was introduced, where it must be
// missing. A file's version is separate from its type's: GUITextFile is registered from 313, yet
// its Text file is listed from 211.
TEST(CoreTagTypes, TagFiles)
{
    TagFileRow const rows[] = {
        {"CodeLibrary", "SourceCode", 0, 200, 0x20036, 5139},
        {"CalculatedAnalog", "Calculation", 1, 200, 0x20036, 5143},
        {"CalculatedAnalog", "Listing", 0, 200, 0xB, 5140},
        {"CalculatedDigital", "Calculation", 1, 200, 0x20036, 5143},
        {"CalculatedDigital", "Listing", 0, 200, 0xB, 5140},
        {"CalculatedDword", "Calculation", 1, 200, 0x20036, 5143},
        {"CalculatedDword", "Listing", 0, 200, 0xB, 5140},
        {"CalculatedLword", "Calculation", 1, 348, 0x20036, 5143},
        {"CalculatedLword", "Listing", 0, 348, 0xB, 5140},
        {"CalculatedString", "Calculation", 1, 200, 0x20036, 5143},
        {"CalculatedString", "Listing", 0, 200, 0xB, 5140},
        {"CalculatedWord", "Calculation", 1, 200, 0x20036, 5143},
        {"CalculatedWord", "Listing", 0, 200, 0xB, 5140},
        {"GUIGraphic", "Graphic", 2, 211, 0x30034, 5151},
        {"GUIGraphic", "zvgrp", 2, 211, 0x40010, 5152},
        {"GUIGraphic", "zvbmp", 2, 211, 0x10, 5152},
        {"GUIGraphic", "zvrgb", 2, 211, 0x10, 5152},
        {"GUIGraphic", "zvbgra", 2, 311, 0x10, 5152},
        {"GUIGraphic", "zvimg", 2, 344, 0x10, 5152},
        {"GUITagPlotTrend", "Trend", 2, 206, 0x50034, 5150},
        {"GUITagPlotValueDuration", "ValueDurationPlot", 2, 368, 0xA0034, 5192},
        {"GUITextFile", "Text", 0, 211, 0x36, 5159},
        {"TagDB", "Toolbar", 2, 319, 0x70034, 253},
        {"TagDB", "zvctb", 2, 319, 0x80010, 253},
    };
    for (TagFileRow const& row : rows) {
        // Types repeat in the table, so the trace needs the file name too in order to single out a
        // row.
        SCOPED_TRACE(std::string(row.type) + " " + row.file);
        MetadataTagType const* type = MetadataTagType::FindTagType(row.type);
        ASSERT_NE(type, nullptr);
        CMetadataTagFile const* file = type->FindTagFile(row.file, 378);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetStringLengthMode(), row.mode);
        EXPECT_EQ(file->GetVersion(), row.version);
        EXPECT_EQ(file->GetFlags(), row.flags);
        EXPECT_EQ(file->GetDescriptionId(), row.descriptionId);
        // This is the lower edge: Graphic, listed from 211, must not be found at 210. The lookup
        // returns null there instead of the later definition.
        EXPECT_EQ(type->FindTagFile(row.file, row.version - 1), nullptr);
    }
    // The loop tries 378 and the version before the first, but not the first version itself. This
    // pair pins both sides of the step: nothing at 343, found at 344.
    EXPECT_EQ(g_GUIGraphic.FindTagFile("zvimg", 343), nullptr);
    EXPECT_NE(g_GUIGraphic.FindTagFile("zvimg", 344), nullptr);
    // Matches the six GUIGraphic rows above, so an extra file on that type shows up here. The
    // other types have no such count.
    EXPECT_EQ(g_GUIGraphic.GetTagFiles().size(), 6u);
}

// Flattens a set of options into text, one line for each option, with its name, its type number in
// brackets and then its property bindings. A single string comparison then covers the number of
// options, their order and the order of their bindings.
std::string Describe(CTagGraphicBindingOptions const& options)
{
    std::string text;
    for (unsigned i = 0; i < options.GetCount(); ++i) {
        CTagGraphicBindingOption const* option = options.LookupBindingOption(static_cast<int>(i));
        text += option->GetName() + " (" + std::to_string(option->GetBindingType()) + ")";
        // The estimated length is printed for text options alone, so an expected line with [20]
        // also states that the option is of the text type. Embedding options print no length.
        if (option->GetBindingType() == BindingTypeText)
            text += " [" + std::to_string(option->GetEstimatedTextLength()) + "]";
        for (auto const& binding : option->GetPropertyBindings())
            text += " " + binding.m_Property + "=" + binding.m_Binding;
        text += "\n";
    }
    return text;
}

// Each expected text uses two forms of one name. Text, Graphic and Plot bind the full name
// Area.Pumps.Overview, while the script in ActionButtonUp opens the shorter Pumps.Overview. Mixing
// up the two name arguments would swap them in the result and fail the comparison.
TEST(CoreTagTypes, GraphicBindingOptions)
{
    struct Row {
        char const* type;
        char const* expected;
    } const rows[] = {
        {"GUIGraphic", "Embed Graphic (3) Graphic=Area.Pumps.Overview\n"
                       "Link to Graphic (1) [20] Text=Area.Pumps.Overview TextUnderline=True "
                       "ActionButtonUp=OpenGraphic( \"Pumps.Overview\" )\n"},
        {"GUITagPlotTrend", "Embed Plot (4) Plot=Area.Pumps.Overview PlotTagFileExtension=Trend\n"
                            "Link to Plot (1) [20] Text=Area.Pumps.Overview TextUnderline=True "
                            "ActionButtonUp=OpenTrend( \"Pumps.Overview\" )\n"},
        {"GUITagPlotValueDuration",
         "Embed Plot (4) Plot=Area.Pumps.Overview PlotTagFileExtension=ValueDurationPlot\n"
         "Link to Plot (1) [20] Text=Area.Pumps.Overview TextUnderline=True "
         "ActionButtonUp=OpenTagFile( \"Pumps.Overview\", \"ValueDurationPlot\" )\n"},
        {"GUITextFile", "Link to Text File (1) [20] Text=Area.Pumps.Overview TextUnderline=True "
                        "ActionButtonUp=OpenTagFile( \"Pumps.Overview\", \"Text\" )\n"},
    };
    CZVLocale const locale;
    for (Row const& row : rows) {
        MetadataTagType const* type = MetadataTagType::FindTagType(row.type);
        ASSERT_NE(type, nullptr);
        // Asserted first, since a type may come without binding options and the pointer is used
        // next.
        ASSERT_NE(type->GetBindingOptions(), nullptr) << row.type;
        CTagGraphicBindingOptions options;
        // No tag is passed: for these types the options follow from the type and the two names.
        // DatabaseTable is different, and its own test hands in the tag.
        type->GetBindingOptions()->GetBindingOptions(locale, 378, "Area.Pumps.Overview", "Pumps.Overview", nullptr,
                                                     options);
        EXPECT_EQ(Describe(options), row.expected) << row.type;
    }
}

// Makes plots through both registered types and the alias, then reports a file change to each. An
// empty recording at the end shows that neither making the plots nor the change led to a recorded
// call on the collection.
TEST(CoreTagTypes, PlotsIgnoreTheirFiles)
{
    CRecordingCollection collection;
    // The value duration plot is told of a Trend file too, although its own file is
    // ValueDurationPlot.
    for (char const* name : {"GUITagPlotTrend", "GUITrend", "GUITagPlotValueDuration"}) {
        std::unique_ptr<CBaseTag> plot = Create(collection, name, "Plot");
        ASSERT_NE(plot, nullptr) << name;
        EXPECT_TRUE(plot->GetMetadataTagType().IsTypeOf(MetadataGUITagPlot())) << name;
        plot->ChangeTagFile("Trend");
    }
    EXPECT_TRUE(collection.m_Lines.empty());
}

} // namespace ZV_TEST_FILE_ID
