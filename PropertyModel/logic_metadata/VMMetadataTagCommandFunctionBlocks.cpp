/*
 * Declares the tag-command function blocks from a table that holds just what differs between them:
 * id, name, version, help page and extra inputs. For each row AddFunctionBlocks assembles the full
 * variable list in a local array, with the common inputs first, the row's own inputs next and the
 * common outputs last. It then declares the block with the number of entries really filled. The
 * position of a variable is therefore decided by the loop and the row together.
 */
#include "VMMetadataTagCommandFunctionBlocks.h"

#include "BuiltInFunctions.h"
#include "LogicToken.h"

namespace {

using Variable = VMMetadataFunctionList::BlockVariable;
constexpr int CommandIn = LogicKeyword_VAR_INPUT;
constexpr int CommandOut = LogicKeyword_VAR_OUTPUT;

struct TagCommandBlock {
    // Unique in the table, which is sorted by name and not by id; the ids 1 to 17 are all taken.
    unsigned char m_Id;
    char const* m_pName;
    unsigned m_Version;
    char const* m_pHelpPath;
    // The inputs after REQ and TAGNAME.
    Variable m_Extra[3];
};

// The page must be a string literal, since it is joined with its neighbours at compile time.
#define TAG_COMMAND_HELP(page) "/drivers/core/tag-command-function-blocks/" page ".htm"

constexpr Variable g_DataAddress = {"DATAADDRESS", Variable::WString, ET_UNDEFINED, 48, CommandIn};

// VALUE is Elementary where one type is fixed, as BOOL for the bit write. The other rows make it
// Generic and name a family of types, such as ET_ANY_ELEMENTARY for TagWriteValue.
TagCommandBlock const g_CommandBlocks[] = {
    {8, "TagAcknowledgeAlarms", 105, TAG_COMMAND_HELP("tag-acknowledge-alarms"),
     {{"COMMENT", Variable::WString, ET_UNDEFINED, 64, CommandIn}}},
    {11, "TagDirectWriteBit", 203, TAG_COMMAND_HELP("tag-direct-write-bit"),
     {g_DataAddress, {"VALUE", Variable::Elementary, ET_BOOL, 0, CommandIn}}},
    // VALUE of the byte and word writes is an array value.
    {12, "TagDirectWriteByte", 203, TAG_COMMAND_HELP("tag-direct-write-byte"),
     {g_DataAddress, {"VALUE", Variable::Generic, ET_COMPOSITE, 0, CommandIn}}},
    {15, "TagDirectWriteString", 330, TAG_COMMAND_HELP("tag-direct-write-string"),
     {g_DataAddress, {"VALUE", Variable::Generic, ET_ANY_STRING, 0, CommandIn}}},
    {13, "TagDirectWriteWord", 203, TAG_COMMAND_HELP("tag-direct-write-word"),
     {g_DataAddress, {"VALUE", Variable::Generic, ET_COMPOSITE, 0, CommandIn}}},
    {10, "TagDisableAlarms", 105, TAG_COMMAND_HELP("tag-disable-alarms"), {}},
    {9, "TagEnableAlarms", 105, TAG_COMMAND_HELP("tag-enable-alarms"), {}},
    {2, "TagForceValue", 102, TAG_COMMAND_HELP("tag-force-value"),
     {{"VALUE", Variable::Generic, ET_ANY_ELEMENTARY, 0, CommandIn}}},
    {5, "TagRefresh", 102, TAG_COMMAND_HELP("tag-refresh"), {}},
    {3, "TagRemoveForce", 102, TAG_COMMAND_HELP("tag-remove-force"), {}},
    {16, "TagResetStatistics", 330, TAG_COMMAND_HELP("tag-reset-statistics"), {}},
    {1, "TagRun", 102, TAG_COMMAND_HELP("tag-run"), {}},
    {17, "TagSendMessageTo", 330, TAG_COMMAND_HELP("tag-send-message-to"),
     {{"RECIPIENT", Variable::WString, ET_UNDEFINED, 254, CommandIn},
      {"SUBJECT", Variable::Generic, ET_ANY_STRING, 0, CommandIn},
      {"MESSAGE", Variable::Generic, ET_ANY_STRING, 0, CommandIn}}},
    {14, "TagSetClock", 204, TAG_COMMAND_HELP("tag-set-clock"), {}},
    {4, "TagWrite", 102, TAG_COMMAND_HELP("tag-write"), {}},
    {6, "TagWriteValue", 102, TAG_COMMAND_HELP("tag-write-value"),
     {{"VALUE", Variable::Generic, ET_ANY_ELEMENTARY, 0, CommandIn}}},
    {7, "TagWriteValueQuality", 102, TAG_COMMAND_HELP("tag-write-value-quality"),
     {{"VALUE", Variable::Generic, ET_ANY_ELEMENTARY, 0, CommandIn}, {"QUALITY", Variable::Elementary, ET_INT, 0, CommandIn}}},
};

#undef TAG_COMMAND_HELP

} // namespace

VMMetadataTagCommandFunctionBlocks::VMMetadataTagCommandFunctionBlocks() : VMMetadataFunctionList(static_cast<Fill>(&VMMetadataTagCommandFunctionBlocks::AddFunctionBlocks)) {}

VMMetadataTagCommandFunctionBlocks::~VMMetadataTagCommandFunctionBlocks() = default;

void VMMetadataTagCommandFunctionBlocks::AddFunctionBlocks()
{
    // Every block: REQ and TAGNAME, its own inputs, then the handshake outputs.
    for (TagCommandBlock const& row : g_CommandBlocks) {
        // Ten entries are exactly enough: REQ and TAGNAME, up to three extra inputs and five
        // outputs. The appends below do not check the bound, so a larger m_Extra or another output
        // needs a larger array.
        Variable variables[10] = {
            {"REQ", Variable::RisingEdge, ET_BOOL, 0, CommandIn},
            {"TAGNAME", Variable::WString, ET_UNDEFINED, 254, CommandIn},
        };
        // Both the index of the next free entry and, at the end, the number of variables.
        unsigned count = 2;
        // Entries that a row leaves out have a null name and are skipped: TagRefresh adds none,
        // TagSendMessageTo all three.
        for (Variable const& extra : row.m_Extra)
            if (extra.m_pName != nullptr)
                variables[count++] = extra;
        // The outputs follow the extra inputs, so their positions vary: BUSY is at index 2 for
        // TagRun and at index 5 for TagSendMessageTo.
        Variable const outputs[] = {
            {"BUSY", Variable::Elementary, ET_BOOL, 0, CommandOut},     {"REQID", Variable::Elementary, ET_UDINT, 0, CommandOut},
            {"DONE", Variable::Elementary, ET_BOOL, 0, CommandOut},     {"ERROR", Variable::Elementary, ET_BOOL, 0, CommandOut},
            {"ERRORMSG", Variable::WString, ET_UNDEFINED, 120, CommandOut},
        };
        for (Variable const& output : outputs)
            variables[count++] = output;
        // Passing count keeps the unused tail out of the declaration: TagRun has 7 variables,
        // TagWriteValue 8, TagSendMessageTo 10. No block here has a replacement name, hence the
        // null.
        DeclareFunctionBlock(row.m_pName, nullptr, row.m_Version, FB_GROUP_TAG_COMMAND, row.m_Id, row.m_pHelpPath,
                             variables, count);
    }
}
