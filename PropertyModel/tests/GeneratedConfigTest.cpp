/*
 * Checks how a tree of folders and tags is written as configuration text, and how the tree treats
 * names, references and lists of local properties. A test builds folders that hold tags and
 * further folders by name, then either prints the tree with GenerateConfiguration or reads
 * properties back from its tags. Forbidden characters leave a name when it enters a folder, while
 * names and values are escaped only when they are written. SetLocalProperties comes after the
 * properties are set, because it compares them with a base and stores the outcome as one more
 * property.
 */
#include "GeneratedConfigFolder.h"

#include "TagName.h"
#include "TextOutputToUtf8String.h"
#include "Utf8String.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// GetUtf8String hands over a string that the caller has to release with Utf8StringFree. The bytes
// are copied by their length before that call, since the data is gone afterwards.
std::string Generate(CGeneratedConfigTag const& tag)
{
    TextOutputToUtf8String out;
    tag.GenerateConfiguration(out);
    Utf8String* text = out.GetUtf8String();
    std::string result(reinterpret_cast<char const*>(text->m_Data), text->m_Length);
    Utf8StringFree(text);
    return result;
}

std::string Text(CValue const& value)
{
    std::string text;
    value.GetStringValue(text);
    return text;
}

// A tag without the property gives "<unset>". That keeps a tag which was not compared apart from
// one that equals its base, whose list is the empty text.
std::string LocalProperties(CGeneratedConfigTag const& tag)
{
    auto const found = tag.GetProperties().find("LocalProperties");
    return found == tag.GetProperties().end() ? "<unset>" : Text(found->second);
}

// Properties are written in name order and not in the order they were set: Address comes before
// Description here. Each level indents by one tab. The folder's semicolon follows its name, while
// the tag's comes after its last property.
TEST(GeneratedConfig, FolderWithOneTagWritesFourLines)
{
    CGeneratedConfigFolder dev1(nullptr, "Dev1");
    CGeneratedConfigTag* temp = dev1.AddTag("ModbusAnalog", "Temp");
    temp->SetProperty("Description", CValue(std::string("Outside")));
    temp->SetProperty("Address", CValue(40001));
    EXPECT_EQ(Generate(dev1), "Folder \"Dev1\";\r\n"
                              "\tModbusAnalog \"Temp\"\r\n"
                              "\t\tAddress := 40001 Description := \"Outside\";\r\n"
                              "End_Folder\r\n");
}

TEST(GeneratedConfig, TagWithoutPropertiesOrFilesIsOneLine)
{
    CGeneratedConfigTag tag("Internal", nullptr, "Flag");
    EXPECT_EQ(Generate(tag), "Internal \"Flag\";\r\n");
}

TEST(GeneratedConfig, TagFilesFollowThePropertiesBeforeTheSemicolon)
{
    CGeneratedConfigTag tag("Program", nullptr, "P");
    tag.SetProperty("Enabled", CValue(true));
    std::string const source = "x := 1;";
    // The content is passed with its length, 7 for "x := 1;".
    tag.GetTagFiles().AddTextTagFile("Source").SetNewContent(source.data(), unsigned(source.size()));
    std::string const text = Generate(tag);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It leaves open how the content after "Source:=" is written; the next check only requires
    // that the record closes after it.
    EXPECT_EQ(text.rfind("Program \"P\"\r\n\tEnabled := TRUE\r\n\tSource:=", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 3), ";\r\n") << text;
}

TEST(GeneratedConfig, NamesAndValuesAreWrittenAsEscapedLiterals)
{
    // Whatever a device calls a tag or puts into a text, the record keeps
    // its shape: quotes and "$" are escaped, line ends cannot occur in a
    // name and non-ASCII characters stay whole.
    CGeneratedConfigTag tag("Internal", nullptr, "Pump\xC3\xA9 $1");
    // A single "$" in the name becomes "$$", and the two bytes of the accented letter pass through
    // as they are.
    EXPECT_EQ(Generate(tag), "Internal \"Pump\xC3\xA9 $$1\";\r\n");
    // The quote becomes $" and the line feed becomes $n. The semicolon and End_Folder then stay
    // inside the literal and cannot end the record.
    tag.SetProperty("Description", CValue(std::string("a\"b;\nEnd_Folder")));
    EXPECT_EQ(Generate(tag), "Internal \"Pump\xC3\xA9 $$1\"\r\n\tDescription := \"a$\"b;$nEnd_Folder\";\r\n");
    // A composite string is set through its own method but has to be escaped in the same way, here
    // with $r for the carriage return. Setting Description again replaces the earlier value.
    CValue composite;
    composite.SetCompositeString("x\";\r\nEnd_Folder");
    tag.SetProperty("Description", composite);
    EXPECT_EQ(Generate(tag), "Internal \"Pump\xC3\xA9 $$1\"\r\n\tDescription := \"x$\";$r$nEnd_Folder\";\r\n");
}

TEST(GeneratedConfig, RemoveInvalidCharactersFromName)
{
    struct Case {
        char const* name;
        char const* cleaned;
    } const cases[] = {
        {"a.b*c", "abc"},
        {"\"<>?\\|x", "x"},
        {"line\nfeed\ttab\x7f", "linefeedtab\x7f"},
        {"Pump\xC3\xA9 $'; End_Folder", "Pump\xC3\xA9 $'; End_Folder"},
    };
    for (Case const& c : cases) {
        std::string cleaned = "stale";
        CGeneratedConfigFolder::RemoveInvalidCharactersFromName(c.name, cleaned);
        EXPECT_EQ(cleaned, c.cleaned) << c.name;
    }
}

TEST(GeneratedConfig, AddTagAndAddFolderFindExistingChildren)
{
    CGeneratedConfigFolder root(nullptr, "Root");
    CGeneratedConfigTag* tag = root.AddTag("X", "a.b*c");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->GetTagName(), "abc");
    EXPECT_EQ(tag->GetParentFolder(), &root);
    // The lookup uses the cleaned name, so "abc" finds the tag that was added as "a.b*c". The
    // existing tag is returned with its type still "X"; the requested "Y" is not applied.
    EXPECT_EQ(root.AddTag("Y", "abc"), tag);
    EXPECT_EQ(tag->GetTagType(), "X");
    // A name held by a plain tag cannot give a folder, so the result is null. The other way round
    // works, as AddTag with "F1" below returns the folder, which is itself a tag.
    EXPECT_EQ(root.AddFolder("abc"), nullptr);

    CGeneratedConfigFolder* folder = root.AddFolder("F.1");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetTagType(), "Folder");
    EXPECT_EQ(root.AddFolder("F1"), folder);
    EXPECT_EQ(root.AddTag("X", "F1"), folder);

    // A name made only of forbidden characters would give a record that the
    // import refuses.
    EXPECT_EQ(root.AddTag("X", ".*\n"), nullptr);
    EXPECT_EQ(root.AddFolder("\"\""), nullptr);
    // Only "abc" and "F1" are in the map: repeated and refused calls added nothing.
    EXPECT_EQ(root.GetChildren().size(), 2u);

    root.Clear();
    EXPECT_TRUE(root.IsEmpty());
}

TEST(GeneratedConfig, AddTagOfCallersTagCleansTheNameAndKeepsATakenOne)
{
    CGeneratedConfigFolder root(nullptr, "Root");
    // Allocated with new because the folder owns the tag once AddTag returns true. The test must
    // not delete it.
    auto* entered = new CGeneratedConfigTag("X", nullptr, "a\"b\n");
    ASSERT_TRUE(root.AddTag(entered));
    EXPECT_EQ(entered->GetTagName(), "ab");
    EXPECT_EQ(entered->GetParentFolder(), &root);
    EXPECT_EQ(CGeneratedConfigFolder(nullptr, "D\"ev.1\n").GetTagName(), "Dev1");

    // Refused tags stay with the caller: the unique_ptr frees them, and the
    // sanitizer reports a double free or a leak if the folder disagrees.
    auto taken = std::make_unique<CGeneratedConfigTag>("Y", &root, "ab");
    // "ab" is already held by entered, and ".." in the next case has nothing left after cleaning.
    // Both get false, and the map still holds entered alone.
    EXPECT_FALSE(root.AddTag(taken.get()));
    auto empty = std::make_unique<CGeneratedConfigTag>("Y", &root, "..");
    EXPECT_FALSE(root.AddTag(empty.get()));
    ASSERT_EQ(root.GetChildren().size(), 1u);
    EXPECT_EQ(root.GetChildren().begin()->second, entered);
}

TEST(GeneratedConfig, ReferencesAreRelativeToTheHoldingTag)
{
    CGeneratedConfigFolder dev1(nullptr, "Dev1");
    CGeneratedConfigTag* temp = dev1.AddTag("Internal", "Temp");
    CGeneratedConfigTag* high = dev1.AddFolder("Limits")->AddTag("Internal", "High");
    std::string full;
    high->GetTagFullName(full);
    EXPECT_EQ(full, "Dev1.Limits.High");

    // The property is stored as text relative to the tag that holds it, Dev1.Temp, and not to that
    // tag's folder.
    temp->SetReferenceProperty("Source", high);
    // The expected text is computed with CTagName instead of being spelled out, so the test does
    // not depend on the relative notation. Going back with ToAbsolute from the same tag has to
    // give the full name again.
    CTagName expected("Dev1.Limits.High");
    expected.ToRelative("Dev1.Temp");
    CValue const& stored = temp->GetProperties().at("Source");
    EXPECT_EQ(stored.GetType(), ET_WSTRING);
    EXPECT_EQ(Text(stored), expected.TagName());
    CTagName back(Text(stored));
    back.ToAbsolute("Dev1.Temp");
    EXPECT_EQ(back.TagName(), full);
}

// The list names each property whose value differs from the base or that the base lacks, separated
// by commas and in name order. In the last case A is 2 against 1, B is "y" against "x" and C
// exists only in the tag, which gives "A,B,C". With no difference the property is still set, to an
// empty text.
TEST(GeneratedConfig, LocalPropertiesNameTheDifferencesFromTheBase)
{
    CGeneratedConfigTag base("Internal", nullptr, "T");
    base.SetProperty("A", CValue(1));
    base.SetProperty("B", CValue(std::string("x")));
    struct Case {
        char const* what;
        int a;
        char const* b;
        bool extra;
        char const* expected;
    } const cases[] = {
        {"equal", 1, "x", false, ""},
        {"one differs", 1, "y", false, "B"},
        {"base lacks one", 1, "x", true, "C"},
        {"all differ, in name order", 2, "y", true, "A,B,C"},
    };
    for (Case const& c : cases) {
        CGeneratedConfigTag tag("Internal", nullptr, "T");
        // B is set before A, so the order in the result cannot come from the order of these calls.
        tag.SetProperty("B", CValue(std::string(c.b)));
        tag.SetProperty("A", CValue(c.a));
        if (c.extra)
            tag.SetProperty("C", CValue(0));
        tag.SetLocalProperties(&base);
        EXPECT_EQ(LocalProperties(tag), c.expected) << c.what;
        // A second comparison does not count the list itself.
        tag.SetLocalProperties(&base);
        EXPECT_EQ(LocalProperties(tag), c.expected) << c.what;
    }
}

TEST(GeneratedConfig, FolderComparesItsChildrenOnlyAgainstATemplateFolder)
{
    // Gives each folder the same shape: a property of its own, a tag T, and a folder Sub with a
    // tag U. The bases use 1 and the copy uses 2, so each value in the copy differs from its
    // counterpart.
    auto build = [](CGeneratedConfigFolder& folder, int value) {
        folder.SetProperty("Own", CValue(value));
        folder.AddTag("Internal", "T")->SetProperty("A", CValue(value));
        folder.AddFolder("Sub")->AddTag("Internal", "U")->SetProperty("A", CValue(value));
    };
    // The type TEMPLATE_FOLDER is what sets this base apart from plainBase, whose properties and
    // children are the same. The different outcomes below therefore come from the type.
    CGeneratedConfigFolder templateFolder("TEMPLATE_FOLDER", nullptr, "Tpl");
    build(templateFolder, 1);
    CGeneratedConfigFolder plainBase(nullptr, "Plain");
    build(plainBase, 1);

    CGeneratedConfigFolder copy(nullptr, "Copy");
    build(copy, 2);
    // Extra has no counterpart in either base and stays without a list even after the template
    // comparison.
    copy.AddTag("Internal", "Extra");
    copy.SetLocalProperties(&plainBase);
    EXPECT_EQ(LocalProperties(*copy.GetChildren().at("T")), "<unset>");

    copy.SetLocalProperties(&templateFolder);
    // The folders get no list of their own although Own is 2 against 1. Only the tags below them
    // do, including U one level down in Sub.
    EXPECT_EQ(LocalProperties(copy), "<unset>");
    EXPECT_EQ(LocalProperties(*copy.GetChildren().at("T")), "A");
    // The child map holds tag pointers, so a cast is needed to reach the children of Sub.
    auto const* sub = dynamic_cast<CGeneratedConfigFolder const*>(copy.GetChildren().at("Sub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(LocalProperties(*sub), "<unset>");
    EXPECT_EQ(LocalProperties(*sub->GetChildren().at("U")), "A");
    EXPECT_EQ(LocalProperties(*copy.GetChildren().at("Extra")), "<unset>");
}

} // namespace

} // namespace ZV_TEST_FILE_ID
