/*
 * Maps integer handles to the SQL commands and text documents of virtual machines, and runs the
 * built-in functions that work on them. ExecuteFunction picks a handler by function id; the
 * handler looks its object up under m_Lock, takes a share in it and then works without that lock.
 * An object cleared meanwhile therefore lives until the handler is done. Commands are shared by
 * reference count, documents by shared_ptr. A status of 0 means the call completed, 2 that it
 * failed and 3 that the function id is unknown.
 */
#include "IEC61131ObjectCollection.h"

#include "BuiltInFunctionContext.h"
#include "CommonModelModule.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "SqlCommandBase.h"
#include "SqlValue.h"
#include "TextInputZVString.h"
#include "TextPayload.h"
#include "TextPayloadSelector.h"
#include "ZVScopedLock.h"
#include "Value.h"

#include <mutex>
#include <utility>
#include <vector>

// A registered document and the lock that keeps its selection caches to one
// reader at a time (another machine may pass the same handle).
struct IEC61131ObjectCollection::Document {
    // Takes ownership of the payload, which is deleted when the last shared_ptr to this holder
    // goes.
    explicit Document(TextPayload* payload) : m_pPayload(payload) {}
    std::unique_ptr<TextPayload> m_pPayload;
    std::mutex m_ReadLock;
};

namespace {

// Releases a command reference when the function is done with it.
struct CommandReference {
    // Adopts a reference that the caller has already taken and adds none itself; null is allowed
    // and releases nothing.
    explicit CommandReference(SqlCommandBase* command) : m_pCommand(command) {}
    ~CommandReference()
    {
        if (m_pCommand != nullptr)
            m_pCommand->Release();
    }
    // A copy would release the same reference twice.
    CommandReference(CommandReference const&) = delete;
    CommandReference& operator=(CommandReference const&) = delete;
    SqlCommandBase* m_pCommand;
};

// Indexed directly by function id, so the order must follow the ids; slot 0 is a placeholder.
char const* const g_FunctionNames[] = {
    nullptr,
    "SQLCommandRowCount",
    "SQLCommandColumnCount",
    "SQLCommandFetchRow",
    "SQLCommandGetValue",
    "SQLCommandIsNullValue",
    "TextDocFromString",
    "TextDocGetValue",
};

// A call with fewer arguments than a function reads would make it read past
// the argument array.
bool RequireArguments(CVMFunc const& group, CErrorLog& log, CBuiltInFunctionContext& context,
                      unsigned char argumentCount, CValue* arguments, int required)
{
    // Only a minimum is checked, so surplus arguments are ignored, whereas GetSQLCommand insists
    // on the exact count.
    if (argumentCount >= required && arguments != nullptr)
        return true;
    // Argument indexes in the context count from 1; 0 stands for the call as a whole.
    context.SetArgumentIndex(0);
    group.LogInvalidFunctionArgumentCount(log, context, required);
    return false;
}

} // namespace

// The search for a free handle starts one past this value, so the first automatic handle is 1.
IEC61131ObjectCollection::IEC61131ObjectCollection() : m_LastTextDocumentHandle(0)
{
}

IEC61131ObjectCollection::~IEC61131ObjectCollection()
{
    ClearAllObjects();
}

bool IEC61131ObjectCollection::AddSqlCommand(CVirtualMachineExec* vm, int handle, SqlCommandBase* command)
{
    if (command == nullptr)
        return false;
    CZVScopedLock lock(m_Lock);
    // emplace leaves an existing entry alone, so a handle in use refuses the new command, whose
    // reference count then stays as it was.
    if (!m_SqlCommands.emplace(handle, OCSqlCommand{vm, command}).second)
        return false;
    // Taken while the lock is still held: otherwise a concurrent clear could release the
    // collection's reference before it had been added.
    command->AddRef();
    return true;
}

bool IEC61131ObjectCollection::AddTextDocument(CVirtualMachineExec* vm, int handle, TextPayload* document)
{
    if (document == nullptr)
        return false;
    // From here the holder owns the document, even if the handle turns out to be taken, so the
    // caller must not delete it after a refusal.
    auto holder = std::make_shared<Document>(document);
    CZVScopedLock lock(m_Lock);
    // A refused document is freed with its holder.
    return m_TextDocuments.try_emplace(handle, OCTextDocument{vm, std::move(holder)}).second;
}

int IEC61131ObjectCollection::AddTextDocument(CVirtualMachineExec* vm, TextPayload* document)
{
    if (document == nullptr)
        return -1;
    auto holder = std::make_shared<Document>(document);
    CZVScopedLock lock(m_Lock);
    int handle = m_LastTextDocumentHandle;
    // Walks the handle range once from the last one given out, wrapping from
    // TextDocumentHandleCount - 1 to 0. A freed handle is thus not handed out again until the
    // search comes round to it. When every handle is taken, the document is freed with its holder
    // and the result is -1.
    for (int tried = 0; tried < TextDocumentHandleCount; ++tried) {
        handle = (handle + 1) % TextDocumentHandleCount;
        // The holder is copied, not moved: the temporary entry is built even when the handle is
        // taken, and a move would leave a null holder for the next try.
        if (m_TextDocuments.try_emplace(handle, OCTextDocument{vm, holder}).second) {
            m_LastTextDocumentHandle = handle;
            return handle;
        }
    }
    return -1;
}

void IEC61131ObjectCollection::ClearAllObjects()
{
    std::map<int, OCSqlCommand> commands;
    std::map<int, OCTextDocument> documents;
    {
        CZVScopedLock lock(m_Lock);
        // Swapping empties both maps in one short locked step, so later look-ups find nothing. The
        // last handle is kept and numbering goes on from there.
        commands.swap(m_SqlCommands);
        documents.swap(m_TextDocuments);
    }
    // Released outside the lock: a command's destructor may take its own
    // locks, and a document being read is freed by its reader.
    for (auto& entry : commands)
        entry.second.m_pCommand->Release();
}

void IEC61131ObjectCollection::ClearAllVirtualMachineObjects(CVirtualMachineExec* vm)
{
    // Collects what belongs to this machine, so that the releases happen after the lock is
    // dropped, as in ClearAllObjects.
    std::vector<SqlCommandBase*> commands;
    std::vector<std::shared_ptr<Document>> documents;
    {
        CZVScopedLock lock(m_Lock);
        for (auto it = m_SqlCommands.begin(); it != m_SqlCommands.end();) {
            if (it->second.m_pVM == vm) {
                commands.push_back(it->second.m_pCommand);
                // erase returns the next entry; the erased iterator must not be advanced.
                it = m_SqlCommands.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_TextDocuments.begin(); it != m_TextDocuments.end();) {
            if (it->second.m_pVM == vm) {
                // Moved out before the erase, which would otherwise possibly destroy the document
                // under the lock.
                documents.push_back(std::move(it->second.m_pDocument));
                it = m_TextDocuments.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (SqlCommandBase* command : commands)
        command->Release();
}

unsigned int IEC61131ObjectCollection::GetTotalCount() const
{
    CZVScopedLock lock(m_Lock);
    return static_cast<unsigned int>(m_SqlCommands.size() + m_TextDocuments.size());
}

char const* IEC61131ObjectCollection::GetFunctionName(unsigned char id) const
{
    // The range check comes before the table is indexed.
    return id >= FuncSQLCommandRowCount && id <= FuncTextDocGetValue ? g_FunctionNames[id] : nullptr;
}

unsigned IEC61131ObjectCollection::ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context,
                                                   unsigned char argumentCount, CValue* arguments, CValue& result)
{
    unsigned char const id = context.GetFunctionId();
    // The SQL handlers check their argument count in GetSQLCommand. The text handlers receive
    // single arguments by reference, so the count has to be checked here before the array is
    // indexed.
    switch (id) {
    case FuncSQLCommandRowCount:
        return ProcessRowCount(log, context, argumentCount, arguments, result);
    case FuncSQLCommandColumnCount:
        return ProcessColumnCount(log, context, argumentCount, arguments, result);
    case FuncSQLCommandFetchRow:
        return ProcessFetchRow(log, context, argumentCount, arguments, result);
    case FuncSQLCommandGetValue:
        return ProcessGetValue(log, context, argumentCount, arguments, result);
    case FuncSQLCommandIsNullValue:
        return ProcessIsNullValue(log, context, argumentCount, arguments, result);
    case FuncTextDocFromString:
        if (!RequireArguments(*this, log, context, argumentCount, arguments, 1))
            return 2;
        return ProcessTextDocFromString(context, arguments[0], result);
    case FuncTextDocGetValue:
        if (!RequireArguments(*this, log, context, argumentCount, arguments, 2))
            return 2;
        return ProcessTextDocGetValue(context, arguments[0], arguments[1], result, log);
    default:
        context.SetArgumentIndex(0);
        LogInvalidFunctionCode(log, context, "ObjectFunction", id);
        return 3;
    }
}

// Turns the first argument into a command. A non-null result carries a reference that the caller
// must release, which the handlers do through CommandReference; null means the call must fail.
SqlCommandBase* IEC61131ObjectCollection::GetSQLCommand(CErrorLog& log, CBuiltInFunctionContext& context,
                                                        unsigned char argumentCount, CValue* arguments,
                                                        unsigned char expectedCount)
{
    if (argumentCount != expectedCount || arguments == nullptr) {
        context.SetArgumentIndex(0);
        LogInvalidFunctionArgumentCount(log, context, expectedCount);
        return nullptr;
    }
    context.SetArgumentIndex(1);
    int handle = 0;
    if (!arguments[0].GetIntegerValue(log, context, handle))
        return nullptr;
    context.SetArgumentIndex(0);
    {
        CZVScopedLock lock(m_Lock);
        auto const found = m_SqlCommands.find(handle);
        if (found != m_SqlCommands.end()) {
            // The reference has to be taken under the lock, since a clear on another thread may
            // drop the collection's own reference as soon as it is unlocked.
            found->second.m_pCommand->AddRef();
            return found->second.m_pCommand;
        }
    }
    log.LogError(context, g_CommonModelModule, CM_MSG_SQL_COMMAND_OBJECT_INVALID, handle);
    return nullptr;
}

unsigned IEC61131ObjectCollection::ProcessRowCount(CErrorLog& log, CBuiltInFunctionContext& context,
                                                   unsigned char argumentCount, CValue* arguments, CValue& result)
{
    CommandReference command(GetSQLCommand(log, context, argumentCount, arguments, 1));
    if (command.m_pCommand == nullptr)
        return 2;
    result.SetInteger(command.m_pCommand->GetResultRowCount(), ET_UDINT);
    return 0;
}

unsigned IEC61131ObjectCollection::ProcessColumnCount(CErrorLog& log, CBuiltInFunctionContext& context,
                                                      unsigned char argumentCount, CValue* arguments, CValue& result)
{
    CommandReference command(GetSQLCommand(log, context, argumentCount, arguments, 1));
    if (command.m_pCommand == nullptr)
        return 2;
    result.SetInteger(command.m_pCommand->GetResultColumnCount(), ET_UDINT);
    return 0;
}

unsigned IEC61131ObjectCollection::ProcessFetchRow(CErrorLog& log, CBuiltInFunctionContext& context,
                                                   unsigned char argumentCount, CValue* arguments, CValue& result)
{
    CommandReference command(GetSQLCommand(log, context, argumentCount, arguments, 1));
    if (command.m_pCommand == nullptr)
        return 2;
    // Running out of rows is an ordinary outcome: the script sees the flag, and the status is
    // still 0.
    result.SetBool(command.m_pCommand->FetchRecord());
    return 0;
}

unsigned IEC61131ObjectCollection::ProcessGetValue(CErrorLog& log, CBuiltInFunctionContext& context,
                                                   unsigned char argumentCount, CValue* arguments, CValue& result)
{
    CommandReference command(GetSQLCommand(log, context, argumentCount, arguments, 2));
    if (command.m_pCommand == nullptr)
        return 2;
    // Errors in converting the column number are reported against the second argument.
    context.SetArgumentIndex(2);
    int column = 0;
    if (!arguments[1].GetIntegerValue(log, context, column))
        return 2;
    context.SetArgumentIndex(0);
    // With no current row the call succeeds and leaves result as it was passed in.
    if (command.m_pCommand->IsEndOfRows())
        return 0;
    CSqlValue value;
    if (!command.m_pCommand->GetColumnValueLoggingAnyError(context, static_cast<unsigned int>(column), value, log))
        return 2;
    // The cast selects the CValue part of the SQL value, which is moved into result instead of
    // copied.
    result = std::move(static_cast<CValue&>(value));
    return 0;
}

unsigned IEC61131ObjectCollection::ProcessIsNullValue(CErrorLog& log, CBuiltInFunctionContext& context,
                                                      unsigned char argumentCount, CValue* arguments, CValue& result)
{
    CommandReference command(GetSQLCommand(log, context, argumentCount, arguments, 2));
    if (command.m_pCommand == nullptr)
        return 2;
    context.SetArgumentIndex(2);
    int column = 0;
    if (!arguments[1].GetIntegerValue(log, context, column))
        return 2;
    context.SetArgumentIndex(0);
    // A missing row reads as null, so here result is set, unlike in ProcessGetValue.
    if (command.m_pCommand->IsEndOfRows()) {
        result.SetBool(true);
        return 0;
    }
    CSqlValue value;
    if (!command.m_pCommand->GetColumnValueLoggingAnyError(context, static_cast<unsigned int>(column), value, log))
        return 2;
    result.SetBool(value.IsNull());
    return 0;
}

unsigned IEC61131ObjectCollection::ProcessTextDocFromString(CBuiltInFunctionContext& context, CValue& text,
                                                            CValue& result)
{
    auto* document = new TextPayload("String");
    document->SetContentFromValue(&text);
    // The document is filed under the calling machine, so clearing that machine's objects removes
    // it. AddTextDocument owns it from here on, so the failure path has nothing to delete.
    int const handle = AddTextDocument(context.GetVMExec(), document);
    // 0 is a valid handle; only a negative value means that none was free.
    if (handle < 0)
        return 2;
    result.SetInteger(handle, ET_DINT);
    return 0;
}

unsigned IEC61131ObjectCollection::ProcessTextDocGetValue(CBuiltInFunctionContext& context, CValue& handleValue,
                                                          CValue& selectorValue, CValue& result, CErrorLog& log)
{
    context.SetArgumentIndex(1);
    // Converts the argument in place, so the caller's value changes type; the selector below is
    // treated the same way.
    if (!handleValue.ChangeType(log, context, ET_DINT))
        return 2;
    context.SetArgumentIndex(2);
    if (!selectorValue.ChangeType(log, context, ET_STRING))
        return 2;
    context.SetArgumentIndex(0);
    int const handle = handleValue.GetDINT();
    std::string selectorText;
    selectorValue.GetStringValue(selectorText);

    // Copying the shared_ptr under the lock keeps the document alive for the selection even if its
    // machine is cleared meanwhile.
    std::shared_ptr<Document> document;
    {
        CZVScopedLock lock(m_Lock);
        auto const found = m_TextDocuments.find(handle);
        if (found != m_TextDocuments.end())
            document = found->second.m_pDocument;
    }
    if (document == nullptr) {
        log.LogError(context, g_CommonModelModule, CM_MSG_TEXT_DOCUMENT_OBJECT_INVALID, handle);
        return 2;
    }

    // Gathers the details from parsing and selecting, so that they can be logged after the main
    // error they explain.
    COutputLogToRawList messages;
    TextInputZVString input(selectorText, "Selector");
    TextPayloadSelector selector;
    if (!selector.ParseSelector(&input, &messages)) {
        log.LogError(context, g_CommonModelModule, CM_MSG_TEXT_DOCUMENT_SELECTOR_INVALID, selectorText.c_str());
        log.PropagateErrorsFromOutputLog(messages);
        return 2;
    }
    int status = 0;
    {
        CErrorLog selectLog(&messages);
        // m_Lock is already free here, so a long selection holds up only readers of the same
        // document. The scope ends before any error is logged.
        std::lock_guard<std::mutex> reading(document->m_ReadLock);
        status = document->m_pPayload->SelectValue(selector, result, selectLog);
    }
    // The text could not be read as the kind of document the selector needs, so the error names
    // that kind, not the selector.
    if (status == TextPayload::SelectInvalidText) {
        log.LogError(context, g_CommonModelModule, CM_MSG_TEXT_DOCUMENT_NOT_VALID, selector.GetRequiredDocumentType());
        log.PropagateErrorsFromOutputLog(messages);
        return 2;
    }
    // The selector parsed but picked nothing, which is reported with the same message as a
    // selector that does not parse. Any status other than these two counts as success.
    if (status == TextPayload::SelectNothing) {
        log.LogError(context, g_CommonModelModule, CM_MSG_TEXT_DOCUMENT_SELECTOR_INVALID, selectorText.c_str());
        log.PropagateErrorsFromOutputLog(messages);
        return 2;
    }
    return 0;
}
