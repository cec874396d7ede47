// Compiler-made pointer types: names, size, and which pointer may receive
// which (NULL fits every pointer, a constant pointer never goes into a
// non-constant one, the targets decide the rest).
#include <gtest/gtest.h>

#include <memory>

#include "BinaryOutputBuffer.h"
#include "BuiltInTypes.h"
#include "CompilerFixture.h"
#include "NamedItem.h"
#include "TypeAndInitialValue.h"
#include "TypeDeclarations.h"
#include "LogicToken.h"
#include "TextOutputString.h"
#include "TypeDerived.h"
#include "TypePointer.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Checks pointer types at three levels: type objects built directly by this helper, declarations
// and statements compiled from source, and linked programs that are run. The compiled tests put
// each table row into a fixed frame of declarations and compare the complete log, so the columns
// in the expected messages depend on the length of that frame. The last test takes the linked
// image into a runner and reads the result from the first global. Rows share nothing but the
// built-in types and the generic pointer.
std::unique_ptr<CTypePointer> MakePointer(ElementaryType target, bool constant, bool reference = false)
{
    // The token is made from text and not read by the lexer, so its type has to be set by hand.
    // The keyword chosen here shows up again in the type's name, as REF_TO or POINTER TO.
    CLogicToken keyword(reference ? "REF_TO" : "POINTER", CErrorLocationTextRange());
    keyword.SetType(reference ? LogicKeyword_REF_TO : LogicKeyword_POINTER);
    return std::make_unique<CTypePointer>(
        keyword, new CTypeDerived(CBuiltInTypes::GetElementaryType(target), keyword), constant);
}

} // namespace

TEST(TypePointer, NamesAndLayout)
{
    auto const toInt = MakePointer(ET_INT, false);
    auto const toConstant = MakePointer(ET_INT, true);
    auto const ref = MakePointer(ET_REAL, false, true);
    // The generic pointer is the type that stands for NULL. It has no target, which is why its
    // name ends in <undefined type>.
    CTypePointer const* null = CTypePointer::GetGenericPointer();
    EXPECT_EQ(toInt->GetAbbreviatedTypeName(), "POINTER TO INT");
    EXPECT_EQ(toConstant->GetAbbreviatedTypeName(), "POINTER TO CONSTANT INT");
    EXPECT_EQ(ref->GetAbbreviatedTypeName(), "REF_TO REAL");
    EXPECT_EQ(null->GetAbbreviatedTypeName(), "POINTER TO <undefined type>");
    CTextOutputString text;
    // The declaration text has its own spelling, Pointer To Constant, while the abbreviated name
    // used in messages is in capitals.
    toConstant->GetDeclaration(text, true);
    EXPECT_EQ(text.GetString(), "Pointer To Constant INT");
    EXPECT_EQ(null->GetSize(), 8u);
    EXPECT_EQ(null->GetElementaryType(), ET_POINTER);
    // Filled with nonzero bytes so that the zeros checked below can only come from GetInitialData,
    // which must write all 8.
    unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    toInt->GetInitialData(data, sizeof data);
    for (unsigned char byte : data)
        EXPECT_EQ(byte, 0);
}

TEST(TypePointer, Assignment)
{
    auto const toInt = MakePointer(ET_INT, false);
    auto const toConstant = MakePointer(ET_INT, true);
    auto const toReal = MakePointer(ET_REAL, false);
    CTypePointer const* null = CTypePointer::GetGenericPointer();
    struct Case {
        CTypeBase const* target;
        CTypeBase const* source;
        // An int and not a bool, because there are results between yes and no, such as a
        // conversion that may lose data.
        int assign;
        bool same;
    };
    // Neither relation is symmetric: a pointer takes NULL and counts as the same type, but the
    // generic pointer as target takes nothing from a pointer to INT. In the same way a pointer to
    // constant accepts a plain one and not the reverse. The last row takes its expected value from
    // INT and REAL themselves, since the pointers must give the answer of their targets.
    Case const cases[] = {
        {toInt.get(), null, TypeAssignable, true},
        {toConstant.get(), toInt.get(), TypeAssignable, true},
        {toInt.get(), toConstant.get(), TypeNotAssignable, false},
        {toInt.get(), toInt.get(), TypeAssignable, true},
        {null, toInt.get(), TypeNotAssignable, false},
        {toInt.get(), CBuiltInTypes::GetElementaryType(ET_INT), TypeNotAssignable, false},
        {toInt.get(), toReal.get(), CBuiltInTypes::GetElementaryType(ET_INT)->CanAssignFrom(
                                        CBuiltInTypes::GetElementaryType(ET_REAL)),
         false},
    };
    for (std::size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        EXPECT_EQ(cases[k].target->CanAssignFrom(cases[k].source), cases[k].assign) << "row " << k;
        EXPECT_EQ(cases[k].target->IsSameType(cases[k].source), cases[k].same) << "row " << k;
    }
}

// Declared pointers: the grammar, forward targets, initial values and the
// debug record.
TEST(TypePointer, Declarations)
{
    struct Case {
        char const* text;
        char const* messages;
        char const* name;   // abbreviated name of P; null: P is not declared
    };
    // A syntax fault drops the declaration, so P is absent after POINTER INT. An unknown target is
    // found only once the module's later declarations had their chance, so P stays declared there,
    // with an undefined target.
    Case const cases[] = {
        {"TYPE P : POINTER TO INT; END_TYPE", "", "POINTER TO INT"},
        {"TYPE P : POINTER TO CONSTANT INT; END_TYPE", "", "POINTER TO CONSTANT INT"},
        {"TYPE P : REF_TO INT; END_TYPE", "", "REF_TO INT"},
        {"TYPE P : POINTER INT; END_TYPE", "M(1,18-21): error 101: Found 'INT' when expecting 'TO'.\n", nullptr},
        // The target may be declared later in the module ...
        {"TYPE P : POINTER TO T; T : STRUCT next : POINTER TO T; END_STRUCT; END_TYPE", "", "POINTER TO T"},
        // ... or never.
        {"TYPE P : POINTER TO Later; END_TYPE", "M(1,21-26): error 302: 'Later' is not a valid type name.\n",
         "POINTER TO <undefined type>"},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", k.text);
        // The result is not needed: rows with and without errors are mixed, and the log compared
        // next tells them apart.
        c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.text;
        CTypeBase const* p = nullptr;
        // Takes the first type block without a check, so each row needs a TYPE block that is kept
        // even when P itself is refused.
        if (CNamedItem const* item = c.m_pMap->FindModule("M")->GetTypeBlocks().front()->FindNamedItem("P"))
            p = item->GetTypeAndInitialValue()->GetType();
        // Rows that expect no P end here, before p is used.
        if (k.name == nullptr) {
            EXPECT_EQ(p, nullptr) << k.text;
            continue;
        }
        ASSERT_NE(p, nullptr) << k.text;
        EXPECT_EQ(p->GetAbbreviatedTypeName(), k.name) << k.text;
    }
}

TEST(TypePointer, DeclaredPrintBackAndRecord)
{
    TestCompilation c;
    c.Module("M", "TYPE S : STRUCT a : INT; END_STRUCT; P : POINTER TO CONSTANT S; END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    // No step of this chain is checked for null; it relies on the ASSERT_TRUE above having stopped
    // the test if the module did not compile.
    CTypeBase const* p = c.m_pMap->FindModule("M")->GetTypeBlocks().front()->FindNamedItem("P")->GetTypeAndInitialValue()->GetType();
    CTextOutputString text;
    p->GetDeclaration(text, false);
    EXPECT_EQ(text.GetString(), "Pointer To Constant S");
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    p->SaveDebugInformation(out, 8);
    std::vector<unsigned char> const bytes = BufferBytes(out);
    // 'P', constant, then the target's own record: a named structure.
    EXPECT_EQ(bytes, (std::vector<unsigned char>{22, 8, 0, 0, 0, 'P', 1, 23, 2, 0, 0, 0, 'N', 1, 'S'}));
}

TEST(TypePointer, InitialValues)
{
    struct Case {
        char const* declaration;
        char const* messages;
    };
    // The fixed text put before each row is 82 characters long, so the declaration starts in
    // column 83. "p : POINTER TO INT := " adds 22, which puts the initial value in column 105;
    // with DINT it is 106. Changing the fixed declarations moves all these columns.
    Case const cases[] = {
        {"p : POINTER TO INT := NULL;", ""},
        {"p : POINTER TO INT := @i;", ""},
        {"p : POINTER TO INT := @s;",
         "M(1,105-107): error 365: Pointer initial value, cannot convert from 'POINTER TO STRING[254]'.\n"},
        // An address through a pointer is only known at run time.
        {"p : POINTER TO INT := @pp^;", "M(1,105-109): error 368: Pointer initial value, constant address required.\n"},
        // INT takes a REAL with possible loss of data: so does a pointer to INT.
        {"p : POINTER TO INT := @r;", ""},
        {"p : POINTER TO INT := 5;", "M(1,105-106): error 365: Pointer initial value, cannot convert from 'DINT'.\n"},
        // Writing a DINT through p would overwrite what follows i.
        {"p : POINTER TO DINT := @i;",
         "M(1,106-108): error 365: Pointer initial value, cannot convert from 'POINTER TO INT'.\n"},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        // i, s, pp and r are declared ahead of p, so that the initial value can refer to them.
        c.Module("M", std::string("VAR_GLOBAL i : INT; s : STRING; pp : POINTER TO INT; END_VAR VAR_GLOBAL r : REAL; ") + k.declaration + " END_VAR");
        bool const compiled = c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.declaration;
        EXPECT_EQ(compiled, *k.messages == 0) << k.declaration;
    }
    // Eight zero bytes by default; the address of a global otherwise.
    TestCompilation g;
    g.Module("M", "VAR_GLOBAL i : INT; p : POINTER TO INT; q : POINTER TO INT := @i; END_VAR");
    // Addresses of globals are read from the linked image, so both steps must succeed before it is
    // taken.
    ASSERT_TRUE(g.Compile() && g.Link()) << g.Messages();
    std::vector<unsigned char> const image = g.Image();
    // The globals start 8 bytes into the image and follow one another without gaps: i takes 2
    // bytes, so p covers 10 to 17 and q 18 to 25.
    std::vector<unsigned char> const p(image.begin() + 8 + 2, image.begin() + 8 + 10);
    std::vector<unsigned char> const q(image.begin() + 8 + 10, image.begin() + 8 + 18);
    EXPECT_EQ(p, std::vector<unsigned char>(8, 0));
    EXPECT_EQ(q, (std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0, 0}));
}

// Assignments between pointers declared by name and written out, to
// pointers, and of addresses: a named pointer type stands for its pointer on
// either side, the address of a pointer is a pointer to a pointer, and a
// pointer never receives the address of something smaller than its target.
TEST(TypePointer, AssignmentThroughNamesAndAddresses)
{
    struct Case {
        char const* variables;
        char const* statement;
        char const* messages;
    };
    Case const cases[] = {
        {"a : PX; b : PX;", "a := b;", ""},
        {"a : POINTER TO DINT; b : PX;", "a := b;", ""},
        {"a : PX; b : POINTER TO DINT;", "a := b;", ""},
        {"a : PX; b : PY;", "a := b;", ""},
        {"a : PX;", "a := @x;", ""},
        {"a : PX;", "a := NULL;", ""},
        {"a : PX; b : POINTER TO CONSTANT DINT;", "a := b;",
         "M(4,6-7): error 341: Assignment ':=', cannot convert from 'POINTER TO CONSTANT DINT' to 'PX'.\n"},
        {"a : PI; b : PX;", "a := b;", ""},
        {"a : PX; b : PI;", "a := b;", "M(4,6-7): error 341: Assignment ':=', cannot convert from 'PI' to 'PX'.\n"},
        {"a : PX;", "a := x;", "M(4,6-7): error 341: Assignment ':=', cannot convert from 'DINT' to 'PX'.\n"},
        // Pointers to pointers.
        {"p : POINTER TO INT; pp : POINTER TO POINTER TO INT;", "pp := @p;", ""},
        {"p : REF_TO INT; pp : REF_TO REF_TO INT;", "pp := REF(p);", ""},
        {"p : PI; pp : POINTER TO PI;", "pp := @p;", ""},
        {"p : POINTER TO INT; pp : PPI;", "pp := @p;", ""},
        {"p : PI; pp : PPI;", "pp := REF(p);", ""},
        {"pp : POINTER TO POINTER TO INT;", "pp := @i;",
         "M(4,7-9): error 341: Assignment ':=', cannot convert from 'POINTER TO INT' to 'POINTER TO POINTER TO INT'.\n"},
        {"p : POINTER TO INT; pp : POINTER TO PX;", "pp := @p;",
         "M(4,7-9): error 341: Assignment ':=', cannot convert from 'POINTER TO POINTER TO INT' to 'POINTER TO PX'.\n"},
        // Targets larger than the variable whose address is taken.
        {"p : POINTER TO DINT;", "p := @i;",
         "M(4,6-8): error 341: Assignment ':=', cannot convert from 'POINTER TO INT' to 'POINTER TO DINT'.\n"},
        {"p : POINTER TO LREAL;", "p := @r;",
         "M(4,6-8): error 341: Assignment ':=', cannot convert from 'POINTER TO REAL' to 'POINTER TO LREAL'.\n"},
        {"p : POINTER TO STRING[6];", "p := @sh;",
         "M(4,6-9): error 341: Assignment ':=', cannot convert from 'POINTER TO STRING[2]' to 'POINTER TO STRING[6]'.\n"},
        {"p : POINTER TO WSTRING[2];", "p := @sh;",
         "M(4,6-9): error 341: Assignment ':=', cannot convert from 'POINTER TO STRING[2]' to 'POINTER TO WSTRING[2]'.\n"},
        {"p : POINTER TO ARRAY[0..2] OF INT;", "p := @a2;",
         "M(4,6-9): error 341: Assignment ':=', cannot convert from 'POINTER TO ARRAY [] OF INT' to 'POINTER TO ARRAY [] OF INT'.\n"},
        // Targets of the same size or smaller are kept.
        {"p : POINTER TO STRING[2];", "p := @sh;", ""},
        {"p : POINTER TO ARRAY[0..1] OF INT;", "p := @a2;", ""},
        {"p : POINTER TO INT;", "p := @x;", ""},
        {"p : POINTER TO REAL;", "p := @x;",
         "M(4,6-8): warning 401: Assignment, conversion from 'POINTER TO DINT' to 'POINTER TO REAL', possible loss of data.\n"},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", std::string("TYPE PX : POINTER TO DINT; PY : POINTER TO DINT; PI : POINTER TO INT;"
                                  " PPI : POINTER TO PI; END_TYPE\n"
                                  "VAR_GLOBAL x : DINT; i : INT; r : REAL; sh : STRING[2]; a2 : ARRAY[0..1] OF INT; ") +
                          k.variables + " END_VAR\nPROGRAM Run\n" + k.statement + "\nEND_PROGRAM\n");
        bool const compiled = c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.variables << " " << k.statement;
        // An empty log is not the condition here: the DINT to REAL row gives a warning and must
        // still compile, so only the word "error" means failure.
        EXPECT_EQ(compiled, std::string(k.messages).find("error") == std::string::npos)
            << k.variables << " " << k.statement;
    }
}

// Named pointer types and pointers to pointers at run time: a linked list
// walked through a named pointer type, and a value written through a pointer
// to a pointer. Each program leaves its result in r, the first global.
TEST(TypePointer, NamedPointersAndPointersToPointersRun)
{
    struct Case {
        char const* name;
        char const* text;
        int32_t expected;
    };
    // The list adds 1 + 20 + 300 = 321, one decimal digit for each node, so a wrong sum shows
    // which node was missed or visited twice. The next two rows give 3 * 7 = 21 and 3 + 4 = 7,
    // read back from x to prove that the write went through both pointers. The last doubles x to
    // 10 and adds both views of it, 10 + 10 = 20. The list also relies on r starting at zero.
    Case const cases[] = {
        {"a linked list through a named pointer type",
         "TYPE PNode : POINTER TO Node; Node : STRUCT v : DINT; next : PNode; END_STRUCT; END_TYPE\n"
         "VAR_GLOBAL r : DINT; n1, n2, n3 : Node; head, cur : PNode; END_VAR\n"
         "PROGRAM Run\n"
         "n1.v := 1; n2.v := 20; n3.v := 300; n1.next := @n2; n2.next := @n3; n3.next := NULL; head := @n1;\n"
         "cur := head; WHILE cur <> NULL DO r := r + cur^.v; cur := cur^.next; END_WHILE;\n"
         "END_PROGRAM\n",
         321},
        {"a pointer to a pointer",
         "VAR_GLOBAL r : DINT; x : INT := 3; p : POINTER TO INT; pp : POINTER TO POINTER TO INT; END_VAR\n"
         "PROGRAM Run p := @x; pp := @p; pp^^ := pp^^ * 7; r := x; END_PROGRAM\n",
         21},
        {"a reference to a reference",
         "VAR_GLOBAL r : DINT; x : INT := 3; p : REF_TO INT; pp : REF_TO REF_TO INT; END_VAR\n"
         "PROGRAM Run p := REF(x); pp := REF(p); pp^^ := pp^^ + 4; r := x; END_PROGRAM\n",
         7},
        {"a pointer to a named pointer type",
         "TYPE PI : POINTER TO INT; END_TYPE\n"
         "VAR_GLOBAL r : DINT; x : INT := 5; p : PI; pp : POINTER TO PI; END_VAR\n"
         "PROGRAM Run p := @x; pp := @p; pp^^ := pp^^ * 2; r := pp^^ + x; END_PROGRAM\n",
         20},
    };
    for (Case const& t : cases) {
        TestCompilation c;
        c.Module("M", t.text);
        // ASSERT leaves the whole test, so a row that does not link also keeps the rows after it
        // from running.
        ASSERT_TRUE(c.CompileAndLink()) << t.name << ": " << c.Messages();
        ImageRunner run;
        ASSERT_TRUE(run.Load(c.Image())) << t.name;
        // A return value of 0 means that the program ran without a fault; otherwise the runner's
        // error log is added to the failure text.
        ASSERT_EQ(run.RunProgram("Run"), 0u) << t.name << ": " << run.Run().Log().GetErrorLog();
        // Index 0 works only because r is the first variable of the first VAR_GLOBAL in each
        // program.
        EXPECT_EQ(run.GlobalDINT(0), t.expected) << t.name;
    }
}

}  // namespace ZV_TEST_FILE_ID
