// The live-data poll of a client: its subscribed properties read from the
// tags, the alarm summary and the plot requests answered from the historian.
#include "Database.h"

#include "ConfigurationLock.h"
#include "DataSubscriptionServer.h"
#include "DatabaseTagPropertyHost.h"
#include "ClientAccessContext.h"
#include "PlotDataRequest.h"
#include "PlotDataRequestTrend.h"
#include "OutputLog.h"
#include "TextOutputString.h"

#include <atomic>
#include <string>

namespace {

// Link versions from this one accept a trend answered by an SQL query.
constexpr uint16_t kTrendAsSqlLinkVersion = 60;

} // namespace

int CDatabase::NewDatabaseInstanceId()
{
    static std::atomic<int> s_Last{0};
    int id = ++s_Last;
    while (id == 0)
        id = ++s_Last;
    return id;
}

void CDatabase::ChangeDatabaseInstanceId()
{
    m_DatabaseInstanceId = NewDatabaseInstanceId();
}

void CDatabase::ReadDataSubscription(CClientAccessContext const& context, uint16_t linkVersion,
                                     CDataSubscriptionServer* subscription, bool print)
{
    {
        CConfigurationReadLock lock(m_TagManager.GetConfigurationLock());
        int const instance = m_DatabaseInstanceId.load();
        bool const replaced = subscription->GetDatababseInstanceId() != instance;
        DatabaseTagPropertyHost host(*this);
        for (auto& [id, property] : subscription->GetProperties())
            property.ReadServerValue(replaced, &host);
        subscription->SetDatabaseInstanceId(instance);
        if (subscription->ReadAlarmSummary())
            m_AlarmManager.GetAlarmListSummary(context, subscription->GetAlarmListSummary());
    }
    // The historian locks for itself; the configuration lock is not held
    // while it reads files.
    for (auto& request : subscription->GetPlotDataRequests()) {
        m_HistoricDataStore.ReadPlotDataRequest(context.GetClientLocale(), *request);
        if (request->GetRequestType() == PlotDataRequest::RequestTrend) {
            auto& trend = static_cast<PlotDataRequestTrend&>(*request);
            if (linkVersion >= kTrendAsSqlLinkVersion && !trend.IsDataSourceValid())
                TryTrendDataRequestAsSQLQuery(context, trend);
            trend.CalculateDataSummary();
        }
        if (print) {
            // One message per request, its lines ended CR LF as the text
            // output ends them by default.
            CTextOutputString out;
            request->PrintPlotDataRequest(true, out);
            if (!out.GetString().ends_with('\n'))
                out.PrintLine();
            out.PrintLine();
            std::string const& text = out.GetString();
            LogOrNull().AppendMessage(COutputLog::LogTypeInformation, 0, text.c_str(),
                                      static_cast<unsigned>(text.size()));
        }
    }
}
