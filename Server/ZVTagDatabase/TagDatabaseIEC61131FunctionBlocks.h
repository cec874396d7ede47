#pragma once

// The executor of the tag database's function blocks (function-block group
// 3): logic programs log events, run SQL on the tag database, change tags'
// configurations and read text documents from tag files and URLs. A block
// never waits: a rising edge of REQ starts the work (on the database's
// function-block command queue, or as a URL transfer of the driver kit) and
// the block turns BUSY; later runs poll it, and the run that finds it
// complete gives DONE, with ERROR and ERRORMSG, which keep their values until
// the next completion. DONE lasts one run; the next run frees the command.
//
// One executor serves every logic host of the database; it keeps no state of
// its own, all of a block's state is in its instance memory.
#include "ZVTagDatabaseExport.h"

#include "VMFunctionBlock.h"

class CDatabase;
class CDriverInstanceCollection;
class IEC61131ObjectCollection;
class TagDatabaseIEC61131FBWorkQueue;

class TAG_DATABASE_API TagDatabaseIEC61131FunctionBlocks : public CVMFunctionBlock {
public:
    enum BlockId : unsigned char {
        BlockDBLogSimpleEvent = 1,
        BlockSQLCommandFromTagDB = 2,
        BlockConfigureTag = 3,
        BlockTextDocFromTagFile = 4,
        BlockTextDocFromUrl = 5,
        BlockSQLCommandFromODBC = 6,
    };
    // Units of ERRORMSG.
    static constexpr unsigned ErrorMessageLength = 256;
    // The event category of DBLogSimpleEvent ("LogMessage").
    static constexpr unsigned char LogMessageCategory = 20;

    // None of the references is owned; all outlive the executor's use.
    TagDatabaseIEC61131FunctionBlocks(CDatabase& database, TagDatabaseIEC61131FBWorkQueue& queue,
                                      IEC61131ObjectCollection& objects, CDriverInstanceCollection& collection);

    // One run of block context.GetFunctionId(): 0 done; 3 for an unknown
    // block, too few arguments, an input that does not convert or an output
    // that cannot be written. Failures of the work only reach ERRORMSG.
    unsigned ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                                  unsigned dataSize, unsigned char argumentCount, CValue* arguments,
                                  CErrorLog& log) override;
    // 0 for an unknown id.
    unsigned GetDataSize(unsigned char id) const override;
    // "????" for an unknown id.
    char const* GetName(unsigned char id) const override;
    // The offset of BUSY in the instance of blocks 2 to 5; 0 for the others.
    static unsigned GetBusyOffset(unsigned char id);

private:
    unsigned ExecuteLogSimpleEvent(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                                   CValue* arguments, CErrorLog& log);
    unsigned ExecuteWorkBlock(unsigned char id, CVirtualMachineExec& vm, CBuiltInFunctionContext& context,
                              CMemoryRef& instance, CValue* arguments, CErrorLog& log);

    CDatabase& m_Database;
    TagDatabaseIEC61131FBWorkQueue& m_Queue;
    IEC61131ObjectCollection& m_Objects;
    CDriverInstanceCollection& m_Collection;
};
