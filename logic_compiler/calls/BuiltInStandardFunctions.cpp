/*
 * Declares the standard library: functions and function blocks with their names, parameter types,
 * minimum build, help page, and the group and id under which the machine runs them. The first
 * request for the map fills it under a lock, and later requests get the same map. Functions come
 * partly from the machine's own metadata table and partly from the tables and helpers here, and
 * they pass through Declare, which puts EN and ENO first. A generic function may also get typed
 * variants, such as SHL_WORD beside SHL, that share its group and id. Names declared earlier win
 * over later duplicates, so the order of the fill matters.
 */
#include "BuiltInStandardFunctions.h"

#include <cctype>
#include <mutex>
#include <string>

#include "BuiltInFunctionBlock.h"
#include "CompileArena.h"
#include "LogicScopeStack.h"
#include "LogicToken.h"
#include "NamedItemMap.h"
#include "TypeFunction.h"
#include "VMFunctionMetadata.h"
#include "Value.h"
#include "ValueType.h"

// Joins adjacent string literals, so page has to be a literal. HELP("functions-comparison") gives
// "/iec-61131/common-elements/functions-comparison.html".
#define HELP(page) "/iec-61131/common-elements/" page ".html"

// The base constructor just marks the map as shared. The declarations wait for the first request,
// so start-up does not depend on the metadata tables being ready.
CBuiltInStandardFunctions g_StandardFunctions;

namespace {

using Direction = CTypeFunction::ArgumentDirection;
constexpr Direction In = CTypeFunction::DirectionInput;
constexpr Direction Out = CTypeFunction::DirectionOutput;
constexpr Direction Ret = CTypeFunction::DirectionReturn;

// Fills happen on first use from any compiling thread.
std::mutex s_FillLock;

// For example, "SHL" and "WORD" give "SHL_WORD".
std::string VariantName(char const* name, char const* type) { return std::string(name) + "_" + type; }

} // namespace

// BOOL has to stay first: AddTable25Function starts at index 1 to leave it out, while
// AddTable26Function goes through the whole array.
CBuiltInStandardFunctions::BitStringType const CBuiltInStandardFunctions::m_BitStringTypes[5] = {
    {"BOOL", ET_BOOL}, {"BYTE", ET_BYTE}, {"WORD", ET_WORD}, {"DWORD", ET_DWORD}, {"LWORD", ET_LWORD},
};

void CBuiltInStandardFunctions::AddToScopeStack(CLogicScopeStack& stack)
{
    // Pushed as it is: the list has no enumerated values, and compilations
    // never write the shared map or its items.
    stack.PushScope(GetBuiltInStandardFunctions());
}

CNamedItemMap* CBuiltInStandardFunctions::GetBuiltInStandardFunctions()
{
    // Held for the whole fill, so a second thread waits here and then finds the map complete. The
    // pointer is used after the lock is released, which relies on the map staying unchanged once
    // it is filled.
    std::lock_guard<std::mutex> const lock(s_FillLock);
    if (m_Items.IsNameMapEmpty()) {
        // The list outlives every compile: its items come from the heap.
        CCompileArenaScope const heap(nullptr);
        // The functions from the metadata table are declared first, so one of them keeps its name
        // if a later step declares the same name again.
        AddFunctions();
        AddStandardFunctionBlocks();
        AddNonStandardFunctionBlocks();
    }
    return &m_Items;
}

// Starts a function with EN and ENO and leaves the inputs and the result to the caller, who adds
// them in call order. The variant flag changes nothing but the item kind, which marks the typed
// forms apart from the plain function.
CTypeFunction* CBuiltInStandardFunctions::Declare(char const* name, unsigned int build, bool variant,
                                                  unsigned char group, unsigned char id, char const* helpPath)
{
    CTypeFunction* function =
        AddFunction(name, build, variant ? NamedItemBuiltIn10 : NamedItemFunctionType, group, id, helpPath);
    function->AddFixedArgument("EN", ET_BOOL, In, false);
    function->AddFixedArgument("ENO", ET_BOOL, Out, false);
    return function;
}

void CBuiltInStandardFunctions::AddFunctions()
{
    // Each row of the machine's table yields one function under the row's own name, and typed
    // variants as well if its result type is generic.
    for (unsigned r = 0; r < CVMFunctionMetadata::m_VMFunctionDefinitionCount; ++r) {
        VMFunctionDefinition const& row = CVMFunctionMetadata::m_VMFunctionDefinitions[r];
        CTypeFunction* function = Declare(row.m_Name, row.m_MinimumBuild, false, row.m_Group, row.m_Id, row.m_pHelpPath);
        // For a row with variable arguments, the first argument entry is the template for the
        // whole input list; further entries are not read.
        if (row.m_bVariableArguments) {
            function->EnableVariableArgs(2, row.m_Arguments[0].m_Name, row.m_Arguments[0].m_Type,
                                         row.m_Arguments[0].m_bResultTypeArgument);
        } else {
            for (int a = 0; a < row.m_ArgumentCount; ++a)
                function->AddFixedArgument(row.m_Arguments[a].m_Name, row.m_Arguments[a].m_Type, In,
                                           row.m_Arguments[a].m_bResultTypeArgument);
        }
        function->AddFixedArgument("OUT", row.m_ReturnType, Ret, false);
        // A function with a concrete result type is complete at this point. Variants are made only
        // where the result is a category.
        if (!CValueType(row.m_ReturnType).IsGeneric())
            continue;
        // One typed variant per type of the result's category, every input of that type.
        for (unsigned t = 0; t < CValueType::m_TypeInformationCount; ++t) {
            CValueType::TypeInformation const& type = CValueType::m_TypeInformation[t];
            // Keeps the types that belong to the category of the result. For a row named F and a
            // matching type listed as INT, the variant is F_INT.
            if (!CValueType(type.m_Type).IsTypeOf(row.m_ReturnType))
                continue;
            // The string lives for one pass of the loop. That is enough, because AddFunctionItem
            // copies the name into the type and CBuiltInFunction takes it as a std::string.
            std::string const name = VariantName(row.m_Name, type.m_pName);
            // The variant carries the group and id of its row, so the machine runs the same
            // function; just the signature seen by the compiler is narrower.
            CTypeFunction* variant = Declare(name.c_str(), row.m_MinimumBuild, true, row.m_Group, row.m_Id, row.m_pHelpPath);
            if (row.m_bVariableArguments) {
                // The row's own argument types and result flags are not used for a variant: its
                // inputs get the concrete type, with the flag set to true.
                variant->EnableVariableArgs(2, row.m_Arguments[0].m_Name, type.m_Type, true);
            } else {
                for (int a = 0; a < row.m_ArgumentCount; ++a)
                    variant->AddFixedArgument(row.m_Arguments[a].m_Name, type.m_Type, In, true);
            }
            variant->AddFixedArgument("OUT", type.m_Type, Ret, false);
        }
    }
    // The second argument is the id within the group that the helper fixes: 3 for the shifts and
    // rotations, 4 for AND, OR and XOR. Both sets count from 1, so an id means nothing without its
    // group.
    AddTable25Function("SHL", 1, HELP("bitshift-functions/shift-left"));
    AddTable25Function("SHR", 2, HELP("bitshift-functions/shift-right"));
    AddTable25Function("ROR", 3, HELP("bitshift-functions/rotate-right"));
    AddTable25Function("ROL", 4, HELP("bitshift-functions/rotate-left"));
    AddTable26Function("AND", 1, HELP("functions-bitwise-boolean"));
    AddTable26Function("OR", 2, HELP("functions-bitwise-boolean"));
    AddTable26Function("XOR", 3, HELP("functions-bitwise-boolean"));
    AddSelectionFunctions();
    AddComparisonFunctions();
    AddStringFunctions();
    AddDateAndTimeFunctions();
    AddSystemFunctions();
}

// Declares a shift or rotation in group 3, once in generic form and once for each bit string type
// from BYTE to LWORD.
void CBuiltInStandardFunctions::AddTable25Function(char const* name, unsigned char id, char const* helpPath)
{
    CTypeFunction* function = Declare(name, 300, false, 3, id, helpPath);
    // IN carries the result type flag and N does not, so the type of the shift count has no say in
    // the type of the result. Shifting a WORD by a count of another integer type still gives a
    // WORD.
    function->AddFixedArgument("IN", ET_ANY_INTEGRAL, In, true);
    function->AddFixedArgument("N", ET_ANY_INTEGRAL, In, false);
    function->AddFixedArgument("OUT", ET_ANY_INTEGRAL, Ret, false);
    // Skips index 0, which is BOOL. SHL gets SHL_BYTE, SHL_WORD, SHL_DWORD and SHL_LWORD, but no
    // SHL_BOOL. The bound is the length of m_BitStringTypes and has to follow it.
    for (unsigned t = 1; t < 5; ++t) {
        BitStringType const& type = m_BitStringTypes[t];
        std::string const variantName = VariantName(name, type.m_pName);
        CTypeFunction* variant = Declare(variantName.c_str(), 300, true, 3, id, helpPath);
        // The result type is fixed by the variant, so no input needs the result type flag here.
        variant->AddFixedArgument("IN", type.m_Type, In, false);
        variant->AddFixedArgument("N", ET_ANY_INT, In, false);
        variant->AddFixedArgument("OUT", type.m_Type, Ret, false);
    }
}

// Declares a bitwise function in group 4 with a variable input list.
void CBuiltInStandardFunctions::AddTable26Function(char const* name, unsigned char id, char const* helpPath)
{
    CTypeFunction* function = Declare(name, 300, false, 4, id, helpPath);
    function->EnableVariableArgs(2, "IN", ET_ANY_INTEGRAL, true);
    function->AddFixedArgument("OUT", ET_ANY_INTEGRAL, Ret, false);
    // Unlike the shifts, this includes BOOL, so AND gets five variants, from AND_BOOL to
    // AND_LWORD.
    for (BitStringType const& type : m_BitStringTypes) {
        std::string const variantName = VariantName(name, type.m_pName);
        CTypeFunction* variant = Declare(variantName.c_str(), 300, true, 4, id, helpPath);
        variant->EnableVariableArgs(2, "IN", type.m_Type, false);
        variant->AddFixedArgument("OUT", type.m_Type, Ret, false);
    }
}

// Declares a comparison in group 6. The inputs may be of any elementary type and the result is
// BOOL whatever they are, so the result type flag is false and no typed variants are made.
void CBuiltInStandardFunctions::AddTable28Function(char const* name, unsigned char id, char const* helpPath)
{
    CTypeFunction* function = Declare(name, 300, false, 6, id, helpPath);
    function->EnableVariableArgs(2, "IN", ET_ANY_ELEMENTARY, false);
    function->AddFixedArgument("OUT", ET_BOOL, Ret, false);
}

// Declares a date or time function in group 2 with two inputs of fixed types. Several names may
// share one id: ADD_TOD_TIME and ADD_DT_TIME both use 1, and the five SUB functions use 2. The
// declared types are what sets such functions apart for the compiler.
void CBuiltInStandardFunctions::AddTable30Function(char const* name, unsigned char id, char const* helpPath,
                                                   ElementaryType in1, ElementaryType in2, ElementaryType out)
{
    CTypeFunction* function = Declare(name, 300, false, 2, id, helpPath);
    function->AddFixedArgument("IN1", in1, In, false);
    function->AddFixedArgument("IN2", in2, In, false);
    function->AddFixedArgument("OUT", out, Ret, false);
}

// Declares group 5. SEL and MUX accept ET_ANY, which admits composite values, while MAX, MIN and
// LIMIT stay with elementary types. CBuiltInFunction::GetCodeGenerationCapabilities recognises SEL
// and MUX by their ids 1 and 5, so a change of these numbers has to be made there too.
void CBuiltInStandardFunctions::AddSelectionFunctions()
{
    CTypeFunction* sel = Declare("SEL", 300, false, 5, 1, HELP("selection-functions/select"));
    // G picks between the other two and has no part in the result type, so the flag is set on IN0
    // and IN1 alone.
    sel->AddFixedArgument("G", ET_BOOL, In, false);
    sel->AddFixedArgument("IN0", ET_ANY, In, true);
    sel->AddFixedArgument("IN1", ET_ANY, In, true);
    sel->AddFixedArgument("OUT", ET_ANY, Ret, false);

    CTypeFunction* max = Declare("MAX", 300, false, 5, 2, HELP("selection-functions/maximum"));
    max->EnableVariableArgs(2, "IN", ET_ANY_ELEMENTARY, true);
    max->AddFixedArgument("OUT", ET_ANY_ELEMENTARY, Ret, false);

    CTypeFunction* min = Declare("MIN", 300, false, 5, 3, HELP("selection-functions/minimum"));
    min->EnableVariableArgs(2, "IN", ET_ANY_ELEMENTARY, true);
    min->AddFixedArgument("OUT", ET_ANY_ELEMENTARY, Ret, false);

    CTypeFunction* limit = Declare("LIMIT", 300, false, 5, 4, HELP("selection-functions/limit"));
    // The order of these calls is the order of the arguments: lower bound, value, upper bound.
    limit->AddFixedArgument("MN", ET_ANY_ELEMENTARY, In, true);
    limit->AddFixedArgument("IN", ET_ANY_ELEMENTARY, In, true);
    limit->AddFixedArgument("MX", ET_ANY_ELEMENTARY, In, true);
    limit->AddFixedArgument("OUT", ET_ANY_ELEMENTARY, Ret, false);

    CTypeFunction* mux = Declare("MUX", 300, false, 5, 5, HELP("selection-functions/mux"));
    // The selector K is a fixed argument and has to be added before the variable list, so that it
    // comes ahead of the values it chooses from.
    mux->AddFixedArgument("K", ET_ANY_INT, In, false);
    mux->EnableVariableArgs(2, "IN", ET_ANY, true);
    mux->AddFixedArgument("OUT", ET_ANY, Ret, false);
}

void CBuiltInStandardFunctions::AddComparisonFunctions()
{
    AddTable28Function("GT", 1, HELP("functions-comparison"));
    AddTable28Function("GE", 2, HELP("functions-comparison"));
    AddTable28Function("EQ", 3, HELP("functions-comparison"));
    AddTable28Function("LE", 4, HELP("functions-comparison"));
    AddTable28Function("LT", 5, HELP("functions-comparison"));
    // NE takes exactly two inputs, IN1 and IN2. It is declared by hand because AddTable28Function
    // would give it a variable input list.
    CTypeFunction* ne = Declare("NE", 300, false, 6, 6, HELP("functions-comparison"));
    ne->AddFixedArgument("IN1", ET_ANY_ELEMENTARY, In, false);
    ne->AddFixedArgument("IN2", ET_ANY_ELEMENTARY, In, false);
    ne->AddFixedArgument("OUT", ET_BOOL, Ret, false);
}

// Declares group 7 from a table, one row for each function, without typed variants.
void CBuiltInStandardFunctions::AddStringFunctions()
{
    // m_bFlag is passed on as the result type flag of the input.
    struct Input {
        char const* m_pName;
        ElementaryType m_Type;
        bool m_bFlag;
    };
    // m_InputCount has to match the entries given in m_Inputs. Entries left out are zeroed, so a
    // count that is too high would pass a null name. Four inputs are the limit, and REPLACE uses
    // them all.
    struct Row {
        unsigned char m_Id;
        char const* m_pName;
        unsigned m_Build;
        Input m_Inputs[4];
        int m_InputCount;
        bool m_bVariableLast;   // the last input is the variable-input template (count 1)
        ElementaryType m_Result;
    };
    // The ids have gaps, from 9 to 12 and from 13 to 16, so a row states its id and its position
    // in the table has no meaning. LEN and FIND return a UINT and CODE_POINT_AT a DINT; the others
    // return a string.
    static Row const rows[] = {
        {1, "LEN", 300, {{"IN", ET_ANY_STRING, false}}, 1, false, ET_UINT},
        {2, "LEFT", 300, {{"IN", ET_ANY_STRING, true}, {"L", ET_ANY_INT, false}}, 2, false, ET_ANY_STRING},
        {3, "RIGHT", 300, {{"IN", ET_ANY_STRING, true}, {"L", ET_ANY_INT, false}}, 2, false, ET_ANY_STRING},
        {4, "MID", 300, {{"IN", ET_ANY_STRING, true}, {"L", ET_ANY_INT, false}, {"P", ET_ANY_INT, false}}, 3, false,
         ET_ANY_STRING},
        {5, "CONCAT", 300, {{"IN0", ET_ANY_STRING, true}, {"IN", ET_ANY_CHARS, true}}, 2, true, ET_ANY_STRING},
        {6, "INSERT", 300, {{"IN1", ET_ANY_STRING, true}, {"IN2", ET_ANY_CHARS, true}, {"P", ET_ANY_INT, false}}, 3,
         false, ET_ANY_STRING},
        {7, "DELETE", 300, {{"IN", ET_ANY_STRING, true}, {"L", ET_ANY_INT, false}, {"P", ET_ANY_INT, false}}, 3, false,
         ET_ANY_STRING},
        {8, "REPLACE", 300,
         {{"IN1", ET_ANY_STRING, true}, {"IN2", ET_ANY_CHARS, true}, {"L", ET_ANY_INT, false}, {"P", ET_ANY_INT, false}},
         4, false, ET_ANY_STRING},
        {9, "FIND", 300, {{"IN1", ET_ANY_STRING, false}, {"IN2", ET_ANY_CHARS, false}}, 2, false, ET_UINT},
        {12, "TRIM", 300, {{"IN", ET_ANY_STRING, true}, {"F", ET_ANY_INT, false}}, 2, false, ET_ANY_STRING},
        {13, "CODE_POINT_AT", 300, {{"IN", ET_ANY_STRING, true}, {"P", ET_ANY_INT, false}}, 2, false, ET_DINT},
        {16, "GET_ELEMENT", 374, {{"IN", ET_ANY_STRING, true}, {"DEL", ET_ANY_CHARS, false}, {"P", ET_ANY_INT, false}},
         3, false, ET_ANY_STRING},
    };
    for (Row const& row : rows) {
        // "string-" and the name in lower case with "_" written as "-".
        std::string page = "/iec-61131/common-elements/string-functions/string-";
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF. CODE_POINT_AT turns into "code-point-at", and the page into
        // "string-code-point-at.html".
        for (char const* c = row.m_pName; *c != 0; ++c)
            page += *c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        page += ".html";
        // The page text may go away after this pass, since CBuiltInFunction keeps its own copy of
        // the path.
        CTypeFunction* function = Declare(row.m_pName, row.m_Build, false, 7, row.m_Id, page.c_str());
        for (int i = 0; i < row.m_InputCount; ++i) {
            Input const& input = row.m_Inputs[i];
            // CONCAT is the one row that comes here. Its first input, IN0, is added as a fixed
            // argument, and its second, IN, becomes the template of the variable list. The fixed
            // one comes first because the loop follows the order of the row.
            if (row.m_bVariableLast && i == row.m_InputCount - 1)
                function->EnableVariableArgs(1, input.m_pName, input.m_Type, input.m_bFlag);
            else
                function->AddFixedArgument(input.m_pName, input.m_Type, In, input.m_bFlag);
        }
        function->AddFixedArgument("OUT", row.m_Result, Ret, false);
    }
}

// Declares the time arithmetic of group 2, and the functions of group 14 that build dates and
// times from their fields or take them apart.
void CBuiltInStandardFunctions::AddDateAndTimeFunctions()
{
    AddTable30Function("ADD_TOD_TIME", 1, HELP("date-time-functions/time-add-tod"), ET_TIME_OF_DAY, ET_TIME,
                       ET_TIME_OF_DAY);
    AddTable30Function("ADD_DT_TIME", 1, HELP("date-time-functions/time-add-dt"), ET_DATE_AND_TIME, ET_TIME,
                       ET_DATE_AND_TIME);
    AddTable30Function("SUB_DATE_DATE", 2, HELP("date-time-functions/time-sub-date"), ET_DATE_AND_TIME,
                       ET_DATE_AND_TIME, ET_TIME);
    AddTable30Function("SUB_TOD_TIME", 2, HELP("date-time-functions/time-sub-tod-time"), ET_TIME_OF_DAY, ET_TIME,
                       ET_TIME_OF_DAY);
    AddTable30Function("SUB_TOD_TOD", 2, HELP("date-time-functions/time-sub-tod-tod"), ET_TIME_OF_DAY,
                       ET_TIME_OF_DAY, ET_TIME);
    AddTable30Function("SUB_DT_TIME", 2, HELP("date-time-functions/time-sub-dt-time"), ET_DATE_AND_TIME, ET_TIME,
                       ET_DATE_AND_TIME);
    AddTable30Function("SUB_DT_DT", 2, HELP("date-time-functions/time-sub-dt-dt"), ET_DATE_AND_TIME,
                       ET_DATE_AND_TIME, ET_TIME);
    AddTable30Function("MULTIME", 3, HELP("date-time-functions/time-mul"), ET_TIME, ET_ANY_NUM, ET_TIME);
    AddTable30Function("DIVTIME", 4, HELP("date-time-functions/time-div"), ET_TIME, ET_ANY_NUM, ET_TIME);

    // Shares group 2 and id 1 with the two ADD functions. It is declared directly because its
    // inputs are named DATE and TOD and its minimum build is 358, whereas AddTable30Function fixes
    // IN1, IN2 and 300.
    CTypeFunction* concatDateTod =
        Declare("CONCAT_DATE_TOD", 358, false, 2, 1, HELP("date-time-functions/time-concat-date-tod"));
    concatDateTod->AddFixedArgument("DATE", ET_DATE, In, false);
    concatDateTod->AddFixedArgument("TOD", ET_TIME_OF_DAY, In, false);
    concatDateTod->AddFixedArgument("OUT", ET_DATE_AND_TIME, Ret, false);

    // These names become parameter names, and their order is the order of the arguments. The list
    // for DT is the date fields followed by the time of day fields.
    static char const* const dateFields[] = {"YEAR", "MONTH", "DATE"};
    static char const* const todFields[] = {"HOUR", "MINUTE", "SECOND", "MILLISECOND"};
    static char const* const dtFields[] = {"YEAR", "MONTH", "DATE", "HOUR", "MINUTE", "SECOND", "MILLISECOND"};
    struct Fields {
        char const* const* m_pNames;
        int m_Count;
    };
    // The counts have to match the arrays, because the pointer in Fields does not carry a length.
    Fields const date{dateFields, 3}, tod{todFields, 4}, dt{dtFields, 7};

    // Builds a value from its fields: the fields are inputs of any integer type and the value is
    // the result. CONCAT_TOD takes HOUR, MINUTE, SECOND and MILLISECOND and returns a TIME_OF_DAY.
    auto const concat = [this](char const* name, unsigned char id, char const* help, Fields const& fields,
                               ElementaryType result) {
        CTypeFunction* function = Declare(name, 358, false, 14, id, help);
        for (int i = 0; i < fields.m_Count; ++i)
            function->AddFixedArgument(fields.m_pNames[i], ET_ANY_INT, In, false);
        function->AddFixedArgument("OUT", result, Ret, false);
    };
    // The reverse of concat: the value goes in through IN and the fields come out as INT outputs.
    // No return argument is declared, so the caller has to read the parts through the outputs.
    auto const split = [this](char const* name, unsigned char id, char const* help, ElementaryType input,
                              Fields const& fields) {
        CTypeFunction* function = Declare(name, 358, false, 14, id, help);
        function->AddFixedArgument("IN", input, In, false);
        for (int i = 0; i < fields.m_Count; ++i)
            function->AddFixedArgument(fields.m_pNames[i], ET_INT, Out, false);
    };
    concat("CONCAT_DATE", 1, HELP("date-time-functions/time-concat-date"), date, ET_DATE);
    concat("CONCAT_TOD", 2, HELP("date-time-functions/time-concat-tod"), tod, ET_TIME_OF_DAY);
    concat("CONCAT_DT", 3, HELP("date-time-functions/time-concat-dt"), dt, ET_DATE_AND_TIME);
    split("SPLIT_DATE", 4, HELP("date-time-functions/time-split-date"), ET_DATE, date);
    split("SPLIT_TOD", 5, HELP("date-time-functions/time-split-tod"), ET_TIME_OF_DAY, tod);
    split("SPLIT_DT", 6, HELP("date-time-functions/time-split-dt"), ET_DATE_AND_TIME, dt);
    // Continues the ids of group 14 after the six functions above, but has one input and one
    // ordinary result, so neither helper fits it.
    CTypeFunction* dayOfWeek = Declare("DAY_OF_WEEK", 358, false, 14, 7, HELP("date-time-functions/time-day-of-week"));
    dayOfWeek->AddFixedArgument("IN", ET_DATE_AND_TIME, In, false);
    dayOfWeek->AddFixedArgument("OUT", ET_INT, Ret, false);
}

// Declares the clock, random number and time zone functions of group 11. Their minimum builds
// range from 319 to 371, so the build is part of the row.
void CBuiltInStandardFunctions::AddSystemFunctions()
{
    struct Row {
        unsigned char m_Id;
        char const* m_pName;
        unsigned m_Build;
        ElementaryType m_Input;   // 0: none
        ElementaryType m_Result;
        char const* m_pHelp;
    };
    static Row const rows[] = {
        {1, "SYS_GET_TIMESTAMP", 319, ET_UNDEFINED, ET_DATE_AND_TIME, HELP("system-functions/get-timestamp")},
        {2, "SYS_GET_DATE", 319, ET_UNDEFINED, ET_DATE, HELP("system-functions/get-date")},
        {3, "SYS_GET_TOD", 319, ET_UNDEFINED, ET_TIME_OF_DAY, HELP("system-functions/get-tod")},
        {4, "SYS_GET_RANDOM_WORD", 342, ET_UNDEFINED, ET_WORD, HELP("system-functions/get-random-word")},
        {5, "SYS_DATE_TIME_TO_LOCAL", 371, ET_DATE_AND_TIME, ET_DATE_AND_TIME,
         HELP("system-functions/date-time-to-local")},
        {6, "SYS_DATE_TIME_TO_UTC", 371, ET_DATE_AND_TIME, ET_DATE_AND_TIME, HELP("system-functions/date-time-to-utc")},
    };
    for (Row const& row : rows) {
        CTypeFunction* function = Declare(row.m_pName, row.m_Build, false, 11, row.m_Id, row.m_pHelp);
        // The first four rows have no input, so their signature is EN, ENO and OUT. With no inputs
        // to be checked for being constant, it is the invariance test in
        // CBuiltInFunction::GetConstantValue that decides whether an enabled call is folded.
        if (row.m_Input != ET_UNDEFINED)
            function->AddFixedArgument("IN", row.m_Input, In, false);
        function->AddFixedArgument("OUT", row.m_Result, Ret, false);
    }
}

// Declares the blocks of group 1 with ids 1 to 9. The Add calls set the order of the members in
// the instance data, so moving one shifts the members after it. SetFunctionDefinition closes each
// block, as members added later would be missing from its signature and layout.
void CBuiltInStandardFunctions::AddStandardFunctionBlocks()
{
    int const var = LogicKeyword_VAR, input = LogicKeyword_VAR_INPUT, output = LogicKeyword_VAR_OUTPUT;

    // SR and RS have the same shape of two BOOL inputs and the output Q1. They differ in their id
    // and in which input name carries the 1.
    auto const bistable = [&](char const* name, unsigned char id, char const* set, char const* reset) {
        CBuiltInFunctionBlock* block = AddFunctionBlock(name, 102, 1, id, HELP("standard-function-blocks/bistable"));
        block->AddVariable(set, ET_BOOL, input);
        block->AddVariable(reset, ET_BOOL, input);
        block->AddVariable("Q1", ET_BOOL, output);
        block->SetFunctionDefinition();
    };
    bistable("SR", 1, "S1", "R");
    bistable("RS", 2, "S", "R1");

    // M is a VAR member that remembers the clock between calls. For F_TRIG it starts as TRUE, so
    // that a first call with CLK at FALSE is not taken for a falling edge. R_TRIG gives M no
    // initial value.
    auto const trigger = [&](char const* name, unsigned char id, bool falling) {
        CBuiltInFunctionBlock* block = AddFunctionBlock(name, 102, 1, id, HELP("standard-function-blocks/edge"));
        block->AddVariable("CLK", ET_BOOL, input);
        block->AddVariable("Q", ET_BOOL, output);
        if (falling)
            block->AddInitialisedVariable("M", ET_BOOL, var, CValue(true));
        else
            block->AddVariable("M", ET_BOOL, var);
        block->SetFunctionDefinition();
    };
    trigger("R_TRIG", 3, false);
    trigger("F_TRIG", 4, true);

    // CTU and CTD differ in their id, help page and input names: CU and R for one, CD and LD for
    // the other.
    auto const counter = [&](char const* name, unsigned char id, char const* pulse, char const* reset,
                             char const* help) {
        CBuiltInFunctionBlock* block = AddFunctionBlock(name, 102, 1, id, help);
        // The pulse input is a rising edge type that brings its own detector members, so the
        // counter needs no VAR member for the previous state and counts edges, not calls.
        block->AddBoolEdgeVariable(pulse, true, input);
        block->AddVariable(reset, ET_BOOL, input);
        block->AddVariable("PV", ET_INT, input);
        block->AddVariable("Q", ET_BOOL, output);
        block->AddVariable("CV", ET_INT, output);
        block->SetFunctionDefinition();
    };
    counter("CTU", 5, "CU", "R", HELP("standard-function-blocks/up-counter"));
    counter("CTD", 6, "CD", "LD", HELP("standard-function-blocks/down-counter"));

    // The three timers share one layout and differ in their id and help page.
    auto const timer = [&](char const* name, unsigned char id, char const* help) {
        CBuiltInFunctionBlock* block = AddFunctionBlock(name, 102, 1, id, help);
        block->AddVariable("IN", ET_BOOL, input);
        block->AddVariable("PT", ET_TIME, input);
        block->AddVariable("Q", ET_BOOL, output);
        block->AddVariable("ET", ET_TIME, output);
        // StartTime and PrevIN are VAR members, neither inputs nor outputs. They hold the timer's
        // state from one call to the next, which is why each timer needs an instance of its own.
        block->AddVariable("StartTime", ET_DATE_AND_TIME, var);
        block->AddVariable("PrevIN", ET_BOOL, var);
        block->SetFunctionDefinition();
    };
    timer("TP", 7, HELP("standard-function-blocks/timer-pulse"));
    timer("TON", 8, HELP("standard-function-blocks/on-delay-timer"));
    timer("TOF", 9, HELP("standard-function-blocks/off-delay-timer"));
}

void CBuiltInStandardFunctions::AddNonStandardFunctionBlocks() {}
