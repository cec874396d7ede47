#pragma once

// Calls the text, date-and-time and system built-ins the way the interpreter
// does: through the interpreter's own function table and call context, whose
// data format settings are those of the client the run belongs to (time zone
// fixed at +05:30, read from a zone-file fixture). A call can also be made as
// the compiler makes it, without an interpreter and optionally without
// settings. Output parameters point into 64 bytes of global data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BuiltInFunctionContext.h"
#include "BuiltInFunctions.h"
#include "ClientAccessContext.h"
#include "DataFormatSettings.h"
#include "ErrorLog.h"
#include "MemoryBlock.h"
#include "Value.h"
#include "VMFuncCall.h"
#include "VirtualMachineExec.h"

class VMFuncRunner {
public:
    // How the call is made.
    enum Mode {
        InRun,             // by the interpreter, during a run
        CompileTime,       // by the compiler: settings, no interpreter
        WithoutSettings,   // no settings, no interpreter
    };

    static constexpr unsigned GlobalSize = 64;
    // The fixed zone's offset from UTC.
    static constexpr long long ZoneOffsetMs = (5 * 60 + 30) * 60 * 1000LL;

    VMFuncRunner()
    {
        CDataFormatSettings settings;
        m_bZoneLoaded = settings.GetTimeZone().LinuxReadTzFile(ZV_SOURCE_ROOT
                                                               "/ZVPlatform/tests/fixtures/tzif/zic_fixed.tzif");
        m_Who.SetDataFormatSettings(settings);
        m_GlobalData.AllocateNewData(GlobalSize);
        m_pVM = std::make_unique<CVirtualMachineExec>(m_Who, "", nullptr, &m_GlobalData, nullptr);
        StartRun(0LL);
    }

    bool ZoneLoaded() const { return m_bZoneLoaded; }

    // A new run at the given time (logic milliseconds); null: now.
    void StartRun(long long const* timestampMs) { m_pVM->StartNewProgram(0, 100000, 0, timestampMs); }
    void StartRun(long long timestampMs) { StartRun(&timestampMs); }

    unsigned Run(unsigned char group, unsigned char id, std::vector<CValue> arguments, Mode mode = InRun)
    {
        m_Log.Clear();
        m_Arguments = std::move(arguments);
        m_Result.SetUndefined();
        unsigned char const count = static_cast<unsigned char>(m_Arguments.size());
        CValue* first = m_Arguments.empty() ? nullptr : m_Arguments.data();
        if (mode == InRun) {
            CBuiltInFunctionContext& context = m_pVM->GetBuiltInFunctionContext();
            context.SetCurrentFunction(0, false, group, id);
            m_Status = m_pVM->GetBuiltInFn().Execute(m_Log, context, count, first, m_Result);
        } else {
            CBuiltInFunctions table;
            CBuiltInFunctionContext context(mode == CompileTime ? &m_Who.GetDataFormatSettings() : nullptr, nullptr,
                                            table);
            context.SetCurrentFunction(0, false, group, id);
            m_Status = table.Execute(m_Log, context, count, first, m_Result);
        }
        return m_Status;
    }

    unsigned Status() const { return m_Status; }
    CValue const& Result() const { return m_Result; }
    CVirtualMachineExec& VM() { return *m_pVM; }

    // The message ids logged, in order; the first logged line (empty when
    // nothing was logged).
    std::vector<int> Codes() const { return vmfunc::LoggedCodes(m_Log); }
    std::string FirstMessage() const { return vmfunc::FirstLoggedMessage(m_Log); }

    // Global memory for output parameters.
    static CValue GlobalPointer(unsigned offset)
    {
        CValue v;
        v.SetAddress(PointerValue::Global, 0, offset);
        return v;
    }
    short GlobalINT(unsigned offset) const
    {
        unsigned char const* d = m_GlobalData.GetVMData() + offset;
        return static_cast<short>(d[0] | (d[1] << 8));
    }
    void ClearGlobal() { std::fill(m_GlobalData.GetVMData(), m_GlobalData.GetVMData() + GlobalSize, 0xAA); }

private:
    CClientAccessContext m_Who{"test", 0};
    bool m_bZoneLoaded = false;
    CMemoryBlock m_GlobalData;
    std::unique_ptr<CVirtualMachineExec> m_pVM;
    CErrorLogToMessageList m_Log;
    std::vector<CValue> m_Arguments;
    CValue m_Result;
    unsigned m_Status = 0;
};

// One call of a table of cases made by a runner: the same fields as a table
// of calls through the default function table.
using VMFuncRunnerCase = vmfunc::Case;

inline void RunCases(VMFuncRunner& runner, unsigned char group, std::vector<VMFuncRunnerCase> const& cases,
                     VMFuncRunner::Mode mode = VMFuncRunner::InRun)
{
    for (VMFuncRunnerCase const& c : cases) {
        SCOPED_TRACE(c.m_pLabel);
        unsigned const status = runner.Run(group, c.m_Id, c.m_Arguments, mode);
        vmfunc::ExpectOutcome(runner, status, c);
    }
}
