/*
 * Covers commands on three levels: a single command with up to four arguments, the set of commands
 * a tag offers, and the list of commands sent for execution with its reply. Most tests write an
 * object to bytes with a given format version, read it into another object and compare fields or
 * printed text. Others alter the bytes or counts to check the limits the readers enforce. A
 * refused load throws, and the tests also look at what the target object holds afterwards.
 */
#include "TagCommand.h"
#include "TagCommandList.h"
#include "TagCommandSet.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Gives values that differ from the defaults to the flags, the element type and the option word,
// so a field lost in saving or loading is noticed.
CTagCommand SetpointCommand()
{
    CTagCommand command;
    command.SetCommandName("SetPoint");
    command.SetDisplayText("Set point");
    command.SetFlags(CTagCommand::FlagWriteFunction);
    // AddArgument returns a reference to the new slot, through which the value is set.
    command.AddArgument("Value", CTagFieldType(ET_COMPOSITE, ET_REAL), 0x1234).m_Value = CValue(5);
    return command;
}

std::string Declaration(CTagCommand const& command)
{
    std::string text;
    command.GetTagCommandDeclaration(text);
    return text;
}

// Returns the message of a std::length_error. Other exceptions pass through and fail the test, and
// the fixed text for no exception can't be mistaken for an expected message.
template <typename Fn> std::string ThrownLengthError(Fn&& fn)
{
    try {
        fn();
    } catch (std::length_error const& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(CTagCommand, DeclarationAndConfirmationByFlags)
{
    struct Case {
        uint32_t m_Flags;
        char const* m_pSuffix;
        bool m_Confirm;
        bool m_Safety;
    };
    // Bit 1 is the write function, 2 the confirmation and 4 the safety warning. A safety warning
    // implies confirmation: flag 4 alone makes RequiresConfirmation true, although the declaration
    // doesn't list ConfirmExecution. The defaults are 2 + 4 = 6.
    Case const cases[] = {
        {CTagCommand::DefaultFlags, " ConfirmExecution SafetyWarning", true, true},
        {1, " WriteFunction", false, false},
        {2, " ConfirmExecution", true, false},
        {4, " SafetyWarning", true, true},
        {7, " WriteFunction ConfirmExecution SafetyWarning", true, true},
    };
    EXPECT_EQ(Declaration(CTagCommand()), "() ConfirmExecution SafetyWarning");
    EXPECT_TRUE(CTagCommand().RequiresConfirmation());
    for (Case const& c : cases) {
        CTagCommand command;
        command.SetFlags(c.m_Flags);
        EXPECT_EQ(Declaration(command), std::string("()") + c.m_pSuffix) << c.m_Flags;
        EXPECT_EQ(command.RequiresConfirmation(), c.m_Confirm) << c.m_Flags;
        EXPECT_EQ(command.RequiresSafetyWarning(), c.m_Safety) << c.m_Flags;
    }
    CTagCommand two = SetpointCommand();
    two.AddArgument("Ramp", CTagFieldType(ET_TIME));
    EXPECT_EQ(Declaration(two), "SetPoint(Value:Array of REAL, Ramp:TIME) WriteFunction");
}

TEST(CTagCommand, AFifthArgumentCannotBeHeld)
{
    CTagCommand command;
    for (int i = 0; i < 4; ++i)
        command.AddArgument("a", CTagFieldType(ET_INT));
    EXPECT_EQ(ThrownLengthError([&] { command.AddArgument("e", CTagFieldType(ET_INT)); }), "too many arguments");
    // The refused argument leaves the four existing ones in place.
    EXPECT_EQ(command.GetArgumentCount(), 4u);
}

TEST(CTagCommand, VersionTable)
{
    // Base: "SetPoint", "Set point", count, "Value", DINT 5.
    unsigned const base = 9 + 10 + 1 + 6 + 5;
    struct Row {
        unsigned short m_Version;
        bool m_Flags;       // flags word present
        bool m_FullType;    // field-type record instead of a type byte
        bool m_OptionWord;  // argument option word present
    };
    // Each format change is tried on both sides: flags appear from version 8, the full field type
    // from 9 and the option word from 32.
    Row const rows[] = {
        {7, false, false, false}, {8, true, false, false},  {9, true, true, false},
        {31, true, true, false},  {32, true, true, true},   {64, true, true, true},
    };
    CTagCommand const command = SetpointCommand();
    for (Row const& row : rows) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { command.SaveCommand(row.m_Version, o); });
        // Strings take one length byte plus their characters, so the base is 31. Version 7 adds
        // one type byte for 32 in total, version 9 adds 4 + 3 for 38, and version 32 two more for
        // 40.
        unsigned const expected = base + (row.m_Flags ? 4 : 0) + (row.m_FullType ? 3 : 1) + (row.m_OptionWord ? 2 : 0);
        EXPECT_EQ(bytes.size(), expected) << row.m_Version;

        CTagCommand back;
        // Argument slots exist before any argument is added, which lets the test plant a value
        // here.
        back.GetArgument(0).m_OptionWord = 0x7777; // a load always resets it
        EXPECT_TRUE(back.LoadCommand(row.m_Version, *ReaderOf(bytes))) << row.m_Version;
        // Version 7 stores no flags, so the loaded command has the defaults, 6.
        EXPECT_EQ(back.GetFlags(), row.m_Flags ? 1u : 6u) << row.m_Version;
        EXPECT_EQ(back.GetArgument(0).m_OptionWord, row.m_OptionWord ? 0x1234 : 0) << row.m_Version;
        // The single type byte of versions 7 and 8 keeps the composite type but has no room for
        // the element type, which comes back undefined.
        EXPECT_EQ(back.GetArgument(0).m_FieldType.GetElementType(), row.m_FullType ? ET_REAL : ET_UNDEFINED)
            << row.m_Version;
        EXPECT_EQ(back.GetArgument(0).m_FieldType.GetRawFieldType(), ET_COMPOSITE) << row.m_Version;
        EXPECT_EQ(back.GetArgument(0).m_Value.GetDINT(), 5) << row.m_Version;
        EXPECT_EQ(back.GetCommandName(), "SetPoint");
        EXPECT_EQ(back.GetDisplayText(), "Set point");
    }
}

TEST(CTagCommand, StoredCommandWithMoreThanFourArgumentsIsRefused)
{
    // A one-letter name and an empty display text, followed by an argument count of 5, one above
    // the limit.
    Bytes bytes = {1, 'X', 0, 5};
    for (int i = 0; i < 5; ++i)
        bytes.insert(bytes.end(), {0, 1, 8, 8, 0, 0, 0, 0});
    CTagCommand command;
    EXPECT_EQ(ThrownLengthError([&] { command.LoadCommand(9, *ReaderOf(bytes)); }), "too many arguments");
}

TEST(CTagCommand, InputArgumentValuesAreTheUsedSlots)
{
    CTagCommand command;
    command.AddArgument("a", CTagFieldType(ET_DINT)).m_Value = CValue(1);
    command.AddArgument("b", CTagFieldType(ET_DINT)).m_Value = CValue(2);
    // The 9s reveal which entries are written: two arguments fill two entries, and the third keeps
    // its old value.
    CValue values[4] = {CValue(9), CValue(9), CValue(9), CValue(9)};
    command.GetInputArgumentValues(values);
    EXPECT_EQ(values[0].GetDINT(), 1);
    EXPECT_EQ(values[1].GetDINT(), 2);
    EXPECT_EQ(values[2].GetDINT(), 9);
}

TEST(CTagCommandSet, InitialiseKeepsCommandsOnlyForTheSameCount)
{
    CTagCommandSet set;
    set.Initialise("Plant.Pump", 2);
    set.GetTagCommand(0) = SetpointCommand();
    // An equal count changes the tag name and keeps the commands. A different count starts again
    // with default commands, even for the same tag.
    set.Initialise("Plant.Pump2", 2);
    EXPECT_EQ(set.GetTagName(), "Plant.Pump2");
    EXPECT_EQ(set.GetTagCommand(0).GetCommandName(), "SetPoint");
    set.Initialise("Plant.Pump2", 3);
    EXPECT_EQ(set.GetCount(), 3u);
    EXPECT_EQ(set.GetTagCommand(0).GetCommandName(), "");
    EXPECT_EQ(set.GetTagCommand(0).GetFlags(), CTagCommand::DefaultFlags);
}

TEST(CTagCommandSet, FindIgnoresCase)
{
    CTagCommandSet set;
    set.Initialise("Plant.Pump", 2);
    set.GetTagCommand(0).SetCommandName("Acknowledge");
    set.GetTagCommand(1).SetCommandName("WriteValue");
    ASSERT_NE(set.FindTagCommand("writevalue"), nullptr);
    // The result points into the set itself, not to a copy.
    EXPECT_EQ(set.FindTagCommand("writevalue"), &set.GetTagCommand(1));
    // The whole name has to match; a prefix finds nothing.
    EXPECT_EQ(set.FindTagCommand("Write"), nullptr);
}

TEST(CTagCommandSet, RoundTripAndPrint)
{
    CTagCommandSet set;
    set.Initialise("Plant.Pump", 2);
    set.GetTagCommand(0) = SetpointCommand();
    set.GetTagCommand(1).SetCommandName("Reset");
    set.GetTagCommand(1).SetDisplayText("Reset counters");

    // Version 32 is used because it stores the option word that is checked after loading.
    Bytes const bytes = Written([&](CBinaryOutput& o) { set.SaveCommandSet(32, o); });
    CTagCommandSet back;
    EXPECT_TRUE(back.LoadCommandSet(32, *ReaderOf(bytes)));
    ASSERT_EQ(back.GetCount(), 2u);
    EXPECT_EQ(back.GetTagName(), "Plant.Pump");
    EXPECT_EQ(back.GetTagCommand(0).GetArgument(0).m_OptionWord, 0x1234);

    CTagCommandSet copy;
    // Printing the assigned copy instead of the loaded set covers assignment as well.
    copy = back;
    EXPECT_EQ(Printed([&](CTextOutput& o) { copy.PrintCommandSet(o); }),
              "TagCommands: Plant.Pump\n"
              "\t'Set point': SetPoint(Value:Array of REAL) WriteFunction\n"
              "\t'Reset counters': Reset() ConfirmExecution SafetyWarning\n");
}

TEST(CTagCommandSet, CountBeyondTheDataIsRefusedBeforeAllocating)
{
    // An empty tag name and then a count of 268435456 with no data behind it. The load throws, and
    // the set still reports no commands.
    Bytes bytes = {0};
    PutU32(bytes, 0x10000000);
    CTagCommandSet set;
    EXPECT_THROW(set.LoadCommandSet(32, *ReaderOf(bytes)), CBinaryInput::EOFException);
    EXPECT_EQ(set.GetCount(), 0u);
}

TEST(CTagCommandList, RequestRoundTripAndText)
{
    CTagCommandList list;
    CValue const five(5);
    list.AddTagCommand("Plant.Pump", "WriteValue", &five);
    list.GetTagCommand(0).m_CallerWord = 77;
    Bytes const bytes = Written([&](CBinaryOutput& o) { list.SaveTagCommandListRequest(60, o); });
    // The request holds a four-byte command count, then for each command the tag and command names
    // with their length bytes, an argument count, and each argument as a type byte and its data.
    // The caller word 77 appears nowhere in it.
    Bytes expected;
    PutU32(expected, 1);
    expected.push_back(10);
    expected.insert(expected.end(), {'P', 'l', 'a', 'n', 't', '.', 'P', 'u', 'm', 'p'});
    expected.push_back(10);
    expected.insert(expected.end(), {'W', 'r', 'i', 't', 'e', 'V', 'a', 'l', 'u', 'e'});
    expected.insert(expected.end(), {1, ET_DINT, 5, 0, 0, 0});
    EXPECT_EQ(bytes, expected);

    CTagCommandList back;
    EXPECT_TRUE(back.LoadTagCommandListRequest(60, *ReaderOf(bytes)));
    ASSERT_EQ(back.GetCount(), 1u);
    EXPECT_EQ(back.GetTagCommand(0).m_CallerWord, 0u); // never sent
    EXPECT_EQ(back.GetTagCommand(0).m_Result, CTagCommandList::ResultNotRun);
    EXPECT_EQ(Printed([&](CTextOutput& o) { back.GetTagCommand(0).GetAsText(o); }),
              "Plant.Pump.WriteValue( DINT#5 )");
}

TEST(CTagCommandList, RequestReaderLimits)
{
    // Sets the argument count directly on the list entry, because AddTagCommand is given just one
    // value. This lets the writer produce requests that the reader refuses.
    auto request = [](std::string const& tag, std::string const& command, unsigned arguments) {
        CTagCommandList list;
        CValue const one(1);
        list.AddTagCommand(tag, command.c_str(), &one);
        list.GetTagCommand(0).m_ArgumentCount = static_cast<uint8_t>(arguments);
        return Written([&](CBinaryOutput& o) { list.SaveTagCommandListRequest(60, o); });
    };
    struct Case {
        std::string m_Tag;
        std::string m_Command;
        unsigned m_Arguments;
        char const* m_pError; // null: accepted
    };
    // The first row sits exactly on all three limits: 254 characters for the tag, 32 for the
    // command and 4 arguments. Each later row goes one beyond a single limit.
    Case const cases[] = {
        {std::string(254, 'T'), std::string(32, 'C'), 4, nullptr},
        {std::string(255, 'T'), "WriteValue", 1, "string too long"},
        {"Plant.Pump", std::string(33, 'C'), 1, "string too long"},
        {"Plant.Pump", "WriteValue", 5, "too many arguments"},
    };
    for (Case const& c : cases) {
        Bytes const bytes = request(c.m_Tag, c.m_Command, c.m_Arguments);
        CTagCommandList list;
        if (c.m_pError == nullptr)
            EXPECT_TRUE(list.LoadTagCommandListRequest(60, *ReaderOf(bytes)));
        else
            EXPECT_EQ(ThrownLengthError([&] { list.LoadTagCommandListRequest(60, *ReaderOf(bytes)); }),
                      c.m_pError);
    }
}

TEST(CTagCommandList, ReplyIsOnePairPerCommandWithoutCount)
{
    CTagCommandList list;
    CValue const value(1);
    for (char const* tag : {"A", "B", "C"})
        list.AddTagCommand(tag, "WriteValue", &value);
    list.GetTagCommand(0).m_Result = 0;
    list.GetTagCommand(1).m_Result = 1;
    list.GetTagCommand(1).m_Message = "denied";
    Bytes const bytes = Written([&](CBinaryOutput& o) { list.SaveTagCommandListReply(o); });
    // Each pair is a result byte and a message with its length byte: 0 and "", 1 and "denied", 2
    // and "". The third command was left alone, so its 2 is the initial result.
    EXPECT_EQ(bytes, (Bytes{0, 0, 1, 6, 'd', 'e', 'n', 'i', 'e', 'd', 2, 0}));

    // With no count in the reply, the receiver needs a list with the same number of commands in
    // the same order as the request, and results are matched by position.
    CTagCommandList sent;
    for (char const* tag : {"A", "B", "C"})
        sent.AddTagCommand(tag, "WriteValue", &value);
    auto reader = ReaderOf(bytes);
    sent.LoadTagCommandListReply(*reader);
    // Reaching the end exactly shows that the reader took one pair for each command it holds.
    EXPECT_TRUE(reader->IsEOF());
    EXPECT_EQ(sent.GetTagCommand(0).m_Result, 0);
    EXPECT_EQ(sent.GetTagCommand(1).m_Message, "denied");
    EXPECT_EQ(sent.GetTagCommand(2).m_Result, 2);
}

TEST(CTagCommandList, LoadAppendsToTheList)
{
    CTagCommandList list;
    CValue const value(1);
    list.AddTagCommand("A", "WriteValue", &value);
    Bytes const bytes = Written([&](CBinaryOutput& o) { list.SaveTagCommandListRequest(60, o); });
    EXPECT_TRUE(list.LoadTagCommandListRequest(60, *ReaderOf(bytes)));
    // One command was there and one was loaded. A caller that wants only the loaded commands needs
    // an empty list to start with.
    EXPECT_EQ(list.GetCount(), 2u);
}

TEST(CTagCommandList, ARefusedCommandLeavesTheCommandsReadSoFar)
{
    CTagCommandList sent;
    CValue const value(3);
    sent.AddTagCommand("A", "WriteValue", &value);
    sent.AddTagCommand("B", "WriteValue", &value);
    // Only the second command breaks the limit, so the first is read completely before the load
    // throws.
    sent.GetTagCommand(1).m_ArgumentCount = 5;
    Bytes const bytes = Written([&](CBinaryOutput& o) { sent.SaveTagCommandListRequest(60, o); });
    CTagCommandList list;
    EXPECT_EQ(ThrownLengthError([&] { list.LoadTagCommandListRequest(60, *ReaderOf(bytes)); }),
              "too many arguments");
    // The entry joins the list before its arguments are read, so a caller that catches the
    // exception still sees it, with an argument count of 0.
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetTagCommand(0).m_Arguments[0].GetDINT(), 3);
    EXPECT_EQ(list.GetTagCommand(1).m_TagName, "B"); // the refused one, partly filled
    EXPECT_EQ(list.GetTagCommand(1).m_ArgumentCount, 0);
}

}  // namespace ZV_TEST_FILE_ID
