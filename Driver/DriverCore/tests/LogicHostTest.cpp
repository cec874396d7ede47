/*
 * Checks that a logic host compiles, loads and runs 61131 programs whose modules come from a tag
 * tree, and that its built-in function blocks send commands to tags. The Tree fixture builds tags,
 * library sources and hosts; BuildInto turns a module into an image in the host's machine, RunMain
 * executes MAIN once, and results are read straight from global memory by byte offset.
 * CommandBlocks adds a running driver task and target tags that hold commands open, so a test
 * decides when each one completes. Scan and Complete alternate to drive the REQ, BUSY and DONE
 * exchange, with a mutex guarding the recorded commands.
 */
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"
#include "BuiltInFunctionBlock.h"
#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "CodeGenerateOptions.h"
#include "CodeLibraryTag.h"
#include "ConfigurationLock.h"
#include "Core61131VM.h"
#include "CoreGroups.h"
#include "DriverInstance.h"
#include "DriverKitModule.h"
#include "DriverTask.h"
#include "ErrorLog.h"
#include "FakePlugin.h"
#include "FolderTag.h"
#include "IEC61131ObjectCollection.h"
#include "LogicScopeStack.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "MetadataTagType.h"
#include "OutputLog.h"
#include "RecordingCollection.h"
#include "RecordingTag.h"
#include "TagConfiguration.h"
#include "TagDataMemoryBlock.h"
#include "TagDirectlyLocatedVariables.h"
#include "TagFile.h"
#include "TagFileCollection.h"
#include "TagFileContent.h"
#include "TaskQueueReq.h"
#include "TextInput.h"
#include "TypeFunctionBlockBuiltIn.h"
#include "Value.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"
#include "VMFunctionBlock.h"
#include "VMTagCommandFunctionBlocks.h"
#include "VMTagLogicModuleMap.h"
#include "ZVTestReadOnlyTagHost.h"
#include "ZVUtf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

// The host of a tag that is not in the tree: only its name matters.
class TestHost : public CCore61131VM {
public:
    // The full tag name below is fixed, whatever name the creation context carries. Both names
    // used for hosts here lie in Plant.Area1, so a relative name such as .Lib means
    // Plant.Area1.Lib under either.
    TestHost(TagCreationContext& context, char const* clientName) : CCore61131VM(context, clientName) {}
    std::string GetHostFullTagName() const override { return "Plant.Area1.Pump"; }
};

// Reads to the end, so the input is used up afterwards; an empty input gives an empty string. The
// input stays the caller's to delete.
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
    // A list, because the creation context hands out pointers to its elements: adding a further
    // collection must not move the earlier ones, as a vector would when it grows.
    std::list<TagFileCollection> files;

    CBaseTag* Add(char const* typeName, char const* fullName)
    {
        // The type name must be a registered one; the result is dereferenced without a test, so a
        // misspelt name crashes here instead of failing an expectation.
        MetadataTagType const* type = MetadataTagType::FindTagType(typeName);
        TagCreationContext context(collection, *type, fullName);
        // A file collection is appended for every tag, folders too, which is what lets AddLibrary
        // find the newest tag's files at the back of the list.
        context.m_pTagFiles = &files.emplace_back(nullptr, fullName, *type, nullptr);
        CBaseTag* tag = type->GetCreatable()->CreateTag(context);
        // The null driver instance makes this a tag without a driver; the collection holds the tag
        // from here on, and the returned pointer is just for looking at it.
        collection.AddNewDriverTag(nullptr, tag, TagConfigChangeStartup, TagConfiguration(378, {0}, {}));
        return tag;
    }
    void AddLibrary(char const* fullName, char const* source)
    {
        Add("CodeLibrary", fullName);
        TagFileContent content;
        // The length leaves out the terminating zero, so the file holds exactly the characters of
        // the source.
        content.SetNewContent(source, static_cast<unsigned>(std::strlen(source)));
        // files.back() is the collection that Add has just appended; nothing may be added between
        // the two calls, or the source would land in another tag's files.
        files.back().FindCreateTagFile("SourceCode", 378)->UpdateContentMove(std::move(content));
    }
    std::unique_ptr<TestHost> MakeHost(char const* clientName = "Program Tag",
                                       char const* hostName = "Plant.Area1.Pump")
    {
        TagCreationContext context(collection, g_CodeLibrary, hostName);
        // The host is given the fixture's object collection and does not own it, so several hosts
        // made in one test share it and it must outlive them.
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
    // The host is called Plant.Area1.Pump, so one leading dot stands for Plant.Area1 and two stand
    // for Plant: .Lib is the area library, ..Lib the plant library, and a name without a dot
    // starts at the top of the tree.
    std::unique_ptr<TestHost> host = MakeHost();

    struct Row {
        char const* name;
        char const* text;        // null: no input
        // The name the input reports. Without a query it is the tag's own spelling plus the
        // default file, so plant.area1.LIB comes back as Plant.Area1.Lib?File=SourceCode; with a
        // query it is the name as it was asked for, dots included.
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
    // The order of the last two rows matters: the bare Plant.Empty has to be looked up while the
    // library has no source file, because the request with a query after it makes one.
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<CTextInput> input(host->GetTextInputForModule(row.name));
        // An empty text is not the same as a null one: null means that no input may be returned,
        // while "" means an input that ends at once.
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
    // The file name has to match exactly: a different case, an empty name and a longer name with
    // the right beginning are all refused.
    for (char const* other : {"Graphic", "sourcecode", "", "SourceCode2"})
        EXPECT_FALSE(library->ChangeTagFile(other)) << other;
    // Neither the accepted nor the refused names may leave a line in the recording collection.
    EXPECT_TRUE(collection.m_Lines.empty());
}

std::vector<uint8_t> FormatBytes(CDataFormatSettings const& settings)
{
    // Settings are compared through their saved form: two objects are taken as equal when they
    // save to the same bytes with the same arguments.
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    settings.SaveDataFormatSettings(378, out);
    // The array belongs to the caller, so it is copied into the vector and then freed with
    // delete[].
    unsigned char* raw = out.GetAsByteArray();
    std::vector<uint8_t> bytes(raw, raw + out.GetTotalDataSize());
    delete[] raw;
    return bytes;
}

TEST_F(Tree, HostActsWithAllRightsAndTheServersFormats)
{
    CDataFormatSettings formats;
    formats.InitialiseForCurrentUser("yyyy.MM.dd", "HH.mm.ss");
    // Set before the host is made, so that the formats are in the collection by the time the
    // host's access context is built.
    collection.SetDataFormatSettings(formats);
    std::unique_ptr<TestHost> host = MakeHost("Calculated Tag");
    CClientAccessContext const& context = host->GetAccessContext();
    EXPECT_EQ(context.GetCurrentUserName(), "Calculated Tag");
    // All 32 bits are set, so no right is withheld from a running program.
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
    // One table is used when running and the other when compiling. A compiled call names its block
    // by group and number, so both tables must lead to the same objects, or a program would
    // compile against one block and run another.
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
    // Has to stop the test when it fails: with fewer than three scopes the unsigned subtraction
    // below would wrap round and index far outside the vector.
    ASSERT_GE(scopes.size(), 3u);
    EXPECT_EQ(scopes[scopes.size() - 3], &g_FunctionBlockMetadataTagCommand.GetNamedItemMap());
    EXPECT_EQ(scopes[scopes.size() - 2], &g_FunctionBlockMetadataTagDatabase.GetNamedItemMap());
    EXPECT_EQ(scopes[scopes.size() - 1], &g_FunctionMetadataObject.GetNamedItemMap());
}

TEST_F(Tree, DestroyingAHostLeavesTheSharedGroups)
{
    std::unique_ptr<TestHost> host = MakeHost();
    CVMFunctionBlock* databaseBlocks = host->GetTagDatabaseBlocks();
    // The name is copied into a string, so the comparison after the reset does not depend on
    // memory that the host might have taken with it.
    std::string const name = databaseBlocks->GetName(1);
    host.reset();
    // Under the address sanitizer a freed group would fail here.
    EXPECT_EQ(databaseBlocks->GetName(1), name);
    EXPECT_NE(objects.GetFunctionName(IEC61131ObjectCollection::FuncTextDocFromString), nullptr);
    std::unique_ptr<TestHost> next = MakeHost();
    // A second host gets the very same object, which shows that the group is shared between hosts
    // and not made anew for each one.
    EXPECT_EQ(next->GetTagDatabaseBlocks(), databaseBlocks);
}

// Compiles the module through a map of the host and loads the image into
// the host's machine, its global memory reset to the image's.
::testing::AssertionResult BuildInto(TestHost& host, CDriverInstanceCollection& collection, char const* module)
{
    // The log collects the messages of compiling and linking, and becomes the text of the failed
    // assertion.
    COutputLogToString log;
    CVMTagLogicModuleMap map(&host, &collection, &log);
    map.AddModule(module);
    // The steps stop at the first failure, so nothing is linked unless the compile succeeded, and
    // no image is generated unless the link did.
    if (!map.Compile(host.GetHostFullTagName(), nullptr, false) || !map.LinkImage(378, CCodeGenerateOptions()))
        return ::testing::AssertionFailure() << log.GetOutputLog();
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    map.GenerateCodeImage(378, out);
    unsigned char* raw = out.GetAsByteArray();
    // A copy, so that the raw array can be freed at once. The reader below works on this vector,
    // which therefore has to stay in place until the image is loaded.
    std::vector<unsigned char> const image(raw, raw + out.GetTotalDataSize());
    delete[] raw;
    CErrorLogToString errors;
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, image.data(), static_cast<unsigned>(image.size()));
    // A failed load returns before the global memory is replaced. The module map is local and goes
    // away on return, so what runs later is the loaded image alone.
    if (!host.GetVirtualMachine()->LoadVMImage(errors, in))
        return ::testing::AssertionFailure() << errors.GetErrorLog();
    *host.GetGlobalMemory() = host.GetVirtualMachine()->GetInitialGlobalData();
    return ::testing::AssertionSuccess();
}

// Returns the machine's result, where 0 is success, or 99 when the image has no program MAIN.
// Global memory is not reset here, so values and block states carry over from one run to the next.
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
    // The offset counts bytes, so element i of a DINT array at the start of memory is at i * 4.
    // Copying avoids any demand on alignment; the offset is not checked against the size of the
    // memory.
    int32_t value = 0;
    std::memcpy(&value, host.GetGlobalMemory()->GetVMData() + offset, sizeof value);
    return value;
}

TEST_F(Tree, ProgramUsingACodeLibraryRunsInTheHostsMachine)
{
    Add("TagFolder", "Plant");
    Add("TagFolder", "Plant.Area1");
    // The global g is declared in the library while MAIN in another module assigns it, so the run
    // depends on both the function and the variable being brought in through USE.
    AddLibrary("Plant.Area1.Lib", "VAR_GLOBAL g : DINT; END_VAR\n"
                                  "FUNCTION Twice : DINT VAR_INPUT x : DINT; END_VAR Twice := x * 2; END_FUNCTION\n");
    AddLibrary("Plant.Area1.Program", "{USE \".Lib\"}\nPROGRAM MAIN g := Twice(21); END_PROGRAM\n");
    std::unique_ptr<TestHost> host = MakeHost();
    ASSERT_TRUE(BuildInto(*host, collection, "Plant.Area1.Program?File=SourceCode"));
    CErrorLogToString log;
    ASSERT_EQ(RunMain(*host, log), 0u) << log.GetErrorLog();
    // g is the sole global variable and so lies at offset 0; Twice(21) stores 21 * 2 = 42 there.
    EXPECT_EQ(GlobalDINT(*host, 0), 42);
}

TEST_F(Tree, AMissingLibraryFailsTheCompile)
{
    AddLibrary("Plant.Area1.Program", "{USE \".Nowhere\"}\nPROGRAM MAIN END_PROGRAM\n");
    std::unique_ptr<TestHost> host = MakeHost();
    EXPECT_FALSE(BuildInto(*host, collection, "Plant.Area1.Program?File=SourceCode"));
}

TEST_F(Tree, TagDatabaseBlocksCompileButFailWhenCalled)
{
    struct Row {
        char const* block;
        char const* call;
        char const* message;
    } const rows[] = {
        {"ConfigureTag", "fb(REQ := TRUE, TAGNAME := 'Plant.Pump', CONFIG := 'Enabled=1');",
         "'ConfigureTag' (group 3, block 3)"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.block);
        std::string const source = std::string("PROGRAM MAIN VAR fb : ") + row.block + "; END_VAR " + row.call +
                                   " END_PROGRAM\n";
        AddLibrary("Plant.Area1.Program", source.c_str());
        std::unique_ptr<TestHost> host = MakeHost();
        // The build has to succeed: the block is known to the compiler, and the refusal may come
        // no earlier than the call at run time.
        ASSERT_TRUE(BuildInto(*host, collection, "Plant.Area1.Program?File=SourceCode"));
        CErrorLogToString log;
        // A missing MAIN would also give a result other than 0, namely 99; the checks on the log
        // text below make sure that it was the block that failed.
        EXPECT_NE(RunMain(*host, log), 0u);
        EXPECT_NE(log.GetErrorLog().find(row.message), std::string::npos) << log.GetErrorLog();
        EXPECT_NE(log.GetErrorLog().find("is not available on this server"), std::string::npos);
    }
}

// The machine reaches only the tag blocks the last compile resolved: a
// pointer into any other tag, or one kept from an earlier compile, reads
// nothing; without a property host nothing resolves.
TEST(TagReferenceTable, ReachesOnlyTheTagsTheCompileResolved)
{
    // Two tags, each an INT at the start of its own data block.
    ZVTestReadOnlyTagHost tags;
    tags.AddTag("Plant.Level", 20, ET_INT, 2);
    tags.AddTag("Plant.Secret", 24, ET_INT, 2);
    TagDirectlyLocatedVariables table(&tags);
    PointerValue level;
    DirectlyLocatedType type;
    // The lookup returns 1 when it finds the tag and 0 when it does not. A successful one also
    // enters the tag among those that pointers may reach.
    ASSERT_EQ(table.FindLocatedVariableAddress("Plant.Level", level, type), 1u);
    EXPECT_EQ(type.m_Type, ET_INT);
    EXPECT_EQ(table.FindLocatedVariableAddress("Plant.Missing", level, type), 0u);

    CMemoryRef out;
    // Reads the two bytes of the INT through the pointer found first, so the failed lookup of
    // Plant.Missing must not have spoilt it.
    EXPECT_TRUE(table.DeReferenceDirectlyLocatedVariableAddress(&level, 2, out));
    // The number 24 belongs to a tag that the host does have, but that was never looked up, so the
    // pointer is well formed and must still be refused.
    PointerValue const secret{PointerValue::Tag, 0, 24};
    EXPECT_FALSE(table.DeReferenceDirectlyLocatedVariableAddress(&secret, 2, out));
    // Carries the number of the resolved tag but names global memory, which shows that the kind of
    // pointer counts as well as the number.
    PointerValue const global{PointerValue::Global, 0, 20};
    EXPECT_FALSE(table.DeReferenceDirectlyLocatedVariableAddress(&global, 2, out));

    table.ClearCompiledState();
    EXPECT_FALSE(table.DeReferenceDirectlyLocatedVariableAddress(&level, 2, out));

    TagDirectlyLocatedVariables none(nullptr);
    EXPECT_EQ(none.FindLocatedVariableAddress("Plant.Level", level, type), 0u);
    EXPECT_FALSE(none.DeReferenceDirectlyLocatedVariableAddress(&level, 2, out));
}

// A recording tag that keeps every command it gets open, recording its name
// and arguments ("Plant.Target WriteValue 5"), until the test completes it.
class CommandTarget : public CRecordingTag {
public:
    // Shared by the target tags, which add to it on the driver's task, and the test, which reads
    // and removes; hence the mutex over both lists. A line stays for good while an open request is
    // taken out on completion, so the indexes of the two lists drift apart.
    struct Commands {
        std::mutex m_Mutex;
        std::vector<std::string> m_Lines;
        std::vector<TaskQueueReqTagCommand*> m_Open;
    };

    CommandTarget(TagCreationContext& context, Commands& commands)
        : CRecordingTag(context, std::make_shared<Calls>()), m_Commands(commands)
    {
    }

    bool ExecuteTagCommand(TaskQueueReqTagCommand* request) override
    {
        // The line is put together before the lock is taken, which keeps the conversion of the
        // arguments outside it.
        std::string line = GetFullName() + " " + request->GetCommandName();
        for (unsigned i = 0; i < request->GetInputArgCount(); ++i) {
            std::string text;
            request->GetInputArgAsString(i, text);
            line += " " + text;
        }
        // The reference must be taken before the request enters the open list: once it is there,
        // another thread may complete and release it. Whoever takes it out of the list owes the
        // matching Release.
        request->AddRef();
        request->SetAssociated(true);
        std::lock_guard<std::mutex> lock(m_Commands.m_Mutex);
        m_Commands.m_Lines.push_back(line);
        m_Commands.m_Open.push_back(request);
        // Nothing has completed the request at this point; it stays open until Complete or
        // TearDown finishes it.
        return false;
    }

private:
    Commands& m_Commands;
};

// Hosts whose programs send commands to target tags on a running task. The
// programs show the blocks' outputs in r (r[0] BUSY, r[1] REQID, r[2] DONE,
// r[3] ERROR, r[4] the length of ERRORMSG; r[5] to r[9] the same for a
// second block) and in msg (ERRORMSG), and take REQ from r[15].
struct CommandBlocks : Tree {
    CommandTarget::Commands commands;
    COutputLogToRawList taskLog;
    CDriverInstance* instance = nullptr;

    void SetUp() override
    {
        // The driver instance supplies the task on which the target tags receive their commands,
        // and it exists before the tasks are started.
        instance = collection.FindCreateDriverInstance(FakePluginGetDriverType());
        collection.StartTasks(0, taskLog);
    }
    // The hosts belong to the test bodies and are gone when this runs, so the completions here
    // have no block left to report to.
    void TearDown() override
    {
        // Every command completes, those still open here too.
        for (TaskQueueReqTagCommand* request : commands.m_Open) {
            // Complete first and Release second: the release gives back the reference taken in
            // ExecuteTagCommand, and the request may not be touched after it.
            request->Complete();
            request->Release();
        }
        collection.StopDriverInstances(taskLog);
    }

    void AddTarget(char const* fullName)
    {
        TagCreationContext context(collection, g_CodeLibrary, fullName);
        // The driver tasks are already running when a test adds its targets, so the tree is
        // changed under the configuration's write lock.
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(instance, new CommandTarget(context, commands), TagConfigChangeStartup,
                                   TagConfiguration(378, {0}, {}));
    }
    static std::string Program(std::string const& globals, std::string const& body)
    {
        // The order of the globals fixes the offsets used by Scan, Outputs and Message: r takes 16
        // * 4 = 64 bytes from 0, so msg begins at 64. A test's own variables come after both and
        // do not move them.
        return "VAR_GLOBAL r : ARRAY[0..15] OF DINT; msg : WSTRING[120]; " + globals + " END_VAR\n"
               "PROGRAM MAIN " + body + " END_PROGRAM\n";
    }
    std::unique_ptr<TestHost> Build(std::string const& source, char const* hostName = "Plant.Area1.Pump")
    {
        AddLibrary("Plant.Area1.Program", source.c_str());
        std::unique_ptr<TestHost> host = MakeHost("Program Tag", hostName);
        // An EXPECT and not an ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. After a failed build the host is still returned, and Scan then checks
        // its memory before writing.
        EXPECT_TRUE(BuildInto(*host, collection, "Plant.Area1.Program?File=SourceCode"));
        return host;
    }
    // One scan; returns once the commands it posted reached their tags.
    void Scan(TestHost& host, bool request)
    {
        ASSERT_NE(host.GetGlobalMemory()->GetVMData(), nullptr);
        // Puts REQ into the first byte of r[15], at 15 * 4 = 60. The other three bytes stay zero,
        // so the program's test r[15] <> 0 is true exactly when the request is.
        std::memcpy(host.GetGlobalMemory()->GetVMData() + 15 * 4, &request, 1);
        CErrorLogToString log;
        ASSERT_EQ(RunMain(host, log), 0u) << log.GetErrorLog();
        // An empty job is queued behind the commands that the run has posted; when it has been
        // carried out, so have they.
        instance->GetTask().RunAndWait([] {});
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(commands.m_Mutex);
        return commands.m_Lines;
    }
    // Completes the open command at index (failing with the reason when
    // given) on another thread, as a tag's task does.
    // Returns the command's messages.
    std::string Complete(size_t index, char const* failure = nullptr)
    {
        std::string text;
        TaskQueueReqTagCommand* request = nullptr;
        {
            std::lock_guard<std::mutex> lock(commands.m_Mutex);
            // Throws when no command is open at that index. Removing one moves the later ones
            // down, so after Complete(1) the command at index 0 is still at 0.
            request = commands.m_Open.at(index);
            commands.m_Open.erase(commands.m_Open.begin() + static_cast<long>(index));
        }
        // Joined at once, so the completion has been delivered when Complete returns, and the
        // lambda's reference to the local text stays valid. The mutex has been released before, so
        // completing never waits on it.
        std::thread([request, failure, &text] {
            if (failure != nullptr)
                request->LogError(g_DriverKitModule, DK_MSG_REQUEST_EXCEPTION, request->GetTagFullName().c_str(),
                                  failure);
            // The messages are read before Complete and Release, because the request may no longer
            // exist afterwards.
            request->GetMessages().GetConsolidatedOutputLogText(text);
            request->Complete();
            request->Release();
        }).join();
        return text;
    }
    // r[first] to r[first + 4].
    static std::vector<int32_t> Outputs(TestHost& host, unsigned first = 0)
    {
        std::vector<int32_t> values;
        // Five DINTs in a row, so first = 5 reads the bytes from 20 to 39, where the programs put
        // the second block's outputs.
        for (unsigned i = first; i < first + 5; ++i)
            values.push_back(GlobalDINT(host, i * 4));
        return values;
    }
    static std::u16string Message(TestHost& host)
    {
        // msg starts right after the 64 bytes of r. It holds a two-byte count of UTF-16 units
        // followed by the units, so 120 characters take 2 + 240 bytes.
        unsigned char const* at = host.GetGlobalMemory()->GetVMData() + 64;
        uint16_t count = 0;
        std::memcpy(&count, at, 2);
        std::u16string text(count, u'\0');
        std::memcpy(text.data(), at + 2, count * 2u);
        return text;
    }
};

// Meant to be appended after the call of the block, so that it shows the outputs of the same scan.
// The instance has to be called fb, and the globals r and msg must exist.
constexpr char const* ShowOutputs =
    "r[0] := BOOL_TO_DINT(fb.BUSY); r[1] := UDINT_TO_DINT(fb.REQID); r[2] := BOOL_TO_DINT(fb.DONE);"
    " r[3] := BOOL_TO_DINT(fb.ERROR); r[4] := LEN(fb.ERRORMSG); msg := fb.ERRORMSG;";

TEST_F(CommandBlocks, RequestBusyDoneHandshake)
{
    AddTarget("Plant.Target");
    std::unique_ptr<TestHost> host = Build(
        Program("fb : TagRun;", std::string("fb(REQ := r[15] <> 0, TAGNAME := \"Plant.Target\"); ") + ShowOutputs));
    using Out = std::vector<int32_t>;

    // REQ held, and toggled while BUSY, starts one request.
    for (bool request : {true, true, true, false, true, false, true})
        Scan(*host, request);
    // The seven scans hold three rising edges of REQ, in the first, fifth and seventh; the last
    // two come while the block is BUSY and are lost, so the target has recorded a single Run.
    EXPECT_EQ(Lines(), std::vector<std::string>{"Plant.Target Run"});
    EXPECT_EQ(Outputs(*host), (Out{1, 1, 0, 0, 0}));

    Complete(0);
    // A completion becomes visible in the next scan and not before: BUSY and REQID go back to 0
    // and DONE comes on.
    Scan(*host, true);
    EXPECT_EQ(Outputs(*host), (Out{0, 0, 1, 0, 0}));
    Scan(*host, true);   // DONE for one scan; REQ still held starts nothing
    EXPECT_EQ(Outputs(*host), (Out{0, 0, 0, 0, 0}));
    EXPECT_EQ(Lines().size(), 1u);

    // A failure: ERROR and the message, cut to 120 characters, stay until
    // the next completion.
    std::string const reason(200, 'x');
    // REQ has to be seen low once, otherwise the scan after this one would bring no rising edge
    // and start nothing.
    Scan(*host, false);
    Scan(*host, true);
    EXPECT_EQ(Outputs(*host), (Out{1, 2, 0, 0, 0}));
    std::string const text = Complete(0, reason.c_str());
    // Makes sure that the text really is longer than the output, so that the comparison below
    // tests the cut.
    ASSERT_GT(text.size(), 120u);
    Scan(*host, true);
    EXPECT_EQ(Outputs(*host), (Out{0, 0, 1, 1, 120}));
    std::u16string const message = Message(*host);
    // Each char is widened to one UTF-16 unit, which is a valid comparison as long as the text is
    // plain ASCII.
    EXPECT_EQ(message, std::u16string(text.begin(), text.begin() + 120));
    Scan(*host, false);
    Scan(*host, true);
    // The third request is running, yet ERROR and the 120 characters are still those of the
    // second.
    EXPECT_EQ(Outputs(*host), (Out{1, 3, 0, 1, 120}));
    EXPECT_EQ(Message(*host), message);

    Complete(0);
    // The result is delivered although REQ is low in this scan, and the success clears ERROR and
    // the message together.
    Scan(*host, false);
    EXPECT_EQ(Outputs(*host), (Out{0, 0, 1, 0, 0}));
}

TEST_F(CommandBlocks, TwoBlocksInFlightEachTakeTheirOwnCompletion)
{
    AddTarget("Plant.Area1.Pump1");
    AddTarget("Plant.Target");
    std::unique_ptr<TestHost> host = Build(
        Program("fb : TagRun; fb2 : TagRefresh;",
                std::string("fb(REQ := r[15] <> 0, TAGNAME := \".Pump1\"); ") + ShowOutputs +
                    " fb2(REQ := r[15] <> 0, TAGNAME := \"Plant.Target\"); r[5] := BOOL_TO_DINT(fb2.BUSY);"
                    " r[6] := UDINT_TO_DINT(fb2.REQID); r[7] := BOOL_TO_DINT(fb2.DONE);"
                    " r[8] := BOOL_TO_DINT(fb2.ERROR); r[9] := LEN(fb2.ERRORMSG);"),
        "Plant.Area1.Logic");
    using Out = std::vector<int32_t>;
    // One scan calls both blocks in the order of the program, so fb gets request number 1 and fb2
    // gets 2 from the host's common count.
    Scan(*host, true);
    // The relative name is taken from the host's tag.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Plant.Area1.Pump1 Run", "Plant.Target Refresh"}));
    EXPECT_EQ(Outputs(*host), (Out{1, 1, 0, 0, 0}));
    EXPECT_EQ(Outputs(*host, 5), (Out{1, 2, 0, 0, 0}));

    // The second request is completed first and with a failure, so a block that took any
    // completion as its own would show up in fb.
    Complete(1, "refused");
    Scan(*host, true);
    EXPECT_EQ(Outputs(*host), (Out{1, 1, 0, 0, 0}));
    EXPECT_EQ(Outputs(*host, 5)[2], 1);
    EXPECT_EQ(Outputs(*host, 5)[3], 1);
    Complete(0);
    Scan(*host, true);
    EXPECT_EQ(Outputs(*host), (Out{0, 0, 1, 0, 0}));
    // One scan later DONE has dropped and ERROR remains. The length of the message depends on its
    // wording, so it is taken as found.
    EXPECT_EQ(Outputs(*host, 5), (Out{0, 0, 0, 1, Outputs(*host, 5)[4]}));
}

// The compiler's instance size of the group's block id.
unsigned DeclaredSize(unsigned char id)
{
    CLogicScopeStack fill;
    g_FunctionBlockMetadataTagCommand.AddToScopeStack(fill);
    for (CNamedItem* item : g_FunctionBlockMetadataTagCommand.GetNamedItemMap().GetItems()) {
        // Items of another class give a null pointer here and are passed over.
        auto const* block = dynamic_cast<CBuiltInFunctionBlock const*>(item);
        CTypeFunctionBlockBuiltIn const* type = block != nullptr ? block->GetFunctionBlockType() : nullptr;
        if (type != nullptr && type->GetNumber() == id)
            return type->GetSize();
    }
    return 0;
}

TEST_F(CommandBlocks, EachBlockPostsItsCommandAndKeepsTheCompilersLayout)
{
    AddTarget("Plant.Target");
    struct Row {
        unsigned char id;
        char const* extra;      // inputs after REQ and TAGNAME
        char const* command;    // the line the target records
        unsigned busy;          // the offset of BUSY
    } const rows[] = {
        {1, "", "Run", 515},
        {2, ", VALUE := 5", "ForceValue 5", 515},
        {3, "", "RemoveForce", 515},
        {4, "", "Write", 515},
        {5, "", "Refresh", 515},
        {6, ", VALUE := 2.5", "WriteValue 2.5", 515},
        {7, ", VALUE := 7, QUALITY := 192", "WriteValueQuality 7 192", 517},
        {8, ", COMMENT := \"seen\"", "AcknowledgeAlarms seen", 645},
        {9, "", "EnableAlarms", 515},
        {10, "", "DisableAlarms", 515},
        {11, ", DATAADDRESS := \"M1.3\", VALUE := TRUE", "DirectWriteBit M1.3 TRUE", 614},
        {12, ", DATAADDRESS := \"MB4\", VALUE := bytes", "DirectWriteByte MB4", 613},
        {13, ", DATAADDRESS := \"MW4\", VALUE := bytes", "DirectWriteWord MW4", 613},
        {14, "", "SetClock", 515},
        {15, ", DATAADDRESS := \"S1\", VALUE := 'text'", "DirectWriteString S1 text", 613},
        {16, "", "ResetStatistics", 515},
        {17, ", RECIPIENT := \"ops\", SUBJECT := 'Hi', MESSAGE := \"there\"", "SendMessageTo ops Hi there", 1025},
    };
    for (Row const& row : rows) {
        std::unique_ptr<TestHost> host = MakeHost();
        CVMFunctionBlock* blocks = host->GetTagCommandBlocks();
        SCOPED_TRACE(blocks->GetName(row.id));
        // The compiler and the running block each have their own idea of the instance size; they
        // must agree, or a block would write beyond the space the compiler set aside for it.
        EXPECT_EQ(blocks->GetDataSize(row.id), DeclaredSize(row.id));
        EXPECT_EQ(CVMTagCommandFunctionBlocks::GetBusyOffset(row.id), row.busy);

        // fb lies at the start of global memory.
        std::string const source = std::string("VAR_GLOBAL fb : ") + blocks->GetName(row.id) +
                                   "; bytes : ARRAY[0..1] OF BYTE; END_VAR PROGRAM MAIN fb(REQ := TRUE, TAGNAME := "
                                   "\"Plant.Target\"" + row.extra + "); END_PROGRAM\n";
        AddLibrary("Plant.Area1.Program", source.c_str());
        // The first host served for names and sizes. Replacing it takes its owned parts along, so
        // the source text was finished before this point and the new host counts its requests from
        // 1.
        host = MakeHost();
        ASSERT_TRUE(BuildInto(*host, collection, "Plant.Area1.Program?File=SourceCode"));
        // The targets' lines pile up over all rows, so the check is for exactly one more than
        // before.
        size_t const before = Lines().size();
        CErrorLogToString log;
        ASSERT_EQ(RunMain(*host, log), 0u) << log.GetErrorLog();
        instance->GetTask().RunAndWait([] {});
        std::vector<std::string> const lines = Lines();
        ASSERT_EQ(lines.size(), before + 1);
        std::string const& line = lines.back();
        // Compares the beginning of the line, so that the rows passing the bytes array can leave
        // out how its value is written.
        EXPECT_EQ(line.substr(0, std::strlen("Plant.Target ") + std::strlen(row.command)),
                  std::string("Plant.Target ") + row.command);
        unsigned char const* data = host->GetGlobalMemory()->GetVMData();
        // "Plant.Target" has 12 characters, and the count's low byte lies at offset 5 of the
        // instance.
        EXPECT_EQ(data[5], 12);   // TAGNAME's count
        EXPECT_EQ(data[row.busy], 1);
        // REQID follows BUSY directly; being the host's first request its value is 1, which shows
        // in the lowest byte.
        EXPECT_EQ(data[row.busy + 1], 1);   // REQID
    }
    std::unique_ptr<TestHost> host = MakeHost();
    EXPECT_STREQ(host->GetTagCommandBlocks()->GetName(99), "????");
    EXPECT_EQ(host->GetTagCommandBlocks()->GetDataSize(99), 0u);
    EXPECT_STREQ(host->GetTagCommandBlocks()->GetName(0), "????");
}

// An input that does not convert fails the block (result 3) and posts nothing.
TEST_F(CommandBlocks, AFailedConversionFailsTheBlock)
{
    AddTarget("Plant.Target");
    std::unique_ptr<TestHost> host = MakeHost();
    CVirtualMachineExec& vm = *host->GetExecution();
    CBuiltInFunctionContext& context = vm.GetBuiltInFunctionContext();
    CMemoryBlock memory;
    // The size given to ExecuteFunctionBlock below is the same number and has to stay within this
    // allocation.
    ASSERT_TRUE(memory.AllocateNewData(1274));
    CMemoryRef data(&memory, 0u);
    struct Row {
        unsigned char id;
        CValue request;
        CValue quality;
    } const rows[] = {
        {1, CValue("maybe", ET_WSTRING), CValue()},              // REQ
        {7, CValue(true), CValue("high", ET_WSTRING)},           // QUALITY
        {11, CValue(true), CValue("not a bit", ET_WSTRING)},     // VALUE of the bit
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.id));
        // The block is called directly, without a compiled program, so the context has to be told
        // which group and block is running.
        context.SetCurrentFunction(0, true, FB_GROUP_TAG_COMMAND, row.id);
        std::vector<CValue> arguments(10);
        arguments[0] = row.request;
        arguments[1] = CValue("Plant.Target", ET_WSTRING);
        // The third and fourth arguments mean different things per block: for block 7 they are
        // VALUE and QUALITY, for block 11 DATAADDRESS and VALUE. That is why the row for block 11
        // puts its bad bit into the field called quality.
        arguments[2] = CValue("M1", ET_WSTRING);
        arguments[3] = row.quality;
        CErrorLogToString log;
        EXPECT_EQ(host->GetTagCommandBlocks()->ExecuteFunctionBlock(vm, context, data, 1274, 10,
                                                                    arguments.data(), log),
                  3u);
        EXPECT_FALSE(log.GetErrorLog().empty());
    }
    // Waits for the task first; without this a command that was wrongly posted might arrive after
    // the check and go unnoticed.
    instance->GetTask().RunAndWait([] {});
    EXPECT_TRUE(Lines().empty());
}

// A program tag: a recording tag that owns a logic host.
class HostingTag : public CRecordingTag {
public:
    HostingTag(TagCreationContext& context, std::unique_ptr<TestHost> host)
        : CRecordingTag(context, std::make_shared<Calls>()), m_pHost(std::move(host))
    {
    }
    TestHost& Host() { return *m_pHost; }

private:
    // Owned, so deleting the tag destroys the host and its global memory with it.
    std::unique_ptr<TestHost> m_pHost;
};

// Deleting a tag whose host waits for a command: the completion that comes
// afterwards is dropped (the address sanitizer catches a write into the
// freed host).
TEST_F(CommandBlocks, ACompletionAfterTheHostsTagIsDeletedIsDropped)
{
    AddTarget("Plant.Target");
    std::unique_ptr<TestHost> host =
        Build(Program("fb : TagRun;", "fb(REQ := TRUE, TAGNAME := \"Plant.Target\");"));
    TagCreationContext context(collection, g_CodeLibrary, "Plant.Area1.Logic");
    auto* tag = new HostingTag(context, std::move(host));
    {
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        collection.AddNewDriverTag(nullptr, tag, TagConfigChangeStartup, TagConfiguration(378, {0}, {}));
    }
    // Posts the command and leaves it open; the target's reference keeps the request alive beyond
    // the host that sent it.
    Scan(tag->Host(), true);
    ASSERT_EQ(Lines().size(), 1u);
    {
        CConfigurationWriteLock write(collection.GetConfigurationLock());
        // Destroys the tag and the host inside it, so tag must not be used from here on.
        collection.DeleteDriverTag(tag);
    }
    Complete(0, "too late");
    // The collection still serves others.
    std::unique_ptr<TestHost> next =
        Build(Program("fb : TagRun;", std::string("fb(REQ := TRUE, TAGNAME := \"Plant.Target\"); ") + ShowOutputs));
    // The late request has left the open list, so index 0 is again the right one for the new
    // host's command. The first scan posts it, and the second picks up the completion.
    Scan(*next, true);
    Complete(0);
    Scan(*next, true);
    EXPECT_EQ(GlobalDINT(*next, 2 * 4), 1);   // DONE
}

} // namespace ZV_TEST_FILE_ID
