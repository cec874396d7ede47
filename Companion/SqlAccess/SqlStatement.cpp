#include "SqlStatement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <strings.h>
#include <unordered_map>

#include "ErrorLog.h"
#include "SqlAccessModule.h"
#include "SqlExactValue.h"
#include "SqlIntegerArithmetic.h"
#include "SqlDataSource.h"
#include "SqlDataSourceList.h"
#include "SqlParseContext.h"
#include "TextInputZVString.h"
#include "VMFunctionMetadata.h"

namespace {

// The name under which the statement text appears in located messages.
constexpr char const* g_SourceName = "SQL";

bool IsStringType(CSqlValueType const& type)
{
    return type.GetType() == ET_STRING || type.GetType() == ET_WSTRING;
}

// The first column the expression reads, or null. Recursion follows the
// tree, whose depth the parser bounded.
SqlExpression const* FindColumnReference(SqlExpression const& expression)
{
    if (expression.m_Kind == SqlExpressionKind::Column)
        return &expression;
    for (auto const& argument : expression.m_Arguments)
        if (SqlExpression const* found = FindColumnReference(*argument))
            return found;
    return nullptr;
}

// The type's rank in promotion; types outside the promotion table rank
// below every other.
int Precedence(CSqlValueType const& type)
{
    return type.GetType() < ET_TYPE ? CValueType::TypePrecedence[type.GetType()] : -1;
}

bool IsIntegerType(ElementaryType type)
{
    return type >= ET_SINT && type <= ET_LWORD;
}

char const* TypeName(CSqlValueType const& type)
{
    return type.IsUndefined() ? "NULL" : CValueType::GetTypeName(type.GetType(), false);
}

} // namespace

// Recursive descent over the statement's tokens. Every rule that nests calls
// Enter first, so the recursion stops at MaxExpressionDepth with a located
// error whatever the text.
class SqlParser {
public:
    SqlParser(SqlSelectStatement& statement, CErrorLog& log) : m_Root(statement), m_pStatement(&statement), m_Log(log) {}

    // Reads every token of the input (comments and blanks dropped).
    void Tokenize(CSqlParseContext& context)
    {
        for (;;) {
            CParseToken token;
            int const type = context.GetSQLToken(token);
            if (type == ParseTokenWhitespace || type == ParseTokenEndOfLine)
                continue;
            m_Tokens.push_back(std::move(token));
            m_Tokens.back().SetType(type);
            if (type == ParseTokenEOF)
                break;
        }
    }

    // One value expression and the end of the input.
    std::unique_ptr<SqlExpression> RunExpression(CSqlParseContext& context)
    {
        Tokenize(context);
        Node node = ParseExpression(0);
        if (node && Peek().Type() != ParseTokenEOF) {
            Fail("the end of the expression");
            return nullptr;
        }
        return node;
    }

    SqlSelectStatement::ParseResult Run(std::string const& text)
    {
        TextInputZVString input(text, g_SourceName);
        COutputLogNull quiet;
        CSqlParseContext context(&input, &quiet);
        Tokenize(context);
        return ParseTokens();
    }

    // One statement read from a tokenizer that others share: the tokens up
    // to and including ";", or up to (not including) a token that starts
    // another statement, outside parentheses: SELECT, INSERT, UPDATE or
    // DELETE (a SELECT after UNION or ALL continues this one) or the regular
    // identifier CSV. That token is given back to the tokenizer.
    SqlSelectStatement::ParseResult RunShared(CSqlParseContext& context)
    {
        int depth = 0;
        for (;;) {
            CParseToken token;
            int const type = context.GetSQLToken(token);
            if (type == ParseTokenWhitespace || type == ParseTokenEndOfLine)
                continue;
            token.SetType(type);
            if (type == ParseTokenEOF) {
                m_Tokens.push_back(std::move(token));
                break;
            }
            if (!m_Tokens.empty() && depth == 0 && StartsStatement(token)) {
                CParseToken end = token;
                end.SetType(ParseTokenEOF);
                context.ReplaceToken(std::move(token));
                m_Tokens.push_back(std::move(end));
                break;
            }
            if (type == '(')
                ++depth;
            else if (type == ')' && depth > 0)
                --depth;
            bool const last = type == ';' && depth == 0;
            m_Tokens.push_back(std::move(token));
            if (last) {
                CParseToken end = m_Tokens.back();
                end.SetType(ParseTokenEOF);
                m_Tokens.push_back(std::move(end));
                break;
            }
        }
        switch (m_Tokens.front().Type()) {
        case SqlRW_SELECT:
        case SqlRW_UPDATE:
        case SqlRW_INSERT:
        case SqlRW_DELETE:
            return ParseTokens();
        default:
            Fail("SELECT, INSERT, UPDATE or DELETE");
            return SqlSelectStatement::ParseFailed;
        }
    }

    SqlSelectStatement::ParseResult ParseTokens()
    {
        bool parsed = false;
        switch (m_Tokens.front().Type()) {
        case SqlRW_SELECT: parsed = ParseSelect(); break;
        case SqlRW_UPDATE: parsed = ParseUpdate(); break;
        case SqlRW_INSERT: parsed = ParseInsert(); break;
        case SqlRW_DELETE: parsed = ParseDelete(); break;
        default: return SqlSelectStatement::NotAStatement;
        }
        return parsed ? SqlSelectStatement::Parsed : SqlSelectStatement::ParseFailed;
    }

private:
    bool StartsStatement(CParseToken const& token) const
    {
        switch (token.Type()) {
        case SqlRW_SELECT: {
            int const previous = m_Tokens.back().Type();
            return previous != SqlRW_UNION && previous != SqlRW_ALL;
        }
        case SqlRW_INSERT:
        case SqlRW_UPDATE:
        case SqlRW_DELETE:
            return true;
        case ParseTokenIdentifier:
            return strcasecmp(token.Text().c_str(), "CSV") == 0;
        default:
            return false;
        }
    }

    static bool StartsValueInStandardSql(int type)
    {
        switch (type) {
        case SqlRW_CASE: case SqlRW_CAST: case SqlRW_CHAR_LENGTH: case SqlRW_CHARACTER_LENGTH: case SqlRW_COALESCE:
        case SqlRW_COUNT: case SqlRW_AVG: case SqlRW_MAX: case SqlRW_MIN: case SqlRW_SUM: case SqlRW_CURRENT_CATALOG:
        case SqlRW_CURRENT_DATE: case SqlRW_CURRENT_TIME: case SqlRW_CURRENT_USER: case SqlRW_EXISTS:
        case SqlRW_EXTRACT: case SqlRW_NULLIF: case SqlRW_OCTET_LENGTH: case SqlRW_POSITION: case SqlRW_SUBSTRING:
        case SqlRW_TRIM: case SqlRW_UNKNOWN: case SqlRW_ANY: case SqlRW_SOME: case SqlRW_DEFAULT: case SqlRW_DATE:
        case SqlRW_TIME: case SqlRW_TIMESTAMP:
            return true;
        default:
            return false;
        }
    }

    CParseToken const& Peek() const { return m_Tokens[m_Position]; }
    CParseToken const& Take()
    {
        CParseToken const& token = m_Tokens[m_Position];
        if (m_Position + 1 < m_Tokens.size())
            ++m_Position;
        return token;
    }
    bool Accept(int type)
    {
        if (Peek().Type() != type)
            return false;
        Take();
        return true;
    }
    bool Fail(char const* expected)
    {
        CParseToken const& token = Peek();
        if (!token.IsTerminated())
            m_Log.LogError(token.Location(), g_SqlAccessModule, SQL_MSG_UNTERMINATED);
        else
            m_Log.LogError(token.Location(), g_SqlAccessModule, SQL_MSG_SYNTAX,
                           token.Type() == ParseTokenEOF ? "end of text" : token.Text().c_str(), expected);
        return false;
    }
    bool Expect(int type, char const* expected) { return Accept(type) || Fail(expected); }
    bool Refuse(char const* what)
    {
        m_Log.LogError(Peek().Location(), g_SqlAccessModule, SQL_MSG_NOT_SUPPORTED, what);
        return false;
    }

    using Node = std::unique_ptr<SqlExpression>;

    Node Make(SqlExpressionKind kind, CErrorLocationTextRange const& location)
    {
        auto node = std::make_unique<SqlExpression>();
        node->m_Kind = kind;
        node->m_Location = location;
        return node;
    }
    // Adds a child and keeps the depth; false (logged) when the tree grows
    // beyond the limit.
    bool Adopt(SqlExpression& parent, Node child)
    {
        if (child->m_Depth + 1 > parent.m_Depth)
            parent.m_Depth = child->m_Depth + 1;
        parent.m_Arguments.push_back(std::move(child));
        return CheckDepth(parent);
    }
    bool CheckDepth(SqlExpression const& node)
    {
        if (node.m_Depth <= SqlSelectStatement::MaxExpressionDepth)
            return true;
        m_Log.LogError(node.m_Location, g_SqlAccessModule, SQL_MSG_TOO_DEEP, SqlSelectStatement::MaxExpressionDepth);
        return false;
    }

    // [catalog.][schema.]table
    bool ParseTableName()
    {
        m_pStatement->m_TableLocation = Peek().Location();
        do {
            if (m_pStatement->m_TableName.size() == 3)
                return Fail("a table name of at most three parts");
            CSqlIdentifier part;
            if (!CSqlParseContext::IsIdentifierToken(Peek()))
                return Fail("a table name");
            if (!part.SetIdentifierValueFromToken(Take(), false, "a table name", m_Log))
                return false;
            m_pStatement->m_TableName.push_back(part);
        } while (Accept('.'));
        return true;
    }

    bool ParseColumnName(SqlAssignment& assignment)
    {
        assignment.m_Location = Peek().Location();
        if (!CSqlParseContext::IsIdentifierToken(Peek()))
            return Fail("a column name");
        return assignment.m_Name.SetIdentifierValueFromToken(Take(), false, "a column name", m_Log);
    }

    bool ParseWhereAndEnd()
    {
        if (Accept(SqlRW_WHERE)) {
            m_pStatement->m_pWhere = ParseExpression(0);
            if (!m_pStatement->m_pWhere)
                return false;
        }
        Accept(';');
        return Peek().Type() == ParseTokenEOF || Fail("the end of the statement");
    }

    // UPDATE table SET column = value {, column = value} [WHERE condition]
    bool ParseUpdate()
    {
        Take();
        m_pStatement->m_Kind = SqlSelectStatement::Update;
        if (!ParseTableName() || !Expect(SqlRW_SET, "SET"))
            return false;
        do {
            SqlAssignment assignment;
            if (!ParseColumnName(assignment) || !Expect('=', "="))
                return false;
            assignment.m_pValue = ParseExpression(0);
            if (!assignment.m_pValue)
                return false;
            m_pStatement->m_Assignments.push_back(std::move(assignment));
        } while (Accept(','));
        return ParseWhereAndEnd();
    }

    // INSERT INTO table [(column {, column})] VALUES (value {, value})
    bool ParseInsert()
    {
        Take();
        m_pStatement->m_Kind = SqlSelectStatement::Insert;
        if (!Expect(SqlRW_INTO, "INTO") || !ParseTableName())
            return false;
        bool const named = Accept('(');
        if (named) {
            do {
                SqlAssignment assignment;
                if (!ParseColumnName(assignment))
                    return false;
                m_pStatement->m_Assignments.push_back(std::move(assignment));
            } while (Accept(','));
            if (!Expect(')', ")"))
                return false;
        }
        if (Peek().Type() == SqlRW_SELECT)
            return Refuse("INSERT from a query");
        if (!Expect(SqlRW_VALUES, "VALUES") || !Expect('(', "("))
            return false;
        size_t count = 0;
        do {
            Node value = ParseExpression(0);
            if (!value)
                return false;
            if (!named)
                m_pStatement->m_Assignments.emplace_back();
            if (count < m_pStatement->m_Assignments.size()) {
                m_pStatement->m_Assignments[count].m_pValue = std::move(value);
                if (!named)
                    m_pStatement->m_Assignments[count].m_Location = m_pStatement->m_Assignments[count].m_pValue->m_Location;
            }
            ++count;
        } while (Accept(','));
        if (count != m_pStatement->m_Assignments.size()) {
            m_Log.LogError(Peek().Location(), g_SqlAccessModule, SQL_MSG_VALUE_COUNT,
                           unsigned(m_pStatement->m_Assignments.size()), unsigned(count));
            return false;
        }
        if (!Expect(')', ")"))
            return false;
        Accept(';');
        return Peek().Type() == ParseTokenEOF || Fail("the end of the statement");
    }

    // DELETE FROM table [WHERE condition]
    bool ParseDelete()
    {
        Take();
        m_pStatement->m_Kind = SqlSelectStatement::Delete;
        if (!Expect(SqlRW_FROM, "FROM") || !ParseTableName())
            return false;
        return ParseWhereAndEnd();
    }

    bool ParseSelect()
    {
        Take();
        if (Peek().Type() == SqlRW_DISTINCT || Peek().Type() == SqlRW_ALL)
            return Refuse("DISTINCT");
        do {
            SqlSelectItem item;
            if (Accept('*')) {
                item.m_bAllColumns = true;
            } else {
                item.m_pExpression = ParseExpression(0);
                if (!item.m_pExpression)
                    return false;
                if (Accept(SqlRW_AS)) {
                    if (!CSqlParseContext::IsIdentifierToken(Peek()))
                        return Fail("a column label");
                    CSqlIdentifier label;
                    if (!label.SetIdentifierValueFromToken(Take(), false, "a column label", m_Log))
                        return false;
                    item.m_Label = label.GetValue();
                }
            }
            m_pStatement->m_Items.push_back(std::move(item));
        } while (Accept(','));

        if (!Expect(SqlRW_FROM, "FROM"))
            return false;
        if (!ParseTableName())
            return false;
        switch (Peek().Type()) {
        case ',': case SqlRW_JOIN: case SqlRW_INNER: case SqlRW_LEFT: case SqlRW_RIGHT: case SqlRW_FULL:
        case SqlRW_CROSS: case SqlRW_NATURAL:
            return Refuse("A join");
        default:
            break;
        }

        if (Accept(SqlRW_WHERE)) {
            m_pStatement->m_pWhere = ParseExpression(0);
            if (!m_pStatement->m_pWhere)
                return false;
        }
        if (Peek().Type() == SqlRW_GROUP)
            return Refuse("GROUP BY");
        if (Peek().Type() == SqlRW_EXCEPT || Peek().Type() == SqlRW_INTERSECT)
            return Refuse(Peek().Text().c_str());
        // A UNION ALL branch ends here; the root reads the further branches,
        // then ORDER BY and FETCH FIRST, which apply to the whole union.
        if (m_pStatement != &m_Root)
            return true;
        while (Accept(SqlRW_UNION)) {
            if (!Accept(SqlRW_ALL))
                return Refuse("UNION without ALL");
            if (Peek().Type() != SqlRW_SELECT)
                return Fail("SELECT");
            m_Root.m_UnionBranches.push_back(std::make_unique<SqlSelectStatement>());
            m_pStatement = m_Root.m_UnionBranches.back().get();
            bool const parsed = ParseSelect();
            m_pStatement = &m_Root;
            if (!parsed)
                return false;
        }
        if (Accept(SqlRW_ORDER)) {
            if (!Expect(SqlRW_BY, "BY"))
                return false;
            do {
                SqlOrderKey key;
                key.m_pExpression = ParseExpression(0);
                if (!key.m_pExpression)
                    return false;
                if (Peek().EqualIdentifier("DESC")) {
                    Take();
                    key.m_bDescending = true;
                } else if (Peek().EqualIdentifier("ASC")) {
                    Take();
                }
                m_pStatement->m_OrderKeys.push_back(std::move(key));
            } while (Accept(','));
        }
        if (Accept(SqlRW_FETCH)) {
            if (!Peek().EqualIdentifier("FIRST") && !Peek().EqualIdentifier("NEXT"))
                return Fail("FIRST");
            Take();
            if (Peek().Type() != SqlTokenInteger) {
                m_Log.LogError(Peek().Location(), g_SqlAccessModule, SQL_MSG_BAD_FETCH, Peek().Text().c_str());
                return false;
            }
            std::string const& digits = Take().Text();
            uint64_t count = 0;
            for (char digit : digits) {
                if (count > (UINT64_MAX - 9) / 10) {
                    count = SqlSelectStatement::NoFetchLimit;
                    break;
                }
                count = count * 10 + uint64_t(digit - '0');
            }
            m_pStatement->m_FetchFirst = count;
            if (!Accept(SqlRW_ROWS) && !Accept(SqlRW_ROW))
                return Fail("ROWS");
            if (!Expect(SqlRW_ONLY, "ONLY"))
                return false;
        }
        Accept(';');
        return Peek().Type() == ParseTokenEOF || Fail("the end of the statement");
    }

    // Precedence levels: 0 OR, 1 AND, 2 NOT, 3 predicate, 4 concatenation,
    // 5 + and -, 6 * and /, 7 unary minus and primary.
    Node ParseExpression(unsigned level)
    {
        // Levels 0 and 2 are where parentheses, function arguments and NOT
        // come back in: counting them bounds the recursion. The tree's own
        // depth (Adopt) gives the message in every ordinary case first.
        bool const counted = level == 0 || level == 2;
        if (counted && ++m_Nesting > 2 * SqlSelectStatement::MaxExpressionDepth + 2) {
            m_Log.LogError(Peek().Location(), g_SqlAccessModule, SQL_MSG_TOO_DEEP,
                           SqlSelectStatement::MaxExpressionDepth);
            --m_Nesting;
            return nullptr;
        }
        Node node;
        switch (level) {
        case 0: node = ParseList(SqlRW_OR, SqlExpressionKind::Or, 1); break;
        case 1: node = ParseList(SqlRW_AND, SqlExpressionKind::And, 2); break;
        case 2: node = ParseNot(); break;
        case 3: node = ParsePredicate(); break;
        case 4: node = ParseList(SqlTokenConcatenation, SqlExpressionKind::Concatenate, 5); break;
        case 5: node = ParseArithmetic('+', '-', 6); break;
        case 6: node = ParseArithmetic('*', '/', 7); break;
        default: node = ParsePrimary(); break;
        }
        if (counted)
            --m_Nesting;
        return node;
    }

    // operand { op operand }: one node with every operand as an argument.
    Node ParseList(int op, SqlExpressionKind kind, unsigned next)
    {
        Node first = ParseExpression(next);
        if (!first || Peek().Type() != op)
            return first;
        Node list = Make(kind, Peek().Location());
        if (!Adopt(*list, std::move(first)))
            return nullptr;
        while (Accept(op)) {
            Node operand = ParseExpression(next);
            if (!operand || !Adopt(*list, std::move(operand)))
                return nullptr;
        }
        return list;
    }

    // operand { op operand } for op '+' and '-' (level 5, operands from level
    // 6) or '*' and '/' (level 6, operands from level 7): one node, the
    // operators kept per operand.
    Node ParseArithmetic(int plus, int minus, unsigned next)
    {
        Node first = ParseExpression(next);
        if (!first || (Peek().Type() != plus && Peek().Type() != minus))
            return first;
        Node sum = Make(SqlExpressionKind::Arithmetic, Peek().Location());
        sum->m_Operators.push_back(0);
        if (!Adopt(*sum, std::move(first)))
            return nullptr;
        while (Peek().Type() == plus || Peek().Type() == minus) {
            sum->m_Operators.push_back(Take().Type());
            Node operand = ParseExpression(next);
            if (!operand || !Adopt(*sum, std::move(operand)))
                return nullptr;
        }
        return sum;
    }

    // - operand or + operand, binding tighter than '*' and '/': an
    // Arithmetic node of one argument whose operator is the sign. The
    // nesting count bounds a long run of signs before the tree's depth can.
    Node ParseSign(CErrorLocationTextRange const& location, int sign)
    {
        if (++m_Nesting > 2 * SqlSelectStatement::MaxExpressionDepth + 2) {
            m_Log.LogError(location, g_SqlAccessModule, SQL_MSG_TOO_DEEP, SqlSelectStatement::MaxExpressionDepth);
            --m_Nesting;
            return nullptr;
        }
        Node operand = ParseExpression(7);
        --m_Nesting;
        if (!operand)
            return nullptr;
        Node negation = Make(SqlExpressionKind::Arithmetic, location);
        negation->m_Operators.push_back(sign);
        if (!Adopt(*negation, std::move(operand)))
            return nullptr;
        return negation;
    }

    // INTERVAL [+|-] 'text' field [TO field], field DAY, HOUR, MINUTE or
    // SECOND, the second later than the first: a TIME. The text holds an
    // optional sign, then the first field's number, then each further
    // field's (after a blank following DAY, else after ':'); further fields
    // have two digits at most and stay below 24 hours, 60 minutes or 60
    // seconds; seconds may have up to three decimals. This reads every
    // interval literal the values write ('1:30:0.5' HOUR TO SECOND, -'1'
    // MINUTE).
    Node ParseInterval(CErrorLocationTextRange const& location)
    {
        bool negative = false;
        if (Peek().Type() == '-' || Peek().Type() == '+')
            negative = Take().Type() == '-';
        if (Peek().Type() != ParseTokenSingleQuoteString) {
            Fail("a quoted interval");
            return nullptr;
        }
        CErrorLocationTextRange const textLocation = Peek().Location();
        std::string text;
        ParseContextEx::SingleQuoteStringContentFromToken(Take(), text);
        static char const* const names[] = {"DAY", "HOUR", "MINUTE", "SECOND"};
        auto const field = [&](int& index) {
            switch (Peek().Type()) {
            case SqlRW_DAY: index = 0; break;
            case SqlRW_HOUR: index = 1; break;
            case SqlRW_MINUTE: index = 2; break;
            case SqlRW_SECOND: index = 3; break;
            default: return false;
            }
            Take();
            return true;
        };
        int first = 0;
        if (!field(first)) {
            Fail("DAY, HOUR, MINUTE or SECOND");
            return nullptr;
        }
        int last = first;
        if (Accept(SqlRW_TO)) {
            if (!field(last) || last <= first) {
                Fail(first == 0 ? "HOUR, MINUTE or SECOND" : first == 1 ? "MINUTE or SECOND" : "nothing after TO");
                return nullptr;
            }
        }
        std::string qualifier = names[first];
        if (last != first)
            qualifier += std::string(" TO ") + names[last];
        uint64_t magnitude = 0;
        if (!ReadInterval(text, first, last, negative, magnitude)) {
            m_Log.LogError(textLocation, g_SqlAccessModule, SQL_MSG_BAD_INTERVAL, text.c_str(), qualifier.c_str());
            return nullptr;
        }
        Node node = Make(SqlExpressionKind::Literal, location);
        node->m_Literal = CSqlValue(negative ? int64_t(0 - magnitude) : int64_t(magnitude), ET_TIME);
        return node;
    }

    // The milliseconds of an interval text of fields first to last (0 DAY
    // to 3 SECOND); a sign in the text turns negative round. False when the
    // text is not of that form or its magnitude exceeds a TIME's (2^63 ms
    // when negative, one less otherwise).
    static bool ReadInterval(std::string const& text, int first, int last, bool& negative, uint64_t& magnitude)
    {
        static uint64_t const unit[] = {86400000, 3600000, 60000, 1000};
        static uint64_t const limit[] = {0, 24, 60, 60};
        size_t at = 0;
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            negative = (text[at++] == '-') != negative;
        unsigned __int128 total = 0;
        for (int f = first; f <= last; ++f) {
            if (f > first) {
                char const separator = f == 1 && first == 0 ? ' ' : ':';
                if (at >= text.size() || text[at] != separator)
                    return false;
                ++at;
            }
            size_t const digitsStart = at;
            uint64_t value = 0;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                if (at - digitsStart >= (f == first ? 19 : 2))
                    return false;
                value = value * 10 + uint64_t(text[at++] - '0');
            }
            if (at == digitsStart || (f > first && value >= limit[f]))
                return false;
            total += (unsigned __int128)value * unit[f];
            if (f == 3 && at < text.size() && text[at] == '.') {
                ++at;
                size_t const fractionStart = at;
                uint64_t scale = 100;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    if (at - fractionStart >= 3)
                        return false;
                    total += uint64_t(text[at++] - '0') * scale;
                    scale /= 10;
                }
                if (at == fractionStart)
                    return false;
            }
        }
        unsigned __int128 const most = negative ? (unsigned __int128)1 << 63 : ((unsigned __int128)1 << 63) - 1;
        if (at != text.size() || total > most)
            return false;
        magnitude = uint64_t(total);
        return true;
    }

    // DATE 'y-m-d', TIME 'h:mm:ss[.fff]' (a time of day) or TIMESTAMP
    // 'y-m-d h:mm:ss[.fff]': the forms the values write. A TIMESTAMP is
    // taken as written, as UTC like every date and time of a statement.
    Node ParseDateTime(CErrorLocationTextRange const& location, int word)
    {
        CErrorLocationTextRange const textLocation = Peek().Location();
        std::string text;
        ParseContextEx::SingleQuoteStringContentFromToken(Take(), text);
        size_t at = 0;
        auto const number = [&](unsigned most, unsigned below, unsigned& value) {
            size_t const start = at;
            value = 0;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < most)
                value = value * 10 + unsigned(text[at++] - '0');
            return at > start && value < below;
        };
        auto const expect = [&](char c) { return at < text.size() && text[at++] == c; };
        unsigned year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
        auto const date = [&] {
            return number(4, 10000, year) && expect('-') && number(2, 13, month) && month > 0 && expect('-') &&
                   number(2, 32, day) && day > 0;
        };
        auto const time = [&] {
            if (!number(2, 24, hours) || !expect(':') || !number(2, 60, minutes))
                return false;
            if (at < text.size() && !(expect(':') && number(2, 60, seconds)))
                return false;
            unsigned fraction = 0;
            return at == text.size() || (expect('.') && number(3, 1000, fraction));
        };
        char const* form = "yyyy-mm-dd hh:mm:ss.fff";
        ElementaryType type = ET_DATE_AND_TIME;
        bool valid = false;
        switch (word) {
        case SqlRW_DATE:
            form = "yyyy-mm-dd";
            type = ET_DATE;
            valid = date() && at == text.size();
            break;
        case SqlRW_TIME:
            form = "hh:mm:ss.fff";
            type = ET_TIME_OF_DAY;
            valid = time() && at == text.size();
            break;
        default:
            valid = date() && expect(' ') && time() && at == text.size();
            break;
        }
        Node node = Make(SqlExpressionKind::Literal, location);
        CErrorLogToNull quiet;
        bool const converted =
            valid && (type == ET_DATE            ? node->m_Literal.StringToDate(quiet, textLocation, text.c_str())
                      : type == ET_TIME_OF_DAY ? node->m_Literal.StringToTimeOfDay(quiet, textLocation, text.c_str())
                                                : node->m_Literal.StringToDateAndTime(quiet, textLocation, text.c_str()));
        if (!converted) {
            m_Log.LogError(textLocation, g_SqlAccessModule, SQL_MSG_BAD_DATE_TIME, text.c_str(),
                           CValueType::GetTypeName(type, false), form);
            return nullptr;
        }
        return node;
    }

    Node ParseNot()
    {
        if (Peek().Type() != SqlRW_NOT)
            return ParseExpression(3);
        Node node = Make(SqlExpressionKind::Not, Take().Location());
        Node operand = ParseExpression(2);
        if (!operand || !Adopt(*node, std::move(operand)))
            return nullptr;
        return node;
    }

    Node ParsePredicate()
    {
        Node left = ParseExpression(4);
        if (!left)
            return nullptr;
        CErrorLocationTextRange const location = Peek().Location();
        int const type = Peek().Type();
        if (type == '=' || type == '<' || type == '>' || type == ParseTokenLessEqual ||
            type == ParseTokenGreaterEqual || type == ParseTokenNotEqual) {
            Take();
            Node node = Make(SqlExpressionKind::Compare, location);
            node->m_Operator = type;
            Node right = ParseExpression(4);
            if (!right || !Adopt(*node, std::move(left)) || !Adopt(*node, std::move(right)))
                return nullptr;
            return node;
        }
        if (Accept(SqlRW_IS)) {
            Node node = Make(SqlExpressionKind::IsNull, location);
            node->m_bNegated = Accept(SqlRW_NOT);
            if (!Accept(SqlRW_NULL)) {
                Fail("NULL");
                return nullptr;
            }
            return Adopt(*node, std::move(left)) ? std::move(node) : nullptr;
        }
        bool const negated = Accept(SqlRW_NOT);
        Node node;
        if (Accept(SqlRW_BETWEEN)) {
            node = Make(SqlExpressionKind::Between, location);
            if (!Adopt(*node, std::move(left)) || !AdoptNext(*node, 4))
                return nullptr;
            if (!Accept(SqlRW_AND)) {
                Fail("AND");
                return nullptr;
            }
            if (!AdoptNext(*node, 4))
                return nullptr;
        } else if (Accept(SqlRW_IN)) {
            node = Make(SqlExpressionKind::In, location);
            if (!Adopt(*node, std::move(left)))
                return nullptr;
            if (Peek().Type() == '(' && m_Position + 1 < m_Tokens.size() &&
                m_Tokens[m_Position + 1].Type() == SqlRW_SELECT) {
                Refuse("A subquery");
                return nullptr;
            }
            if (!Expect('(', "("))
                return nullptr;
            do {
                if (!AdoptNext(*node, 4))
                    return nullptr;
            } while (Accept(','));
            if (!Expect(')', ")"))
                return nullptr;
        } else if (Accept(SqlRW_LIKE)) {
            node = Make(SqlExpressionKind::Like, location);
            if (!Adopt(*node, std::move(left)) || !AdoptNext(*node, 4))
                return nullptr;
            if (Accept(SqlRW_ESCAPE) && !AdoptNext(*node, 4))
                return nullptr;
        } else {
            if (negated) {
                Fail("BETWEEN, IN or LIKE");
                return nullptr;
            }
            return left;
        }
        node->m_bNegated = negated;
        return node;
    }

    bool AdoptNext(SqlExpression& parent, unsigned level)
    {
        Node child = ParseExpression(level);
        return child && Adopt(parent, std::move(child));
    }

    Node ParsePrimary()
    {
        CParseToken const& token = Peek();
        CErrorLocationTextRange const location = token.Location();
        if (!token.IsTerminated()) {
            Fail("");
            return nullptr;
        }
        switch (token.Type()) {
        case '(': {
            Take();
            Node inner = ParseExpression(0);
            if (!inner || !Expect(')', ")"))
                return nullptr;
            // The parentheses are a level of their own.
            ++inner->m_Depth;
            return CheckDepth(*inner) ? std::move(inner) : nullptr;
        }
        case '-':
        case '+': {
            Take();
            CParseToken const& number = Peek();
            if (number.Type() != SqlTokenInteger && number.Type() != SqlTokenReal)
                return ParseSign(location, token.Type());
            CParseToken signedNumber(token);
            signedNumber.SetType(number.Type());
            signedNumber.SetText(token.Text() + number.Text());
            signedNumber.SetLocation(CErrorLocationTextRange(location.GetStart(), number.Location().GetEnd()));
            Take();
            return Literal(signedNumber);
        }
        case SqlTokenInteger:
        case SqlTokenReal:
        case SqlRW_NULL:
        case SqlRW_TRUE:
        case SqlRW_FALSE:
            return Literal(Take());
        case SqlRW_CURRENT_TIMESTAMP:
            Take();
            return Make(SqlExpressionKind::CurrentTimestamp, location);
        case SqlRW_INTERVAL:
            Take();
            return ParseInterval(location);
        case SqlRW_DATE:
        case SqlRW_TIME:
        case SqlRW_TIMESTAMP:
            if (m_Position + 1 < m_Tokens.size() && m_Tokens[m_Position + 1].Type() == ParseTokenSingleQuoteString) {
                int const word = Take().Type();
                return ParseDateTime(location, word);
            }
            break;
        case '?':
            Take();
            return Parameter(location, std::string());
        case ':': {
            Take();
            if (!CSqlParseContext::IsIdentifierToken(Peek())) {
                Fail("a parameter name");
                return nullptr;
            }
            CSqlIdentifier name;
            if (!name.SetIdentifierValueFromToken(Take(), false, "a parameter name", m_Log))
                return nullptr;
            return Parameter(location, name.GetValue());
        }
        case SqlRW_CAST:
            Take();
            return ParseCast(location);
        case ParseTokenSingleQuoteString: {
            Node node = Make(SqlExpressionKind::Literal, location);
            std::string text;
            ParseContextEx::SingleQuoteStringContentFromToken(Take(), text);
            node->m_Literal = CSqlValue(text, ET_STRING);
            return node;
        }
        default:
            break;
        }
        if (token.Type() >= SqlTokenFirstReservedWord && token.Type() <= SqlTokenLastReservedWord &&
            token.Type() != SqlRW_LEFT && token.Type() != SqlRW_RIGHT) {
            // A word that starts a value in standard SQL is not supported
            // here; any other (FROM, WHERE, AND ...) means the value is
            // missing.
            if (StartsValueInStandardSql(token.Type()))
                Refuse(token.Text().c_str());
            else
                Fail("a value");
            return nullptr;
        }
        if (!CSqlParseContext::IsIdentifierToken(token) && token.Type() != SqlRW_LEFT &&
            token.Type() != SqlRW_RIGHT) {
            Fail("a value");
            return nullptr;
        }
        CSqlIdentifier name;
        if (token.Type() == SqlRW_LEFT || token.Type() == SqlRW_RIGHT)
            name.SetRegularIdentifier(token.Text());
        else if (!name.SetIdentifierValueFromToken(token, false, "a value", m_Log))
            return nullptr;
        Take();
        if (Accept('(')) {
            Node node = Make(SqlExpressionKind::Function, location);
            node->m_Name = name;
            if (!Accept(')')) {
                do {
                    if (!AdoptNext(*node, 0))
                        return nullptr;
                } while (Accept(','));
                if (!Expect(')', ")"))
                    return nullptr;
            }
            return node;
        }
        Node node = Make(SqlExpressionKind::Column, location);
        if (Accept('.')) {
            node->m_Qualifier = name;
            if (!CSqlParseContext::IsIdentifierToken(Peek())) {
                Fail("a column name");
                return nullptr;
            }
            if (!name.SetIdentifierValueFromToken(Take(), false, "a column name", m_Log))
                return nullptr;
        }
        node->m_Name = name;
        return node;
    }

    // A parameter node; ":name" written again is the same parameter.
    Node Parameter(CErrorLocationTextRange const& location, std::string const& name)
    {
        Node node = Make(SqlExpressionKind::Parameter, location);
        auto& parameters = m_Root.m_Parameters;
        size_t index = parameters.size();
        if (!name.empty()) {
            // Names ignore ASCII case; one look-up per occurrence.
            std::string key = name;
            for (char& c : key)
                c = char(tolower(static_cast<unsigned char>(c)));
            index = m_ParameterIndex.emplace(std::move(key), parameters.size()).first->second;
        }
        if (index == parameters.size())
            parameters.push_back({name, CSqlValueType()});
        node->m_Column = uint32_t(index);
        m_Root.m_ParameterNodes.push_back(node.get());
        return node;
    }

    // CAST ( value AS type ): the type is a type name, with a length in
    // parentheses for VarChar and WVarChar.
    Node ParseCast(CErrorLocationTextRange const& location)
    {
        if (!Expect('(', "(")) {
            return nullptr;
        }
        Node node = Make(SqlExpressionKind::Cast, location);
        if (!AdoptNext(*node, 0))
            return nullptr;
        if (!Expect(SqlRW_AS, "AS"))
            return nullptr;
        // A type is one word, and a length in parentheses may follow; any
        // other token before ")" is an error.
        CErrorLocationTextRange const typeLocation = Peek().Location();
        if (Peek().Type() == ')' || Peek().Type() == ParseTokenEOF) {
            Fail("a type");
            return nullptr;
        }
        bool const isDouble = Peek().EqualIdentifier("DOUBLE");
        std::string typeText = Take().Text() + " ";
        if (isDouble && Peek().EqualIdentifier("PRECISION"))
            Take();   // the standard's DOUBLE PRECISION
        // A type that reads without a length takes none: a "(" after it is
        // left for the ")" expected next to refuse where it stands.
        TextInputZVString alone(typeText, g_SourceName);
        if (node->m_Type.ParseSqlValueType(alone))
            return Expect(')', ")") ? std::move(node) : nullptr;
        if (Peek().Type() == '(') {
            for (int i = 0; i < 3 && Peek().Type() != ParseTokenEOF; ++i) {
                bool const closing = Peek().Type() == ')';
                typeText += Take().Text() + " ";
                if (closing)
                    break;
            }
        }
        // VARCHAR and WVARCHAR without a length are texts of 254 characters.
        TextInputZVString input(typeText, g_SourceName);
        std::string const typeTextWithLength = typeText + "(254)";
        TextInputZVString withLength(typeTextWithLength, g_SourceName);
        if (!node->m_Type.ParseSqlValueType(input) && !node->m_Type.ParseSqlValueType(withLength)) {
            m_Log.LogError(typeLocation, g_SqlAccessModule, SQL_MSG_BAD_CAST_TYPE, typeText.c_str());
            return nullptr;
        }
        return Expect(')', ")") ? std::move(node) : nullptr;
    }

    Node Literal(CParseToken const& token)
    {
        Node node = Make(SqlExpressionKind::Literal, token.Location());
        if (!node->m_Literal.SetFromToken(m_Log, token))
            return nullptr;
        // A number beyond LREAL's range is refused, as the same text bound
        // to a parameter is, never taken as an infinity.
        if (node->m_Literal.GetType() == ET_LREAL && !std::isfinite(node->m_Literal.GetLREAL())) {
            m_Log.LogError(token.Location(), g_SqlAccessModule, SQL_MSG_NUMBER_TOO_LARGE, token.Text().c_str());
            return nullptr;
        }
        return node;
    }

    SqlSelectStatement& m_Root;          // owns the parameters
    SqlSelectStatement* m_pStatement;    // the SELECT being read: the root or a UNION ALL branch
    CErrorLog& m_Log;
    std::vector<CParseToken> m_Tokens;
    size_t m_Position = 0;
    unsigned m_Nesting = 0;
    std::unordered_map<std::string, size_t> m_ParameterIndex;   // named parameters by lower-case name
};

SqlSelectStatement::~SqlSelectStatement()
{
    if (m_pSource != nullptr)
        m_pSource->Release();
}

SqlSelectStatement::ParseResult SqlSelectStatement::Parse(std::string const& text, CErrorLog& log)
{
    return SqlParser(*this, log).Run(text);
}

SqlSelectStatement::ParseResult SqlSelectStatement::ParseShared(CSqlParseContext& context, CErrorLog& log)
{
    return SqlParser(*this, log).RunShared(context);
}

std::unique_ptr<SqlExpression> SqlSelectStatement::ParseValueExpression(CSqlParseContext& context)
{
    SqlSelectStatement unused;
    return SqlParser(unused, context).RunExpression(context);
}

bool SqlSelectStatement::CheckValueExpression(SqlExpression& expression, CErrorLog& log)
{
    return CheckExpression(expression, log);
}

bool SqlSelectStatement::Check(CSqlDataSourceList const& sources, CErrorLog& log)
{
    unsigned const errors = log.GetErrorCount();
    if (!CheckStatement(sources, log))
        return false;
    // Parameters nothing typed took WVarChar only now: the expressions
    // holding them are checked again, so that their types, and the result
    // columns, are those of the values they will give.
    if (ResolveParameterTypes() && log.GetErrorCount() == errors)
        CheckStatement(sources, log);
    return log.GetErrorCount() == errors;
}

// One semantic pass over the whole statement; false when it logged.
bool SqlSelectStatement::CheckStatement(CSqlDataSourceList const& sources, CErrorLog& log)
{
    unsigned const errors = log.GetErrorCount();
    if (!CheckTable(sources, log))
        return false;
    m_ResultColumns.Clear();
    if (m_Kind != Select) {
        if ((m_Kind == Insert || m_Kind == Delete) && !m_Table.m_bInsertAndDeleteAllowed) {
            log.LogError(m_TableLocation, g_SqlAccessModule,
                         m_Kind == Insert ? SQL_MSG_INSERT_REFUSED : SQL_MSG_DELETE_REFUSED);
            return false;
        }
        if (m_pWhere && CheckExpression(*m_pWhere, log) && m_pWhere->m_Type.GetType() != ET_BOOL &&
            !m_pWhere->m_Type.IsUndefined())
            log.LogError(m_pWhere->m_Location, g_SqlAccessModule, SQL_MSG_NOT_BOOLEAN, TypeName(m_pWhere->m_Type));
        CheckAssignments(log);
    } else if (CheckSelect(log) && !m_UnionBranches.empty()) {
        CheckUnion(sources, log);
    } else if (m_UnionBranches.empty()) {
        CheckOrderKeys(log);
    }
    return log.GetErrorCount() == errors;
}

// ORDER BY of a single SELECT: an integer literal gives a result column by
// its number from 1, a bare name that is a result column's label gives
// that column (before any table column of the name); any other key is an
// expression over the row.
bool SqlSelectStatement::CheckOrderKeys(CErrorLog& log)
{
    bool ok = true;
    uint32_t const width = m_ResultColumns.GetColumnCount();
    for (SqlOrderKey& key : m_OrderKeys) {
        SqlExpression& expression = *key.m_pExpression;
        key.m_ResultColumn = -1;
        if (expression.m_Kind == SqlExpressionKind::Literal && IsIntegerType(expression.m_Literal.GetType())) {
            CValue number(expression.m_Literal);
            CErrorLogToNull quiet;
            long long position = 0;
            if (number.ChangeType(quiet, ErrorLocationNull(), ET_LINT))
                position = static_cast<long long>(number.GetLINT());
            if (position < 1 || position > static_cast<long long>(width)) {
                log.LogError(expression.m_Location, g_SqlAccessModule, SQL_MSG_ORDER_POSITION, position, width);
                ok = false;
                continue;
            }
            key.m_ResultColumn = int32_t(position - 1);
            continue;
        }
        if (expression.m_Kind == SqlExpressionKind::Column && expression.m_Qualifier.GetKind() == SqlIdentifierNone)
            for (uint32_t c = 0; c < width && key.m_ResultColumn < 0; ++c) {
                std::string const& label = m_ResultColumns.GetColumn(c)->m_Label;
                if (!label.empty() && expression.m_Name.IsEqualTo(label))
                    key.m_ResultColumn = int32_t(c);
            }
        if (key.m_ResultColumn < 0)
            ok = CheckExpression(expression, log) && ok;
    }
    return ok;
}

// A parameter no comparison, assignment or operand gave a type takes
// WVarChar; every occurrence of a named parameter has the type of its first
// typed occurrence. True when some occurrence was untyped until now.
bool SqlSelectStatement::ResolveParameterTypes()
{
    for (SqlExpression* node : m_ParameterNodes) {
        SqlStatementParameter& parameter = m_Parameters[node->m_Column];
        if (parameter.m_Type.IsUndefined() && !node->m_Type.IsUndefined())
            parameter.m_Type = node->m_Type;
    }
    for (SqlStatementParameter& parameter : m_Parameters)
        if (parameter.m_Type.IsUndefined())
            parameter.m_Type = CSqlValueType(ET_WSTRING, 254);
    bool changed = false;
    for (SqlExpression* node : m_ParameterNodes) {
        changed = changed || node->m_Type != m_Parameters[node->m_Column].m_Type;
        node->m_Type = m_Parameters[node->m_Column].m_Type;
    }
    return changed;
}

// Finds the table: [catalog.][schema.]table, the catalog of every table
// being TagDB; a name without schema is looked for in the sources in order.
bool SqlSelectStatement::CheckTable(CSqlDataSourceList const& sources, CErrorLog& log)
{
    size_t const parts = m_TableName.size();
    CSqlIdentifier const& table = m_TableName[parts - 1];
    int found = 0;
    if (parts == 3 && !m_TableName[0].IsEqualTo(std::string("TagDB"))) {
        log.LogError(m_TableLocation, g_SqlAccessModule, SQL_MSG_BAD_CATALOG, m_TableName[0].GetValue().c_str());
        return false;
    }
    if (parts == 1) {
        found = sources.FindTable(false, table.GetValue(), table.IsCaseSensitive(), m_DataSourceIndex, m_Table,
                                  &m_TableColumns, &m_TableIndexes);
    } else {
        CSqlIdentifier const& schema = m_TableName[parts - 2];
        found = sources.FindTable(schema.GetValue(), schema.IsCaseSensitive(), table.GetValue(),
                                  table.IsCaseSensitive(), m_DataSourceIndex, m_Table, &m_TableColumns,
                                  &m_TableIndexes);
        if (found == 1) {
            log.LogError(m_TableLocation, g_SqlAccessModule, SQL_MSG_SCHEMA_NOT_FOUND, schema.GetValue().c_str());
            return false;
        }
    }
    if (found != 3) {
        log.LogError(m_TableLocation, g_SqlAccessModule, SQL_MSG_TABLE_NOT_FOUND, table.GetValue().c_str());
        return false;
    }
    if (m_pSource != nullptr)
        m_pSource->Release();
    m_pSource = sources.GetDataSourceAtIndex(m_DataSourceIndex);
    return true;
}

// The select list and WHERE of one SELECT; false when either logged.
bool SqlSelectStatement::CheckSelect(CErrorLog& log)
{
    unsigned const errors = log.GetErrorCount();
    m_ResultColumns.Clear();
    for (SqlSelectItem& item : m_Items) {
        if (item.m_bAllColumns) {
            m_ResultColumns.AddColumnList(m_TableColumns);
            continue;
        }
        SqlExpression& expression = *item.m_pExpression;
        if (!CheckExpression(expression, log))
            continue;
        if (expression.m_Kind == SqlExpressionKind::Column)
            m_ResultColumns.AddColumn(m_TableColumns.GetColumn(expression.m_Column), item.m_Label);
        else
            m_ResultColumns.AddColumn(expression.m_Type, false, item.m_Label);
    }
    if (m_pWhere && CheckExpression(*m_pWhere, log) && m_pWhere->m_Type.GetType() != ET_BOOL &&
        !m_pWhere->m_Type.IsUndefined())
        log.LogError(m_pWhere->m_Location, g_SqlAccessModule, SQL_MSG_NOT_BOOLEAN, TypeName(m_pWhere->m_Type));
    return log.GetErrorCount() == errors;
}

// Each branch is checked against its own table and must give as many
// columns as the first SELECT, of comparable types; the result columns are
// the first SELECT's. ORDER BY names a result column (by label or name) or
// gives its number from 1; the key becomes that column's number.
bool SqlSelectStatement::CheckUnion(CSqlDataSourceList const& sources, CErrorLog& log)
{
    unsigned const errors = log.GetErrorCount();
    uint32_t const width = m_ResultColumns.GetColumnCount();
    for (auto& branch : m_UnionBranches) {
        if (!branch->CheckTable(sources, log) || !branch->CheckSelect(log))
            continue;
        CSqlColumnList const& columns = branch->m_ResultColumns;
        if (columns.GetColumnCount() != width) {
            log.LogError(branch->m_TableLocation, g_SqlAccessModule, SQL_MSG_UNION_COLUMNS, width,
                         columns.GetColumnCount());
            continue;
        }
        for (uint32_t c = 0; c < width; ++c) {
            CSqlValueType const& first = *m_ResultColumns.GetColumn(c);
            CSqlValueType const& other = *columns.GetColumn(c);
            if (!first.IsUndefined() && !other.IsUndefined() && !first.CanCompareWith(other))
                log.LogError(branch->m_TableLocation, g_SqlAccessModule, SQL_MSG_CANNOT_COMPARE, TypeName(first),
                             TypeName(other));
        }
    }
    if (log.GetErrorCount() != errors)
        return false;
    // Each column takes the type the branches' types promote to, as the
    // values' operators promote two operands (a NULL column adds nothing);
    // Execute brings every branch's values to it.
    for (uint32_t c = 0; c < width; ++c) {
        SqlColumn& column = *m_ResultColumns.GetColumn(c);
        for (auto const& branch : m_UnionBranches) {
            CSqlValueType const& other = *branch->m_ResultColumns.GetColumn(c);
            ElementaryType const mine = column.GetType();
            ElementaryType const theirs = other.GetType();
            if (other.IsUndefined() || theirs >= ET_TYPE || mine >= ET_TYPE)
                continue;
            uint32_t const length = std::max(column.GetLength(), other.GetLength());
            if (column.IsUndefined() || CValueType::TypePrecedence[theirs] > CValueType::TypePrecedence[mine])
                column.SetType(theirs, length);
            else if (mine == theirs)
                column.SetLength(length);
        }
    }
    for (SqlOrderKey& key : m_OrderKeys) {
        SqlExpression& expression = *key.m_pExpression;
        bool found = false;
        if (expression.m_Kind == SqlExpressionKind::Column && expression.m_Qualifier.GetKind() == SqlIdentifierNone) {
            unsigned index = 0;
            bool byLabel = false;
            found = m_ResultColumns.FindColumn(expression.m_Name, index, byLabel);
            expression.m_Column = index;
        } else if (expression.m_Kind == SqlExpressionKind::Literal && expression.m_Literal.GetType() == ET_DINT) {
            int32_t const number = expression.m_Literal.GetDINT();
            found = number >= 1 && uint32_t(number) <= width;
            expression.m_Column = found ? uint32_t(number - 1) : 0;
        }
        if (!found)
            log.LogError(expression.m_Location, g_SqlAccessModule, SQL_MSG_UNION_ORDER);
    }
    return log.GetErrorCount() == errors;
}

// Each assigned column exists once, may be changed (UPDATE: flag 4) and
// takes its value's type.
bool SqlSelectStatement::CheckAssignments(CErrorLog& log)
{
    bool ok = true;
    // Per table column: 0 not assigned yet, 1 assigned, 2 reported as
    // repeated. One pass over the list, one message per repeated column.
    std::vector<uint8_t> assigned(m_TableColumns.GetColumnCount(), 0);
    for (size_t i = 0; i < m_Assignments.size(); ++i) {
        SqlAssignment& assignment = m_Assignments[i];
        bool byLabel = false;
        unsigned index = 0;
        if (assignment.m_Name.GetKind() == SqlIdentifierNone) {
            // INSERT without a column list: every column in order.
            if (m_Assignments.size() != m_TableColumns.GetColumnCount()) {
                log.LogError(assignment.m_Location, g_SqlAccessModule, SQL_MSG_VALUE_COUNT,
                             m_TableColumns.GetColumnCount(), unsigned(m_Assignments.size()));
                return false;
            }
            index = unsigned(i);
        } else if (!m_TableColumns.FindColumn(assignment.m_Name, index, byLabel)) {
            log.LogError(assignment.m_Location, g_SqlAccessModule, SQL_MSG_COLUMN_NOT_FOUND,
                         assignment.m_Name.GetValue().c_str(), m_Table.m_TableName.c_str());
            ok = false;
            continue;
        }
        assignment.m_Column = index;
        SqlColumn const& column = *m_TableColumns.GetColumn(index);
        if (assigned[index] != 0) {
            if (assigned[index] == 1)
                log.LogError(assignment.m_Location, g_SqlAccessModule, SQL_MSG_COLUMN_REPEATED,
                             column.m_Name.c_str());
            assigned[index] = 2;
            ok = false;
            continue;
        }
        assigned[index] = 1;
        if (m_Kind == Update && (column.m_Flags & 4) == 0) {
            log.LogError(assignment.m_Location, g_SqlAccessModule, SQL_MSG_COLUMN_READ_ONLY, column.m_Name.c_str());
            ok = false;
        }
        SqlExpression& value = *assignment.m_pValue;
        if (m_Kind == Insert) {
            // The row being added has no values yet to read.
            if (SqlExpression const* read = FindColumnReference(value)) {
                log.LogError(read->m_Location, g_SqlAccessModule, SQL_MSG_VALUES_READ_COLUMN,
                             read->m_Name.GetValue().c_str());
                ok = false;
                continue;
            }
        }
        if (value.m_Kind == SqlExpressionKind::Parameter)
            value.m_Type = column;
        if (!CheckExpression(value, log)) {
            ok = false;
            continue;
        }
        if (!value.m_Type.IsUndefined() && !value.m_Type.CanCompareWith(column)) {
            log.LogError(value.m_Location, g_SqlAccessModule, SQL_MSG_TYPE_MISMATCH, TypeName(value.m_Type),
                         TypeName(column));
            ok = false;
        }
    }
    return ok;
}

namespace {

// Parameters among the operands take the type of the first operand that is
// not one.
void TypeParameters(std::vector<std::unique_ptr<SqlExpression>>& operands)
{
    SqlExpression const* typed = nullptr;
    for (auto& operand : operands)
        if (operand->m_Kind != SqlExpressionKind::Parameter && !operand->m_Type.IsUndefined()) {
            typed = operand.get();
            break;
        }
    if (typed == nullptr)
        return;
    for (auto& operand : operands)
        if (operand->m_Kind == SqlExpressionKind::Parameter && operand->m_Type.IsUndefined())
            operand->m_Type = typed->m_Type;
}

bool IsUntypedParameter(SqlExpression const& expression)
{
    return expression.m_Kind == SqlExpressionKind::Parameter && expression.m_Type.IsUndefined();
}

// Parameters among the operands of '+', '-', '*' and '/' take the type of
// the first operand that has one, as the usual SQL rule has it, except
// where that operand is a date or time a parameter is added to or
// subtracted from (the parameter is then a TIME) or a TIME a parameter
// multiplies or divides (an LREAL). With no typed operand the parameter's
// type cannot be known: false after logging.
bool TypeArithmeticParameters(SqlExpression& expression, CErrorLog& log)
{
    auto& operands = expression.m_Arguments;
    SqlExpression const* typed = nullptr;
    for (auto& operand : operands)
        if (!IsUntypedParameter(*operand) && !operand->m_Type.IsUndefined()) {
            typed = operand.get();
            break;
        }
    for (size_t i = 0; i < operands.size(); ++i) {
        SqlExpression& operand = *operands[i];
        if (!IsUntypedParameter(operand))
            continue;
        if (typed == nullptr) {
            log.LogError(operand.m_Location, g_SqlAccessModule, SQL_MSG_PARAMETER_UNTYPED, operand.m_Column + 1);
            return false;
        }
        ElementaryType type = typed->m_Type.GetType();
        int const op = expression.m_Operators[i];
        if (i > 0 && (op == '+' || op == '-') &&
            (type == ET_DATE_AND_TIME || type == ET_DATE || type == ET_TIME_OF_DAY))
            type = ET_TIME;
        else if (i > 0 && (op == '*' || op == '/') && type == ET_TIME)
            type = ET_LREAL;
        operand.m_Type = type == typed->m_Type.GetType() ? typed->m_Type : CSqlValueType(type);
    }
    return true;
}

// The type an untyped parameter takes as an argument a function declares
// of type declared: that type, or for a generic one a text when texts fit
// (the type of every parameter nothing else types), else the widest type
// of the category.
CSqlValueType ParameterTypeFor(ElementaryType declared)
{
    if (declared < ET_TYPE && declared != ET_UNDEFINED)
        return CSqlValueType(declared, declared == ET_STRING || declared == ET_WSTRING ? 254 : 1);
    for (ElementaryType type : {ET_WSTRING, ET_LREAL, ET_LINT, ET_ULINT, ET_LWORD, ET_DATE_AND_TIME, ET_TIME,
                                ET_TIME_OF_DAY, ET_DATE, ET_BOOL})
        if (CValueType(type).IsTypeOf(declared))
            return CSqlValueType(type, type == ET_WSTRING ? 254 : 1);
    return CSqlValueType();
}

} // namespace

// Recursion here follows the tree, whose depth the parser bounded.
bool SqlSelectStatement::CheckExpression(SqlExpression& expression, CErrorLog& log)
{
    bool ok = true;
    if (expression.m_Kind != SqlExpressionKind::Function)
        for (auto& argument : expression.m_Arguments)
            ok = CheckExpression(*argument, log) && ok;
    if (!ok)
        return false;

    auto const requireBoolean = [&](SqlExpression const& operand) {
        if (operand.m_Type.GetType() == ET_BOOL || operand.m_Type.IsUndefined())
            return true;
        log.LogError(operand.m_Location, g_SqlAccessModule, SQL_MSG_NOT_BOOLEAN, TypeName(operand.m_Type));
        return false;
    };
    auto const requireComparable = [&](SqlExpression const& a, SqlExpression const& b) {
        if (a.m_Type.IsUndefined() || b.m_Type.IsUndefined() || a.m_Type.CanCompareWith(b.m_Type))
            return true;
        log.LogError(b.m_Location, g_SqlAccessModule, SQL_MSG_CANNOT_COMPARE, TypeName(a.m_Type),
                     TypeName(b.m_Type));
        return false;
    };
    auto const requireString = [&](SqlExpression const& operand) {
        if (IsStringType(operand.m_Type) || operand.m_Type.IsUndefined())
            return true;
        log.LogError(operand.m_Location, g_SqlAccessModule, SQL_MSG_NOT_STRING, TypeName(operand.m_Type));
        return false;
    };

    auto& arguments = expression.m_Arguments;
    switch (expression.m_Kind) {
    case SqlExpressionKind::Literal:
        expression.m_Type = CSqlValueType(expression.m_Literal);
        return true;
    case SqlExpressionKind::CurrentTimestamp:
        expression.m_Type = CSqlValueType(ET_DATE_AND_TIME);
        return true;
    case SqlExpressionKind::Parameter:
        // Typed by what it is compared with or assigned to (below and in
        // CheckAssignments), else WVarChar once the statement is checked.
        return true;
    case SqlExpressionKind::Cast: {
        // The type was read with the CAST; a value of the operand's type
        // must convert to it. Texts are read at run time, where a text that
        // is no value of the type fails the execution.
        CSqlValueType const& from = arguments[0]->m_Type;
        CErrorLogToNull quiet;
        CValue trial(from.GetType());
        if (!from.IsUndefined() && !IsStringType(from) &&
            !trial.ChangeType(quiet, ErrorLocationNull(), expression.m_Type.GetType())) {
            log.LogError(expression.m_Location, g_SqlAccessModule, SQL_MSG_BAD_CAST, TypeName(from),
                         TypeName(expression.m_Type));
            return false;
        }
        return true;
    }
    case SqlExpressionKind::Arithmetic: {
        if (!TypeArithmeticParameters(expression, log))
            return false;
        // The result type is what the logic values' own operators give for
        // the operand types (DT - TIME is DT, DINT + LREAL is LREAL, TIME *
        // LREAL is TIME), except that whole numbers give LINT (ULINT with a
        // ULINT or LWORD operand): SQL computes them in 64 bits. '/' takes its type from '*', which promotes alike:
        // the zero operands of this trial would make '/' itself fail.
        CErrorLogToNull quiet;
        CValue result(arguments[0]->m_Type.GetType());
        // A sign takes what negation takes (numbers and TIME); '+' leaves
        // the value as it is.
        int const sign = expression.m_Operators[0];
        if ((sign == '-' || sign == '+') && result.GetType() != ET_UNDEFINED) {
            CValue trial(result);
            if (!trial.Negate(quiet, expression.m_Location)) {
                log.LogError(expression.m_Location, g_SqlAccessModule,
                             sign == '-' ? SQL_MSG_BAD_NEGATION : SQL_MSG_BAD_SIGN, TypeName(arguments[0]->m_Type));
                return false;
            }
            if (sign == '-')
                result = SqlIntegerArithmetic::IsWhole(result.GetType()) ? CValue(ET_LINT) : trial;
        }
        for (size_t i = 1; i < arguments.size(); ++i) {
            CSqlValueType const left(result.GetType());
            CValue right(arguments[i]->m_Type.GetType());
            int const op = expression.m_Operators[i];
            // Whole numbers combine in 64 bits, as the evaluator does.
            if (SqlIntegerArithmetic::IsWhole(result.GetType()) && SqlIntegerArithmetic::IsWhole(right.GetType())) {
                result = CValue(SqlIntegerArithmetic::ResultType(result.GetType(), right.GetType()));
                continue;
            }
            bool const combined = op == '+'   ? result.Add(quiet, expression.m_Location, right)
                                  : op == '-' ? result.Sub(quiet, expression.m_Location, right)
                                              : result.Mul(quiet, expression.m_Location, right);
            if (!combined || result.GetType() == ET_STRING || result.GetType() == ET_WSTRING) {
                log.LogError(arguments[i]->m_Location, g_SqlAccessModule, SQL_MSG_BAD_ARITHMETIC,
                             TypeName(left), TypeName(arguments[i]->m_Type), op);
                return false;
            }
        }
        expression.m_Type = CSqlValueType(result.GetType());
        return true;
    }
    case SqlExpressionKind::Column: {
        bool byLabel = false;
        unsigned index = 0;
        bool const tableMatches = expression.m_Qualifier.GetKind() == SqlIdentifierNone ||
                                  expression.m_Qualifier.IsEqualTo(m_Table.m_TableName);
        if (!tableMatches || !m_TableColumns.FindColumn(expression.m_Name, index, byLabel)) {
            log.LogError(expression.m_Location, g_SqlAccessModule, SQL_MSG_COLUMN_NOT_FOUND,
                         expression.m_Name.GetValue().c_str(), m_Table.m_TableName.c_str());
            return false;
        }
        expression.m_Column = index;
        expression.m_Type = *m_TableColumns.GetColumn(index);
        return true;
    }
    case SqlExpressionKind::Concatenate: {
        uint64_t length = 0;
        ElementaryType type = ET_STRING;
        for (auto& argument : arguments) {
            ok = requireString(*argument) && ok;
            length += argument->m_Type.GetLength();
            if (argument->m_Type.GetType() == ET_WSTRING)
                type = ET_WSTRING;
        }
        expression.m_Type = CSqlValueType(type, uint32_t(length > 65535 ? 65535 : length));
        return ok;
    }
    case SqlExpressionKind::Function:
        return CheckFunction(expression, log);
    case SqlExpressionKind::Compare:
    case SqlExpressionKind::Between:
    case SqlExpressionKind::In:
        TypeParameters(arguments);
        for (size_t i = 1; i < arguments.size(); ++i)
            ok = requireComparable(*arguments[0], *arguments[i]) && ok;
        break;
    case SqlExpressionKind::And:
    case SqlExpressionKind::Or:
    case SqlExpressionKind::Not:
        for (auto& argument : arguments)
            ok = requireBoolean(*argument) && ok;
        break;
    case SqlExpressionKind::IsNull:
        break;
    case SqlExpressionKind::Like:
        for (auto& argument : arguments)
            ok = requireString(*argument) && ok;
        break;
    }
    expression.m_Type = CSqlValueType(ET_BOOL);
    return ok;
}

// Functions are the logic library's standard functions, found by name in
// the compiler's function table; their result type is the declared one, or
// for a generic result the type of the argument that decides it.
bool SqlSelectStatement::CheckFunction(SqlExpression& expression, CErrorLog& log)
{
    std::string const& name = expression.m_Name.GetValue();
    VMFunctionDefinition const* function = nullptr;
    for (unsigned i = 0; i < CVMFunctionMetadata::m_VMFunctionDefinitionCount; ++i) {
        VMFunctionDefinition const& candidate = CVMFunctionMetadata::m_VMFunctionDefinitions[i];
        if (expression.m_Name.IsCaseSensitive() ? name == candidate.m_Name
                                                : strcasecmp(name.c_str(), candidate.m_Name) == 0) {
            function = &candidate;
            break;
        }
    }
    // Only a function whose result SQL knows how to keep exact is callable.
    SqlExactValue::FunctionRuleEntry const* rule =
        function != nullptr ? SqlExactValue::FindFunctionRule(function->m_Name) : nullptr;
    if (rule == nullptr) {
        log.LogError(expression.m_Location, g_SqlAccessModule, SQL_MSG_FUNCTION_NOT_FOUND, name.c_str());
        return false;
    }
    auto& arguments = expression.m_Arguments;
    bool const countOk = function->m_bVariableArguments
                             ? arguments.size() >= size_t(function->m_ArgumentCount)
                             : arguments.size() == size_t(function->m_ArgumentCount);
    if (!countOk) {
        log.LogError(expression.m_Location, g_SqlAccessModule, SQL_MSG_ARGUMENT_COUNT, function->m_Name,
                     function->m_ArgumentCount, unsigned(arguments.size()));
        return false;
    }
    bool ok = true;
    CSqlValueType result(function->m_ReturnType);
    CSqlValueType deciding;
    for (size_t i = 0; i < arguments.size(); ++i) {
        SqlExpression& argument = *arguments[i];
        auto const& declared = function->m_Arguments[function->m_bVariableArguments ? 0 : i];
        if (IsUntypedParameter(argument))
            argument.m_Type = ParameterTypeFor(declared.m_Type);
        if (!CheckExpression(argument, log)) {
            ok = false;
            continue;
        }
        if (!argument.m_Type.IsUndefined() && !argument.m_Type.IsTypeOf(declared.m_Type)) {
            log.LogError(argument.m_Location, g_SqlAccessModule, SQL_MSG_ARGUMENT_TYPE, unsigned(i + 1),
                         function->m_Name, TypeName(argument.m_Type));
            ok = false;
        } else if (declared.m_bResultTypeArgument && !argument.m_Type.IsUndefined() &&
                   (deciding.IsUndefined() || Precedence(argument.m_Type) > Precedence(deciding))) {
            deciding = argument.m_Type;
        }
    }
    if (!ok)
        return false;
    // Several arguments that decide a generic result are promoted to one
    // type before the call, as the values' operators promote two operands
    // (MOD of a SINT and a DINT is a DINT).
    if (result.IsGeneric() && !deciding.IsUndefined())
        result = deciding;
    // A generic result the arguments leave open (ROUND of an integer, a NULL
    // argument) takes the widest type of its category.
    if (!result.IsTypeOf(function->m_ReturnType) || result.IsGeneric()) {
        if (CValueType(ET_LREAL).IsTypeOf(function->m_ReturnType))
            result = CSqlValueType(ET_LREAL);
        else if (CValueType(ET_STRING).IsTypeOf(function->m_ReturnType))
            result = CSqlValueType(ET_STRING, 254);
        else if (CValueType(ET_LINT).IsTypeOf(function->m_ReturnType))
            result = CSqlValueType(ET_LINT);
    }
    if (result.GetType() == ET_STRING || result.GetType() == ET_WSTRING)
        result.SetLength(254);
    expression.m_pFunction = function;
    expression.m_pFunctionRule = rule;
    expression.m_Type = result;
    return true;
}
