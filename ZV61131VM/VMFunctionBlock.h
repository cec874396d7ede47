#pragma once

// The base of a group of built-in function blocks. A block keeps its state in
// instance memory that the compiler allocates in logic memory; the interpreter
// hands the block a reference to it, already range-checked for the block's
// data size. Executors are never owned by a table: they must outlive every
// table they are registered in.
#include "ZV61131VMExport.h"

class CBuiltInFunctionContext;
class CErrorLog;
class CMemoryRef;
class CValue;
class CVirtualMachineExec;

class ZV61131VM_API CVMFunctionBlock {
public:
    virtual ~CVMFunctionBlock();

    // Runs block context.GetFunctionId() on the instance (dataSize bytes, of
    // which bytes 0 and 1 hold EN and ENO) with argumentCount values at
    // arguments (inputs as values, outputs as POINTERs written through vm's
    // Set...ViaPointer operations). Returns a VMStatus: 0 done, 3 failed.
    virtual unsigned ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context,
                                          CMemoryRef& instance, unsigned dataSize, unsigned char argumentCount,
                                          CValue* arguments, CErrorLog& log) = 0;

    // The size in bytes of an instance of block id (0 for an unknown id).
    virtual unsigned GetDataSize(unsigned char id) const = 0;

    // The block's name.
    virtual char const* GetName(unsigned char id) const = 0;

protected:
    CVMFunctionBlock() = default;
    CVMFunctionBlock(CVMFunctionBlock const&) = default;
    CVMFunctionBlock& operator=(CVMFunctionBlock const&) = default;
};
