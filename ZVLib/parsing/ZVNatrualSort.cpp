#include "ZVNatrualSort.h"

#include "UnicodeCharacter.h"
#include "ZVUtf8.h"

#include <cstddef>
#include <vector>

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

// Reads the run of digits that starts with the current character as its
// digit values without leading zeros. The character after the run (if any)
// is left current and `more` tells whether there is one.
std::vector<int> ReadNumber(UpperCaseReader& reader, bool& more)
{
    std::vector<int> digits;
    do {
        int const digit = reader.Current().GetNumericValue();
        if (digit != 0 || !digits.empty())
            digits.push_back(digit);
        more = reader.Next();
    } while (more && reader.Current().IsDigit());
    return digits;
}

// Compares two digit runs by value, whatever their length: a run with more
// significant digits is larger, equal lengths compare digit by digit.
int CompareNumbers(std::vector<int> const& a, std::vector<int> const& b)
{
    if (a.size() != b.size())
        return a.size() > b.size() ? 1 : -1;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    return 0;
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
            int const order = CompareNumbers(ReadNumber(ra, haveA), ReadNumber(rb, haveB));
            if (order != 0)
                return order;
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
