#include "ZVNatrualSort.h"

#include "UnicodeCharacter.h"
#include "ZVUtf8.h"

#include <cstdint>

namespace {

// A cursor over UTF-8 text that yields upper-cased characters.
class UpperCaseReader {
public:
    explicit UpperCaseReader(std::string const& text) : m_p(text.data()), m_End(text.data() + text.size()) {}

    bool AtEnd() const { return m_p >= m_End; }
    // The current character; only valid when not at the end.
    UnicodeCharacter const& Current() const { return m_Current; }
    // Decodes the next character into Current; false at the end.
    bool Next()
    {
        if (AtEnd())
            return false;
        m_Current.SetCodePoint(zv_codepoint_from_zvchar(m_p, m_End));
        m_Current.ToUpper();
        return true;
    }

private:
    char const* m_p;
    char const* m_End;
    UnicodeCharacter m_Current;
};

// Reads the run of digits that starts with the current character. The value
// wraps as a 32-bit signed number would; the character after the run (if
// any) is left current and `more` tells whether there is one.
int32_t ReadNumber(UpperCaseReader& reader, bool& more)
{
    uint32_t value = 0;
    do {
        value = value * 10u + static_cast<uint32_t>(reader.Current().GetNumericValue());
        more = reader.Next();
    } while (more && reader.Current().IsDigit());
    return static_cast<int32_t>(value);
}

} // namespace

int ZVNatrualSort(std::string const& a, std::string const& b)
{
    UpperCaseReader ra(a);
    UpperCaseReader rb(b);
    bool haveA = ra.Next();
    bool haveB = rb.Next();
    for (;;) {
        if (!haveB)
            return haveA ? 1 : 0;
        if (!haveA)
            return -1;
        if (ra.Current().IsDigit() && rb.Current().IsDigit()) {
            int32_t const na = ReadNumber(ra, haveA);
            int32_t const nb = ReadNumber(rb, haveB);
            if (na != nb)
                return na > nb ? 1 : -1;
            continue;
        }
        int const ca = ra.Current().GetCodePoint();
        int const cb = rb.Current().GetCodePoint();
        if (ca != cb)
            return ca - cb;
        haveA = ra.Next();
        haveB = rb.Next();
    }
}
