#pragma once

// The parsed form of one SQL statement and its check against the data
// sources. The parser reads the whole text into tokens first and builds an
// expression tree whose depth is bounded (MaxExpressionDepth): every
// statement comes from a client or a logic program and may be hostile, so
// neither the parser nor the walks over the tree recurse without a bound.
//
// The statement is a SELECT over one table with an optional WHERE, ORDER BY
// and FETCH FIRST n ROWS ONLY, possibly followed by further SELECTs joined
// with UNION ALL, or an UPDATE, INSERT or DELETE of one table. Parameters,
// "?" by position and ":name" by name, stand for values bound at each
// execution; a bound value is only ever a value, never text of the
// statement.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ErrorLocation.h"
#include "SqlColumnList.h"
#include "SqlIdentifier.h"
#include "SqlIndexList.h"
#include "SqlValue.h"
#include "SqlValueType.h"
#include "TableMetadata.h"

class CErrorLog;
class CSqlDataSource;
class CSqlDataSourceList;
class CSqlExecuteContext;
class CSqlExecuteContextEx;
class CSqlParseContext;
class DataTable;
struct VMFunctionDefinition;
namespace SqlExactValue {
struct FunctionRuleEntry;
}

enum class SqlExpressionKind : uint8_t {
    Literal,
    Column,
    Concatenate,   // arguments joined left to right
    Function,
    Compare,       // m_Operator: '=', '<', '>', ParseTokenLessEqual, ParseTokenGreaterEqual, ParseTokenNotEqual
    And,           // every argument
    Or,
    Not,
    IsNull,        // m_bNegated: IS NOT NULL
    Between,       // value, low, high
    In,            // value, then the list
    Like,          // value, pattern, optional escape
    CurrentTimestamp,   // UTC now
    Arithmetic,    // arguments combined left to right by m_Operators[i] ('+', '-', '*' or '/') for
                   // i >= 1; m_Operators[0] '-' negates the first (then the only) argument
    Parameter,     // m_Column: the statement's parameter index
    Cast,          // the argument converted to m_Type (set by the parser)
};

struct SqlExpression {
    SqlExpressionKind m_Kind = SqlExpressionKind::Literal;
    CErrorLocationTextRange m_Location;
    int m_Operator = 0;
    bool m_bNegated = false;
    unsigned m_Depth = 1;                     // levels of this tree, itself included
    CSqlValue m_Literal;
    CSqlIdentifier m_Qualifier;               // a column's table, when written
    CSqlIdentifier m_Name;                    // a column's or function's name
    std::vector<std::unique_ptr<SqlExpression>> m_Arguments;
    std::vector<int> m_Operators;             // Arithmetic: the operator before each argument

    // Set by the semantic check.
    CSqlValueType m_Type;
    uint32_t m_Column = 0;
    VMFunctionDefinition const* m_pFunction = nullptr;
    SqlExactValue::FunctionRuleEntry const* m_pFunctionRule = nullptr;   // how its result is kept exact
};

// One parameter of the statement: its name (empty for "?") and the type
// its values take, from the column it is compared with or assigned to,
// else WVarChar.
struct SqlStatementParameter {
    std::string m_Name;
    CSqlValueType m_Type;
};

struct SqlSelectItem {
    bool m_bAllColumns = false;               // "*"
    std::unique_ptr<SqlExpression> m_pExpression;
    std::string m_Label;                      // AS name; empty when none
};

// One column of an UPDATE's SET or an INSERT's column list, with its value.
struct SqlAssignment {
    CSqlIdentifier m_Name;
    CErrorLocationTextRange m_Location;
    uint32_t m_Column = 0;                    // set by the check
    std::unique_ptr<SqlExpression> m_pValue;
};

struct SqlOrderKey {
    std::unique_ptr<SqlExpression> m_pExpression;
    bool m_bDescending = false;
    // Set by the check of a single SELECT when the key is a result column's
    // number or label: that column (from 0), else -1.
    int32_t m_ResultColumn = -1;
};

using SqlResultRow = std::vector<CSqlValue>;

// How an execution reaches the rows: a look-up of index m_Index with the
// keys, or a full scan.
struct SqlAccessPlan {
    bool m_bLookup = false;
    uint32_t m_Index = 0;
    std::vector<CSqlValue> m_Keys;
};

class SqlSelectStatement {
public:
    SqlSelectStatement() = default;
    SqlSelectStatement(SqlSelectStatement const&) = delete;
    SqlSelectStatement& operator=(SqlSelectStatement const&) = delete;
    ~SqlSelectStatement();

    // Deepest expression tree accepted; parentheses and operators both count.
    static constexpr unsigned MaxExpressionDepth = 64;
    static constexpr uint64_t NoFetchLimit = UINT64_MAX;

    enum Kind : uint8_t { Select, Update, Insert, Delete };

    // Parse results (SqlCommandOnServer::GetParseResult).
    enum ParseResult : int { NotAStatement = 0, Parsed = 1, ParseFailed = 2 };

    // Reads one statement (an optional ";" may end it). A text that does not
    // start with a statement's keyword is NotAStatement and logs nothing.
    ParseResult Parse(std::string const& text, CErrorLog& log);
    // Reads one statement from a tokenizer shared with other statements: it
    // ends after ";" or before the next token that starts a statement
    // (SELECT, INSERT, UPDATE, DELETE outside parentheses and not after
    // UNION or ALL, or the identifier CSV), which stays unread. Messages are
    // located where the tokenizer's input places them. A first token that
    // starts no statement is NotAStatement, logged and consumed.
    ParseResult ParseShared(CSqlParseContext& context, CErrorLog& log);
    // One value expression filling the rest of the context's input; null
    // after logging to the context.
    static std::unique_ptr<SqlExpression> ParseValueExpression(CSqlParseContext& context);
    // Types an expression against this statement's table (none before
    // Check: then every column is unknown).
    bool CheckValueExpression(SqlExpression& expression, CErrorLog& log);
    // Evaluates a checked expression that reads no column.
    static bool EvaluateValueExpression(SqlExpression const& expression, CSqlExecuteContext& context,
                                        CSqlValue& value);
    // Resolves the table, the columns and the functions, gives every
    // expression its type and builds the result columns; false after logging.
    bool Check(CSqlDataSourceList const& sources, CErrorLog& log);
    // Reads the table's rows into rows, one value per result column: the
    // rows for which WHERE is TRUE, in ORDER BY order, at most FETCH FIRST
    // of them. More than rowLimit rows fail the execution with a message;
    // false after logging to the context.
    // maxRows cuts the result after that many rows (after ORDER BY), where
    // FETCH FIRST does not cut it sooner. The SELECTs of a UNION ALL run one
    // after another, each holding only its own table's lock.
    bool Execute(CSqlExecuteContextEx& context, int64_t rowLimit, std::vector<SqlResultRow>& rows,
                 uint64_t maxRows = NoFetchLimit) const;
    // Runs an UPDATE, INSERT or DELETE; false after logging to the context.
    // modified counts the rows changed, added or deleted.
    bool ExecuteChange(CSqlExecuteContextEx& context, uint32_t& modified) const;
    // How each table is reached, one line per table: "Lookup ...", "Range
    // ..." or "Scan ...".
    void DescribePlan(std::vector<std::string>& lines) const;

    CSqlColumnList const& GetResultColumns() const { return m_ResultColumns; }
    TableMetadata const& GetTable() const { return m_Table; }
    CSqlColumnList const& GetTableColumns() const { return m_TableColumns; }
    CSqlIndexList const& GetTableIndexes() const { return m_TableIndexes; }
    unsigned GetDataSourceIndex() const { return m_DataSourceIndex; }
    std::vector<SqlSelectItem> const& GetSelectItems() const { return m_Items; }
    SqlExpression const* GetWhere() const { return m_pWhere.get(); }
    std::vector<SqlOrderKey> const& GetOrderKeys() const { return m_OrderKeys; }
    uint64_t GetFetchFirst() const { return m_FetchFirst; }
    Kind GetKind() const { return m_Kind; }
    std::vector<SqlStatementParameter> const& GetParameters() const { return m_Parameters; }

private:
    friend class SqlParser;

    bool PlanAccess(CSqlExecuteContext& context, DataTable& table, SqlAccessPlan& plan) const;
    std::unique_ptr<DataTable> OpenTable(CSqlExecuteContextEx& context) const;
    // The rows an UPDATE, INSERT or DELETE changes, under the table's lock.
    bool ApplyChange(CSqlExecuteContextEx& context, DataTable& table, uint32_t& modified) const;
    bool CheckExpression(SqlExpression& expression, CErrorLog& log);
    bool CheckFunction(SqlExpression& expression, CErrorLog& log);

    bool CheckStatement(CSqlDataSourceList const& sources, CErrorLog& log);
    bool CheckOrderKeys(CErrorLog& log);
    bool ResolveParameterTypes();
    bool CheckAssignments(CErrorLog& log);
    bool CheckTable(CSqlDataSourceList const& sources, CErrorLog& log);
    bool CheckSelect(CErrorLog& log);
    bool CheckUnion(CSqlDataSourceList const& sources, CErrorLog& log);
    // Appends the rows this SELECT reads through cursor, which the caller
    // opened and holds locked.
    bool ExecuteOne(CSqlExecuteContextEx& context, DataTable& cursor, uint64_t fetch, bool ordered, uint64_t limit,
                    std::vector<SqlResultRow>& rows, bool& tooMany,
                    CSqlColumnList const* columnTypes = nullptr) const;
    void DescribeOne(std::vector<std::string>& lines) const;

    Kind m_Kind = Select;
    std::vector<SqlSelectItem> m_Items;
    std::vector<SqlAssignment> m_Assignments;   // UPDATE's SET, INSERT's columns and values
    std::vector<CSqlIdentifier> m_TableName;  // [catalog.][schema.]table
    CErrorLocationTextRange m_TableLocation;
    std::unique_ptr<SqlExpression> m_pWhere;
    std::vector<SqlOrderKey> m_OrderKeys;
    uint64_t m_FetchFirst = NoFetchLimit;

    unsigned m_DataSourceIndex = 0;
    CSqlDataSource* m_pSource = nullptr;      // one reference, taken by Check
    TableMetadata m_Table;
    CSqlColumnList m_TableColumns;
    CSqlIndexList m_TableIndexes;
    CSqlColumnList m_ResultColumns;

    // The statement's parameters in order of first appearance; their nodes
    // in the trees of this statement and of the UNION ALL branches.
    std::vector<SqlStatementParameter> m_Parameters;
    std::vector<SqlExpression*> m_ParameterNodes;
    // SELECTs after UNION ALL; ORDER BY and FETCH FIRST written after the
    // last one belong to the whole union and are kept here.
    std::vector<std::unique_ptr<SqlSelectStatement>> m_UnionBranches;
};
