/*
 * Runs function blocks that each post one command to a tag and report back through BUSY, REQID,
 * DONE, ERROR and ERRORMSG. A static table gives a block's command and its kind of extra inputs,
 * and that kind fixes both the argument count and the instance layout. ExecuteFunctionBlock does
 * not wait for the result: an edge of REQ posts the command, and a later call with the same
 * instance picks up the completion. Completions arrive through OnTagRequestComplete, which queues
 * them under m_Lock until the instance holding the matching id collects its own. Progress lives in
 * instance memory, so one object can serve many instances.
 */
#include "VMTagCommandFunctionBlocks.h"

#include "BuiltInFunctionContext.h"
#include "DriverInstanceCollection.h"
#include "ErrorLog.h"
#include "LogicVMModule.h"
#include "MemoryRef.h"
#include "OutputLog.h"
#include "TagName.h"
#include "Utf8String.h"
#include "Value.h"
#include "VirtualMachineExec.h"

#include <algorithm>

namespace {

// The inputs a block has after REQ and TAGNAME; all of them go with the
// command, in order.
enum class Extras {
    None,           // –
    Value,          // VALUE (generic)
    ValueQuality,   // VALUE (generic), QUALITY INT (stored)
    Comment,        // COMMENT WSTRING(64) (stored)
    AddressBit,     // DATAADDRESS WSTRING(48), VALUE BOOL (both stored)
    AddressValue,   // DATAADDRESS WSTRING(48) (stored), VALUE (generic)
    Message,        // RECIPIENT WSTRING(254) (stored), SUBJECT, MESSAGE (generic)
};

// The command is the text posted to the tag, while the extras decide which inputs are read and
// where BUSY lies.
struct Block {
    char const* m_Name;
    char const* m_Command;
    Extras m_Extras;
};

// By block id - 1.
constexpr Block s_Blocks[] = {
    {"TagRun", "Run", Extras::None},
    {"TagForceValue", "ForceValue", Extras::Value},
    {"TagRemoveForce", "RemoveForce", Extras::None},
    {"TagWrite", "Write", Extras::None},
    {"TagRefresh", "Refresh", Extras::None},
    {"TagWriteValue", "WriteValue", Extras::Value},
    {"TagWriteValueQuality", "WriteValueQuality", Extras::ValueQuality},
    {"TagAcknowledgeAlarms", "AcknowledgeAlarms", Extras::Comment},
    {"TagEnableAlarms", "EnableAlarms", Extras::None},
    {"TagDisableAlarms", "DisableAlarms", Extras::None},
    {"TagDirectWriteBit", "DirectWriteBit", Extras::AddressBit},
    {"TagDirectWriteByte", "DirectWriteByte", Extras::AddressValue},
    {"TagDirectWriteWord", "DirectWriteWord", Extras::AddressValue},
    {"TagSetClock", "SetClock", Extras::None},
    {"TagDirectWriteString", "DirectWriteString", Extras::AddressValue},
    {"TagResetStatistics", "ResetStatistics", Extras::None},
    {"TagSendMessageTo", "SendMessageTo", Extras::Message},
};
constexpr unsigned s_BlockCount = sizeof s_Blocks / sizeof s_Blocks[0];

// Ids count from 1, so id 11 gives s_Blocks[10], TagDirectWriteBit, while 0 and anything above 17
// give null. The position of a row is its id: a row inserted in the middle would renumber those
// behind it.
Block const* FindBlock(unsigned char id)
{
    return id >= 1 && id <= s_BlockCount ? &s_Blocks[id - 1] : nullptr;
}

// Instance layout.
constexpr unsigned EdgeOffset = 2;
// A string takes one unit more than its length, so TAGNAME needs (254 + 1) * 2 = 510 bytes and
// runs from 5 up to 515, where the extras begin. ExtrasOffset is a literal and has to follow any
// change of the length.
constexpr unsigned TagNameOffset = 5;
constexpr unsigned TagNameLength = 254;
constexpr unsigned ExtrasOffset = 515;
constexpr unsigned CommentLength = 64;
constexpr unsigned DataAddressLength = 48;
constexpr unsigned RecipientLength = 254;
// From BUSY: REQID, DONE, ERROR, ERRORMSG, the end.
constexpr unsigned ReqIdFromBusy = 1, DoneFromBusy = 5, ErrorFromBusy = 6, MessageFromBusy = 7;

constexpr unsigned WStringBytes(unsigned length)
{
    return (length + 1) * 2;
}

constexpr unsigned BlockEndFromBusy = MessageFromBusy + WStringBytes(CVMTagCommandFunctionBlocks::ErrorMessageLength);

// Counts stored and generic inputs alike, because the result says how many arguments go with the
// command and where the outputs begin in the argument vector.
unsigned ExtraInputCount(Extras extras)
{
    switch (extras) {
    case Extras::None:
        return 0;
    case Extras::Value:
    case Extras::Comment:
        return 1;
    case Extras::ValueQuality:
    case Extras::AddressBit:
    case Extras::AddressValue:
        return 2;
    case Extras::Message:
        return 3;
    }
    return 0;
}

// The capacity of the string input stored first among the extras; 0 when the
// block has none.
unsigned StoredStringLength(Extras extras)
{
    switch (extras) {
    case Extras::Comment:
        return CommentLength;
    case Extras::AddressBit:
    case Extras::AddressValue:
        return DataAddressLength;
    case Extras::Message:
        return RecipientLength;
    default:
        return 0;
    }
}

// Only stored extras take room before BUSY. It lies at 515 for None and Value, 517 for
// ValueQuality, 515 + 98 + 1 = 614 for AddressBit, 613 for AddressValue, 645 for Comment and 1025
// for Message. ExecuteFunctionBlock writes the extras by the same layout, so the two must change
// together.
unsigned BusyOffset(Extras extras)
{
    switch (extras) {
    case Extras::ValueQuality:
        return ExtrasOffset + 2;
    case Extras::AddressBit:
        return ExtrasOffset + WStringBytes(DataAddressLength) + 1;
    default: {
        unsigned const length = StoredStringLength(extras);
        return ExtrasOffset + (length > 0 ? WStringBytes(length) : 0);
    }
    }
}

// Names the 1-based parameter for the messages of a conversion.
bool ToWString(CErrorLog& log, CBuiltInFunctionContext& context, CValue* arguments, int index)
{
    context.SetArgumentIndex(index + 1);
    // The argument itself is converted, so the later reads of its text, and the command it goes
    // out with, see a WSTRING.
    return arguments[index].ChangeTypeToWSTRING(log, context);
}

// The text's first units, at most ErrorMessageLength, not splitting a
// surrogate pair.
unsigned CutMessage(std::string const& text, uint16_t* units)
{
    Utf16String* wide = Utf16StringCopy(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned>(text.size()));
    if (wide == nullptr)
        return 0;
    unsigned count = std::min<unsigned>(wide->m_Length, CVMTagCommandFunctionBlocks::ErrorMessageLength);
    // When a pair lies across the limit, its first half is the last unit kept so far; dropping it
    // leaves the text one unit shorter than ErrorMessageLength.
    if (count < wide->m_Length && count > 0 && wide->m_Data[count - 1] >= 0xD800 && wide->m_Data[count - 1] <= 0xDBFF)
        --count;
    std::copy(wide->m_Data, wide->m_Data + count, units);
    Utf16StringFree(wide);
    return count;
}

} // namespace

CVMTagCommandFunctionBlocks::CVMTagCommandFunctionBlocks(CDriverInstanceCollection* collection,
                                                         CClientAccessContext const& context)
    : m_pCollection(collection), m_Context(context)
{
}

CVMTagCommandFunctionBlocks::~CVMTagCommandFunctionBlocks()
{
    // The host goes (its tag deleted or made again) while commands may still
    // be open: their completions must not reach this object.
    if (m_pCollection != nullptr)
        m_pCollection->WithdrawTagRequests(this);
}

unsigned CVMTagCommandFunctionBlocks::GetDataSize(unsigned char id) const
{
    Block const* block = FindBlock(id);
    // BUSY and what follows have the same shape in every block, so the size is the variable part
    // plus a constant: 515 + 7 + the message bytes for TagRun.
    return block != nullptr ? BusyOffset(block->m_Extras) + BlockEndFromBusy : 0;
}

char const* CVMTagCommandFunctionBlocks::GetName(unsigned char id) const
{
    Block const* block = FindBlock(id);
    return block != nullptr ? block->m_Name : "????";
}

unsigned CVMTagCommandFunctionBlocks::GetBusyOffset(unsigned char id)
{
    Block const* block = FindBlock(id);
    // An unknown id gives 0, which cannot be mistaken for a real offset because those start at
    // 515.
    return block != nullptr ? BusyOffset(block->m_Extras) : 0;
}

unsigned CVMTagCommandFunctionBlocks::ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context,
                                                           CMemoryRef& instance, unsigned, unsigned char argumentCount,
                                                           CValue* arguments, CErrorLog& log)
{
    Block const* block = FindBlock(context.GetFunctionId());
    if (block == nullptr)
        return 3;
    Extras const extras = block->m_Extras;
    unsigned const extraCount = ExtraInputCount(extras);
    // REQ and TAGNAME, the extras, then five outputs: 7 parameters for TagRun and 10 for
    // TagSendMessageTo.
    unsigned const parameterCount = 2 + extraCount + 5;
    // The argument vector comes from byte code: never read past it.
    if (arguments == nullptr || argumentCount < parameterCount) {
        context.SetArgumentIndex(0);
        log.LogError(context, g_61131VMModule, ZVVM_MSG_FUNCTION_ARGUMENT_COUNT, static_cast<int>(parameterCount));
        return 3;
    }

    // 1. The inputs.
    bool request = false;
    context.SetArgumentIndex(1);
    // A failed conversion here or below returns before the instance is written, so the stored edge
    // state and an open request stay as they were.
    if (!arguments[0].GetBoolValue(log, context, request) || !ToWString(log, context, arguments, 1))
        return 3;
    unsigned const storedLength = StoredStringLength(extras);
    if (storedLength > 0 && !ToWString(log, context, arguments, 2))
        return 3;
    short quality = 0;
    bool bit = false;
    if (extras == Extras::ValueQuality) {
        // The second extra is the fourth parameter, after REQ, TAGNAME and the first extra.
        context.SetArgumentIndex(4);
        if (!arguments[3].GetIntegerValue(log, context, quality))
            return 3;
    } else if (extras == Extras::AddressBit) {
        context.SetArgumentIndex(4);
        if (!arguments[3].GetBoolValue(log, context, bit))
            return 3;
    }

    // 2. The edge of REQ.
    if (!instance.SetEdgeAtOffset(EdgeOffset, true, request))
        return 3;
    bool const edge = instance.GetBOOLAtOffset(EdgeOffset);

    // 3. The state.
    unsigned const busyOffset = BusyOffset(extras);
    bool busy = instance.GetBOOLAtOffset(busyOffset);
    // The unsigned id is kept in a signed DINT and cast both ways, so an id above 2147483647 is
    // negative in memory but comes back unchanged.
    uint32_t requestId = static_cast<uint32_t>(instance.GetDINTAtOffset(busyOffset + ReqIdFromBusy));
    // DONE is not loaded from memory, so it is true only in the call that collects the completion.
    // ERROR and ERRORMSG are loaded and therefore keep the last result until the next completion
    // replaces them.
    bool done = false;
    bool error = instance.GetBOOLAtOffset(busyOffset + ErrorFromBusy);
    uint16_t message[ErrorMessageLength];
    unsigned messageCount = instance.GetWSTRINGAtOffset(busyOffset + MessageFromBusy, message, ErrorMessageLength);

    // 4. The completion of the open request.
    TagCommandCompletion completion;
    // This has to come before the start of a new request: clearing BUSY here lets an edge in the
    // same call start the next command. That call then reports DONE for the old request together
    // with BUSY and the id of the new one.
    if (busy && GetTagCommandCompletion(requestId, completion)) {
        busy = false;
        requestId = 0;
        done = true;
        error = !completion.m_bSuccess;
        messageCount = CutMessage(completion.m_Text, message);
    }

    // 5. A new request.
    if (edge && !busy) {
        // An edge that comes while a request is still open starts nothing and is not remembered;
        // REQ needs another edge after the completion.
        busy = true;
        std::string name;
        arguments[1].GetStringValue(name);
        CTagName tagName(std::move(name));
        // A relative name is resolved against the tag that hosts the program. Only the posted name
        // changes, as the instance keeps TAGNAME in the form it was passed.
        if (tagName.IsRelative())
            tagName.ToAbsolute(vm.GetHostTagName());
        requestId = StartTagRequest(m_Context, tagName.TagName(), block->m_Command, extraCount, arguments + 2);
    }

    // 6. Instance memory and outputs.
    instance.SetWSTRINGAtOffset(TagNameOffset, TagNameLength, arguments[1].GetUtf16String());
    if (storedLength > 0)
        instance.SetWSTRINGAtOffset(ExtrasOffset, storedLength, arguments[2].GetUtf16String());
    if (extras == Extras::ValueQuality)
        instance.SetINTAtOffset(ExtrasOffset, quality);
    else if (extras == Extras::AddressBit)
        instance.SetBOOLAtOffset(ExtrasOffset + WStringBytes(DataAddressLength), bit);
    // The state is saved before the outputs are written, so a failing output pointer cannot lose
    // the id of a request that was just posted.
    instance.SetBOOLAtOffset(busyOffset, busy);
    instance.SetDINTAtOffset(busyOffset + ReqIdFromBusy, static_cast<int>(requestId));
    instance.SetBOOLAtOffset(busyOffset + DoneFromBusy, done);
    instance.SetBOOLAtOffset(busyOffset + ErrorFromBusy, error);
    instance.SetWSTRINGAtOffset(busyOffset + MessageFromBusy, ErrorMessageLength, messageCount, message);

    // The outputs follow the extras, so BUSY is arguments[2] for TagRun and arguments[5] for
    // TagSendMessageTo. The first write that fails ends the chain, and the outputs after it keep
    // their old values.
    CValue const* outputs = arguments + 2 + extraCount;
    bool const written = vm.SetBoolValueViaPointer(log, &outputs[0], busy) &&
                         vm.SetUDINTValueViaPointer(log, &outputs[1], requestId) &&
                         vm.SetBoolValueViaPointer(log, &outputs[2], done) &&
                         vm.SetBoolValueViaPointer(log, &outputs[3], error) &&
                         vm.SetVMWStringViaPointer(log, &outputs[4], messageCount, message);
    return written ? 0 : 3;
}

void CVMTagCommandFunctionBlocks::OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const&,
                                                       uint8_t code, COutputLogToRawList const& messages,
                                                       TaskQueueReq*)
{
    // The completion and its text are built before the lock is taken, which keeps the locked part
    // down to the push. A code of 0 counts as success, and any other makes the block report ERROR.
    TagCommandCompletion completion{argument, code == 0, {}};
    messages.GetConsolidatedOutputLogText(completion.m_Text);
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Completions.push_back(std::move(completion));
}

uint32_t CVMTagCommandFunctionBlocks::StartTagRequest(CClientAccessContext const& context, std::string const& tagName,
                                                      std::string const& command, unsigned argumentCount,
                                                      CValue const* arguments)
{
    // The counter is raised first, so the id is known before the command is posted. It travels in
    // the callback argument and is what GetTagCommandCompletion later compares.
    uint32_t const id = ++m_RequestCounter;
    m_pCollection->PostTagCommandRequest(context, tagName, command, argumentCount, arguments, this, {this, id, 0});
    return id;
}

bool CVMTagCommandFunctionBlocks::GetTagCommandCompletion(uint32_t id, TagCommandCompletion& out)
{
    // The lock covers both search and removal, since a completion being pushed meanwhile could
    // move the elements.
    std::lock_guard<std::mutex> lock(m_Lock);
    auto found = std::find_if(m_Completions.begin(), m_Completions.end(),
                              [id](TagCommandCompletion const& c) { return c.m_Argument.m_Id == id; });
    if (found == m_Completions.end())
        return false;
    // A completion is handed out once and then removed, so a second query for the same id finds
    // nothing. Completions of other instances stay queued.
    out = std::move(*found);
    m_Completions.erase(found);
    return true;
}
