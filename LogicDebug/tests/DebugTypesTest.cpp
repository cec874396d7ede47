// Debug types and variables: members shown to a viewer, printed values and
// dumps, unresolved names, the variable lists and scopes, and the address of
// each allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DebugEvaluationContext.h"
#include "DebugImageBytes.h"
#include "DebugInfo.h"
#include "DebugType.h"
#include "DebugTypeArray.h"
#include "DebugTypeList.h"
#include "DebugVariable.h"
#include "DebugVariableList.h"
#include "DebugVariableScopeList.h"
#include "MemoryBlock.h"
#include "MemoryRef.h"
#include "PointerValue.h"
#include "TextOutputString.h"
#include "VirtualMachineGlobalMem.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using debugtest::Bytes;

namespace {

// Loads one type from a built record and hands ownership to the caller. The input object dies on
// return, so a loaded type has to stand on its own afterwards.
std::unique_ptr<CDebugType> Type(Bytes const& record)
{
    auto in = debugtest::Input(record.Get());
    return std::unique_ptr<CDebugType>(CDebugType::LoadNewType(*in, 8));
}

// Keeps the order in which GetMemberNames lists the members. Icons are appended in step with the
// names and never cleared here, so a caller that reuses its vector must clear it between calls.
std::vector<std::string> MemberNames(CDebugType const& type, std::vector<unsigned>* icons = nullptr)
{
    std::list<MemberInfo> members;
    type.GetMemberNames(members);
    std::vector<std::string> names;
    for (MemberInfo const& member : members) {
        names.push_back(member.m_Name);
        if (icons != nullptr)
            icons->push_back(member.m_Icon);
    }
    return names;
}

// A block of memory holding the bytes.
struct Memory {
    explicit Memory(std::vector<unsigned char> const& bytes)
    {
        // The block is exactly as long as the bytes, so an offset past them falls outside the
        // memory. VariableDumps relies on this for its unreachable variable.
        m_Block.AllocateNewData(static_cast<unsigned>(bytes.size()));
        std::memcpy(m_Block.GetVMData(), bytes.data(), bytes.size());
    }
    // The reference points into m_Block and is valid only while this Memory lives. A temporary
    // Memory passed to Printed or Dumped lasts until the end of the full expression, which is long
    // enough.
    CMemoryRef Ref() const { return CMemoryRef(&m_Block, 0); }
    CMemoryBlock m_Block;
};

// With declaration set, elementary values carry their type, as in INT#5; without it only the bare
// number is printed.
std::string Printed(CDebugType const& type, Memory const& memory, bool declaration = true)
{
    CTextOutputString out;
    type.PrintValue(nullptr, declaration, memory.Ref(), out);
    return out.GetString();
}

std::string Dumped(CDebugType const& type, Memory const& memory, std::string const& name)
{
    CTextOutputString out;
    // Fixes the line ending so that the expected texts can be written with a plain \n.
    out.SetLineTermination(TextLineTerminationLF);
    type.DumpValues(name, memory.Ref(), out);
    return out.GetString();
}

} // namespace

TEST(DebugTypes, ArrayMemberNames)
{
    std::vector<unsigned> icons;
    // The array arguments are the size in bytes, then low bound, high bound and stride for each
    // dimension, then the element count: 100 INTs of 2 bytes make 200 bytes.
    auto small = Type(Bytes().Array(200, {{0, 99, 1}}, 100).Elementary(ET_INT, 2));
    std::vector<std::string> names = MemberNames(*small, &icons);
    ASSERT_EQ(names.size(), 100u);
    EXPECT_EQ(names.front(), "[0]");
    EXPECT_EQ(names.back(), "[99]");
    EXPECT_EQ(icons.front(), CDebugType::IconValue);

    // One element more than the limit of 100 switches the list from single elements to ranges of
    // 100. The remainder is still written as a range, [100..100], and has the array icon even
    // though it holds one element.
    auto large = Type(Bytes().Array(202, {{0, 100, 1}}, 101).Elementary(ET_INT, 2));
    icons.clear();
    EXPECT_EQ(MemberNames(*large, &icons), (std::vector<std::string>{"[0..99]", "[100..100]"}));
    EXPECT_EQ(icons, (std::vector<unsigned>{CDebugType::IconArray, CDebugType::IconArray}));

    // An element of a two-dimensional array is an array row.
    auto grid = Type(Bytes().Array(12, {{1, 2, 3}, {1, 3, 1}}, 6).Elementary(ET_INT, 2));
    icons.clear();
    EXPECT_EQ(MemberNames(*grid, &icons), (std::vector<std::string>{"[1]", "[2]"}));
    EXPECT_EQ(icons.front(), CDebugType::IconArray);
}

TEST(DebugTypes, TwoDimensionalArrayDumpsInIndexOrder)
{
    auto grid = Type(Bytes().Array(12, {{1, 2, 3}, {1, 3, 1}}, 6).Elementary(ET_INT, 2));
    // Each INT is two bytes with the low byte first. Element [2,1] is at (2-1)*3 + (1-1)*1 = 3, so
    // it is read from bytes 6 and 7 and gives 4.
    Memory const memory({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0});
    EXPECT_EQ(Dumped(*grid, memory, "g"), "g[1,1] : INT#1\ng[1,2] : INT#2\ng[1,3] : INT#3\n"
                                          "g[2,1] : INT#4\ng[2,2] : INT#5\ng[2,3] : INT#6\n");
    // Printing flattens the rows into a single list, whereas the dump above names both indexes.
    EXPECT_EQ(Printed(*grid, memory, false), "[ 1, 2, 3, 4, 5, 6 ]");
}

TEST(DebugTypes, EnumeratedValues)
{
    // Names are numbered from zero by position: Idle is 0, Run is 1 and Stop is 2. The value
    // itself takes one byte, hence the USINT type.
    auto mode = Type(Bytes().Kind(ET_COMPOSITE, 1, 'E').U32(3).Str("Idle").Str("Run").Str("Stop"));
    EXPECT_EQ(mode->GetType(), ET_USINT);
    EXPECT_EQ(Printed(*mode, Memory({1})), "Run");
    // A value beyond the last name falls back to its plain number, with no type prefix although
    // declaration is on.
    EXPECT_EQ(Printed(*mode, Memory({7})), "7");
    EXPECT_EQ(Dumped(*mode, Memory({2}), "m"), "m : Stop\n");
    EXPECT_EQ(Dumped(*mode, Memory({7}), "m"), "m : 7\n");
}

TEST(DebugTypes, StructurePrintsByOffsetAndStopsPastTheLineLimit)
{
    // Base { a : INT at 2 }, then b at 0 and a second "a" of the same offset as the base's.
    Bytes record;
    // The true flag is followed by the base type, a 4-byte structure with the single member a. The
    // two members of the derived type itself come after it.
    record.Kind(ET_COMPOSITE, 4, 'S').Bool(true).Struct(4, 1).Member("a", 2).Elementary(ET_INT, 2);
    record.U32(2).Member("b", 0).Elementary(ET_INT, 2).Member("c", 2).Elementary(ET_INT, 2);
    auto type = Type(record);
    Memory const memory({5, 0, 9, 0});
    // Printing goes by offset, so b at 0 comes before the inherited a at 2. Member c shares offset
    // 2 with a and is left out, because one member is shown for each offset.
    EXPECT_EQ(Printed(*type, memory), "( b:=INT#5, a:=INT#9 )");
    EXPECT_EQ(MemberNames(*type), (std::vector<std::string>{".b", ".a"}));
    // The dump goes by declaration instead: base members first, then the type's own, with c
    // included although it overlaps a.
    EXPECT_EQ(Dumped(*type, memory, "s"), "s.a : INT#9\ns.b : INT#5\ns.c : INT#9\n");

    Bytes wide;
    // Each member prints as a 27-character name, :=DINT#0 and a separator, about 37 characters.
    // All 40 would need nearly 1480, far more than the limit allows.
    wide.Struct(160, 40);
    for (int i = 0; i < 40; ++i)
        wide.Member("member_with_a_long_name_" + std::to_string(100 + i), 4 * i).Elementary(ET_DINT, 4);
    std::string const text = Printed(*Type(wide), Memory(std::vector<unsigned char>(160)));
    // This has to be an ASSERT: with a text shorter than 7 characters, size() - 7 below would wrap
    // around and substr would throw.
    ASSERT_GT(text.size(), 319u);
    EXPECT_LT(text.size(), 400u);
    EXPECT_EQ(text.substr(text.size() - 7), ", ... )") << text;
}

TEST(DebugTypes, NamedReferences)
{
    Bytes list;
    // The list loads successfully even though Missing2 refers to a type that is not in it and Self
    // refers to itself. Failure to resolve shows up only when a value is printed or dumped.
    list.U32(3).Str("Missing2").Named("Nowhere").Str("Point").Struct(2, 1).Member("x", 0).Elementary(ET_INT, 2);
    list.Str("Self").Named("Self");
    CDebugTypeList types;
    ASSERT_TRUE(types.Load(*debugtest::Input(list.Get()), 8));
    auto unresolved = Type(Bytes().Named("Missing"));
    unresolved->ResolveTypeNames(types);
    EXPECT_EQ(Printed(*unresolved, Memory({0, 0})), "Unknown type 'Missing'");
    EXPECT_EQ(Dumped(*unresolved, Memory({0, 0}), "v"), "v : Unknown type 'Missing'\n");
    EXPECT_FALSE(unresolved->IsExpandable());

    auto point = Type(Bytes().Named("Point"));
    point->ResolveTypeNames(types);
    // The target is the list's own object and not a copy, so the list must outlive the types
    // resolved against it.
    EXPECT_EQ(point->GetTargetType(), types.FindType("Point"));
    EXPECT_TRUE(point->IsExpandable());
    // Icon, expandability and printed value all come from the target type once the name is
    // resolved.
    EXPECT_EQ(point->GetIcon(), CDebugType::IconStruct);
    EXPECT_EQ(Printed(*point, Memory({3, 0})), "( x:=INT#3 )");

    // A name that refers to itself never resolves.
    EXPECT_EQ(Printed(*types.FindType("Self"), Memory({0})), "Unknown type 'Self'");
}

TEST(DebugTypes, PointerAndSlices)
{
    // The pointer's target name is never resolved here, yet the dereference member and the icon
    // are still available.
    auto pointer = Type(Bytes().Kind(ET_POINTER, 8, 'P').Bool(true).Named("Point"));
    std::vector<unsigned> icons;
    EXPECT_EQ(MemberNames(*pointer, &icons), std::vector<std::string>{"^"});
    EXPECT_EQ(pointer->GetIcon(), CDebugType::IconPointer);

    // Each stride is the product of the later dimension lengths: 3*4 = 12, then 4, then 1. The
    // total is 2*3*4 = 24 elements of 2 bytes.
    auto cube = Type(Bytes().Array(48, {{1, 2, 12}, {0, 2, 4}, {1, 4, 1}}, 24).Elementary(ET_INT, 2));
    auto const* array = dynamic_cast<CDebugTypeArray const*>(cube.get());
    ASSERT_NE(array, nullptr);
    // Fixing the first index leaves the 3 by 4 remainder, 12 elements or 24 bytes. The caller owns
    // the new array.
    std::unique_ptr<CDebugTypeArray> rows(array->SliceArray(1));
    EXPECT_EQ(rows->GetDimensionCount(), 2u);
    EXPECT_EQ(rows->GetElementCount(), 12);
    EXPECT_EQ(rows->GetSize(), 24u);
    // Here the middle dimension is narrowed from 0..2 to 1..2. Its stride stays 4, and 2*4
    // elements of 2 bytes give 16 bytes.
    std::unique_ptr<CDebugTypeArray> part(array->SliceArray(2, 1, 2));
    EXPECT_EQ(part->GetDimension(0)->m_Low, 1);
    EXPECT_EQ(part->GetDimension(0)->m_Stride, 4);
    EXPECT_EQ(part->GetElementCount(), 8);
    EXPECT_EQ(part->GetSize(), 16u);
}

TEST(DebugTypes, VariableListsAndScopes)
{
    Bytes globals;
    globals.U32(3).Str("Speed").Variable(1, 0).Elementary(ET_INT, 2);
    // Differs from Speed only in case, so it counts as a duplicate and is dropped, leaving two
    // variables.
    globals.Str("SPEED").Variable(2, 8).Elementary(ET_INT, 2);
    globals.Str("count").Variable(1, 2).Elementary(ET_DINT, 4);
    Bytes image;
    image.U16(0x4944).U16(8).U32(0).Append(globals).U32(0).U32(0).U32(0).U32(0);
    CDebugInfo info;
    ASSERT_TRUE(info.Load(*debugtest::Input(image.Get())));
    ASSERT_EQ(info.GetGlobalVariables()->GetVars().size(), 2u);
    ASSERT_NE(info.FindVariable("sPeEd"), nullptr);
    EXPECT_EQ(info.FindVariable("sPeEd")->GetAllocation(), 1u) << "the first of two names stays";

    Bytes locals;
    locals.U32(1).Str("Count").Variable(5, 4).Elementary(ET_INT, 2);
    CDebugVariableList local;
    ASSERT_TRUE(local.Load(*debugtest::Input(locals.Get()), 8));
    DebugVariableScopeList scopes;
    scopes.SetDebugInformation(&info);
    EXPECT_EQ(scopes.FindVariable("COUNT"), info.FindVariable("count"));
    // The scopes hand out pointers into this list, so it must stay alive while it is registered.
    // The number 1 is the key for removing it again.
    scopes.AddVariableList(1, &local);
    EXPECT_EQ(scopes.FindVariable("count"), local.Find("Count")) << "a local hides the global";
    EXPECT_NE(scopes.FindVariable("speed"), nullptr);
    scopes.RemoveVariableList(1);
    EXPECT_EQ(scopes.FindVariable("count"), info.FindVariable("count"));
}

TEST(DebugTypes, AddressOfEachAllocation)
{
    struct Case {
        unsigned allocation;
        bool addressable;
        PointerValue pointer;
    };
    // Offset 12 is the same throughout. The 6 given to each record reaches the pointer only for
    // allocation 4; the other addressable ones get 0 there. Allocations 5 and 9 both map to Local.
    Case const cases[] = {
        {1, true, {PointerValue::Global, 0, 12}},   {2, true, {PointerValue::GlobalConstant, 0, 12}},
        {3, false, {}},                             {4, true, {PointerValue::Tag, 6, 12}},
        {5, true, {PointerValue::Local, 0, 12}},    {6, true, {PointerValue::Temp, 0, 12}},
        {7, false, {}},                             {8, false, {}},
        {9, true, {PointerValue::Local, 0, 12}},    {10, false, {}},
    };
    for (Case const& c : cases) {
        Bytes record;
        record.Variable(c.allocation, 12, "", 3, 6).Elementary(ET_INT, 2);
        CDebugVariable variable;
        ASSERT_TRUE(variable.Load(*debugtest::Input(record.Get()), 8));
        PointerValue pointer{};
        EXPECT_EQ(variable.GetAddr(pointer), c.addressable) << c.allocation;
        if (c.addressable)
            EXPECT_TRUE(pointer == c.pointer) << c.allocation;
    }
}

TEST(DebugTypes, VariableDumps)
{
    Bytes globals;
    // The variables cover two unsupported allocations, one address beyond the 4-byte block and one
    // readable value: near at offset 2 reads 42.
    globals.U32(4).Str("held").Variable(7, 0, "", 2).Elementary(ET_INT, 2);
    globals.Str("byRef").Variable(8, 0, "", 2).Elementary(ET_INT, 2);
    globals.Str("far").Variable(1, 100).Elementary(ET_DINT, 4);
    globals.Str("near").Variable(1, 2).Elementary(ET_INT, 2);
    Bytes image;
    image.U16(0x4944).U16(8).U32(0).Append(globals).U32(4).U32(0).U32(0).U32(0);
    CDebugInfo info;
    ASSERT_TRUE(info.Load(*debugtest::Input(image.Get())));
    Memory data({0, 0, 42, 0});
    CMemoryBlock constants;
    CVirtualMachineGlobalMem memory(&constants, &data.m_Block, nullptr);
    CDebugEvaluationContext context(&info, &memory);
    CTextOutputString out;
    out.SetLineTermination(TextLineTerminationLF);
    info.PrintAllGlobalVariables(context, out);
    // Output is ordered by name and not by record order, and a variable that fails is reported
    // without stopping those after it.
    EXPECT_EQ(out.GetString(), "Variable 'byRef', allocation 8 not supported\n"
                               "Variable 'far', could not translate address to a memory reference\n"
                               "Error 212: Access violation, address Global: 100.\n"
                               "Variable 'held', allocation 7 not supported\n"
                               "near : INT#42\n");
}

}  // namespace ZV_TEST_FILE_ID
