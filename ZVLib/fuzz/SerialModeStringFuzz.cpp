// libFuzzer target for the serial mode string parser. Any input may only
// succeed or fail with logged errors; a mode that parses must print back to a
// string that parses to the same settings, and its baud rate must be one a
// port can be set to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OutputLog.h"
#include "SerialModeString.h"
#include "SerialModeStringParser.h"
#include "TextInputZVString.h"
#include "TextOutputString.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

bool Parse(CSerialModeString& mode, std::string const& text, unsigned int& errors)
{
    TextInputZVString input(text, "Mode");
    COutputLogNull log;
    CSerialModeStringParser parser(&input, &log);
    bool const ok = mode.ParseString(parser);
    errors = parser.GetErrorCount();
    return ok;
}

std::string Print(CSerialModeString const& mode)
{
    CTextOutputString out;
    mode.Print(out, true);
    return out.GetString();
}

ZV_FUZZ_TARGET(SerialModeStringFuzz)(uint8_t const* data, size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    CSerialModeString mode;
    unsigned int errors = 0;
    bool const ok = Parse(mode, text, errors);
    // Success and a clean error log go together, except for a value cut off
    // by the end of the input, which fails without a message.
    if (ok && errors != 0)
        std::abort();
    // Settings stored by a failed parse are still valid ones.
    if (!mode.IsBaudRateSupported() || mode.GetTotalBitsPerCharacter() < 7 || mode.GetTotalBitsPerCharacter() > 12)
        std::abort();
    if (!ok)
        return 0;
    std::string const printed = Print(mode);
    CSerialModeString again;
    if (!Parse(again, printed, errors) || Print(again) != printed)
        std::abort();
    termios t{};
    if (!mode.ApplyToTermios(&t))
        std::abort();
    return 0;
}

} // namespace ZV_TEST_FILE_ID
