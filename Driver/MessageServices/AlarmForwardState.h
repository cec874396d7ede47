#pragma once

// What the alarm router remembers of one watched alarm between scans, and
// the decision each scan makes from the alarm's state byte (bit 0 enabled,
// bit 1 active, bit 2 acknowledged): whether the alarm meets the send
// condition, for how long, and whether it goes into this scan's e-mail.
#include <cstdint>

struct AlarmForwardState {
    enum Phase : uint8_t { NotMet = 0, Pending = 1, Met = 2 };

    // The router's settings that the decision reads.
    struct Rules {
        uint8_t m_Condition = 1;
        int64_t m_PersistenceMS = 60000;
        bool m_bSendWhenConditionNotMet = false;
        bool m_bSendWhileConditionMet = false;
    };

    // Whether state byte s meets the condition: 0 enabled, active and not
    // acknowledged; 1 enabled and not acknowledged; 2 enabled and active;
    // 3 enabled; 4 always; any other value never.
    static bool ConditionTest(uint8_t condition, uint8_t s)
    {
        switch (condition) {
        case 0: return (s & 7) == 3;
        case 1: return (s & 5) == 1;
        case 2: return (s & 3) == 3;
        case 3: return (s & 1) != 0;
        case 4: return true;
        default: return false;
        }
    }
    // The bits of s the condition leaves free: a change of them while the
    // condition is met is what "send while met" reports.
    static uint8_t FilteredState(uint8_t condition, uint8_t s)
    {
        switch (condition) {
        case 1: return s & 2;
        case 2: return s & 4;
        case 3: return s & 6;
        case 4: return s;
        default: return 0;
        }
    }

    // The state of an alarm first seen at nowMS: pending from now when it
    // meets the condition.
    static AlarmForwardState FirstSeen(Rules const& rules, uint8_t s, int64_t nowMS)
    {
        AlarmForwardState state;
        state.m_bConditionMet = ConditionTest(rules.m_Condition, s);
        state.m_FilteredState = FilteredState(rules.m_Condition, s);
        state.m_Phase = state.m_bConditionMet ? Pending : NotMet;
        state.m_SinceMS = state.m_bConditionMet ? nowMS : 0;
        return state;
    }

    // One scan that saw the alarm with state byte s at nowMS; true when the
    // alarm goes into this scan's e-mail.
    bool Scan(Rules const& rules, uint8_t s, int64_t nowMS)
    {
        m_bStale = false;
        bool send = false;
        bool const met = ConditionTest(rules.m_Condition, s);
        if (met != m_bConditionMet) {
            if (!met) {
                send = m_Phase == Met && rules.m_bSendWhenConditionNotMet;
                m_Phase = NotMet;
            } else if (m_Phase == NotMet) {
                m_SinceMS = nowMS;
                m_Phase = Pending;
            }
            m_bConditionMet = met;
        }
        if (m_Phase == Pending && nowMS - m_SinceMS >= rules.m_PersistenceMS) {
            send = true;
            m_Phase = Met;
        }
        if (m_Phase == Met) {
            uint8_t const filtered = FilteredState(rules.m_Condition, s);
            if (filtered != m_FilteredState) {
                if (rules.m_bSendWhileConditionMet)
                    send = true;
                m_FilteredState = filtered;
            }
        }
        return send;
    }

    bool m_bConditionMet = false;
    uint8_t m_FilteredState = 0;
    Phase m_Phase = NotMet;
    // When the condition became met (tag-data milliseconds).
    int64_t m_SinceMS = 0;
    // Not seen by the scan that runs: dropped at its end.
    bool m_bStale = false;
};
