#pragma once

// Reads the content of a Unicode literal, U&'...' or U&"...", resolving its
// escapes: "\\" is one backslash, "\XXXX" four and "\+XXXXXX" six hexadecimal
// digits give one code point, appended as UTF-8. A bad escape logs message
// 300 over the text from the backslash to the offending character.
#include "CommonModelExport.h"

#include <string>

class CErrorLog;
class CTextInput;
class CZVTextLocation;

class COMMON_MODEL_API CSqlUnicodeParser {
public:
    // Neither the input nor the log is owned; both must outlive the parser.
    CSqlUnicodeParser(CTextInput& input, CErrorLog& log);

    // Reads "U", "&", the quote and the text up to the same quote or the end
    // of input, appending the content to out. False after a logged bad escape.
    bool GetString(std::string& out);
    // Exactly `digits` hexadecimal digits; their value, or -1 after logging
    // message 300 over the text from start to the offending character.
    int ReadHexValue(CZVTextLocation const& start, int digits);

private:
    void LogInvalidEscape(CZVTextLocation const& start, CZVTextLocation const& end);

    CTextInput& m_Input;
    CErrorLog& m_Log;
};
