#pragma once

// A built image loaded into a CVirtualMachine of its own and run by an
// interpreter of a test client, on a copy of the image's initial global data:
// the byte-code tests of the built-in function groups.
#include <gtest/gtest.h>

#include <memory>

#include "ClientAccessContext.h"
#include "ErrorLog.h"
#include "MemoryBlock.h"
#include "VMImageBuilder.h"
#include "VirtualMachine.h"
#include "VirtualMachineExec.h"

class VMImageRun {
public:
    // tags: the directly located variables the runs read tag data through
    // (none by default).
    explicit VMImageRun(CDirectlyLocatedVariables* tags = nullptr) : m_pTags(tags) {}

    // Loads the image and makes the interpreter; failure carries the log.
    ::testing::AssertionResult Load(VMImageBuilder const& image)
    {
        if (!image.LoadInto(m_VM, m_Log))
            return ::testing::AssertionFailure() << m_Log.GetErrorLog();
        return Start();
    }

    // The same for the bytes of an image (strings with 7-bit lengths).
    ::testing::AssertionResult Load(std::vector<unsigned char> const& bytes)
    {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.data(), static_cast<unsigned>(bytes.size()));
        if (!m_VM.LoadVMImage(m_Log, in))
            return ::testing::AssertionFailure() << m_Log.GetErrorLog();
        return Start();
    }

    CVirtualMachine& VM() { return m_VM; }

private:
    ::testing::AssertionResult Start()
    {
        m_Global = m_VM.GetInitialGlobalData();
        m_pExec = std::make_unique<CVirtualMachineExec>(m_Who, "", &m_VM, &m_Global, m_pTags);
        return ::testing::AssertionSuccess();
    }

public:
    // A run from entry at the given time (logic milliseconds; null: now),
    // at most instructionLimit instructions; the run result.
    unsigned Run(unsigned entry = 0, long long const* timestampMs = nullptr, unsigned instructionLimit = 1000)
    {
        m_pExec->StartNewProgram(entry, instructionLimit, 0, timestampMs);
        return m_pExec->ExecuteUntilCompleteOrSuspended(m_Log);
    }

    CVirtualMachineExec& Exec() { return *m_pExec; }
    CMemoryBlock const& Global() const { return m_Global; }
    CErrorLogToString& Log() { return m_Log; }

private:
    CVirtualMachine m_VM;
    CErrorLogToString m_Log;
    CMemoryBlock m_Global;
    CClientAccessContext m_Who{"test", 0};
    CDirectlyLocatedVariables* m_pTags;
    std::unique_ptr<CVirtualMachineExec> m_pExec;
};
