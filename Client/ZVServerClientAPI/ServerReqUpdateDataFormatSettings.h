#pragma once

// Update Data Format Settings (type 78): the client's new formats for the
// server to use in its replies; the reply is empty.
#include "DataFormatSettings.h"
#include "ServerReq.h"

class CLIENT_API ServerReqUpdateDataFormatSettings : public CServerReq {
public:
    static constexpr uint16_t Type = 78;

    explicit ServerReqUpdateDataFormatSettings(CDataFormatSettings const& settings) : m_Settings(settings) {}

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Update Data Format Settings"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override
    {
        m_Settings.SaveDataFormatSettings(linkVersion, out);
        return true;
    }
    bool LoadReply(uint16_t, uint32_t, CBinaryInput&) override
    {
        m_bComplete = true;
        return true;
    }

private:
    CDataFormatSettings m_Settings;
};
