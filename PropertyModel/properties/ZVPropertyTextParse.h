#pragma once

// Parses the text of a WSTRING property value with one of the system's
// parsers. The parse context writes its messages to the error log's output;
// on failure the context's error and warning counts are added to the log's.
#include "ErrorLog.h"
#include "OutputLog.h"
#include "TextInputZVString.h"

#include <string>

namespace propertymodel {

template <typename Context, typename Parse>
bool ParsePropertyText(std::string const& text, char const* sourceName, CErrorLog& errors, Parse parse)
{
    TextInputZVString input(text, sourceName);
    COutputLogNull discard;
    COutputLog* output = errors.GetOutputLog() != nullptr ? errors.GetOutputLog() : &discard;
    Context context(&input, output);
    if (parse(context))
        return true;
    errors.PropagateErrorAndWarningCount(context);
    return false;
}

} // namespace propertymodel
