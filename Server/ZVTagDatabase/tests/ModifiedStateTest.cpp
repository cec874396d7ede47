/*
 * Runs a table of state and event pairs against a modification tracker whose instances are linked
 * to parents. Each table row builds a fresh chain of three, drives the leaf to a starting state
 * through the public setters, applies one step and expects leaf, middle and root to end in the
 * same state. A second test checks that changes do not spread to siblings and no longer reach a
 * parent after detaching.
 */
#include "ModifiedState.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {

enum Step { Modify, Start, CompleteOk, CompleteFailed };

void Apply(ModifiedState& state, Step step)
{
    switch (step) {
    case Modify: state.SetModified(); break;
    case Start: state.SetTransferStarted(); break;
    case CompleteOk: state.SetTransferComplete(true); break;
    case CompleteFailed: state.SetTransferComplete(false); break;
    }
}

// Drives a state to `from` through the public transitions.
void Reach(ModifiedState& state, ModifiedState::State from)
{
    // Nothing is reset here, so the state passed in has to be fresh.
    if (from == ModifiedState::Unchanged)
        return;
    state.SetModified();
    if (from == ModifiedState::Modified)
        return;
    // Starting a transfer has no effect on an unchanged state, so SetModified has to come first.
    // ModifiedDuringTransfer takes three calls: modify, start, modify.
    state.SetTransferStarted();
    if (from == ModifiedState::ModifiedDuringTransfer)
        state.SetModified();
}

TEST(ModifiedState, TransitionsReachTheWholeParentChain)
{
    using S = ModifiedState;
    // A change made during a transfer outlives it: ModifiedDuringTransfer ends as Modified even
    // after CompleteOk, where TransferInProgress ends as Unchanged.
    struct Case {
        S::State from;
        Step step;
        S::State to;
    } const cases[] = {
        {S::Unchanged, Modify, S::Modified},
        {S::Modified, Modify, S::Modified},
        {S::TransferInProgress, Modify, S::ModifiedDuringTransfer},
        {S::ModifiedDuringTransfer, Modify, S::ModifiedDuringTransfer},
        {S::Unchanged, Start, S::Unchanged},
        {S::Modified, Start, S::TransferInProgress},
        {S::TransferInProgress, Start, S::TransferInProgress},
        {S::ModifiedDuringTransfer, Start, S::ModifiedDuringTransfer},
        {S::TransferInProgress, CompleteOk, S::Unchanged},
        {S::TransferInProgress, CompleteFailed, S::Modified},
        {S::ModifiedDuringTransfer, CompleteOk, S::Modified},
        {S::ModifiedDuringTransfer, CompleteFailed, S::Modified},
        {S::Unchanged, CompleteOk, S::Unchanged},
        {S::Unchanged, CompleteFailed, S::Unchanged},
        {S::Modified, CompleteOk, S::Modified},
        {S::Modified, CompleteFailed, S::Modified},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " step " << c.step);
        ModifiedState root;
        ModifiedState middle(&root);
        ModifiedState leaf(&middle);
        Reach(leaf, c.from);
        ASSERT_EQ(root.GetState(), c.from);
        Apply(leaf, c.step);
        EXPECT_EQ(leaf.GetState(), c.to);
        EXPECT_EQ(middle.GetState(), c.to);
        EXPECT_EQ(root.GetState(), c.to);
        EXPECT_EQ(leaf.IsModified(), c.to == S::Modified || c.to == S::ModifiedDuringTransfer);
        EXPECT_EQ(leaf.IsTransferInProgress(), c.to == S::TransferInProgress || c.to == S::ModifiedDuringTransfer);
    }
}

TEST(ModifiedState, AChildLeavesItsSiblingsAndADetachedStateAlone)
{
    ModifiedState root;
    ModifiedState first(&root);
    ModifiedState second(&root);
    first.SetModified();
    EXPECT_TRUE(root.IsModified());
    EXPECT_FALSE(second.IsModified());

    // If the link were still in place, the last SetModified would turn root from
    // TransferInProgress into ModifiedDuringTransfer.
    second.SetParent(nullptr);
    root.SetTransferStarted();
    second.SetModified();
    EXPECT_EQ(root.GetState(), ModifiedState::TransferInProgress);
}

} // namespace ZV_TEST_FILE_ID
