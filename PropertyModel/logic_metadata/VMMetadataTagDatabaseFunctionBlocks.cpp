/*
 * Declares the tag database's function blocks from a table whose rows spell out their complete
 * variable lists. Variables that recur, such as REQ, BUSY and ERRORMSG, are constants that the
 * rows place where they need them. AddFunctionBlocks adds nothing of its own and hands every row
 * on as it stands, so the order written in a row is the order declared. One block appears under
 * two names, the older of which points to its replacement.
 */
#include "VMMetadataTagDatabaseFunctionBlocks.h"

#include <iterator>

#include "BuiltInFunctions.h"
#include "LogicToken.h"

namespace {

using Variable = VMMetadataFunctionList::BlockVariable;
constexpr int DatabaseIn = LogicKeyword_VAR_INPUT;
constexpr int DatabaseOut = LogicKeyword_VAR_OUTPUT;

struct TagDatabaseBlock {
    // Not unique: SQLCommand and SQLCommandFromTagDB both have id 2, so the name is what tells the
    // rows apart.
    unsigned char m_Id;
    char const* m_pName;
    // Null for a current name; only the SQLCommand row sets it.
    char const* m_pReplacement;   // set for a deprecated name
    unsigned m_Version;
    char const* m_pHelpPath;
    // The longest rows, SQLCommandFromOdbc and TextDocFromUrl, fill nine entries. The remainder of
    // a row is left empty, without a name.
    Variable m_Variables[11];     // in instance order
};

// The shared variables. Changing one changes every block that lists it, so a block with a
// differing need gets its own entry in its row.
constexpr Variable Req = {"REQ", Variable::RisingEdge, ET_BOOL, 0, DatabaseIn};
constexpr Variable Busy = {"BUSY", Variable::Elementary, ET_BOOL, 0, DatabaseOut};
constexpr Variable Done = {"DONE", Variable::Elementary, ET_BOOL, 0, DatabaseOut};
constexpr Variable Error = {"ERROR", Variable::Elementary, ET_BOOL, 0, DatabaseOut};
constexpr Variable ErrorMsg = {"ERRORMSG", Variable::WString, ET_UNDEFINED, 256, DatabaseOut};
constexpr Variable ReqId = {"REQID", Variable::Elementary, ET_UDINT, 0, DatabaseOut};
// A signed DINT where REQID is a UDINT, so the two names of block 2 differ in the type of this
// output as well as its name. Both types are 32 bits wide.
constexpr Variable CommandId = {"COMMANDID", Variable::Elementary, ET_DINT, 0, DatabaseOut};
constexpr Variable DocumentId = {"DOCUMENTID", Variable::Elementary, ET_UDINT, 0, DatabaseOut};
constexpr Variable Sql = {"SQL", Variable::String, ET_UNDEFINED, 2048, DatabaseIn};

#define SQL_HELP(page) "/iec-61131/data-objects/sql-command/" page ".html"
#define TEXT_DOC_HELP(page) "/iec-61131/data-objects/text-document/" page ".html"

// Most rows end in the same handshake, with an id output chosen to suit the work: REQID, COMMANDID
// or DOCUMENTID. DBLogSimpleEvent has just the output Q.
TagDatabaseBlock const g_DatabaseBlocks[] = {
    {1, "DBLogSimpleEvent", nullptr, 107, "/drivers/core/database-iec61131-functions/db-log-simple-event.htm",
     {Req,
      {"Severity", Variable::Elementary, ET_UINT, 0, DatabaseIn},
      {"Source", Variable::String, ET_UNDEFINED, 150, DatabaseIn},
      {"Message", Variable::String, ET_UNDEFINED, 150, DatabaseIn},
      {"Q", Variable::Elementary, ET_BOOL, 0, DatabaseOut}}},
    {3, "ConfigureTag", nullptr, 336, "/drivers/core/database-iec61131-functions/configure-tag.html",
     {Req,
      {"TAGNAME", Variable::String, ET_UNDEFINED, 254, DatabaseIn},
      {"CONFIG", Variable::String, ET_UNDEFINED, 1024, DatabaseIn},
      Busy, ReqId, Done, Error, ErrorMsg}},
    {2, "SQLCommandFromTagDB", nullptr, 335, SQL_HELP("sql-command-from-tag-db-fb"),
     {Req, Sql, Busy, CommandId, Done, Error, ErrorMsg}},
    // The first name of the block above; its id output is still REQID.
    {2, "SQLCommand", "SQLCommandFromTagDB", 335, SQL_HELP("sql-command-from-tag-db-fb"),
     {Req, Sql, Busy, ReqId, Done, Error, ErrorMsg}},
    {6, "SQLCommandFromOdbc", nullptr, 374, SQL_HELP("sql-command-from-odbc-fb"),
     {Req,
      {"CONNSTR", Variable::String, ET_UNDEFINED, 512, DatabaseIn},
      Sql, Busy, CommandId, Done, Error,
      {"ERRORFN", Variable::WString, ET_UNDEFINED, 128, DatabaseOut},
      ErrorMsg}},
    {4, "TextDocFromTagFile", nullptr, 337, TEXT_DOC_HELP("text-doc-from-tag-file-fb"),
     {Req,
      {"TAGNAME", Variable::String, ET_UNDEFINED, 256, DatabaseIn},
      {"FILETYPE", Variable::String, ET_UNDEFINED, 16, DatabaseIn},
      Busy, DocumentId, Done, Error, ErrorMsg}},
    {5, "TextDocFromUrl", nullptr, 339, TEXT_DOC_HELP("text-doc-from-url-fb"),
     {Req,
      {"URL", Variable::String, ET_UNDEFINED, 256, DatabaseIn},
      {"TIMEOUT", Variable::Time, ET_TIME, 30000, DatabaseIn},
      {"OPTIONS", Variable::String, ET_UNDEFINED, 256, DatabaseIn},
      Busy, DocumentId, Done, Error, ErrorMsg}},
};

#undef SQL_HELP
#undef TEXT_DOC_HELP

} // namespace

VMMetadataTagDatabaseFunctionBlocks::VMMetadataTagDatabaseFunctionBlocks() : VMMetadataFunctionList(static_cast<Fill>(&VMMetadataTagDatabaseFunctionBlocks::AddFunctionBlocks)) {}

VMMetadataTagDatabaseFunctionBlocks::~VMMetadataTagDatabaseFunctionBlocks() = default;

void VMMetadataTagDatabaseFunctionBlocks::AddFunctionBlocks()
{
    // Always passes all eleven entries, including the unnamed ones at the end of a row; no count
    // of the filled entries is kept.
    for (TagDatabaseBlock const& row : g_DatabaseBlocks)
        DeclareFunctionBlock(row.m_pName, row.m_pReplacement, row.m_Version, FB_GROUP_TAG_DATABASE, row.m_Id,
                             row.m_pHelpPath, row.m_Variables, std::size(row.m_Variables));
}
