// libFuzzer target for the user-rights readers: the text rights file, the
// binary rights file and the client access context a client sends at logon.
// The first byte picks the reader (and the link version of the context).
//
// Text: whatever parses must save to a text that parses again, without
// error, to the same entries. Binary data and contexts may only end in the
// stream's documented exceptions; anything else, a crash or a hang, is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "BinaryInputFromReadOnlyData.h"
#include "ClientAccessContext.h"
#include "SecuritySettings.h"
#include "SecuritySettingsParseContext.h"
#include "TextInputZVString.h"

#include "OutputLog.h"
#include "TextOutputString.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

void CheckTextRoundTrip(std::string const& text)
{
    COutputLogNull log;
    TextInputZVString input(text, "fuzz");
    CSecuritySettingsParseContext context(&input, &log);
    CSecuritySettings settings;
    settings.ParseText(context);

    CTextOutputString saved;
    saved.SetLineTermination(TextLineTerminationLF);
    settings.SaveAsText(saved);
    TextInputZVString again(saved.GetString(), "saved");
    CSecuritySettingsParseContext againContext(&again, &log);
    CSecuritySettings reread;
    if (!reread.ParseText(againContext) || !(reread == settings))
        std::abort();
}

ZV_FUZZ_TARGET(SecuritySettingsFuzz)(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t const selector = data[0];
    ++data;
    --size;
    switch (selector % 3) {
    case 0:
        CheckTextRoundTrip(std::string(reinterpret_cast<char const*>(data), size));
        break;
    case 1: {
        BinaryInputFromReadOnlyData in(BinaryStringLengthUTF8, data, unsigned(size));
        CSecuritySettings settings;
        try {
            settings.LoadBinary(in);
        } catch (CBinaryInput::EOFException const&) {
        } catch (std::length_error const&) {
        }
        break;
    }
    default: {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data, unsigned(size));
        CClientAccessContext context("127.0.0.1");
        uint16_t const version = uint16_t(selector / 3);
        try {
            context.LoadAccessContext(version, in);
        } catch (CBinaryInput::EOFException const&) {
        } catch (std::length_error const&) {
        }
        // The rights of a client never come from its data.
        if (context.m_Rights != CSecuritySettingsAccessRights() || !context.GetCurrentUserName().empty())
            std::abort();
        break;
    }
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
