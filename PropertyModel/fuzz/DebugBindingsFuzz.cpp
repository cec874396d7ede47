// Parses arbitrary bytes as a debug binding list, both for compilation and
// for display (client pages carry these texts), and formats what the display
// parse kept. Messages located in the text are offered to the display parse
// so that their relocation runs too.
#include "DebugBindings.h"
#include "DebugBindingsEx.h"

#include "LogicParseContextEx.h"
#include "OutputLog.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_TARGET(DebugBindingsFuzz)(uint8_t const* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string const text(reinterpret_cast<char const*>(data), size);

    {
        TextInputZVString input(text, "Bindings");
        COutputLogNull log;
        CLogicParseContextEx context(&input, &log);
        CDebugBindings* list = nullptr;
        CDebugBindings::ParseNewDebugBindings(context, list);
        delete list;
    }

    COutputLogToRawList messages;
    for (char const* message : {"Bindings(1,6): error 1: a", "Bindings(2,1-3,4): warning 2: b", "Bindings: c",
                                "Bindings(1,1): error 3: d"})
        messages.AppendMessage(COutputLog::LogTypeError, 1, message, unsigned(std::char_traits<char>::length(message)));
    TextInputZVString input(text, "Bindings");
    CDebugBindingsEx bindings;
    bindings.ParseBindingText(input, messages);
    CTextOutputString out;
    bindings.FormatBindings(out);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
