/*
 * Turns the text of an index range into a list of dimensions, splitting it at commas, each entry
 * at its colon, and reading each part as a decimal index. The list is stored only once every entry
 * has been read.
 */
#include "OpcUANumericRange.h"

#include "OpcUAStatusCodes.h"
#include "OpcUAString.h"

#include <string_view>
#include <utility>

namespace {

// A decimal number of at least one digit that fits 32 bits, the whole of
// text.
bool ParseIndex(std::string_view text, uint32_t& index)
{
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is;
        // 4294967296 is rejected.
        if (value > UINT32_MAX)
            return false;
    }
    index = static_cast<uint32_t>(value);
    return true;
}

bool ParseDimension(std::string_view text, OpcUANumericRange::Dimension& dimension)
{
    size_t const colon = text.find(':');
    if (colon == std::string_view::npos) {
        if (!ParseIndex(text, dimension.m_Low))
            return false;
        dimension.m_High = dimension.m_Low;
        return true;
    }
    // "2:4" gives 2 and 4, while "3:3" and "4:2" fail the last test. "1:2:3" fails because the
    // second part, "2:3", is not a number.
    return ParseIndex(text.substr(0, colon), dimension.m_Low) &&
           ParseIndex(text.substr(colon + 1), dimension.m_High) && dimension.m_Low < dimension.m_High;
}

} // namespace

uint32_t OpcUANumericRange::ParseNumericRange(OpcUAString const& range)
{
    // Cleared first, so a failed parse does not leave the previous range in place.
    m_Dimensions.clear();
    std::string_view text = range.GetString();
    if (text.empty())
        return OpcUAStatusCode::Good;
    std::vector<Dimension> dimensions;
    for (;;) {
        size_t const comma = text.find(',');
        Dimension dimension;
        // Without a comma, substr takes all that is left. "1," leaves an empty last entry, which
        // is invalid.
        if (!ParseDimension(text.substr(0, comma), dimension))
            return OpcUAStatusCode::Bad_IndexRangeInvalid;
        dimensions.push_back(dimension);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    m_Dimensions = std::move(dimensions);
    return OpcUAStatusCode::Good;
}
