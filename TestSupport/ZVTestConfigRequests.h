#pragma once

// The configuration requests a configuration client sends that the client
// library has no class for, as the tests send them: Tag Config
// Change (type 23: add, delete, rename, move ...) and Tag Config Bulk Change
// (type 41: a paste of configuration text into a folder, or the restore of
// the whole configuration). Each reply's success flag and messages are
// kept; what follows them is read past.
#include <cstdint>
#include <string>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ServerReqTag.h"

class ZVTestTagConfigChange : public ServerReqTag {
public:
    static constexpr int32_t Rename = 4;

    ZVTestTagConfigChange(std::string tagName, int32_t code, std::string parameter)
        : ServerReqTag(0, std::move(tagName)), m_Code(code), m_Parameter(std::move(parameter))
    {
    }
    uint16_t GetType() const override { return 23; }
    char const* GetTypeName() const override { return "Tag Config Change"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        out << m_TagName << m_Code << m_Parameter;
        return true;
    }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput& in) override
    {
        ReadSuccessFlagAndErrorLog(in);
        m_bComplete = true;
        return true;
    }

private:
    int32_t m_Code;
    std::string m_Parameter;
};

class ZVTestTagConfigBulkChange : public ServerReqTag {
public:
    static constexpr uint8_t Paste = 1;
    static constexpr uint8_t Restore = 2;

    // folder: where a paste goes (empty for a restore); text: the
    // configuration text, as a client's clipboard holds it.
    ZVTestTagConfigBulkChange(std::string folder, uint8_t code, std::string text)
        : ServerReqTag(0, std::move(folder)), m_Code(code), m_Text(std::move(text))
    {
    }
    uint16_t GetType() const override { return 41; }
    char const* GetTypeName() const override { return "Tag Config Bulk Change"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        out << m_TagName << m_Code << static_cast<uint32_t>(378) << std::string("clipboard");
        return out.Write(m_Text.data(), static_cast<unsigned>(m_Text.size()));
    }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput& in) override
    {
        ReadSuccessFlagAndErrorLog(in);
        in >> m_ResultName;
        m_bComplete = true;
        return true;
    }
    std::string const& GetResultName() const { return m_ResultName; }

private:
    uint8_t m_Code;
    std::string m_Text;
    std::string m_ResultName;
};

