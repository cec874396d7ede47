/*
 * Splits a serial mode string into tokens, joining identifiers and underscores that touch into one
 * token before looking it up among the mode keywords.
 */
#include "SerialModeStringParser.h"

namespace {

// Sorted in strcasecmp order for the binary search of the parse context.
constexpr TokenKeyword g_SerialModeKeywords[] = {
    {"BAUD", SerialModeTokenBaud}, {"DATA", SerialModeTokenData},     {"DTR", SerialModeTokenDtr},
    {"IDSR", SerialModeTokenIdsr}, {"OCTS", SerialModeTokenOcts},     {"ODSR", SerialModeTokenOdsr},
    {"PARITY", SerialModeTokenParity}, {"RTS", SerialModeTokenRts},   {"STOP", SerialModeTokenStop},
    {"XON", SerialModeTokenXon},
};

}  // namespace

CSerialModeStringParser::CSerialModeStringParser(CTextInput* input, COutputLog* log)
    : CParseContext(input, log)
{
    SetIdentifierTokens(g_SerialModeKeywords, sizeof(g_SerialModeKeywords) / sizeof(g_SerialModeKeywords[0]));
}

CSerialModeStringParser::~CSerialModeStringParser() = default;

int CSerialModeStringParser::GetSerialModeToken(CParseToken& token)
{
    GetNextTokenSkipWS(token);
    if (token.Type() == ParseTokenIdentifier) {
        CParseToken next;
        for (;;) {
            int const type = GetNextToken(next);
            if (type != ParseTokenIdentifier && type != '_')
                break;
            token.Append(next);
        }
        // The loop has to read one token beyond the identifier to find its end, so that token is
        // handed back for the following call.
        ReplaceToken(std::move(next));
        // Looking up after joining matches the whole name, so DATA_X is not taken for DATA.
        TranslateIdentifierToken(token);
    }
    return token.Type();
}
