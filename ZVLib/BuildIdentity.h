#pragma once

// The project name, build time and version of a compiled logic program, kept
// at the head of code and debug images as a versioned binary record.
#include <cstdint>
#include <string>

#include "ZVLibExport.h"
#include "ZVTimestamp.h"

class CBinaryInput;
class CBinaryOutput;
class COutputLog;

class ZVLIB_API CBuildIdentity {
public:
    // First two bytes of a saved identity (0x42 0x49).
    static constexpr uint16_t Magic = 0x4942;
    // Record version written by SaveContent.
    static constexpr uint16_t CurrentVersion = 3;

    CBuildIdentity() = default;
    // Empty name, timestamp 0, version 0.0.
    void Clear();
    // Name cleared, version = version / 100 . version % 100, build time now.
    void Set(unsigned version);

    // Magic, then SaveContent.
    void Save(CBinaryOutput& out) const;
    // Record version, name, build time, major, minor.
    void SaveContent(CBinaryOutput& out) const;
    // False when the magic is wrong (2 bytes consumed); else LoadContent.
    bool Load(CBinaryInput& in);
    // False for a record version outside 1..3 (only the version consumed, the
    // identity unchanged). Short data throws CBinaryInput::EOFException.
    bool LoadContent(CBinaryInput& in);
    // Three information lines: project, date, version.
    void Dump(COutputLog& log) const;

    std::string m_ProjectName;
    CZVTimestamp m_BuildTime;
    uint16_t m_MajorVersion = 0;
    uint16_t m_MinorVersion = 0;
};
