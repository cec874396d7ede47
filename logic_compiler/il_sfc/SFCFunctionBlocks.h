#pragma once

// The built-in structure types of chart control blocks, shared by every chart
// of every compilation: the step control block "$SCB", the action control
// block "$ACB" and the flip-flop, timer and edge-detector blocks inside it.
// Their member order fixes the memory layout that the virtual machine's SFC
// instruction addresses by offset.
#include <mutex>

#include "LogicCompilerExport.h"

class CTypeBase;
class TypeBuiltInStruct;

class LOGIC_COMPILER_API SFCFunctionBlocks {
public:
    SFCFunctionBlocks() = default;
    SFCFunctionBlocks(SFCFunctionBlocks const&) = delete;
    SFCFunctionBlocks& operator=(SFCFunctionBlocks const&) = delete;
    ~SFCFunctionBlocks();

    // The types, created on first request; thread-safe.
    TypeBuiltInStruct const* GetStepControlBlock();
    TypeBuiltInStruct const* GetActionControlBlock();
    // Deletes the types; the next request creates them again.
    void Clear();

private:
    TypeBuiltInStruct* CreateRS();
    TypeBuiltInStruct* CreateTON();
    TypeBuiltInStruct* CreateRTRIG();
    TypeBuiltInStruct* CreateFTRIG();

    std::mutex m_Lock;
    TypeBuiltInStruct* m_pStepControlBlock = nullptr;
    TypeBuiltInStruct* m_pRS = nullptr;
    TypeBuiltInStruct* m_pTON = nullptr;
    TypeBuiltInStruct* m_pRTRIG = nullptr;
    TypeBuiltInStruct* m_pFTRIG = nullptr;
    TypeBuiltInStruct* m_pActionControlBlock = nullptr;
};

// The library's one instance.
extern LOGIC_COMPILER_API SFCFunctionBlocks g_SFCFunctionBlocks;
