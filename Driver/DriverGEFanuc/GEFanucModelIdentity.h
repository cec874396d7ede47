#pragma once

// The CPU model a PLC reports (its major and minor CPU ids) and the name of
// that model, from a table sorted by major * 256 + minor.
#include <cstdint>
#include <string>

class GEFanucModelIdentity {
public:
    struct Model {
        uint16_t m_Key;
        char const* m_pName;
    };

    GEFanucModelIdentity() = default;
    GEFanucModelIdentity(uint8_t major, uint8_t minor);

    uint8_t GetMajorId() const { return m_Major; }
    uint8_t GetMinorId() const { return m_Minor; }
    // The table's row; null for a model the table does not know.
    Model const* GetModel() const { return m_pModel; }
    // The table's name, or "Unknown <major>h <minor>h" in hex.
    std::string GetModelName() const;

    // The row with the key, by binary search; null when there is none.
    static Model const* FindModel(uint16_t key);

private:
    uint8_t m_Major = 0;
    uint8_t m_Minor = 0;
    Model const* m_pModel = nullptr;
};
