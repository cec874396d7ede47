/*
 * Declares the functions with which logic code reads SQL command results and text documents
 * through a numeric id. One constant table holds the rows, and AddFunctions, run by the base class
 * on the list's first use, passes each to DeclareFunction. The version, the group and the result
 * name are the same for all rows and so are not in the table.
 */
#include "VMMetadataObjectFunctions.h"

#include <iterator>

#include "BuiltInFunctions.h"

namespace {

using Argument = VMMetadataFunctionList::Argument;
constexpr CTypeFunction::ArgumentDirection ObjectIn = CTypeFunction::DirectionInput;

// One table row; the braces in the table fill the members in this order.
struct ObjectFunction {
    unsigned char m_Id;
    char const* m_pName;
    NamedItemType m_Kind;
    // A row with one argument leaves the second slot zeroed, and its null name ends the list.
    Argument m_Arguments[2];
    // Each row has a real type here, since AddFunctions always names a result.
    ElementaryType m_Result;
    char const* m_pHelpPath;
};

// Takes a string literal only: OBJECT_HELP("text-document/text-doc-get-value") gives
// "/iec-61131/data-objects/text-document/text-doc-get-value.html".
#define OBJECT_HELP(page) "/iec-61131/data-objects/" page ".html"

// All from version 337. The three row functions take the command id as DINT,
// the two value functions as UDINT: programs are compiled against exactly these.
ObjectFunction const g_ObjectFunctions[] = {
    {1, "SQLCommandRowCount", NamedItemFunctionType, {{"CommandID", ET_DINT, ObjectIn, false}}, ET_UDINT,
     OBJECT_HELP("sql-command/sql-command-row-count")},
    {2, "SQLCommandColumnCount", NamedItemFunctionType, {{"CommandID", ET_DINT, ObjectIn, false}}, ET_UDINT,
     OBJECT_HELP("sql-command/sql-command-column-count")},
    {3, "SQLCommandFetchRow", NamedItemFunctionType, {{"CommandID", ET_DINT, ObjectIn, false}}, ET_BOOL,
     OBJECT_HELP("sql-command/sql-command-fetch-row")},
    {4, "SQLCommandGetValue", NamedItemFunctionType,
     {{"CommandID", ET_UDINT, ObjectIn, false}, {"ColumnIndex", ET_DINT, ObjectIn, false}}, ET_ANY_ELEMENTARY,
     OBJECT_HELP("sql-command/sql-command-get-value")},
    {5, "SQLCommandIsNullValue", NamedItemFunctionType,
     {{"CommandID", ET_UDINT, ObjectIn, false}, {"ColumnIndex", ET_DINT, ObjectIn, false}}, ET_BOOL,
     OBJECT_HELP("sql-command/sql-command-is-null-value")},
    {6, "TextDocFromString", NamedItemBuiltIn9, {{"Text", ET_ANY_STRING, ObjectIn, false}}, ET_DINT,
     OBJECT_HELP("text-document/text-doc-from-string")},
    {7, "TextDocGetValue", NamedItemBuiltIn9, {{"DocumentID", ET_DINT, ObjectIn, false}, {"Text", ET_ANY_STRING, ObjectIn, false}},
     ET_ANY_ELEMENTARY, OBJECT_HELP("text-document/text-doc-get-value")},
};

#undef OBJECT_HELP

} // namespace

// Only stores the fill step; the table is read on first use.
VMMetadataObjectFunctions::VMMetadataObjectFunctions() : VMMetadataFunctionList(static_cast<Fill>(&VMMetadataObjectFunctions::AddFunctions)) {}

VMMetadataObjectFunctions::~VMMetadataObjectFunctions() = default;

void VMMetadataObjectFunctions::AddFunctions()
{
    // The null replacement declares ordinary functions. A function from another version would need
    // a version member in the row.
    for (ObjectFunction const& row : g_ObjectFunctions)
        DeclareFunction(row.m_pName, nullptr, 337, row.m_Kind, FUNC_GROUP_OBJECT, row.m_Id, row.m_pHelpPath,
                        row.m_Arguments, std::size(row.m_Arguments), "OUT", row.m_Result);
}
