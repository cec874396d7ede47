/*
 * Implements the function blocks through which logic programs log events, run SQL, configure tags
 * and fetch text from tag files or URLs. ExecuteFunctionBlock finds the block in a table, checks
 * the argument count and passes on to ExecuteLogSimpleEvent, which finishes in one run, or to
 * ExecuteWorkBlock, which starts slow work and polls it on later runs. What a block remembers
 * between runs lies in its instance memory, at offsets fixed by the constants and the table.
 * Finished SQL statements and fetched texts go into the object collection under the id the program
 * gets as an output.
 */
#include "TagDatabaseIEC61131FunctionBlocks.h"

#include "BuiltInFunctionContext.h"
#include "Database.h"
#include "DriverInstanceCollection.h"
#include "ErrorLog.h"
#include "IEC61131ObjectCollection.h"
#include "LogicVMModule.h"
#include "MemoryRef.h"
#include "SqlCommandOnServer.h"
#include "TagAsyncUrlRequest.h"
#include "TagDatabaseIEC61131FBWorkQueue.h"
#include "TagDatabaseModule.h"
#include "TagName.h"
#include "TextPayload.h"
#include "Utf8String.h"
#include "Value.h"
#include "VirtualMachineExec.h"
#include "ZVAsyncUrlRequestOptions.h"

#include <algorithm>
#include <string>

namespace {

using DbFunctionBlocks = TagDatabaseIEC61131FunctionBlocks;

// Instance layout shared by every block: the edge detector of REQ, then the
// stored inputs from offset 5.
constexpr unsigned DbBlockReqEdgeOffset = 2;

// DBLogSimpleEvent.
constexpr unsigned DbEventSeverityOffset = 5;
// Each STRING takes a 2-byte count and its text: 7 + 2 + 150 = 159, 159 + 152 = 311, and Q at 311
// ends the 312 bytes given in the table.
constexpr unsigned DbEventSourceOffset = 7;
constexpr unsigned DbEventMessageOffset = 159;
constexpr unsigned DbEventTextLength = 150;
constexpr unsigned DbEventQOffset = 311;

// From BUSY: the id, DONE, ERROR, ERRORMSG.
constexpr unsigned DbIdFromBusy = 1, DbDoneFromBusy = 5, DbErrorFromBusy = 6, DbMessageFromBusy = 7;

struct DbBlockRow {
    unsigned char m_Id;
    char const* m_Name;
    unsigned m_Size;
    unsigned m_Busy;          // 0: the block has no BUSY
    unsigned m_InputCount;    // inputs after REQ
    unsigned m_OutputCount;
};

// BUSY lies behind the last stored input, for SQLCommandFromTagDB at 5 + 2 + 2048 = 2055. From
// there 7 bytes of BUSY, id, DONE and ERROR and 514 bytes of ERRORMSG make 2055 + 7 + 514 = 2576.
// Changing an input's capacity therefore moves BUSY and the size in its row.
constexpr DbBlockRow s_TagDatabaseBlockRows[] = {
    {DbFunctionBlocks::BlockDBLogSimpleEvent, "DBLogSimpleEvent", 312, 0, 3, 1},
    {DbFunctionBlocks::BlockSQLCommandFromTagDB, "SQLCommandFromTagDB", 2576, 2055, 1, 5},
    {DbFunctionBlocks::BlockConfigureTag, "ConfigureTag", 1808, 1287, 2, 5},
    {DbFunctionBlocks::BlockTextDocFromTagFile, "TextDocFromTagFile", 802, 281, 2, 5},
    {DbFunctionBlocks::BlockTextDocFromUrl, "TextDocFromUrl", 1050, 529, 3, 5},
    {DbFunctionBlocks::BlockSQLCommandFromODBC, "SQLCommandFromODBC", 3348, 0, 2, 6},
};

DbBlockRow const* FindTagDatabaseBlock(unsigned char id)
{
    auto found = std::find_if(std::begin(s_TagDatabaseBlockRows), std::end(s_TagDatabaseBlockRows), [id](DbBlockRow const& row) { return row.m_Id == id; });
    return found != std::end(s_TagDatabaseBlockRows) ? found : nullptr;
}

// The stored text inputs of blocks 2 to 5: offset and capacity in bytes.
struct DbStoredText {
    // The capacity leaves out the 2-byte count, so the next field starts at m_Offset + 2 +
    // m_Length: 261 + 2 + 1024 = 1287, the BUSY of ConfigureTag.
    unsigned m_Offset;
    unsigned m_Length;
};
constexpr DbStoredText DbSqlInput{5, 2048};
constexpr DbStoredText DbConfigTagNameInput{5, 254};
constexpr DbStoredText DbConfigInput{261, 1024};
constexpr DbStoredText DbFileTagNameInput{5, 256};
constexpr DbStoredText DbFileTypeInput{263, 16};
constexpr DbStoredText DbUrlInput{5, 256};
constexpr unsigned DbTimeoutOffset = 263;
constexpr DbStoredText DbOptionsInput{271, 256};

constexpr char const* DbCommandGoneText = "Command Gone";
constexpr char const* DbUrlThreadFailedText = "The URL transfer thread could not be started.";

// ERRORMSG of one run.
struct DbBlockErrorMessage {
    uint16_t m_Units[DbFunctionBlocks::ErrorMessageLength];
    unsigned m_Count = 0;

    // The text's first units, at most the capacity, not splitting a
    // surrogate pair.
    void Set(std::string const& text)
    {
        // Cleared first, so a text that cannot be converted leaves an empty message, not the one
        // before.
        m_Count = 0;
        Utf16String* wide =
            Utf16StringCopy(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned>(text.size()));
        if (wide == nullptr)
            return;
        unsigned count = std::min<unsigned>(wide->m_Length, DbFunctionBlocks::ErrorMessageLength);
        // Only a cut text can lose half a pair here. If the last unit kept is a high surrogate
        // such as 0xD83D, its partner lies past the cut, so it goes too.
        if (count < wide->m_Length && count > 0 && wide->m_Data[count - 1] >= 0xD800 && wide->m_Data[count - 1] <= 0xDBFF)
            --count;
        std::copy(wide->m_Data, wide->m_Data + count, m_Units);
        m_Count = count;
        Utf16StringFree(wide);
    }
};

// Converts in place, so later reads of the argument see the new type. Argument numbers in messages
// count from 1, hence the + 1: index 2 is reported as argument 3.
bool ConvertDbBlockInput(CValue* arguments, unsigned index, ElementaryType type, CBuiltInFunctionContext& context,
                  CErrorLog& log)
{
    context.SetArgumentIndex(static_cast<int>(index) + 1);
    return arguments[index].ChangeType(log, context, type);
}

std::string DbBlockTextOf(CValue const& value)
{
    std::string text;
    value.GetStringValue(text);
    return text;
}

// Cuts by bytes: of an SQL text of 3000 bytes the instance keeps 2048. The work itself is started
// with the full argument, not with this copy.
void StoreDbBlockText(CMemoryRef& instance, DbStoredText const& where, std::string const& text)
{
    instance.SetSTRINGAtOffset(where.m_Offset, where.m_Length,
                               static_cast<unsigned>(std::min<size_t>(text.size(), where.m_Length)),
                               reinterpret_cast<unsigned char const*>(text.data()));
}

// A tag name a program gives: a name starting with dots is relative to the
// program's host tag, the first dot standing for the host's folder and each
// further dot going one folder up.
std::string DbBlockAbsoluteTagName(CVirtualMachineExec const& vm, std::string const& name)
{
    std::string absolute;
    TagName::RelativeNameToAbsolute(vm.GetHostTagName(), name, absolute);
    return absolute;
}

} // namespace

TagDatabaseIEC61131FunctionBlocks::TagDatabaseIEC61131FunctionBlocks(CDatabase& database,
                                                                     TagDatabaseIEC61131FBWorkQueue& queue,
                                                                     IEC61131ObjectCollection& objects,
                                                                     CDriverInstanceCollection& collection)
    : m_Database(database), m_Queue(queue), m_Objects(objects), m_Collection(collection)
{
}

unsigned TagDatabaseIEC61131FunctionBlocks::GetDataSize(unsigned char id) const
{
    DbBlockRow const* block = FindTagDatabaseBlock(id);
    return block != nullptr ? block->m_Size : 0;
}

char const* TagDatabaseIEC61131FunctionBlocks::GetName(unsigned char id) const
{
    DbBlockRow const* block = FindTagDatabaseBlock(id);
    return block != nullptr ? block->m_Name : "????";
}

unsigned TagDatabaseIEC61131FunctionBlocks::GetBusyOffset(unsigned char id)
{
    DbBlockRow const* block = FindTagDatabaseBlock(id);
    return block != nullptr ? block->m_Busy : 0;
}

unsigned TagDatabaseIEC61131FunctionBlocks::ExecuteFunctionBlock(CVirtualMachineExec& vm,
                                                                 CBuiltInFunctionContext& context,
                                                                 CMemoryRef& instance, unsigned,
                                                                 unsigned char argumentCount, CValue* arguments,
                                                                 CErrorLog& log)
{
    DbBlockRow const* block = FindTagDatabaseBlock(context.GetFunctionId());
    if (block == nullptr)
        return 3;
    // REQ is the 1: TextDocFromUrl needs 1 + 3 + 5 = 9 arguments. The methods called below index
    // the vector without a check of their own and rely on this one.
    unsigned const parameterCount = 1 + block->m_InputCount + block->m_OutputCount;
    // The argument vector comes from byte code: never read past it.
    if (arguments == nullptr || argumentCount < parameterCount) {
        context.SetArgumentIndex(0);
        log.LogError(context, g_61131VMModule, ZVVM_MSG_FUNCTION_ARGUMENT_COUNT, static_cast<int>(parameterCount));
        return 3;
    }
    switch (block->m_Id) {
    case BlockDBLogSimpleEvent:
        return ExecuteLogSimpleEvent(vm, context, instance, arguments, log);
    // The block has a row, so its size and name are known, but a call with enough arguments is
    // refused with error 940.
    case BlockSQLCommandFromODBC:
        log.LogError(context, g_TagDatabaseModule, 940);
        return 3;
    default:
        return ExecuteWorkBlock(block->m_Id, vm, context, instance, arguments, log);
    }
}

// Runs to the end in a single call. The inputs are converted before the edge detector is touched,
// so a run that fails on an input does not use up a rising REQ.
unsigned TagDatabaseIEC61131FunctionBlocks::ExecuteLogSimpleEvent(CVirtualMachineExec& vm,
                                                                  CBuiltInFunctionContext& context,
                                                                  CMemoryRef& instance, CValue* arguments,
                                                                  CErrorLog& log)
{
    bool request = false;
    short severity = 0;
    context.SetArgumentIndex(1);
    if (!arguments[0].GetBoolValue(log, context, request))
        return 3;
    context.SetArgumentIndex(2);
    if (!arguments[1].GetIntegerValue(log, context, severity) || !ConvertDbBlockInput(arguments, 2, ET_STRING, context, log) ||
        !ConvertDbBlockInput(arguments, 3, ET_STRING, context, log))
        return 3;
    if (!instance.SetEdgeAtOffset(DbBlockReqEdgeOffset, true, request))
        return 3;
    bool const edge = instance.GetBOOLAtOffset(DbBlockReqEdgeOffset);
    std::string const source = DbBlockTextOf(arguments[2]);
    std::string const message = DbBlockTextOf(arguments[3]);
    // A negative severity wraps in the cast: -1 is passed on as 65535, while the instance keeps
    // -1.
    if (edge)
        m_Database.LogSimpleEvent(static_cast<uint16_t>(severity), LogMessageCategory, source, message);

    instance.SetINTAtOffset(DbEventSeverityOffset, severity);
    StoreDbBlockText(instance, {DbEventSourceOffset, DbEventTextLength}, source);
    StoreDbBlockText(instance, {DbEventMessageOffset, DbEventTextLength}, message);
    instance.SetBOOLAtOffset(DbEventQOffset, edge);
    return vm.SetBoolValueViaPointer(log, &arguments[4], edge) ? 0 : 3;
}

// A run first cleans up after DONE, then looks for finished work, then may start new work, and at
// last writes everything back. Example: REQ rises and the run returns BUSY with id 0x10001; a
// later run finds the command complete and returns DONE; the next one frees the command and
// returns DONE false and id 0. ERROR and ERRORMSG keep their values until the next completion or
// failed start.
unsigned TagDatabaseIEC61131FunctionBlocks::ExecuteWorkBlock(unsigned char id, CVirtualMachineExec& vm,
                                                             CBuiltInFunctionContext& context, CMemoryRef& instance,
                                                             CValue* arguments, CErrorLog& log)
{
    // 1. The inputs, the edge of REQ and the state kept in the instance.
    bool request = false;
    context.SetArgumentIndex(1);
    if (!arguments[0].GetBoolValue(log, context, request))
        return 3;
    long long timeoutMs = 0;
    // Index of the BUSY argument, after REQ and the inputs. Adding the five outputs gives the
    // count the caller has checked, here 2 + 5 = 7.
    unsigned outputIndex = 2;
    switch (id) {
    case BlockSQLCommandFromTagDB:
        if (!ConvertDbBlockInput(arguments, 1, ET_STRING, context, log))
            return 3;
        break;
    case BlockConfigureTag:
    case BlockTextDocFromTagFile:
        if (!ConvertDbBlockInput(arguments, 1, ET_WSTRING, context, log) || !ConvertDbBlockInput(arguments, 2, ET_STRING, context, log))
            return 3;
        outputIndex = 3;
        break;
    case BlockTextDocFromUrl:
        if (!ConvertDbBlockInput(arguments, 1, ET_STRING, context, log))
            return 3;
        context.SetArgumentIndex(3);
        if (!arguments[2].GetTimeValue(log, context, timeoutMs) || !ConvertDbBlockInput(arguments, 3, ET_STRING, context, log))
            return 3;
        outputIndex = 4;
        break;
    default:
        return 3;
    }
    if (!instance.SetEdgeAtOffset(DbBlockReqEdgeOffset, true, request))
        return 3;
    bool const edge = instance.GetBOOLAtOffset(DbBlockReqEdgeOffset);
    unsigned const busyOffset = GetBusyOffset(id);
    // From here on the locals hold the block's state; step 5 writes them back, so a run in which
    // nothing happens stores what it read.
    bool busy = instance.GetBOOLAtOffset(busyOffset);
    uint32_t commandId = static_cast<uint32_t>(instance.GetDINTAtOffset(busyOffset + DbIdFromBusy));
    bool done = instance.GetBOOLAtOffset(busyOffset + DbDoneFromBusy);
    bool error = instance.GetBOOLAtOffset(busyOffset + DbErrorFromBusy);
    DbBlockErrorMessage message;
    message.m_Count = instance.GetWSTRINGAtOffset(busyOffset + DbMessageFromBusy, message.m_Units, ErrorMessageLength);
    // A URL transfer is held by the driver collection, not by the queue, so there is no command to
    // free for it.
    bool const queued = id != BlockTextDocFromUrl;

    // 2. The run after DONE: the command goes.
    if (done) {
        if (queued)
            m_Queue.FreeCommand(commandId);
        done = false;
        commandId = 0;
    }

    // 3. The completion of the work under way.
    if (busy && queued) {
        std::shared_ptr<TagDatabaseIEC61131FBWorkQueue::Command> command = m_Queue.GetCommand(commandId);
        // The queue has dropped the command, as OnThreadStop does with all of them. Ending with an
        // error keeps the block from waiting in BUSY for ever.
        if (command == nullptr) {
            busy = false;
            commandId = 0;
            done = true;
            error = true;
            message.Set(DbCommandGoneText);
        } else if (command->IsComplete()) {
            busy = false;
            done = true;
            error = !command->GetResult();
            // The log is taken on success too, so ERRORMSG can hold text while ERROR is false.
            message.Set(command->GetLogText());
            if (id == BlockSQLCommandFromTagDB) {
                // The cast has no check; it relies on the id in this instance coming from
                // StartSQLCommandOnTagDB. The statement is handed over even when it failed,
                // whereas a text document is made only on success.
                auto const& sql = static_cast<TagDatabaseIEC61131FBWorkQueue::CommandSQLCommandOnTagDB const&>(*command);
                m_Objects.AddSqlCommand(&vm, static_cast<int>(commandId), sql.GetSqlCommand());
            } else if (id == BlockTextDocFromTagFile && command->GetResult()) {
                auto const& file = static_cast<TagDatabaseIEC61131FBWorkQueue::CommandTextDocFromTagFile const&>(*command);
                auto* document = new TextPayload(file.GetTagName());
                file.GetContent().GetFileContentAsTextString(document->GetPayload());
                m_Objects.AddTextDocument(&vm, static_cast<int>(commandId), document);
            }
        }
    } else if (busy) {
        // Without a completed transfer nothing changes and BUSY stays for the next run.
        if (TagAsyncUrlRequest* transfer = m_Collection.GetCompletedTextDocAsyncUrlRequest(&vm, commandId)) {
            busy = false;
            done = true;
            // CURLE_OK speaks of the transfer, not of the HTTP status: unless curl is told to fail
            // on HTTP errors, the page sent with a 404 arrives here as a document.
            if (transfer->GetCurlResultCode() == CURLE_OK) {
                std::string url;
                transfer->GetURL(url);
                auto* document = new TextPayload(url);
                document->GetPayload() = transfer->GetReply();
                m_Objects.AddTextDocument(&vm, static_cast<int>(commandId), document);
                error = false;
                message.m_Count = 0;
            } else {
                error = true;
                message.Set(transfer->GetCurlErrorMessage());
            }
            // The completed transfer is this method's to delete; its URL, reply and error text
            // have to be taken before this point.
            delete transfer;
        }
    }

    // 4. A new start on a rising REQ.
    if (edge && !busy) {
        switch (id) {
        case BlockSQLCommandFromTagDB:
            busy = true;
            commandId = m_Queue.StartSQLCommandOnTagDB(&vm, DbBlockTextOf(arguments[1]));
            break;
        case BlockConfigureTag:
            busy = true;
            commandId = m_Queue.StartConfigureTag(&vm, DbBlockAbsoluteTagName(vm, DbBlockTextOf(arguments[1])), DbBlockTextOf(arguments[2]));
            break;
        case BlockTextDocFromTagFile:
            busy = true;
            commandId =
                m_Queue.StartTextDocFromTagFile(&vm, DbBlockAbsoluteTagName(vm, DbBlockTextOf(arguments[1])), DbBlockTextOf(arguments[2]));
            break;
        case BlockTextDocFromUrl: {
            ZVAsyncUrlRequestOptions options;
            std::string parseError;
            // Parsed before an id or a transfer exists, so a bad options text ends in DONE and
            // ERROR with nothing to clean up.
            if (!options.ParseCurlOptions(m_Collection.GetServerLocale(), DbBlockTextOf(arguments[3]), parseError)) {
                done = true;
                error = true;
                message.Set(parseError);
                break;
            }
            // Taken from the queue's counter, so transfers and queued commands have different ids
            // and can share the object collection.
            uint32_t const requestId = m_Queue.AllocateNewCommandId();
            auto* transfer = new TagAsyncUrlRequest(&vm, requestId);
            std::string const url = DbBlockTextOf(arguments[1]);
            transfer->SetURL(url.c_str());
            transfer->SetTimeoutMS(static_cast<long>(timeoutMs));
            options.ApplyOptionsToRequest(transfer);
            if (m_Collection.TextDocAsyncUrlRequest(&vm, transfer)) {
                busy = true;
                commandId = requestId;
            } else {
                done = true;
                error = true;
                message.Set(DbUrlThreadFailedText);
            }
            break;
        }
        default:
            break;
        }
    }

    // 5. The instance and the outputs.
    switch (id) {
    case BlockSQLCommandFromTagDB:
        StoreDbBlockText(instance, DbSqlInput, DbBlockTextOf(arguments[1]));
        break;
    case BlockConfigureTag:
        StoreDbBlockText(instance, DbConfigTagNameInput, DbBlockTextOf(arguments[1]));
        StoreDbBlockText(instance, DbConfigInput, DbBlockTextOf(arguments[2]));
        break;
    case BlockTextDocFromTagFile:
        StoreDbBlockText(instance, DbFileTagNameInput, DbBlockTextOf(arguments[1]));
        StoreDbBlockText(instance, DbFileTypeInput, DbBlockTextOf(arguments[2]));
        break;
    case BlockTextDocFromUrl:
        StoreDbBlockText(instance, DbUrlInput, DbBlockTextOf(arguments[1]));
        instance.SetLINTAtOffset(DbTimeoutOffset, timeoutMs);
        StoreDbBlockText(instance, DbOptionsInput, DbBlockTextOf(arguments[3]));
        break;
    default:
        break;
    }
    // Stored before the outputs are written: if an output fails, the instance still knows the work
    // under way and the next run goes on with it.
    instance.SetBOOLAtOffset(busyOffset, busy);
    instance.SetDINTAtOffset(busyOffset + DbIdFromBusy, static_cast<int>(commandId));
    instance.SetBOOLAtOffset(busyOffset + DbDoneFromBusy, done);
    instance.SetBOOLAtOffset(busyOffset + DbErrorFromBusy, error);
    instance.SetWSTRINGAtOffset(busyOffset + DbMessageFromBusy, ErrorMessageLength, message.m_Count, message.m_Units);

    CValue const* outputs = arguments + outputIndex;
    // Stops at the first output that fails; those after it are not written in this run.
    bool const written = vm.SetBoolValueViaPointer(log, &outputs[0], busy) &&
                         vm.SetUDINTValueViaPointer(log, &outputs[1], commandId) &&
                         vm.SetBoolValueViaPointer(log, &outputs[2], done) &&
                         vm.SetBoolValueViaPointer(log, &outputs[3], error) &&
                         vm.SetVMWStringViaPointer(log, &outputs[4], message.m_Count, message.m_Units);
    return written ? 0 : 3;
}
