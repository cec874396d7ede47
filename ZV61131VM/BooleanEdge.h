#pragma once

// The state of an edge detector in logic memory: three bytes, Q, the input
// and the previous value. Any non-zero byte reads as true; the detector
// writes 0 and 1.
#include <cstdint>

struct BooleanEdge {
    uint8_t m_Q;
    uint8_t m_Input;
    uint8_t m_Previous;

    // Q = input AND NOT previous; previous = input.
    void ProcessRisingEdge()
    {
        bool input = m_Input != 0;
        m_Q = (input && m_Previous == 0) ? 1 : 0;
        m_Previous = input ? 1 : 0;
    }
    // Q = NOT input AND NOT previous; previous = NOT input.
    void ProcessFallingEdge()
    {
        bool input = m_Input != 0;
        m_Q = (!input && m_Previous == 0) ? 1 : 0;
        m_Previous = input ? 0 : 1;
    }
};
static_assert(sizeof(BooleanEdge) == 3, "an edge detector is three bytes of logic memory");
