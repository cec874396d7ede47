// The database's side of the history SQL tables (keeping their catalog in
// step with the history index) and trends drawn from SQL statements.
#include "Database.h"

#include "ClientAccessContext.h"
#include "HisdataAggregator.h"
#include "OutputLog.h"
#include "PlotDataRequestTrend.h"
#include "SqlColumn.h"
#include "SqlCommandOnServer.h"
#include "SqlDataSourceHistoricData.h"
#include "SqlDataTableTimestampData.h"
#include "TagDatabaseModule.h"
#include "TagScale.h"

#include <cstdint>
#include <mutex>

namespace {

// Messages of the trend check.
constexpr unsigned NotTwoColumnsText = 935;
constexpr unsigned NotATimeColumnText = 936;
constexpr unsigned NotAValueColumnText = 937;
constexpr unsigned ExecuteFailedText = 938;

// What every row of a statement's trend is given: good quality and the
// log reason of values read by SQL.
constexpr unsigned RowQuality = 192;
constexpr uint8_t RowFlag = 5;

// The statement lives as long as the attempt.
struct CommandReference {
    explicit CommandReference(SqlCommandOnServer* command) : m_p(command) { m_p->AddRef(); }
    ~CommandReference() { m_p->Release(); }
    CommandReference(CommandReference const&) = delete;
    CommandReference& operator=(CommandReference const&) = delete;
    SqlCommandOnServer* m_p;
};

char const* SqlTypeName(SqlColumn const& column) { return column.GetSqlTypeName(0, true); }

} // namespace

void CDatabase::HandleChangeInHistoricDataIndex()
{
    std::lock_guard<std::mutex> hold(m_HistoricCatalogLock);
    uint32_t const number = m_HistoricDataStore.GetIndex().GetChangeNumber();
    if (number == m_HistoricDataIndexChangeNumber)
        return;
    PrintLog("Regenerate historic data SQL metadata...");
    if (m_pHistoricDataSource != nullptr)
        m_pHistoricDataSource->RegenerateMetadata();
    m_HistoricDataIndexChangeNumber = number;
    // Clients holding the catalog see that it changed.
    m_SqlDataSources.UpdateTimestamp();
}

void CDatabase::TryTrendDataRequestAsSQLQuery(CClientAccessContext const& context, PlotDataRequestTrend& trend)
{
    trend.SetNoDataSourceSQLQuery();
    CommandReference command(new SqlCommandOnServer(&context.GetDataFormatSettings(), context.GetCurrentUserName(),
                                                    INT64_MAX, 0, true));
    COutputLogToRawList messages;
    command.m_p->Prepare(m_SqlDataSources, trend.GetTagName(), false, &messages);
    if (command.m_p->GetParseResult() == 0)
        return;   // not a statement: the name simply has no data
    if (command.m_p->GetSemanticResult() != 1 && command.m_p->GetExecuteResult() != 1) {
        trend.ReportDataSourceError(messages);
        return;
    }

    // Only a SELECT has result columns: anything that would change the
    // database fails here and is never executed.
    CZVLocale const& locale = context.GetClientLocale();
    if (command.m_p->GetResultColumnCount() != 2) {
        trend.ReportDataSourceError(locale, g_TagDatabaseModule, NotTwoColumnsText);
        return;
    }
    SqlColumn const& time = *command.m_p->GetResultColumn(0);
    SqlColumn const& value = *command.m_p->GetResultColumn(1);
    if (!time.IsTypeOf(ET_ANY_DATE)) {
        trend.ReportDataSourceError(locale, g_TagDatabaseModule, NotATimeColumnText, SqlTypeName(time));
        return;
    }
    bool const digital = value.GetType() == ET_BOOL;
    if (!digital && !value.IsTypeOf(ET_ANY_MAGNITUDE)) {
        trend.ReportDataSourceError(locale, g_TagDatabaseModule, NotAValueColumnText, SqlTypeName(value));
        return;
    }

    trend.ReportValidDataSource();
    CTagScale scale;
    if (digital)
        scale.SetDigitalScale("False", "True");
    else
        scale.SetOpenEnded(ET_LREAL);
    trend.SetTagScale(scale);
    if (SqlTable const* table = command.m_p->GetTopLevelSqlTable())
        trend.SetDataSourceSQLQuery(table->GetName(), time.m_Name, value.m_Name);
    ExtractTrendDataFromSQLQuery(context, *command.m_p, trend);
}

void CDatabase::ExtractTrendDataFromSQLQuery(CClientAccessContext const& context, SqlCommandOnServer& command,
                                             PlotDataRequestTrend& trend)
{
    trend.CalculateResampleIntervalAndAllocateDataPoints();
    int64_t const start = trend.GetReadStartTimestamp().GetValue();
    int64_t const end = trend.GetEnd().GetValue();
    CHisdataAggregator aggregator(start, end, trend.GetSampleInterval().GetValue());
    unsigned const mode = trend.GetReadMode();
    if (mode == PlotDataRequestTrend::ReadAll || mode == PlotDataRequestTrend::ReadFront) {
        if (!command.Execute(&context.GetClientTimeZone(), nullptr, nullptr, 0, nullptr)) {
            trend.ReportDataSourceError(context.GetClientLocale(), g_TagDatabaseModule, ExecuteFailedText);
        } else {
            // The latest row before the window and the earliest after it.
            int64_t lowerTime = 0;
            int64_t upperTime = CZVTimestamp::Never;
            CValue lowerValue, upperValue;
            bool lower = false, upper = false;
            for (uint32_t row = 1; command.MoveToResultRow(row); ++row) {
                CSqlValue time, value, converted;
                command.GetResultColumnValue(0, time);
                command.GetResultColumnValue(1, value);
                if (!ConvertSqlKey(time, ET_DATE_AND_TIME, converted))
                    continue;   // a NULL or unconvertible time has no place on the axis
                int64_t const ticks = SqlMillisecondsToTicks(converted.GetLINT());
                if (ticks < start && ticks > lowerTime) {
                    lowerTime = ticks;
                    lowerValue = value;
                    lower = true;
                }
                if (ticks > end && ticks < upperTime) {
                    upperTime = ticks;
                    upperValue = value;
                    upper = true;
                }
                CValue sample = value;
                aggregator.AddRecord(ticks, RowQuality, sample, RowFlag);
            }
            if (lower && mode == PlotDataRequestTrend::ReadAll)
                trend.SetLowerBound(lowerTime, RowQuality, lowerValue, RowFlag);
            if (upper)
                trend.SetUpperBound(upperTime, RowQuality, upperValue, RowFlag);
        }
    }
    aggregator.CopyDataToTrendDataRequest(trend);
}
