#include "ZVTextLocation.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

TEST(CZVTextLocationTest, TabMovesToTheNextStop)
{
    struct Case {
        int startColumn;
        int expected;
    } const cases[] = {{1, 5}, {3, 5}, {4, 5}, {5, 9}, {8, 9}};
    for (auto const& c : cases) {
        CZVTextLocation at;
        at.IncrementByOffset(c.startColumn - 1);
        at.IncrementByCodePoint('\t');
        EXPECT_EQ(at.GetColumn(), c.expected) << "from column " << c.startColumn;
        EXPECT_EQ(at.GetCharacterCount(), c.startColumn);
    }
}

TEST(CZVTextLocationTest, LineFeedStartsANewLine)
{
    CZVTextLocation at;
    at.IncrementByCodePoint('a');
    at.IncrementByCodePoint('\n');
    EXPECT_EQ(at.GetLine(), 2);
    EXPECT_EQ(at.GetColumn(), 1);
    EXPECT_EQ(at.GetCharacterCount(), 0);
}

TEST(CZVTextLocationTest, PrintLocation)
{
    char buf[512];
    CZVTextLocation none;
    EXPECT_EQ(none.PrintLocation(buf), 11);
    EXPECT_STREQ(buf, "NoFile(1,1)");

    auto* name = new CZVTextLocationSourceName("main.st");
    CZVTextLocation named(name);
    named.IncrementByCodePoint('\n');
    named.IncrementByOffset(4);
    EXPECT_EQ(named.PrintLocation(buf), 12);
    EXPECT_STREQ(buf, "main.st(2,5)");

    // A name too long for the buffer is cut, never overrun.
    CZVTextLocation longName(new CZVTextLocationSourceName(std::string(600, 'n')));
    EXPECT_EQ(longName.PrintLocation(buf), 511);
    EXPECT_EQ(std::string(buf), std::string(511, 'n'));
}

// The reference count of a shared name must follow every copy, move and
// assignment: a count one too low frees the name while a location still uses
// it (caught by the address sanitizer), one too high leaks it.
TEST(CZVTextLocationTest, SourceNameReferencesFollowCopiesAndMoves)
{
    auto* name = new CZVTextLocationSourceName("a.st");
    {
        CZVTextLocation first(name);
        EXPECT_EQ(name->GetRefCount(), 1);
        {
            CZVTextLocation copy(first);
            EXPECT_EQ(name->GetRefCount(), 2);
            CZVTextLocation assigned;
            assigned = copy;
            EXPECT_EQ(name->GetRefCount(), 3);
            auto const& same = assigned;
            assigned = same; // self-assignment keeps the count
            EXPECT_EQ(name->GetRefCount(), 3);

            CZVTextLocation moved(std::move(copy));
            EXPECT_EQ(name->GetRefCount(), 3);
            EXPECT_EQ(copy.GetSourceNamePtr(), nullptr);

            CZVTextLocation moveAssigned;
            moveAssigned = std::move(moved);
            EXPECT_EQ(name->GetRefCount(), 3);
            EXPECT_STREQ(moveAssigned.GetSourceNamePtr(), "a.st");
        }
        EXPECT_EQ(name->GetRefCount(), 1);

        CZVTextLocationSourceName* ref = first.GetSourceNameRef();
        EXPECT_EQ(ref, name);
        EXPECT_EQ(name->GetRefCount(), 2);
        ref->Release();

        first.SetSourceName(name); // the same name again
        EXPECT_EQ(name->GetRefCount(), 1);
        std::string text;
        first.GetSourceName(text);
        EXPECT_EQ(text, "a.st");
    }
    // `name` is gone here; the sanitizer reports a leak otherwise.

    // Replacing the name of the only holder frees the old name.
    CZVTextLocation at(new CZVTextLocationSourceName("old"));
    at.SetSourceName(new CZVTextLocationSourceName("new"));
    EXPECT_STREQ(at.GetSourceNamePtr(), "new");
    at.SetSourceName(nullptr);
    std::string text = "unchanged";
    at.GetSourceName(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(at.GetSourceNameRef(), nullptr);
}

TEST(CZVTextLocationTest, MoveAndResetPositions)
{
    CZVTextLocation from(new CZVTextLocationSourceName("x"));
    from.IncrementByCodePoint('\n');
    from.IncrementByOffset(3);
    CZVTextLocation to(std::move(from));
    EXPECT_EQ(to.GetLine(), 2);
    EXPECT_EQ(to.GetColumn(), 4);
    EXPECT_EQ(from.GetLine(), 1);
    EXPECT_EQ(from.GetColumn(), 1);
    EXPECT_EQ(from.GetCharacterCount(), 0);

    to.Reset();
    EXPECT_EQ(to.GetLine(), 1);
    EXPECT_EQ(to.GetColumn(), 1);
    EXPECT_STREQ(to.GetSourceNamePtr(), "x");
    EXPECT_EQ(to.GetTabWidth(), 4);
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
