#pragma once

// The executor of the tag-command function blocks (function-block group 2):
// logic asks a tag of the database to run one of its commands ("Run",
// "WriteValue", "AcknowledgeAlarms" ...). A block never waits: a rising edge
// of REQ posts the command and the block turns BUSY; the completion arrives
// on another thread and waits in the executor's list until a later scan of
// the block picks it up, giving DONE for that one scan and ERROR / ERRORMSG,
// which keep their values until the next completion.
//
// One executor per logic host. It is the callback of every command it posts
// and withdraws the open ones when it is destroyed, so a late completion never
// reaches freed memory.
//
// Instance memory of a block (offsets in bytes, after the two the machine
// reserves): 2 the edge detector of REQ, 5 TAGNAME (WSTRING(254)), 515 the
// stored extra inputs of the block, then BUSY, REQID (UDINT), DONE, ERROR and
// ERRORMSG (WSTRING(120)). Generic inputs (VALUE, SUBJECT, MESSAGE) take no
// room.
#include "ClientAccessContext.h"
#include "DriverCoreExport.h"
#include "TagRequestCallback.h"
#include "VMFunctionBlock.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

class CDriverInstanceCollection;

class DRIVER_CORE_API CVMTagCommandFunctionBlocks : public CVMFunctionBlock, public CTagRequestCallback {
public:
    // A completed command not yet picked up by its block.
    struct TagCommandCompletion {
        TagRequestCallbackArg m_Argument{};
        bool m_bSuccess = false;
        std::string m_Text;
    };

    // Characters of ERRORMSG.
    static constexpr unsigned ErrorMessageLength = 120;

    // Commands go to collection on behalf of context (the host's, which
    // outlives the executor).
    CVMTagCommandFunctionBlocks(CDriverInstanceCollection* collection, CClientAccessContext const& context);
    CVMTagCommandFunctionBlocks(CVMTagCommandFunctionBlocks const&) = delete;
    CVMTagCommandFunctionBlocks& operator=(CVMTagCommandFunctionBlocks const&) = delete;
    // Withdraws the commands still open.
    ~CVMTagCommandFunctionBlocks() override;

    // One scan of block context.GetFunctionId(): 0 done; 3 for an unknown
    // block, too few arguments, an input that does not convert or an output
    // that cannot be written (logged).
    unsigned ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                                  unsigned dataSize, unsigned char argumentCount, CValue* arguments,
                                  CErrorLog& log) override;
    // The instance size of block id; 0 for an unknown id.
    unsigned GetDataSize(unsigned char id) const override;
    // The block's name; "????" for an unknown id.
    char const* GetName(unsigned char id) const override;
    // The offset of BUSY in the instance of block id; 0 for an unknown id.
    static unsigned GetBusyOffset(unsigned char id);

    // Records the completion (success: code 0; text: the messages, each
    // followed by a line feed) for its block's next scan.
    void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& tagName, uint8_t code,
                              COutputLogToRawList const& messages, TaskQueueReq* request) override;

    // Posts the command and returns its request id (the ids count up from 1),
    // whatever the post does.
    uint32_t StartTagRequest(CClientAccessContext const& context, std::string const& tagName,
                             std::string const& command, unsigned argumentCount, CValue const* arguments);
    // Takes the first completion of request id out of the list into out;
    // false when there is none.
    bool GetTagCommandCompletion(uint32_t id, TagCommandCompletion& out);

private:
    CDriverInstanceCollection* m_pCollection;
    CClientAccessContext const& m_Context;
    std::mutex m_Lock;   // guards m_Completions
    uint32_t m_RequestCounter = 0;
    std::list<TagCommandCompletion> m_Completions;
};
