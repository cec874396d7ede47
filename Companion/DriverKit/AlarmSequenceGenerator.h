#pragma once

// Numbers alarms as they become newly active, so that a client can ask for
// the alarms above the last number it has seen. Numbers only grow (0 is
// never given; after 0xFFFFFFFF the count starts again at 1), also across a
// restart and a standby take-over: the state travels in "Data.zvdat" (as a
// record with an empty full name and the type name RecordTypeName) and in
// the standby's data transfer. Safe from any thread.
#include "DriverKitExport.h"

#include <atomic>
#include <cstdint>

class CBinaryInput;
class CBinaryOutput;

class DRIVERKIT_API AlarmSequenceGenerator {
public:
    static constexpr char const* RecordTypeName = "AlarmSequenceGenerator";

    // The next number.
    uint32_t GetNextSequenceNumber();
    // The last number given (0 before the first).
    uint32_t GetCurrentSequenceNumber() const { return m_Current.load(); }

    // u32: the last number given.
    void SaveGeneratorState(CBinaryOutput& out) const;
    // Reads the state; the generator goes on from the larger of its own and
    // the loaded number, so no number is given twice to a client that saw
    // the larger one. Throws as the binary input does.
    void LoadGeneratorState(CBinaryInput& in);
    // A number given before (read back with an alarm's record): the
    // generator goes on from the larger of its own and that number.
    void NoteSequenceNumber(uint32_t number);

private:
    std::atomic<uint32_t> m_Current{0};
};
