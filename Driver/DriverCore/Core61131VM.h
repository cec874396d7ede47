#pragma once

// The logic host of a tag that runs IEC 61131-3 logic: a virtual machine of
// its own with its global memory and execution, the function groups through
// which the logic reaches the tag database (function-block groups 2 and 3,
// function group 13), and the debug information of the loaded image. It is
// also the source-code locator of the tag's compilations.
//
// The host owns the machine, the memory, the execution and the group-2
// executor. Group 3 and group 13 belong to others (the tag database, the
// instance collection) and outlive every host.
#include "ClientAccessContext.h"
#include "DebugInfo.h"
#include "DriverCoreExport.h"
#include "TagDirectlyLocatedVariables.h"
#include "TagRequestCallback.h"
#include "VMTagSourceCodeLocator.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

class CDriverInstanceCollection;
class CMemoryBlock;
class CTagStatusReport;
class CVMFunc;
class CVMFunctionBlock;
class CVirtualMachine;
class CVirtualMachineExec;
struct TagCreationContext;

class DRIVER_CORE_API CCore61131VM : public VMTagSourceCodeLocator {
public:
    // All rights a host's logic holds: every bit of the world mask.
    static constexpr uint32_t AllRights = 0xFFFFFFFF;

    // clientName: who the logic acts as in events and requests ("Program
    // Tag", "Calculated Tag"). The execution is named after the tag's full
    // name; the data-format settings are the server's.
    CCore61131VM(TagCreationContext& context, char const* clientName);
    CCore61131VM(CCore61131VM const&) = delete;
    CCore61131VM& operator=(CCore61131VM const&) = delete;
    // Deletes the execution, the global memory, the machine and the group-2
    // executor (which withdraws the commands it still waits for); leaves
    // groups 3 and 13 alone.
    ~CCore61131VM() override;

    CClientAccessContext const& GetAccessContext() const { return m_AccessContext; }
    CVirtualMachine* GetVirtualMachine() const { return m_pVM; }
    CMemoryBlock* GetGlobalMemory() const { return m_pGlobalMemory; }
    CVirtualMachineExec* GetExecution() const { return m_pExec; }
    CDebugInfo& GetDebugInfo() { return m_DebugInfo; }
    // The tag references of the host's compilations, resolved through the
    // creation context's property host; the execution reads tags through it.
    TagDirectlyLocatedVariables& GetTagReferences() { return m_TagReferences; }

    // The groups the host registers with its execution and its module maps.
    CVMFunctionBlock* GetTagCommandBlocks() const { return m_pTagCommandBlocks; }
    CVMFunctionBlock* GetTagDatabaseBlocks() const { return m_pTagDatabaseBlocks; }
    CVMFunc* GetObjectFunctions() const { return m_pObjectFunctions; }

    // Where the last run stopped: "PC %05X", followed by ": <module>(<line>)"
    // when the debug information knows the position.
    std::string GetRunErrorLocation();
    // The status lines of a failed build or run: "Error" with the message
    // and "Error Location" with the location, each when it has text.
    static void AddRunErrorStatus(CTagStatusReport& report, std::string const& message, std::string const& location);
    // The first bytes of text, at most limit, ending on a whole code point.
    static std::string CutAtCodePoint(std::string const& text, unsigned int limit);

    // The name the log gives the logic's writes (the tag's full name; a
    // renamed tag sets its new one).
    void SetWriterName(std::string const& fullName) { m_WriteRefusals.SetWriterName(fullName); }

private:
    // Where the logic's writes to tags end. A write the tag refuses is
    // logged, with the tag and the writer: once for each tag while its
    // refusals last (the first after a write the tag took), never once per
    // run of the logic.
    class WriteRefusals final : public CTagRequestCallback {
    public:
        WriteRefusals(CDriverInstanceCollection& collection, std::string const& writer)
            : m_Collection(collection), m_Writer(writer)
        {
        }
        void SetWriterName(std::string const& fullName);
        // Nothing reaches it after this returns.
        void Withdraw();
        void OnTagRequestComplete(TagRequestCallbackArg const& argument, std::string const& tagName, uint8_t code,
                                  COutputLogToRawList const& messages, TaskQueueReq* request) override;

    private:
        CDriverInstanceCollection& m_Collection;
        std::mutex m_Mutex;
        std::string m_Writer;
        std::set<std::string> m_Refusing;   // tags whose last write from here was refused
    };

    CClientAccessContext m_AccessContext;
    WriteRefusals m_WriteRefusals;
    TagDirectlyLocatedVariables m_TagReferences;
    CVirtualMachine* m_pVM;
    CMemoryBlock* m_pGlobalMemory;
    CVirtualMachineExec* m_pExec;
    CVMFunctionBlock* m_pTagCommandBlocks;
    CVMFunctionBlock* m_pTagDatabaseBlocks;
    CVMFunc* m_pObjectFunctions;
    CDebugInfo m_DebugInfo;
};
