#pragma once

// The configuration requests a configuration client sends that the client
// library has no class for, as the tests send them: Tag Config
// Change (type 23: add, delete, rename, move ...), Tag Config Bulk Change
// (type 41: a paste of configuration text into a folder, or the restore of
// the whole configuration), Tag Set Properties (type 27) and Tag File Write
// (type 43: one file of a tag, a text file's text say). Each reply's
// success flag and messages are kept; what follows them is read past.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ServerReqTag.h"
#include "TagFileContent.h"
#include "Value.h"

// A request on a tag whose reply is its success flag and messages.
class ZVTestTagFlagRequest : public ServerReqTag {
public:
    using ServerReqTag::ServerReqTag;
    bool LoadReply(uint16_t, uint32_t, CBinaryInput& in) override
    {
        ReadSuccessFlagAndErrorLog(in);
        m_bComplete = true;
        return true;
    }
};

class ZVTestTagConfigChange : public ZVTestTagFlagRequest {
public:
    static constexpr int32_t Rename = 4;

    ZVTestTagConfigChange(std::string tagName, int32_t code, std::string parameter)
        : ZVTestTagFlagRequest(0, std::move(tagName)), m_Code(code), m_Parameter(std::move(parameter))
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
        // The name an add gave the new tag.
        if (!in.IsEOF())
            in >> m_ResultName;
        m_bComplete = true;
        return true;
    }
    std::string const& GetResultName() const { return m_ResultName; }

private:
    int32_t m_Code;
    std::string m_Parameter;
    std::string m_ResultName;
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

class ZVTestTagSetProperties : public ZVTestTagFlagRequest {
public:
    ZVTestTagSetProperties(std::string tag, std::vector<std::pair<std::string, CValue>> properties)
        : ZVTestTagFlagRequest(0, std::move(tag)), m_Properties(std::move(properties))
    {
    }
    uint16_t GetType() const override { return 27; }
    char const* GetTypeName() const override { return "Tag Set Properties"; }
    bool SaveRequest(uint16_t version, CBinaryOutput& out) override
    {
        out << m_TagName << static_cast<int32_t>(m_Properties.size());
        for (auto const& [name, value] : m_Properties) {
            out << name;
            value.SaveValue(version, out);
        }
        return true;
    }

private:
    std::vector<std::pair<std::string, CValue>> m_Properties;
};

// Tag File Write in the form of link versions 54 and later.
class ZVTestTagFileWrite : public ZVTestTagFlagRequest {
public:
    ZVTestTagFileWrite(std::string tag, std::string fileName, std::string const& text)
        : ZVTestTagFlagRequest(0, std::move(tag)), m_FileName(std::move(fileName))
    {
        m_Content.SetNewContent(text.data(), static_cast<unsigned>(text.size()));
    }
    uint16_t GetType() const override { return 43; }
    char const* GetTypeName() const override { return "Tag File Write"; }
    bool SaveRequest(uint16_t, CBinaryOutput& out) override
    {
        out << m_TagName << m_FileName;
        return m_Content.SaveFileContent(out);
    }

private:
    std::string m_FileName;
    TagFileContent m_Content;
};
