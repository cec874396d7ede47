/*
 * Checks that a text update keeps its coloured lines in order, that an assigned copy is
 * independent, and that Back() works on an empty list.
 */
#include "TextBufferUpdate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Renders each line as colour and text, so one comparison covers order, count and both fields.
std::vector<std::string> Texts(CTextBufferUpdate const& update)
{
    std::vector<std::string> out;
    for (auto it = update.Begin(); it != update.End(); ++it)
        out.push_back(std::to_string(it->m_Colour.GetRGB()) + ":" + it->m_Text);
    return out;
}

} // namespace

TEST(TextBufferUpdate, LinesInOrderAndCopies)
{
    CTextBufferUpdate update;
    update.Append();
    update.Back().m_Text = "(* first *)";
    update.Append();
    // Red is the lowest part of the RGB number, so this prints as 1; the line before it keeps the
    // default colour, 0.
    update.Back().m_Colour = ZVColourRGB(1, 0, 0);
    update.Back().m_Text = "// second";
    EXPECT_EQ(Texts(update), (std::vector<std::string>{"0:(* first *)", "1:// second"}));

    CTextBufferUpdate copy;
    // Assigns to an existing object, so the assignment operator is tested and not the copy
    // constructor.
    copy = update;
    update.Clear();
    EXPECT_EQ(Texts(update), std::vector<std::string>{});
    EXPECT_EQ(Texts(copy), (std::vector<std::string>{"0:(* first *)", "1:// second"}));

    // Back() on an empty list gives a new empty line rather than undefined
    // behaviour.
    update.Back().m_Text = "x";
    EXPECT_EQ(Texts(update), std::vector<std::string>{"0:x"});
}

}  // namespace ZV_TEST_FILE_ID
