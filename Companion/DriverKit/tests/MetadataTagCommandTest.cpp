/*
 * Checks how tag commands and tag functions attach to a metadata type and are found again through
 * it. Building a command or function with a type enters it there and destroying it takes it out,
 * so the tests build small type families of their own, base before derived. Lookups are compared
 * by address with the objects built, which shows which entry along a base chain wins. The
 * callbacks passed in read a tiny data block or the configuration, so the expected values can be
 * traced by hand.
 */
#include "ClientAccessContext.h"
#include "DriverKitModule.h"
#include "MetadataTagType.h"
#include "TagCommand.h"
#include "Value.h"
#include "ZVLocale.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ZV_TEST_FILE_ID {

// The top of a test's own type chain: no base is passed, so a lookup that climbs from a derived
// type ends here.
class TestRoot : public MetadataTagType {
public:
    // 100 is the version the type exists from, below every version the tests ask for.
    explicit TestRoot(char const* name) : MetadataTagType(g_DriverKitModule, name, 100, 0, nullptr, 0) {}
};

// The menu offers the command while the first data byte is non-zero.
bool FirstByteSet(unsigned int, CZVObject*, MetadataTagDataLayout const*, unsigned char const* data)
{
    // The null test must come first, or a call without a data block would read through null. Data
    // {0, 7} gives false, {1, 7} true.
    return data != nullptr && data[0] != 0;
}

// Suggests the second data byte for argument 0, nothing for the others.
bool SecondByteForFirstArgument(unsigned int, CZVObject*, MetadataTagDataLayout const*, unsigned char const* data,
                                unsigned char argument, CValue& value)
{
    // Returning false leaves value as it was, so the argument carries no suggestion.
    if (argument != 0)
        return false;
    // Data {1, 7} suggests 7.0, an LREAL like the argument it is meant for.
    value = CValue(static_cast<double>(data[1]));
    return true;
}

using Argument = CMetadataTagCommand::Argument;

// A valve family: the base has a reset command, the valve (from version 300)
// a write command with both callbacks and a two-argument command that is no
// write; the gauge beside it has no command of its own.
struct Family {
    // Members are built in declared order and destroyed in reverse, so each type must stand below
    // its base and each command below its type. Moving one up would pass on a reference to an
    // object not yet built.
    TestRoot root{"DkCommandRoot"};
    MetadataTagType base{g_DriverKitModule, "DkCommandBase", 100, root, nullptr, 0, nullptr, 0};
    CMetadataTagCommand reset{base, "Reset", CMetadataTagCommand::AccessRightNone, nullptr, nullptr, DK_MSG_ALARM,
                              0x2};
    MetadataTagType valve{g_DriverKitModule, "DkCommandValve", 300, base, nullptr, 0, nullptr, 0};
    // 0x5 contains bit 0x1, which neither the 0x2 of reset nor the 16 of load does; this is the
    // one command of the family that counts as the write.
    CMetadataTagCommand write{valve, "WriteValue", 1, FirstByteSet, SecondByteForFirstArgument, DK_MSG_CHANNEL, 0x5,
                              Argument("Value", ET_LREAL)};
    // The first argument is a composite with ET_BYTE elements, and its 2 comes back as the option
    // word of the client entry.
    CMetadataTagCommand load{valve,
                             "Load",
                             6,
                             nullptr,
                             nullptr,
                             DK_MSG_CHANNEL,
                             16,
                             Argument("Bytes", ET_COMPOSITE, ET_BYTE, 2),
                             Argument("Target", ET_WSTRING)};
    // A sibling of the valve: it shows that commands are inherited from bases, never from a type
    // beside it.
    MetadataTagType gauge{g_DriverKitModule, "DkCommandGauge", 100, base, nullptr, 0, nullptr, 0};
};

// Keeps the order of the list, so one string comparison checks order and count as well as names.
// An empty list gives an empty text.
std::string Names(std::vector<CMetadataTagCommand const*> const& commands)
{
    std::string text;
    for (CMetadataTagCommand const* command : commands)
        text += (text.empty() ? "" : ",") + command->GetName();
    return text;
}

// Versions 300 and 299 stand on both sides of the valve's first version: at 300 its two commands
// precede the inherited Reset, at 299 only Reset is left. The gauge inherits Reset yet has no
// write command, since Reset is not one.
TEST(MetadataTagCommand, ATypeHasItsOwnCommandsThenThoseOfItsBases)
{
    Family f;
    struct Case {
        MetadataTagType const& type;
        unsigned int version;
        char const* commands;
        CMetadataTagCommand const* write;
    } const cases[] = {
        {f.valve, 378, "WriteValue,Load,Reset", &f.write},
        {f.valve, 300, "WriteValue,Load,Reset", &f.write},
        // A version before the valve's has only what its bases had then.
        {f.valve, 299, "Reset", nullptr},
        {f.gauge, 378, "Reset", nullptr},
        {f.root, 378, "", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type.GetTypeName() + " " + std::to_string(c.version));
        EXPECT_EQ(Names(c.type.GetTagCommands(c.version)), c.commands);
        EXPECT_EQ(c.type.GetWriteTagCommand(c.version), c.write);
    }
    // The own list takes no version and does not climb, so Reset is missing from it.
    EXPECT_EQ(Names(f.valve.GetOwnTagCommands()), "WriteValue,Load");
}

// The callback counts only when the list is for a client. With first byte 0 the write command is
// hidden from a client but kept in the full list; reset and load have no callback and are offered
// whatever the data.
TEST(MetadataTagCommand, AMenuAsksTheEnableCallbackTheFullListDoesNot)
{
    Family f;
    unsigned char const off[] = {0, 7};
    unsigned char const on[] = {1, 7};
    struct Case {
        CMetadataTagCommand const& command;
        bool forClient;
        unsigned char const* data;
        bool expected;
    } const cases[] = {
        {f.write, true, on, true},  {f.write, true, off, false}, {f.write, false, off, true},
        {f.reset, true, off, true}, {f.load, true, off, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.command.ShouldBePresentedToClient(c.forClient, 378, nullptr, nullptr, c.data), c.expected)
            << c.command.GetName() << " forClient " << c.forClient << " data " << int(c.data[0]);
}

// One entry is filled twice, so the second fill must replace the flags and arguments of the first
// as well as the stale one put in beforehand.
TEST(MetadataTagCommand, FillsAClientEntryWithTextFlagsArgumentsAndSuggestions)
{
    Family f;
    CClientAccessContext const client("127.0.0.1");
    unsigned char const data[] = {1, 7};

    CTagCommand entry;
    entry.AddArgument("Stale", CTagFieldType(ET_BOOL));   // an entry reused from an earlier set
    f.write.GetTagCommand(client, 378, nullptr, nullptr, data, entry);
    EXPECT_EQ(entry.GetCommandName(), "WriteValue");
    EXPECT_EQ(entry.GetDisplayText(), "Channel");
    EXPECT_EQ(entry.GetFlags(), 0x5u);
    // A kept stale argument would make this 2. It is an assertion because the lines below index
    // into the arguments.
    ASSERT_EQ(entry.GetArgumentCount(), 1u);
    EXPECT_EQ(entry.GetArgument(0).m_Name, "Value");
    EXPECT_EQ(entry.GetArgument(0).m_FieldType.GetFieldType(), ET_LREAL);
    ASSERT_EQ(entry.GetArgument(0).m_Value.GetType(), ET_LREAL);
    EXPECT_EQ(entry.GetArgument(0).m_Value.GetLREAL(), 7.0);

    f.load.GetTagCommand(client, 378, nullptr, nullptr, data, entry);
    // 16, not 0x5 combined with 16: flags are replaced, not merged.
    EXPECT_EQ(entry.GetFlags(), 16u);
    ASSERT_EQ(entry.GetArgumentCount(), 2u);
    EXPECT_EQ(entry.GetArgument(0).m_FieldType.GetRawFieldType(), ET_COMPOSITE);
    EXPECT_EQ(entry.GetArgument(0).m_FieldType.GetElementType(), ET_BYTE);
    EXPECT_EQ(entry.GetArgument(0).m_OptionWord, 2);
    // No callback: the database fills the value in from the tag's property.
    EXPECT_EQ(entry.GetArgument(1).m_Value.GetType(), ET_UNDEFINED);
}

TEST(MetadataTagCommand, AClientCommandCarriesAtMostFourArguments)
{
    TestRoot root("DkCommandArguments");
    EXPECT_THROW(CMetadataTagCommand(root, "Five", 1, nullptr, nullptr, 0, 0, Argument("A", ET_INT),
                                     Argument("B", ET_INT), Argument("C", ET_INT), Argument("D", ET_INT),
                                     Argument("E", ET_INT)),
                 std::length_error);
    // The constructor threw, so no command object exists; an entry left on the type would point at
    // nothing valid.
    EXPECT_TRUE(root.GetOwnTagCommands().empty());
    CMetadataTagCommand four(root, "Four", 1, nullptr, nullptr, 0, 0, Argument("A", ET_INT), Argument("B", ET_INT),
                             Argument("C", ET_INT), Argument("D", ET_INT));
    EXPECT_EQ(four.GetArguments().size(), 4u);
}

// Uses only the configuration: id 12 gives "Historic12", and id 0 leaves value untouched.
void TableName(TagFunctionConfiguration const& configuration, unsigned char const*, CValue& value)
{
    if (configuration.m_HistoricId != 0)
        value = CValue(("Historic" + std::to_string(configuration.m_HistoricId)).c_str(), ET_STRING);
}

// Reads data without a null test, so the caller must pass at least one byte. The cast keeps the
// value a USINT.
void FirstByte(TagFunctionConfiguration const&, unsigned char const* data, CValue& value)
{
    value = CValue(static_cast<unsigned char>(data[0]));
}

// The search starts at the type and climbs: tank's own Table hides the base's by name, Level comes
// from the base, and root does not see what is entered below it. Names are matched by case, so
// "table" finds nothing.
TEST(MetadataTagFunction, FoundByIdOrNameOnTheTypeBeforeItsBases)
{
    TestRoot root("DkFunctionRoot");
    MetadataTagType base(g_DriverKitModule, "DkFunctionBase", 100, root, nullptr, 0, nullptr, 0);
    CMetadataTagFunction baseTable(base, "Table", ET_STRING, 32, DK_MSG_ALARM, TableName);
    CMetadataTagFunction level(base, "Level", ET_USINT, 1, DK_MSG_CHANNEL, FirstByte);
    MetadataTagType tank(g_DriverKitModule, "DkFunctionTank", 100, base, nullptr, 0, nullptr, 0);
    CMetadataTagFunction tankTable(tank, "Table", ET_STRING, 32, DK_MSG_TAG_BASE, TableName);

    struct Case {
        MetadataTagType const& type;
        char const* name;
        unsigned int id;
        CMetadataTagFunction const* expected;
    } const cases[] = {
        {tank, "Table", DK_MSG_TAG_BASE, &tankTable},
        {tank, "Level", DK_MSG_CHANNEL, &level},
        {base, "Table", DK_MSG_ALARM, &baseTable},
        {root, "Table", DK_MSG_ALARM, nullptr},
        {tank, "table", DK_MSG_TAG_BASE_DATA, nullptr},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.type.FindTagFunction(c.name), c.expected) << c.type.GetTypeName() << " " << c.name;
        EXPECT_EQ(c.type.FindTagFunction(c.id), c.expected) << c.type.GetTypeName() << " " << c.id;
    }
    // The base's function of the same name stays reachable by its id.
    EXPECT_EQ(tank.FindTagFunction(static_cast<unsigned int>(DK_MSG_ALARM)), &baseTable);
    // Counts tank's own function only, although Level and the base's Table can be found through
    // it.
    EXPECT_EQ(tank.GetTagFunctions().size(), 1u);
    EXPECT_EQ(baseTable.GetDescription(CZVLocale()), "Alarm");
}

TEST(MetadataTagFunction, ComputesFromTheConfigurationAndTheDataBlock)
{
    TestRoot root("DkFunctionValues");
    CMetadataTagFunction table(root, "Table", ET_STRING, 32, 1, TableName);
    CMetadataTagFunction level(root, "Level", ET_USINT, 1, 2, FirstByte);
    unsigned char const data[] = {42};

    TagFunctionConfiguration configuration;
    configuration.m_pType = &root;
    CValue value;
    table.GetValue(configuration, data, value);
    // GetValue must not turn a missing result into an empty string of the declared type.
    EXPECT_EQ(value.GetType(), ET_UNDEFINED);   // no historic id: no value
    configuration.m_HistoricId = 12;
    table.GetValue(configuration, data, value);
    std::string text;
    value.GetStringValue(text);
    EXPECT_EQ(text, "Historic12");
    // The same value object is reused, so the earlier string must give way to the number.
    level.GetValue(configuration, data, value);
    ASSERT_EQ(value.GetType(), ET_USINT);
    EXPECT_EQ(value.GetUSINT(), 42);
}

// The inner scope destroys the command and the function while their type lives on. An entry that
// stayed behind would be a dangling pointer for the next lookup.
TEST(MetadataTagCommand, CommandsAndFunctionsLeaveTheirTypeWhenDestroyed)
{
    TestRoot root("DkCommandLifetime");
    {
        CMetadataTagCommand write(root, "WriteValue", 1, nullptr, nullptr, 0, 1, Argument("Value", ET_INT));
        CMetadataTagFunction function(root, "Level", ET_USINT, 1, 7, FirstByte);
        EXPECT_EQ(root.GetWriteTagCommand(378), &write);
        EXPECT_EQ(root.FindTagFunction(7u), &function);
    }
    EXPECT_EQ(root.GetWriteTagCommand(378), nullptr);
    EXPECT_TRUE(root.GetOwnTagCommands().empty());
    EXPECT_EQ(root.FindTagFunction(7u), nullptr);
}

} // namespace ZV_TEST_FILE_ID
