#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "BuiltInFunctions.h"
#include "CodeGenerateOptions.h"
#include "CodeLibraryTag.h"
#include "Core61131VM.h"
#include "CoreGroups.h"
#include "ErrorLog.h"
#include "FolderTag.h"
#include "IEC61131ObjectCollection.h"
#include "LogicScopeStack.h"
#include "MemoryBlock.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "TagConfiguration.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TextInput.h"
#include "VMFunctionBlock.h"
#include "VMTagLogicModuleMap.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"
#include "ZVUtf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// The host of a tag that is not in the tree: only its name matters.
class TestHost : public CCore61131VM {
public:
    TestHost(TagCreationContext& context, char const* clientName) : CCore61131VM(context, clientName) {}
    std::string GetHostFullTagName() const override { return "Plant.Area1.Pump"; }
};

std::string ReadAll(CTextInput* input)
{
    std::string text;
    int cp = 0;
    while (input->ReadCodePoint(cp))
        zv_append_codepoint_to_zvstring(cp, text);
    return text;
}

// A tag tree in a recording collection: tags made through their types'
// factories, each with a file collection when the type has files.
struct Tree : ::testing::Test {
    CRecordingCollection collection;
    IEC61131ObjectCollection objects;
    std::list<TagFileCollection> files;

    CBaseTag* Add(char const* typeName, char const* fullName)
    {
        MetadataTagType const* type = MetadataTagType::FindTagType(typeName);
        TagCreationContext context(collection, *type, fullName);
        context.m_pTagFiles = &files.emplace_back(nullptr, fullName, *type, nullptr);
        CBaseTag* tag = type->GetCreatable()->CreateTag(context);
        collection.AddNewDriverTag(nullptr, tag, TagConfigChangeStartup, TagConfiguration(378, {0}, {}));
        return tag;
    }
    void AddLibrary(char const* fullName, char const* source)
    {
        Add("CodeLibrary", fullName);
        TagFileContent content;
        content.SetNewContent(source, static_cast<unsigned>(std::strlen(source)));
        files.back().FindCreateTagFile("SourceCode", 378)->UpdateContentMove(std::move(content));
    }
    std::unique_ptr<TestHost> MakeHost(char const* clientName = "Program Tag")
    {
        TagCreationContext context(collection, g_CodeLibrary, "Plant.Area1.Pump");
        context.m_pObjectCollection = &objects;
        return std::make_unique<TestHost>(context, clientName);
    }
};

TEST_F(Tree, LocatorFindsModulesByTagNameAndFile)
{
    Add("TagFolder", "Plant");
    Add("TagFolder", "Plant.Area1");
    AddLibrary("Plant.Area1.Lib", "area library");
    AddLibrary("Plant.Lib", "plant library");
    AddLibrary("Lib", "top library");
    Add("CodeLibrary", "Plant.Empty");
    std::unique_ptr<TestHost> host = MakeHost();

    struct Row {
        char const* name;
        char const* text;        // null: no input
        char const* inputName;
    } const rows[] = {
        {".Lib", "area library", "Plant.Area1.Lib?File=SourceCode"},
        {"..Lib?File=SourceCode", "plant library", "..Lib?File=SourceCode"},
        {"Lib", "top library", "Lib?File=SourceCode"},
        {"plant.area1.LIB", "area library", "Plant.Area1.Lib?File=SourceCode"},
        {"Plant.Area1", nullptr, nullptr},                 // a folder without a query
        {"Plant.Area1?File=SourceCode", nullptr, nullptr}, // a folder has no files
        {"Plant.Nowhere", nullptr, nullptr},
        {"Nowhere?File=SourceCode", nullptr, nullptr},
        {"Plant.Lib?File=Graphic", nullptr, nullptr},      // not a file of the type
        {"Plant.Empty", nullptr, nullptr},                 // a library whose source was never made
        {"Plant.Empty?File=SourceCode", "", "Plant.Empty?File=SourceCode"},   // made (empty) on request
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<CTextInput> input(host->GetTextInputForModule(row.name));
        ASSERT_EQ(input != nullptr, row.text != nullptr);
        if (input == nullptr)
            continue;
        std::string name;
        input->GetName(name);
        EXPECT_EQ(name, row.inputName);
        EXPECT_EQ(ReadAll(input.get()), row.text);
    }
}

TEST_F(Tree, CodeLibraryTakesUpOnlyItsSource)
{
    CBaseTag* library = Add("CodeLibrary", "Lib");
    EXPECT_EQ(&library->GetMetadataTagType(), &g_CodeLibrary);
    EXPECT_TRUE(library->ChangeTagFile("SourceCode"));
    for (char const* other : {"Graphic", "sourcecode", "", "SourceCode2"})
        EXPECT_FALSE(library->ChangeTagFile(other)) << other;
    EXPECT_TRUE(collection.m_Lines.empty());
}

std::vector<uint8_t> FormatBytes(CDataFormatSettings const& settings)
{
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    settings.SaveDataFormatSettings(378, out);
    unsigned char* raw = out.GetAsByteArray();
    std::vector<uint8_t> bytes(raw, raw + out.GetTotalDataSize());
    delete[] raw;
    return bytes;
}

TEST_F(Tree, HostActsWithAllRightsAndTheServersFormats)
{
    CDataFormatSettings formats;
    formats.InitialiseForCurrentUser("yyyy.MM.dd", "HH.mm.ss");
    collection.SetDataFormatSettings(formats);
    std::unique_ptr<TestHost> host = MakeHost("Calculated Tag");
    CClientAccessContext const& context = host->GetAccessContext();
    EXPECT_EQ(context.GetCurrentUserName(), "Calculated Tag");
    EXPECT_EQ(context.m_Rights.GetWorldRights(), 0xFFFFFFFFu);
    EXPECT_TRUE(context.GetEnableTrackingEvents());
    EXPECT_EQ(FormatBytes(context.GetDataFormatSettings()), FormatBytes(formats));
}

TEST_F(Tree, HostAndModuleMapRegisterTheSameGroups)
{
    std::unique_ptr<TestHost> host = MakeHost();
    ASSERT_NE(host->GetTagCommandBlocks(), nullptr);
    ASSERT_NE(host->GetTagDatabaseBlocks(), nullptr);
    EXPECT_EQ(host->GetObjectFunctions(), &objects);

    COutputLogToString log;
    CVMTagLogicModuleMap map(host.get(), &collection, &log);
    CBuiltInFunctions const* tables[] = {&host->GetExecution()->GetBuiltInFn(), &map.GetBuiltInFunctions()};
    for (CBuiltInFunctions const* table : tables) {
        EXPECT_EQ(table->GetFunctionBlockGroup(FB_GROUP_TAG_COMMAND), host->GetTagCommandBlocks());
        EXPECT_EQ(table->GetFunctionBlockGroup(FB_GROUP_TAG_DATABASE), host->GetTagDatabaseBlocks());
        EXPECT_EQ(table->GetFunctionGroup(FUNC_GROUP_OBJECT), &objects);
        // The standard groups stay.
        EXPECT_EQ(table->GetFunctionBlockGroup(FB_GROUP_STANDARD), CBuiltInFunctions().GetFunctionBlockGroup(1));
    }
    EXPECT_STREQ(map.GetBuiltInFunctions().GetFunctionBlockName(FB_GROUP_TAG_COMMAND, 1), "TagRun");
    EXPECT_STREQ(map.GetBuiltInFunctions().GetFunctionBlockName(FB_GROUP_TAG_COMMAND, 99), "????");

    // The three declaration lists close the map's base scope, in order.
    CLogicScopeStack scope;
    map.AddAllModulesToScopeStack(scope);
    std::vector<CNamedItemMap*> const& scopes = scope.GetScopes();
    ASSERT_GE(scopes.size(), 3u);
    EXPECT_EQ(scopes[scopes.size() - 3], &g_FunctionBlockMetadataTagCommand.GetNamedItemMap());
    EXPECT_EQ(scopes[scopes.size() - 2], &g_FunctionBlockMetadataTagDatabase.GetNamedItemMap());
    EXPECT_EQ(scopes[scopes.size() - 1], &g_FunctionMetadataObject.GetNamedItemMap());
}

TEST_F(Tree, DestroyingAHostLeavesTheSharedGroups)
{
    std::unique_ptr<TestHost> host = MakeHost();
    CVMFunctionBlock* databaseBlocks = host->GetTagDatabaseBlocks();
    std::string const name = databaseBlocks->GetName(1);
    host.reset();
    // Under the address sanitizer a freed group would fail here.
    EXPECT_EQ(databaseBlocks->GetName(1), name);
    EXPECT_NE(objects.GetFunctionName(IEC61131ObjectCollection::FuncTextDocFromString), nullptr);
    std::unique_ptr<TestHost> next = MakeHost();
    EXPECT_EQ(next->GetTagDatabaseBlocks(), databaseBlocks);
}

// Compiles the module through a map of the host and loads the image into
// the host's machine, its global memory reset to the image's.
::testing::AssertionResult BuildInto(TestHost& host, CDriverInstanceCollection& collection, char const* module)
{
    COutputLogToString log;
    CVMTagLogicModuleMap map(&host, &collection, &log);
    map.AddModule(module);
    if (!map.Compile(host.GetHostFullTagName(), nullptr, false) || !map.LinkImage(378, CCodeGenerateOptions()))
        return ::testing::AssertionFailure() << log.GetOutputLog();
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    map.GenerateCodeImage(378, out);
    unsigned char* raw = out.GetAsByteArray();
    std::vector<unsigned char> const image(raw, raw + out.GetTotalDataSize());
    delete[] raw;
    CErrorLogToString errors;
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, image.data(), static_cast<unsigned>(image.size()));
    if (!host.GetVirtualMachine()->LoadVMImage(errors, in))
        return ::testing::AssertionFailure() << errors.GetErrorLog();
    *host.GetGlobalMemory() = host.GetVirtualMachine()->GetInitialGlobalData();
    return ::testing::AssertionSuccess();
}

unsigned RunMain(TestHost& host, CErrorLogToString& log)
{
    unsigned entry = 0;
    if (!host.GetVirtualMachine()->FindProgram("MAIN", entry))
        return 99;
    host.GetExecution()->StartNewProgram(entry, 10000, 0, nullptr);
    return host.GetExecution()->ExecuteUntilCompleteOrSuspended(log);
}

int32_t GlobalDINT(TestHost& host, unsigned offset)
{
    int32_t value = 0;
    std::memcpy(&value, host.GetGlobalMemory()->GetVMData() + offset, sizeof value);
    return value;
}

TEST_F(Tree, ProgramUsingACodeLibraryRunsInTheHostsMachine)
{
    Add("TagFolder", "Plant");
    Add("TagFolder", "Plant.Area1");
    AddLibrary("Plant.Area1.Lib", "VAR_GLOBAL g : DINT; END_VAR\n"
                                  "FUNCTION Twice : DINT VAR_INPUT x : DINT; END_VAR Twice := x * 2; END_FUNCTION\n");
    AddLibrary("Plant.Area1.Program", "{USE \".Lib\"}\nPROGRAM MAIN g := Twice(21); END_PROGRAM\n");
    std::unique_ptr<TestHost> host = MakeHost();
    ASSERT_TRUE(BuildInto(*host, collection, "Plant.Area1.Program?File=SourceCode"));
    CErrorLogToString log;
    ASSERT_EQ(RunMain(*host, log), 0u) << log.GetErrorLog();
    EXPECT_EQ(GlobalDINT(*host, 0), 42);
}

TEST_F(Tree, AMissingLibraryFailsTheCompile)
{
    AddLibrary("Plant.Area1.Program", "{USE \".Nowhere\"}\nPROGRAM MAIN END_PROGRAM\n");
    std::unique_ptr<TestHost> host = MakeHost();
    EXPECT_FALSE(BuildInto(*host, collection, "Plant.Area1.Program?File=SourceCode"));
}

TEST_F(Tree, TagDatabaseAndCommandBlocksCompileButFailWhenCalled)
{
    struct Row {
        char const* block;
        char const* call;
        char const* message;
    } const rows[] = {
        {"TagRun", "fb(REQ := TRUE, TAGNAME := \"Plant.Pump\");", "'TagRun' (group 2, block 1)"},
        {"TagWrite", "fb(REQ := TRUE, TAGNAME := \"Plant.Pump\");", "'TagWrite' (group 2, block 4)"},
        {"ConfigureTag", "fb(REQ := TRUE, TAGNAME := 'Plant.Pump', CONFIG := 'Enabled=1');",
         "'ConfigureTag' (group 3, block 3)"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.block);
        std::string const source = std::string("PROGRAM MAIN VAR fb : ") + row.block + "; END_VAR " + row.call +
                                   " END_PROGRAM\n";
        AddLibrary("Plant.Area1.Program", source.c_str());
        std::unique_ptr<TestHost> host = MakeHost();
        ASSERT_TRUE(BuildInto(*host, collection, "Plant.Area1.Program?File=SourceCode"));
        CErrorLogToString log;
        EXPECT_NE(RunMain(*host, log), 0u);
        EXPECT_NE(log.GetErrorLog().find(row.message), std::string::npos) << log.GetErrorLog();
        EXPECT_NE(log.GetErrorLog().find("is not available on this server"), std::string::npos);
    }
}

} // namespace ZV_TEST_FILE_ID
