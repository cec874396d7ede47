#pragma once

// Stands in for the executor of a function-block group whose blocks this
// server declares to the compiler but cannot run yet: it names the blocks and
// gives their instance sizes from their declarations, so programs that use
// them compile, link and list, and every call fails with a message naming the
// block.
#include "DriverCoreExport.h"
#include "VMFunctionBlock.h"

#include <map>
#include <string>

class CBuiltInFunctionList;

class DRIVER_CORE_API CVMFunctionBlockPlaceholder : public CVMFunctionBlock {
public:
    // The blocks of group that declarations declares (filled here when the
    // list is still empty).
    CVMFunctionBlockPlaceholder(CBuiltInFunctionList& declarations, unsigned char group);

    // Logs that the block is not available at the call; 3.
    unsigned ExecuteFunctionBlock(CVirtualMachineExec& vm, CBuiltInFunctionContext& context, CMemoryRef& instance,
                                  unsigned dataSize, unsigned char argumentCount, CValue* arguments,
                                  CErrorLog& log) override;
    // The declared instance size; 0 for an id the group does not declare.
    unsigned GetDataSize(unsigned char id) const override;
    // The declared name; "????" for an id the group does not declare.
    char const* GetName(unsigned char id) const override;

private:
    struct Block {
        std::string m_Name;
        unsigned m_Size;
    };
    unsigned char m_Group;
    std::map<unsigned char, Block> m_Blocks;
};
