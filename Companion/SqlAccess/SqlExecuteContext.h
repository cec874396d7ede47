#pragma once

// What one execution of an SQL statement runs with. CSqlExecuteContext is
// the statement's error log (messages go to the output log it was given) and
// carries the data-format settings and the time-zone name; the extended
// context adds what the tables of the tag database read: the list that
// collects tag commands issued by UPDATE, the elementary types shown as
// VarChar and whether unsigned SQL types may be shown. Nothing is owned.
#include <cstdint>
#include <string>
#include <vector>

#include "ErrorLog.h"
#include "SqlAccessExport.h"

class CDataFormatSettings;
class CSqlValue;
class CTagCommandList;

class SQL_ACCESS_API CSqlExecuteContext : public CErrorLog {
public:
    CSqlExecuteContext(CDataFormatSettings const* settings, std::string const& timeZoneName, COutputLog* log);
    ~CSqlExecuteContext() override;

    CDataFormatSettings const* GetDataFormatSettings() const { return m_pSettings; }
    std::string const& GetTimeZoneName() const { return m_TimeZoneName; }

    // The values bound to the statement's parameters, by parameter index
    // (not owned; none when null).
    void SetParameterValues(std::vector<CSqlValue> const* values) { m_pParameters = values; }
    // Null when there is no value for the index.
    CSqlValue const* GetParameterValue(uint32_t index) const;

private:
    std::vector<CSqlValue> const* m_pParameters = nullptr;
    CDataFormatSettings const* m_pSettings;
    std::string m_TimeZoneName;
};

class SQL_ACCESS_API CSqlExecuteContextEx : public CSqlExecuteContext {
public:
    // typesMappedToVarChar: bit n set shows elementary type n as VarChar.
    CSqlExecuteContextEx(CDataFormatSettings const* settings, std::string const& timeZoneName, COutputLog* log,
                         CTagCommandList* tagCommands, int32_t typesMappedToVarChar, bool allowUnsigned);
    ~CSqlExecuteContextEx() override;

    // Null when the statement may not issue tag commands.
    CTagCommandList* GetTagCommandList() const { return m_pTagCommands; }
    int32_t GetTypesMappedToVarChar() const { return m_TypesMappedToVarChar; }
    bool GetAllowUnsigned() const { return m_bAllowUnsigned; }

private:
    CTagCommandList* m_pTagCommands;
    int32_t m_TypesMappedToVarChar;
    bool m_bAllowUnsigned;
};
