#pragma once

// Bounds the depth of the recursive walks over debug types and expressions:
// loading nested type and expression records, parsing nested index
// expressions, and following named type references. Data from outside (an
// image, a saved expression, a text) can nest without end, or refer to
// itself; past the limit the walk refuses instead of running off the stack.
//
// One counter per thread; each guard counts one level while it lives.
class DebugNesting {
public:
    static constexpr unsigned Limit = 64;

    DebugNesting() { ++Depth(); }
    ~DebugNesting() { --Depth(); }
    DebugNesting(DebugNesting const&) = delete;
    DebugNesting& operator=(DebugNesting const&) = delete;

    // True when this guard's level lies beyond the limit.
    bool TooDeep() const { return Depth() > Limit; }

private:
    static unsigned& Depth()
    {
        static thread_local unsigned depth = 0;
        return depth;
    }
};
