// A host's own function-block group in a module map: declared to the
// compiler through a list in the base scope, and registered in the map's
// built-in function table so that the listing names its calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BuiltInFunctionBlock.h"
#include "BuiltInFunctionList.h"
#include "CompilerFixture.h"
#include "LogicToken.h"
#include "VMFunctionBlock.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Block 1 of group 2: one BOOL input.
class HostBlocks : public CBuiltInFunctionList {
public:
    void AddToScopeStack(CLogicScopeStack& stack) override
    {
        if (m_Items.IsNameMapEmpty()) {
            CBuiltInFunctionBlock* block = AddFunctionBlock("HOSTRUN", 300, 2, 1, nullptr);
            block->AddVariable("GO", ET_BOOL, LogicKeyword_VAR_INPUT);
            block->SetFunctionDefinition();
        }
        stack.PushScope(&m_Items);
    }
};

class HostExecutor : public CVMFunctionBlock {
public:
    unsigned ExecuteFunctionBlock(CVirtualMachineExec&, CBuiltInFunctionContext&, CMemoryRef&, unsigned, unsigned char,
                                  CValue*, CErrorLog&) override
    {
        return 0;
    }
    unsigned GetDataSize(unsigned char id) const override { return id == 1 ? 3 : 0; }
    char const* GetName(unsigned char id) const override { return id == 1 ? "HOSTRUN" : "????"; }
};

class HostModuleMap : public CLogicModuleMap {
public:
    HostModuleMap(SourceCodeLocator const* locator, COutputLog* log, CBuiltInFunctionList& list)
        : CLogicModuleMap(locator, log)
    {
        list.AddToScopeStack(m_BaseScope);
    }
};

} // namespace

TEST(HostFunctionGroups, ListingNamesTheCallsOfARegisteredGroup)
{
    HostBlocks list;
    HostExecutor executor;
    TestCompilation c;
    c.m_pMap = std::make_unique<HostModuleMap>(&c.m_Sources, &c.m_Log, list);
    c.Module("M", "PROGRAM P\nVAR r : HOSTRUN; END_VAR\nr(GO := TRUE);\nEND_PROGRAM\n");
    ASSERT_TRUE(c.CompileAndLink()) << c.Messages();

    // Without the host's group the call cannot be disassembled.
    CTextOutputString unnamed;
    EXPECT_FALSE(c.m_pMap->GenerateCompleteListing(nullptr, unnamed));

    c.m_pMap->GetBuiltInFn().RegisterFunctionBlockGroup(2, &executor);
    EXPECT_EQ(c.m_pMap->GetBuiltInFunctions().GetFunctionBlockGroup(2), &executor);
    CTextOutputString named;
    EXPECT_TRUE(c.m_pMap->GenerateCompleteListing(nullptr, named));
    EXPECT_NE(named.GetString().find("HOSTRUN ArgCount 4, DataSize 3"), std::string::npos) << named.GetString();

    // Each map has its own copy: a new map does not know the host's group.
    TestCompilation other;
    EXPECT_EQ(other.m_pMap->GetBuiltInFunctions().GetFunctionBlockGroup(2), nullptr);
}

}  // namespace ZV_TEST_FILE_ID
