// Feeds arbitrary bytes to the small text-value parsers: colour values (text
// and binary form), GUIDs, cell references, report templates, URLs, the
// wildcard match and the natural-order comparison. The first byte chooses
// the parser. Invariants that must hold for any input are aborted on.
#include "BinaryInputFromReadOnlyData.h"
#include "CellReference.h"
#include "ColourValue.h"
#include "OPCMatchPattern.h"
#include "TextInputZVString.h"
#include "TextReportParseContext.h"
#include "UniformResourceLocator.h"
#include "ZVGuid.h"
#include "ZVNatrualSort.h"

#include "OutputLog.h"
#include "TextOutputString.h"
#include "ZVFuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ZV_TEST_FILE_ID {

// Case dispatch by the first byte modulo 8: each case builds its own reader over the remaining
// bytes. The colour text, wildcard and sort cases check their results and abort on a broken rule.
// The other cases ignore what the parser returns and only require that it comes back.
ZV_FUZZ_TARGET(TextValueParsersFuzz)(uint8_t const* data, size_t size)
{
    // The selector read and size - 1 below need at least one byte.
    if (size == 0 || size > 0x10000)
        return 0;
    uint8_t const mode = data[0];
    char const* const text = reinterpret_cast<char const*>(data + 1);
    unsigned const length = static_cast<unsigned>(size - 1);
    std::string const whole(text, length);

    // Only the low three bits select, so 0x06 and 0x86 both reach case 6; bit 7 is its option.
    switch (mode % 8) {
    case 0: {
        CColourValue value;
        if (value.ParseText(text, length)) {
            // What prints must parse back to the same value.
            CTextOutputString out;
            value.PrintColourValue(out);
            CColourValue back;
            if (!back.ParseText(out.GetString()))
                std::abort();
            ZVColourRGB const a = value.GetColour();
            ZVColourRGB const b = back.GetColour();
            // The kind is compared too, since two kinds could show the same red, green and blue.
            if (back.GetKind() != value.GetKind() ||
                a.GetRed() != b.GetRed() || a.GetGreen() != b.GetGreen() || a.GetBlue() != b.GetBlue())
                std::abort();
        }
        break;
    }
    case 1: {
        BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, data + 1, length);
        CColourValue value;
        try {
            // Any std::exception counts as a refusal here; another thrown type would escape.
            value.LoadColourValue(in);
        } catch (std::exception const&) {
        }
        break;
    }
    case 2: {
        TextInputZVString input(text, length, "Fuzz");
        ZVGuid guid;
        guid.ParseGuid(&input);
        break;
    }
    case 3: {
        TextInputZVString input(text, length, "Fuzz");
        CellReference cell;
        cell.ParseCellReference(input);
        CTextOutputString out;
        cell.PrintCellReference(out);
        break;
    }
    case 4: {
        TextInputZVString input(text, length, "Fuzz");
        COutputLogNull log;
        TextReportParseContext context(&input, &log);
        CParseToken token;
        // The count ends the loop even if the tokenizer stops advancing and never reports the end.
        for (size_t i = 0; i <= size && context.GetReportToken(token) != ParseTokenEOF; ++i) {
        }
        break;
    }
    case 5: {
        UniformResourceLocator url;
        url.ParseURL(whole);
        break;
    }
    case 6: {
        // The first NUL splits subject from pattern: "ab", NUL, "c*" gives "ab" and "c*". Without
        // one, the subject is everything and the pattern is empty.
        std::string::size_type const split = whole.find('\0');
        std::string const subject = whole.substr(0, split);
        std::string const pattern = split == std::string::npos ? std::string() : whole.substr(split + 1);
        int const result = OPCMatchPattern(subject, pattern, (mode & 0x80) != 0);
        if (result < 0 || result > 2)
            std::abort();
        break;
    }
    default: {
        std::string::size_type const split = whole.size() / 2;
        std::string const a = whole.substr(0, split);
        std::string const b = whole.substr(split);
        int const ab = ZVNatrualSort(a, b);
        int const ba = ZVNatrualSort(b, a);
        // Swapping the arguments must flip the sign. With ab = -1, both tests together leave only
        // ba > 0.
        if ((ab > 0) != (ba < 0) || (ab == 0) != (ba == 0))
            std::abort();
        break;
    }
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
