#pragma once

// An output log that turns compiler messages ("Main(12,5-9): error 101:
// text") into per-module lists of annotations (a range, a severity, a code
// and a text), so that an editor can mark the lines. Messages without a
// location are dropped.
#include "ZVLibExport.h"

#include "OutputLog.h"

#include <list>
#include <map>
#include <string>

class ZVLIB_API CCodeAnnotations : public COutputLog {
public:
    enum Severity : int { SeverityWarning = 0, SeverityError = 1, SeverityOther = 2 };

    struct Annotation {
        int m_StartLine = 1;
        int m_EndLine = 1;
        int m_StartColumn = 1;
        int m_EndColumn = 1;
        int m_Severity = SeverityOther;
        int m_Code = 0; // the message number, 0 when the message carries none
        std::string m_Text;
    };
    using AnnotationList = std::list<Annotation>;

    CCodeAnnotations();
    CCodeAnnotations(CCodeAnnotations const& other);
    CCodeAnnotations& operator=(CCodeAnnotations const& other);
    ~CCodeAnnotations() override;

    // Removes every module and annotation.
    void Clear() override;
    // ExtractErrorFromCompilerOutputMessage; the code is not used.
    void AppendMessage(LogType type, int code, char const* text, unsigned length) override;

    // Records the message under its location's full module name (query
    // included). With "<location>: <word> <number>: <text>" the word gives
    // the severity ("warning", "error", else other) and the number the code;
    // with "<location>: <text>" the log type gives the severity and the code
    // is 0. The text keeps its leading blank. False (nothing recorded) when
    // the message has no location or no ":" after it.
    bool ExtractErrorFromCompilerOutputMessage(LogType type, char const* text, unsigned length);
    // Appends the annotation to the module's list, creating the list.
    void AddError(std::string const& module, Annotation const& annotation);
    // The module's annotations in the order recorded, null when it has none.
    AnnotationList const* FindFile(std::string const& module) const;

private:
    std::map<std::string, AnnotationList> m_Files;
};
