/*
 * Receives log messages, splits each located one into a range, severity, number and text, and
 * files it under its module. AppendMessage passes everything to the extraction, which relies on
 * CSourceLocation for the range and for the position of the colon after it. Results gather in
 * m_Files until Clear, and FindFile reads them back.
 */
#include "CodeAnnotations.h"

#include "SourceLocation.h"

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int SeverityOfLogType(COutputLog::LogType type)
{
    switch (type) {
    case COutputLog::LogTypeError:
        return CCodeAnnotations::SeverityError;
    case COutputLog::LogTypeWarning:
        return CCodeAnnotations::SeverityWarning;
    default:
        return CCodeAnnotations::SeverityOther;
    }
}

} // namespace

CCodeAnnotations::CCodeAnnotations() = default;

CCodeAnnotations::CCodeAnnotations(CCodeAnnotations const& other) = default;

CCodeAnnotations& CCodeAnnotations::operator=(CCodeAnnotations const& other) = default;

CCodeAnnotations::~CCodeAnnotations() = default;

void CCodeAnnotations::Clear()
{
    m_Files.clear();
}

void CCodeAnnotations::AppendMessage(LogType type, int /*code*/, char const* text, unsigned length)
{
    ExtractErrorFromCompilerOutputMessage(type, text, length);
}

bool CCodeAnnotations::ExtractErrorFromCompilerOutputMessage(LogType type, char const* text, unsigned length)
{
    if (text == nullptr)
        return false;
    std::string const message(text, length);
    CSourceLocation location;
    unsigned int colon = 0;
    // colon is an unsigned int, so "no colon" arrives as npos cut to that width. The comparison
    // needs the same cast, since the full npos would not match where size_t is wider.
    if (!location.ParseLocation(message, colon) || colon == static_cast<unsigned int>(std::string::npos))
        return false;

    Annotation annotation;
    annotation.m_StartLine = location.GetStartLine();
    annotation.m_StartColumn = location.GetStartColumn();
    annotation.m_EndLine = location.GetEndLine();
    annotation.m_EndColumn = location.GetEndColumn();

    std::string::size_type const first = colon;
    std::string::size_type const second = message.find(':', first + 1);
    // In "Main(12,5-9): error 101: text" the colons are at 12 and 23, which leaves the word
    // "error", code 101 and the text " text". Each scan stops at the second colon, so it cannot
    // run into the text.
    if (second != std::string::npos) {
        // "<location>: <word> <number>: <text>"
        std::string::size_type p = first + 1;
        while (p < second && message[p] == ' ')
            ++p;
        std::string::size_type const wordStart = p;
        while (p < second && IsAsciiLetter(message[p]))
            ++p;
        std::string const word = message.substr(wordStart, p - wordStart);
        while (p < second && message[p] == ' ')
            ++p;
        // Message numbers are small; more digits than an int holds are not
        // a number.
        int code = 0;
        while (p < second && message[p] >= '0' && message[p] <= '9' && code < 100000000) {
            code = code * 10 + (message[p] - '0');
            ++p;
        }
        // The match is case-sensitive: lower-case words count, as CErrorLog::LogVA writes them
        // after a location.
        annotation.m_Severity = word == "warning" ? SeverityWarning : word == "error" ? SeverityError : SeverityOther;
        annotation.m_Code = code;
        annotation.m_Text = message.substr(second + 1);
    } else {
        annotation.m_Severity = SeverityOfLogType(type);
        annotation.m_Code = 0;
        annotation.m_Text = message.substr(first + 1);
    }
    AddError(location.GetFullModuleName(), annotation);
    return true;
}

void CCodeAnnotations::AddError(std::string const& module, Annotation const& annotation)
{
    // The index operator creates an empty list for a module's first annotation.
    m_Files[module].push_back(annotation);
}

CCodeAnnotations::AnnotationList const* CCodeAnnotations::FindFile(std::string const& module) const
{
    // A lookup with find adds no empty list for an unknown module. The returned pointer survives
    // additions for other modules, but not Clear.
    auto const found = m_Files.find(module);
    return found == m_Files.end() ? nullptr : &found->second;
}
