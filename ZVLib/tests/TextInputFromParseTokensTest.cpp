/*
 * Checks an input that reads several parse tokens, or slices of them, as one continuous text.
 * Offsets for Seek and Tell count bytes across the joined slices, while each character read
 * reports the line and column it has in its own token. The fixture supplies tokens at unrelated
 * places, so a location carried over from the previous slice would be noticed.
 */
#include "ParseToken.h"
#include "TextInputFromParseTokens.h"

#include <gtest/gtest.h>

#include "ZVTestTextLocation.h"

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

CZVTextLocation At(CZVTextLocationSourceName* name, int line, int column)
{
    return ZVTestTextLocation(name, line, column);
}

CParseToken TokenAt(char const* text, CZVTextLocationSourceName* name, int line, int column)
{
    // The range is empty because only its start matters here: the expected columns are counted
    // from there.
    return CParseToken(text, CErrorLocationTextRange(At(name, line, column), At(name, line, column)));
}

struct ReadChar {
    int cp;
    int line;
    int column;
    bool operator==(ReadChar const& o) const { return cp == o.cp && line == o.line && column == o.column; }
};

// Found by GoogleTest through the argument's namespace; a failed comparison then shows readable
// values.
void PrintTo(ReadChar const& c, std::ostream* os)
{
    *os << "{" << c.cp << " @" << c.line << "," << c.column << "}";
}

std::vector<ReadChar> ReadAll(CTextInput& input)
{
    std::vector<ReadChar> out;
    int cp = 0;
    CZVTextLocation where;
    while (input.ReadCodePointWithLocation(cp, where))
        out.push_back({cp, where.GetLine(), where.GetColumn()});
    return out;
}

class TextInputFromParseTokensTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so m_Name has to stay ahead of
    // the location and tokens that use it.
    TextInputFromParseTokensTest()
        : m_Name(new CZVTextLocationSourceName("Src")),
          m_Location(m_Name),
          m_Ab(TokenAt("ab", m_Name, 1, 1)),
          m_Cd(TokenAt("cd", m_Name, 3, 5)),
          m_Word(TokenAt("h\xC3\xA9llo", m_Name, 2, 2)),
          m_Empty(TokenAt("", m_Name, 9, 9))
    {
    }

    CZVTextLocationSourceName* m_Name; // kept alive by m_Location
    CZVTextLocation m_Location;
    CParseToken m_Ab;
    CParseToken m_Cd;
    CParseToken m_Word;
    CParseToken m_Empty;
};

} // namespace

TEST_F(TextInputFromParseTokensTest, EachSliceReadsAtItsTokensPlace)
{
    TextInputFromParseTokens input;
    input.AddToken(m_Ab);
    input.AddToken(m_Empty); // not added
    input.AddToken(m_Cd);
    // The 3 is a length in bytes, not an end: two bytes for the accented letter and one for the l.
    // The letter still takes a single column, so the l is at 4.
    input.AddToken(m_Word, 1, 3); // the bytes of "él"
    EXPECT_EQ(ReadAll(input), (std::vector<ReadChar>{
                                  {'a', 1, 1}, {'b', 1, 2}, {'c', 3, 5}, {'d', 3, 6}, {0xE9, 2, 3}, {'l', 2, 4}}));
    // At the end Tell gives -1 and not the total length.
    EXPECT_EQ(input.Tell(), -1);
    EXPECT_STREQ(input.GetCurrentLocation().GetSourceNamePtr(), "Src");
}

TEST_F(TextInputFromParseTokensTest, SeekAndSavedPositions)
{
    TextInputFromParseTokens input;
    input.AddToken(m_Ab);
    input.AddToken(m_Cd);
    input.AddToken(m_Word, 1, 200); // cut to the text: "éllo"
    int cp = 0;
    ASSERT_TRUE(input.ReadCodePoint(cp));
    EXPECT_EQ(input.Tell(), 1);

    // The joined bytes are a and b at 0 and 1, c and d at 2 and 3, the two-byte letter at 4 and 5,
    // then l, l and o at 6 to 8. Reading from 2 therefore gives six characters out of seven bytes.
    input.Seek(2);
    EXPECT_EQ(input.Tell(), 2);
    auto const fromTwo = ReadAll(input);
    ASSERT_EQ(fromTwo.size(), 6u);
    EXPECT_EQ(fromTwo[0], (ReadChar{'c', 3, 5}));
    EXPECT_EQ(fromTwo[2], (ReadChar{0xE9, 2, 3}));

    // Inside a slice the location is advanced to the byte sought.
    input.Seek(7);
    EXPECT_EQ(ReadAll(input), (std::vector<ReadChar>{{'l', 2, 5}, {'o', 2, 6}}));

    input.Seek(100);
    EXPECT_EQ(input.Tell(), -1);
    EXPECT_FALSE(input.ReadCodePoint(cp));

    input.Seek(3);
    CTextInput::Position saved;
    input.SavePosition(saved);
    auto const first = ReadAll(input);
    input.RestorePosition(saved);
    EXPECT_EQ(ReadAll(input), first);
    // A position saved at the end stays at the end.
    input.SavePosition(saved);
    // Moves away from the end first, so that restoring has something to undo.
    input.Seek(0);
    input.RestorePosition(saved);
    EXPECT_FALSE(input.ReadCodePoint(cp));
}

TEST_F(TextInputFromParseTokensTest, EmptyInputEndsAtOnce)
{
    TextInputFromParseTokens input;
    // Starts at 7 to show that a failed read sets the code point to 0.
    int cp = 7;
    EXPECT_FALSE(input.ReadNextCodePoint(cp));
    EXPECT_EQ(cp, 0);
    EXPECT_EQ(input.Tell(), -1);
}

}  // namespace ZV_TEST_FILE_ID
