/*
 * Checks that a configuration tree built in memory survives the way through text into a database.
 * The tree is written out as configuration text, parsed and imported into a folder, and then
 * compared with the tags found there by full name. The fixture holds both halves of this, the
 * import and the recursive comparison, along with the messages and the list of imported tags. One
 * test covers properties, a reference and a file; the other uses names and values that contain the
 * syntax of the format itself.
 */
#include "ConfigFileTestSupport.h"

#include "GeneratedConfigFolder.h"
#include "ImportedTags.h"
#include "LogicParseContext.h"
#include "TagDataStateList.h"
#include "TagFileCollection.h"
#include "TagName.h"
#include "TagFilesFolder.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

namespace {

// The same text serves as the input of the import and as the detail printed when a check fails.
std::string Generated(CGeneratedConfigTag const& tag)
{
    CTextOutputString out;
    tag.GenerateConfiguration(out);
    return out.GetString();
}

std::string Text(CValue const& value)
{
    std::string text;
    value.GetStringValue(text);
    return text;
}

struct GeneratedImport : ConfigFixture {
    COutputLogToString messages;
    // Nothing clears this list, so its size counts the tags of every import a test has made.
    std::list<CDatabaseTag*> imported;

    // Imports the text of generated into the folder, as records pasted there.
    bool Import(CDatabaseTagFolder& into, CGeneratedConfigTag const& generated)
    {
        // The text, the input and the context are declared in this order because each is used by
        // the next and so has to outlive it.
        std::string const text = Generated(generated);
        TextInputZVString input(text, "generated");
        CLogicParseContext context(&input, &messages);
        ImportedTags names(&db);
        TagDataStateList states;
        LinkedTagChanges linked;
        return into.ImportContents(CZVLocale(), context, CDatabaseTag::kDatabaseVersion, "", names, states,
                                   imported, linked);
    }

    // The imported tree below holder says what the generated tree says:
    // the same children by name and kind, types, text property values and
    // local property lists.
    void ExpectSameTree(CGeneratedConfigFolder const& generated, std::string const& fullName)
    {
        // A fatal assertion leaves only this level of the recursion, so the other children of the
        // parent folder are still compared.
        CDatabaseTag* tag = db.FindTagByFullName(fullName);
        ASSERT_NE(tag, nullptr) << fullName;
        ASSERT_TRUE(tag->IsFolder()) << fullName;
        // The count finds tags that were imported in addition, and the loop below finds those that
        // are missing; only both together show the same set of children.
        unsigned count = 0;
        static_cast<CDatabaseTagFolder*>(tag)->ForEachChild([&](CDatabaseTag const&) { ++count; });
        EXPECT_EQ(count, generated.GetChildren().size()) << fullName;
        for (auto const& [name, child] : generated.GetChildren()) {
            std::string const childName = fullName + "." + name;
            if (auto const* folder = dynamic_cast<CGeneratedConfigFolder const*>(child)) {
                ExpectSameTree(*folder, childName);
                continue;
            }
            CDatabaseTag* found = db.FindTagByFullName(childName);
            ASSERT_NE(found, nullptr) << childName;
            EXPECT_EQ(found->GetMetadataTagType()->GetTypeName(), child->GetTagType()) << childName;
            for (auto const& [property, value] : child->GetProperties()) {
                if (property == "LocalProperties") {
                    // The list is compared as a set, so its order does not matter. For
                    // "MaxScale,MinScale" the first comma is at 8 and the next start is 9; no
                    // further comma is found, so the size, 17, ends the last name. An empty list
                    // gives an empty set.
                    std::set<std::string> expected;
                    std::string const list = Text(value);
                    for (size_t start = 0; start < list.size();) {
                        size_t const comma = std::min(list.find(',', start), list.size());
                        expected.insert(list.substr(start, comma - start));
                        start = comma + 1;
                    }
                    EXPECT_EQ(found->GetLocalProperties(), expected) << childName;
                } else if (value.GetType() == ET_WSTRING) {
                    std::string text;
                    found->GetPropertyValue(CDatabaseTag::kDatabaseVersion, property.c_str(), text);
                    EXPECT_EQ(text, Text(value)) << childName << " " << property;
                }
            }
        }
    }
};

TEST_F(GeneratedImport, AGeneratedTreeImportsAsTheSameTree)
{
    CGeneratedConfigFolder dev1(nullptr, "Dev1");
    CGeneratedConfigTag* temp = dev1.AddTag("InternalAnalog", "Temp");
    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    temp->SetProperty("Units", CValue(std::string("\xC2\xB0" "C")));
    temp->SetProperty("MaxScale", CValue(150.5));
    temp->SetProperty("MinScale", CValue(-40.0));
    CGeneratedConfigTag base("InternalAnalog", nullptr, "Base");
    base.SetProperty("Units", CValue(std::string("\xC2\xB0" "C")));
    base.SetProperty("MaxScale", CValue(100.0));
    // Compared with base, Units is equal, MaxScale differs (150.5 against 100) and MinScale is
    // absent there, so just the last two become local.
    temp->SetLocalProperties(&base);
    ASSERT_EQ(Text(temp->GetProperties().at("LocalProperties")), "MaxScale,MinScale");

    CGeneratedConfigTag* high = dev1.AddFolder("Limits")->AddTag("InternalDigital", "High");
    CGeneratedConfigTag* watch = dev1.AddTag("AlarmTagDigital", "Watch");
    // The reference points from Dev1 to a tag one folder deeper, so the generated text has to hold
    // a path and not merely a name.
    watch->SetReferenceProperty("SourceTag", high);
    CGeneratedConfigTag* program = dev1.AddTag("Program", "P");
    std::string const code = "PROGRAM MAIN\nEND_PROGRAM";
    TagFileContent& file = program->GetTagFiles().AddTextTagFile("SourceCode");
    file.SetNewContent(code.data(), unsigned(code.size()));

    CDatabaseTagFolder* into = Folder(db, "Into");
    ASSERT_TRUE(Import(*into, dev1)) << messages.GetOutputLog() << Generated(dev1);
    ExpectSameTree(dev1, "Into.Dev1");

    double maxScale = 0;
    // The tree comparison covers text values only, so a number is checked here by itself.
    db.FindTagByFullName("Into.Dev1.Temp")->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "MaxScale", maxScale);
    EXPECT_EQ(maxScale, 150.5);
    // The relative reference still names the generated target from where
    // the tree now lies.
    std::string source;
    db.FindTagByFullName("Into.Dev1.Watch")->GetPropertyValue(CDatabaseTag::kDatabaseVersion, "SourceTag", source);
    // A leading dot marks the reference as relative; it is then resolved from the position of
    // Watch in the imported tree.
    EXPECT_EQ(source.rfind('.', 0), 0u) << source;
    std::string absolute;
    TagName::RelativeNameToAbsolute("Into.Dev1.Watch", source, absolute);
    EXPECT_EQ(absolute, "Into.Dev1.Limits.High");
    std::vector<unsigned char> written;
    ASSERT_TRUE(db.GetTagFilesFolder()->ReadTagFile("Into.Dev1.P", "SourceCode", written));
    std::vector<unsigned char> stored;
    // The bytes read from the folder are compared with the stored form of the generated file, not
    // with the bare source text.
    TagFileCollection::StoredFileBytes(file, stored);
    EXPECT_EQ(written, stored);
}

TEST_F(GeneratedImport, HostileDeviceNamesComeBackAsOneTagEach)
{
    // Quotes, line breaks, the dot and the asterisk are removed from a name, while semicolons,
    // dollar signs, apostrophes and UTF-8 letters stay. "Dot.ted*" becomes "Dotted"; a dot left in
    // would read as a step in the tag path.
    struct Case {
        std::string name;
        std::string cleaned;
    } const cases[] = {
        {"Quote\"d", "Quoted"},
        {"Cost $1", "Cost $1"},
        {"It's", "It's"},
        {"A; InternalDigital Evil;", "A; InternalDigital Evil;"},
        {"Line\nEnd_Folder\nInternalDigital Evil", "LineEnd_FolderInternalDigital Evil"},
        {"Pump\xC3\xA9", "Pump\xC3\xA9"},
        {"End_Folder", "End_Folder"},
        {"Dot.ted*", "Dotted"},
    };
    CGeneratedConfigFolder device(nullptr, "Device \"1\"; End_Folder");
    for (Case const& c : cases) {
        CGeneratedConfigTag* tag = device.AddTag("InternalAnalog", c.name);
        ASSERT_NE(tag, nullptr) << c.name;
        // A text value that tries the same is kept as a value.
        tag->SetProperty("Units", CValue(c.name + "\";\r\nEnd_Folder"));
    }
    // All eight names are still distinct after cleaning, so no tag has replaced another.
    ASSERT_EQ(device.GetChildren().size(), std::size(cases));

    ASSERT_TRUE(Import(db, device)) << messages.GetOutputLog() << Generated(device);
    // Eight tags and their folder make nine. A higher number would mean that part of a name or
    // value had been read as a tag of its own.
    EXPECT_EQ(imported.size(), std::size(cases) + 1) << Generated(device);
    ASSERT_EQ(device.GetTagName(), "Device 1; End_Folder");
    CDatabaseTag* folder = db.FindTagByFullName(device.GetTagName());
    ASSERT_NE(folder, nullptr) << Generated(device);
    ExpectSameTree(device, folder->GetFullName());
    for (Case const& c : cases)
        EXPECT_NE(db.FindTagByFullName(folder->GetFullName() + "." + c.cleaned), nullptr) << c.cleaned;
    // The import went straight into the root, so a name that closed the folder early would have
    // left a tag called Evil at this level.
    EXPECT_EQ(db.FindTagByFullName("Evil"), nullptr);
}

} // namespace

} // namespace ZV_TEST_FILE_ID
