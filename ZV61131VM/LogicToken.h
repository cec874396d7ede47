#pragma once

// One token of the IEC 61131-3 Structured Text lexer: a shared-tokenizer
// token with the lexer's own codes (comments, pragmas, strings, literals,
// compound operators, quoted tag references, keywords) and, for a keyword,
// its row of the keyword table.
#include "ZV61131VMExport.h"

#include "ParseToken.h"

#include <cstdint>
#include <string>

// The token code. Codes below 128 are those of the shared tokenizer
// (ParseTokenType and the printable ASCII punctuation characters).
using LogicTokenType = int;

enum LogicTokenCode : int {
    LogicTokenComment = 128,          // (* ... *)
    LogicTokenCppComment = 129,       // // ... up to the line end
    LogicTokenPragma = 130,           // { ... }
    LogicTokenString = 131,           // '...' or STRING#'...'
    LogicTokenWString = 132,          // "..." or WSTRING#"..."
    LogicTokenInteger = 133,          // 12, 16#FF, INT#-5
    LogicTokenReal = 134,             // 1.5, 2E10, REAL#-1.5
    LogicTokenTimeLiteral = 135,      // T#..., TIME#...
    LogicTokenDateLiteral = 136,      // D#..., DATE#...
    LogicTokenDateAndTimeLiteral = 137, // DT#..., DATE_AND_TIME#...
    LogicTokenTimeOfDayLiteral = 138, // TOD#..., TIME_OF_DAY#...
    LogicTokenBoolLiteral = 139,      // BOOL#...
    LogicTokenAssign = 140,           // :=
    LogicTokenOutputAssign = 141,     // =>
    LogicTokenPower = 142,            // **
    LogicTokenTagReference = 143,     // %'...' or %"..."
    LogicTokenCharLiteral = 144,      // CHAR#'...'
    LogicTokenWCharLiteral = 145,     // WCHAR#"..."

    // Keywords (181 is not assigned).
    LogicKeyword_CONFIGURATION = 150,
    LogicKeyword_END_CONFIGURATION = 151,
    LogicKeyword_WITH = 152,
    LogicKeyword_READ_ONLY = 153,
    LogicKeyword_READ_WRITE = 154,
    LogicKeyword_RESOURCE = 155,
    LogicKeyword_END_RESOURCE = 156,
    LogicKeyword_TASK = 157,
    LogicKeyword_TYPE = 158,
    LogicKeyword_END_TYPE = 159,
    LogicKeyword_STRUCT = 160,
    LogicKeyword_END_STRUCT = 161,
    LogicKeyword_UNION = 162,
    LogicKeyword_END_UNION = 163,
    LogicKeyword_EXTENDS = 164,
    LogicKeyword_ARRAY = 165,
    LogicKeyword_OF = 166,
    LogicKeyword_POINTER = 167,
    LogicKeyword_TO = 168,
    LogicKeyword_AT = 169,
    LogicKeyword_CONSTANT = 170,
    LogicKeyword_F_EDGE = 171,
    LogicKeyword_R_EDGE = 172,
    LogicKeyword_SIZEOF = 173,
    LogicKeyword_RETAIN = 174,
    LogicKeyword_NON_RETAIN = 175,
    LogicKeyword_VOLATILE = 176,
    LogicKeyword_VAR = 177,
    LogicKeyword_VAR_INPUT = 178,
    LogicKeyword_VAR_OUTPUT = 179,
    LogicKeyword_VAR_IN_OUT = 180,
    LogicKeyword_VAR_TEMP = 182,
    LogicKeyword_VAR_EXTERNAL = 183,
    LogicKeyword_VAR_ACCESS = 184,
    LogicKeyword_VAR_CONFIG = 185,
    LogicKeyword_VAR_GLOBAL = 186,
    LogicKeyword_END_VAR = 187,
    LogicKeyword_EN = 188,
    LogicKeyword_ENO = 189,
    LogicKeyword_FALSE = 190,
    LogicKeyword_TRUE = 191,
    LogicKeyword_NULL = 192,
    LogicKeyword_PROGRAM = 193,
    LogicKeyword_END_PROGRAM = 194,
    LogicKeyword_FUNCTION = 195,
    LogicKeyword_END_FUNCTION = 196,
    LogicKeyword_FUNCTION_BLOCK = 197,
    LogicKeyword_END_FUNCTION_BLOCK = 198,
    LogicKeyword_CASE = 199,
    LogicKeyword_END_CASE = 200,
    LogicKeyword_ELSE = 201,
    LogicKeyword_EXIT = 202,
    LogicKeyword_FOR = 203,
    LogicKeyword_END_FOR = 204,
    LogicKeyword_BY = 205,
    LogicKeyword_DO = 206,
    LogicKeyword_IF = 207,
    LogicKeyword_THEN = 208,
    LogicKeyword_END_IF = 209,
    LogicKeyword_ELSEIF = 210,
    LogicKeyword_REPEAT = 211,
    LogicKeyword_UNTIL = 212,
    LogicKeyword_END_REPEAT = 213,
    LogicKeyword_RETURN = 214,
    LogicKeyword_WHILE = 215,
    LogicKeyword_END_WHILE = 216,
    LogicKeyword_ACTION = 217,
    LogicKeyword_END_ACTION = 218,
    LogicKeyword_INITIAL_STEP = 219,
    LogicKeyword_STEP = 220,
    LogicKeyword_END_STEP = 221,
    LogicKeyword_TRANSITION = 222,
    LogicKeyword_END_TRANSITION = 223,
    LogicKeyword_FROM = 224,
    LogicKeyword_NOT = 225,
    LogicKeyword_MOD = 226,
    LogicKeyword_AND = 227,
    LogicKeyword_OR = 228,
    LogicKeyword_XOR = 229,
    LogicKeyword_REF = 230,
    LogicKeyword_REF_TO = 231,
};

// Bits of a keyword's category set.
enum LogicKeywordCategory : unsigned int {
    LogicKeywordStatement = 0x01,
    LogicKeywordSequentialFunctionChart = 0x04,
    LogicKeywordConfiguration = 0x08,
    LogicKeywordOperator = 0x10,      // operators and literal words
    LogicKeywordProgramUnit = 0x20,
    LogicKeywordVarDeclaration = 0x40,
    LogicKeywordDataType = 0x80,
};

// One row of the keyword table.
struct LogicTokenInformation {
    char const* m_pKeyword;
    int m_Type;
    uint8_t m_bReserved;
    uint8_t m_bSecondFlag;
    // +1 opens a block, -1 closes one, 0 neither.
    int m_NestingStep;
    unsigned int m_Categories; // LogicKeywordCategory bits
    // The help page of the keyword, null when it has none.
    char const* m_pHelpPage;
};

class ZV61131VM_API CLogicToken : public CParseToken {
public:
    // An empty token without keyword row.
    CLogicToken();
    // An identifier token (type 6); no keyword lookup.
    CLogicToken(char const* text, CErrorLocationTextRange const& location);
    CLogicToken(std::string const& text, CErrorLocationTextRange const& location);
    // The base token, then TranslateKeywordToken.
    explicit CLogicToken(CParseToken&& token);
    explicit CLogicToken(CParseToken const& token);
    CLogicToken(CLogicToken const& other);
    // The source is left with type 0 and without keyword row.
    CLogicToken(CLogicToken&& other) noexcept;
    CLogicToken& operator=(CLogicToken const& other);
    CLogicToken& operator=(CLogicToken&& other) noexcept;
    ~CLogicToken() override;

    // Looks the text up in the keyword table (ignoring case); when found the
    // token takes the keyword's code and row, otherwise nothing changes.
    void TranslateKeywordToken();

    // The keyword row, null when the token is not a keyword.
    LogicTokenInformation const* GetKeywordInformation() const { return m_pKeyword; }

    // A keyword whose row is marked reserved.
    bool IsReservedWord() const;
    // An identifier or any keyword.
    bool IsAnyIdentifier() const;
    // VAR ... VAR_GLOBAL (177 to 186).
    bool IsVarDeclarationToken() const;
    // Integer, real or TIME literal.
    bool IsMagnitudeLiteral() const;
    // Any literal token, TRUE, FALSE or NULL included.
    bool IsLiteral() const;

    // The lexer's name of a token code, else the shared tokenizer's, else the
    // keyword of that code, else null.
    static char const* GetTokenName(int type);
    // The number of keyword rows (81).
    static int GetTokenCount();
    // The keyword row at index (table order), null outside 0 to count - 1.
    static LogicTokenInformation const* GetTokenInformation(int index);

private:
    // The lexer drops the row of a token it scans anew.
    friend class CLogicParseContext;

    LogicTokenInformation const* m_pKeyword;
};
