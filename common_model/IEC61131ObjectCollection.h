#pragma once

// The objects that logic programs use but that cannot live in logic memory
// (results of SQL statements and parsed text documents), kept in tables
// keyed by integer handles together with the virtual machine each belongs
// to, and the built-in function group through which programs read them
// (group 13, registered by the host into its function tables).
//
// The collection holds one reference to each SQL command and owns each text
// document. One lock guards both tables and the handle counter; functions
// read an object outside the lock while holding their own reference to it,
// so clearing a machine's objects never frees one in use.
#include "CommonModelExport.h"
#include "VMFunc.h"
#include "ZVCriticalSection.h"

#include <map>
#include <memory>

class CBuiltInFunctionContext;
class CErrorLog;
class CValue;
class CVirtualMachineExec;
class SqlCommandBase;
class TextPayload;

class COMMON_MODEL_API IEC61131ObjectCollection final : public CVMFunc {
public:
    // Function ids of the group.
    enum FunctionId : unsigned char {
        FuncSQLCommandRowCount = 1,
        FuncSQLCommandColumnCount = 2,
        FuncSQLCommandFetchRow = 3,
        FuncSQLCommandGetValue = 4,
        FuncSQLCommandIsNullValue = 5,
        FuncTextDocFromString = 6,
        FuncTextDocGetValue = 7,
    };

    // Handles given out by AddTextDocument without a handle run 1 ... 65535,
    // then 0, 1, ...
    static constexpr int TextDocumentHandleCount = 65536;

    IEC61131ObjectCollection();
    IEC61131ObjectCollection(IEC61131ObjectCollection const&) = delete;
    IEC61131ObjectCollection& operator=(IEC61131ObjectCollection const&) = delete;
    // Releases and frees every object.
    ~IEC61131ObjectCollection();

    // Registers the command under the caller's handle, taking a reference.
    // A handle in use keeps its command: false, and no reference is taken.
    bool AddSqlCommand(CVirtualMachineExec* vm, int handle, SqlCommandBase* command);
    // Registers the document (ownership passes to the collection). A handle
    // in use keeps its document: false, and the new one is deleted.
    bool AddTextDocument(CVirtualMachineExec* vm, int handle, TextPayload* document);
    // Registers the document under the next free handle after the last one
    // given out and returns it; -1 (the document deleted) when all 65,536
    // handles are in use.
    int AddTextDocument(CVirtualMachineExec* vm, TextPayload* document);

    void ClearAllObjects();
    void ClearAllVirtualMachineObjects(CVirtualMachineExec* vm);
    unsigned int GetTotalCount() const;

    // Runs function GetFunctionId() of the context: 0 done, 2 failed after a
    // logged message, 3 unknown id.
    unsigned ExecuteFunction(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result) override;
    char const* GetFunctionName(unsigned char id) const override;

    // The first step of functions 1-5: checks the argument count, reads the
    // handle and returns the command with one reference for the caller (to
    // release), or null after a logged message.
    SqlCommandBase* GetSQLCommand(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                                  CValue* arguments, unsigned char expectedCount);

private:
    struct Document;

    struct OCSqlCommand {
        CVirtualMachineExec* m_pVM;
        SqlCommandBase* m_pCommand;
    };
    struct OCTextDocument {
        CVirtualMachineExec* m_pVM;
        std::shared_ptr<Document> m_pDocument;
    };

    unsigned ProcessRowCount(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result);
    unsigned ProcessColumnCount(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                                CValue* arguments, CValue& result);
    unsigned ProcessFetchRow(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result);
    unsigned ProcessGetValue(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                             CValue* arguments, CValue& result);
    unsigned ProcessIsNullValue(CErrorLog& log, CBuiltInFunctionContext& context, unsigned char argumentCount,
                                CValue* arguments, CValue& result);
    unsigned ProcessTextDocFromString(CBuiltInFunctionContext& context, CValue& text, CValue& result);
    unsigned ProcessTextDocGetValue(CBuiltInFunctionContext& context, CValue& handle, CValue& selector,
                                    CValue& result, CErrorLog& log);

    std::map<int, OCSqlCommand> m_SqlCommands;
    int m_LastTextDocumentHandle;
    std::map<int, OCTextDocument> m_TextDocuments;
    mutable CZVCriticalSection m_Lock;
};
