// libFuzzer target for user-written number and date/time patterns: the input
// is a decimal pattern, then (after a NUL) a date/time pattern. Every pattern
// either parses or returns an error; parsed ones format a spread of values.
// A crash, a hang or a sanitizer report is a finding.
//
// Build with -DZV_BUILD_FUZZ=ON (CTest runs it as fuzz.DecimalFormatFuzz).
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "DateTimeFormat.h"
#include "DecimalFormat.h"
#include "TextInputFromRawData.h"

#include "TextOutputString.h"
#include "ZVLocale.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

ZV_FUZZ_TARGET(DecimalFormatFuzz)(uint8_t const* data, size_t size)
{
    if (size > 4096)
        return 0;
    uint8_t const* nul = static_cast<uint8_t const*>(memchr(data, 0, size));
    size_t decimalSize = nul ? static_cast<size_t>(nul - data) : size;

    TextInputFromRawData input(data, static_cast<unsigned>(decimalSize));
    DecimalFormat decimal;
    CTextOutputString out;
    if (decimal.ParseDecimalFormat(&input) == 0) {
        double const doubles[] = {0.0, -0.0, 0.5, 1.5, -2.5, 1234.5678, 1e-300, 1e300, 4.9e-324,
                                  std::numeric_limits<double>::infinity(), std::nan("")};
        for (double d : doubles) {
            decimal.FormatDouble(d, out);
            out.Clear();
        }
        long long const integers[] = {0, 1, -1, 1000, LLONG_MAX, LLONG_MIN};
        for (long long i : integers) {
            decimal.FormatInt64(i, out);
            out.Clear();
        }
        decimal.FormatUInt64(ULLONG_MAX, out);
        decimal.PrintDecimalFormat(out);
        out.Clear();
    }

    if (nul) {
        DateTimeFormat format;
        format.ParseDateTimeFormat(reinterpret_cast<char const*>(nul + 1),
                                   static_cast<uint32_t>(size - decimalSize - 1));
        format.FormatDateTime(CZVLocale(), nullptr, 133000000000000000LL, out);
        format.IsCompleteTimeOfDayFormat();
    }
    return 0;
}

} // namespace ZV_TEST_FILE_ID
