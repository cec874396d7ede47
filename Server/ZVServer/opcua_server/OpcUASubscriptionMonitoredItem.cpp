/*
 * Polls one node attribute on a time grid and turns the readings into queued data changes. A pass
 * first claims the due grid point under the item's lock, then reads the node under the namespace's
 * lock alone, then returns to the item's lock to compare and queue, so neither lock is taken
 * inside the other. GetNextTimeout has to run once before ProcessTimeout or ProcessTimeouts
 * samples anything, because it places the item on its grid. Deadband filters are checked against
 * node facts gathered in the constructor, so changing parameters needs no namespace lock.
 */
#include "OpcUASubscriptionMonitoredItem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "OpcUAAddressSpace.h"
#include "OpcUANamespace.h"
#include "OpcUANodeInterface.h"
#include "OpcUAStandardNodeIds.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAStructures.h"
#include "OpcUASubscriptionStatus.h"
#include "ZVScopedLock.h"
#include "ZVTimestamp.h"

namespace {

// The data types a deadband applies to: SByte to Double.
bool IsNumericDataType(OpcUANodeInterface* node)
{
    OpcUAVariant type;
    if (node == nullptr || !node->OpcUAReadAttribute(OpcUANodeInterface::AttributeDataType, type)
        || type.GetType() != OpcUAVariant::TypeNodeId)
        return false;
    OpcUANodeId const& id = type.GetNodeId();
    // The range test relies on the standard numbering, where the ids from SByte to Double are
    // consecutive and cover the integer and floating-point types; Boolean lies just below and
    // String just above.
    return id.GetNamespaceIndex() == 0 && id.GetIdentifierType() == OpcUANodeId::IdentifierNumeric
        && id.GetNumericId() >= OpcUAStandardNodeId::SByte && id.GetNumericId() <= OpcUAStandardNodeId::Double;
}

bool NumbersDifferBy(double now, double before, double width)
{
    // Comparisons with NaN are false, so without this test a value turning into NaN, or back,
    // would go unreported. NaN followed by NaN is no change.
    if (std::isnan(now) || std::isnan(before))
        return std::isnan(now) != std::isnan(before);
    // The bound itself is still inside the deadband: with width 0.5, a move from 10 to 10.5 is not
    // reported, one to 10.75 is.
    return std::fabs(now - before) > width;
}

// A value moved further than the deadband from the one last reported: for
// arrays, any element did (or the length changed). Values that are not
// numbers count as moved when they differ.
bool ExceedsDeadband(OpcUAVariant const& now, OpcUAVariant const& before, double width)
{
    if (now.IsArray() != before.IsArray())
        return true;
    if (now.IsArray()) {
        std::vector<OpcUAVariant> const& a = now.GetArray();
        std::vector<OpcUAVariant> const& b = before.GetArray();
        if (a.size() != b.size())
            return true;
        // One element beyond the width is enough; small moves are not added up across elements.
        for (size_t i = 0; i < a.size(); ++i)
            if (ExceedsDeadband(a[i], b[i], width))
                return true;
        return false;
    }
    double x = 0;
    double y = 0;
    if (!now.GetNumber(x) || !before.GetNumber(y))
        return !(now == before);
    return NumbersDifferBy(x, y, width);
}

} // namespace

// The next sample time stays at Never and the schedule pending until GetNextTimeout runs, since
// the sampling interval only arrives with SetMonitoringParameters.
OpcUASubscriptionMonitoredItem::OpcUASubscriptionMonitoredItem(unsigned id, OpcUANamespace* ns,
                                                               OpcUANodeInterface* node, unsigned attributeId,
                                                               OpcUANumericRange&& indexRange,
                                                               unsigned timestampsToReturn, unsigned monitoringMode)
    : m_Id(id), m_pNamespace(ns), m_pNode(node), m_AttributeId(attributeId), m_IndexRange(std::move(indexRange)),
      m_TimestampsToReturn(timestampsToReturn), m_MonitoringMode(monitoringMode),
      m_NextSampleTime(CZVTimestamp::Never)
{
    // What a deadband needs of the node, read once here, where the caller
    // holds the namespace's lock.
    if (attributeId == OpcUANodeInterface::AttributeValue) {
        // For attributes other than Value both flags stay false, so GetDeadbandWidth refuses a
        // deadband on them.
        m_bNumericValue = IsNumericDataType(node);
        m_bHasEngineeringRange =
            node != nullptr && node->OpcUAGetEngineeringRange(m_EngineeringLow, m_EngineeringHigh);
    }
}

OpcUASubscriptionMonitoredItem::~OpcUASubscriptionMonitoredItem()
{
    delete m_pNode;
}

uint32_t OpcUASubscriptionMonitoredItem::SetMonitoringParameters(OpcUATypeMonitoringParameters const& parameters,
                                                                 double publishingIntervalMs)
{
    OpcUAExtensionObject const& filter = parameters.m_Filter;
    OpcUATypeDataChangeFilter const* dataChange = nullptr;
    double deadbandWidth = 0.0;
    // A null type id means that no filter was sent; the defaults further down then apply.
    if (!(filter.GetTypeId() == OpcUANodeId())) {
        dataChange = filter.GetBodyAs<OpcUATypeDataChangeFilter>();
        if (dataChange == nullptr || dataChange->m_Trigger < 0 || dataChange->m_Trigger > static_cast<int32_t>(TriggerStatusValueTimestamp))
            return OpcUASubscriptionStatus::Bad_FilterNotAllowed;
        // The filter is checked in full before the lock is taken and before a member is written,
        // so a refusal leaves the earlier parameters working.
        uint32_t const status = GetDeadbandWidth(*dataChange, deadbandWidth);
        if (status != OpcUASubscriptionStatus::Good)
            return status;
    }
    // Milliseconds become 100-ns units by the factor 10000: a request of 1000 gives 10,000,000,
    // and one of 10 is raised to the 250 ms minimum. A negative request takes the publishing
    // interval. Huge requests are capped at 9.0e18, which still fits a long long, because
    // converting a larger double would be undefined.
    long long interval;
    if (parameters.m_SamplingInterval < 0.0)
        interval = static_cast<long long>(publishingIntervalMs * 10000.0);
    else if (parameters.m_SamplingInterval * 10000.0 >= 9.0e18)
        interval = static_cast<long long>(9.0e18);
    else
        interval = std::max(static_cast<long long>(parameters.m_SamplingInterval * 10000.0), MinSamplingInterval);
    // A NaN request gives no order at all; take the shortest interval.
    if (!(parameters.m_SamplingInterval == parameters.m_SamplingInterval) || interval <= 0)
        interval = MinSamplingInterval;
    // The queue always has room for at least one value; a request of 0 counts as 1 and one of 1000
    // becomes 64.
    unsigned const queueSize = parameters.m_QueueSize == 0 ? 1u : std::min(parameters.m_QueueSize, MaxQueueSize);

    CZVScopedLock lock(m_Lock);
    m_ClientHandle = parameters.m_ClientHandle;
    m_SamplingInterval = interval;
    m_QueueSize = queueSize;
    m_bDiscardOldest = parameters.m_DiscardOldest;
    // A shrinking queue loses its oldest values whatever the discard setting says, and the
    // survivors get no overflow bits.
    while (m_Queue.size() > m_QueueSize)
        m_Queue.pop_front();
    if (dataChange != nullptr) {
        m_Trigger = static_cast<unsigned>(dataChange->m_Trigger);
        m_DeadbandType = dataChange->m_DeadbandType;
        m_DeadbandValue = dataChange->m_DeadbandValue;
        m_DeadbandWidth = deadbandWidth;
    } else {
        m_Trigger = TriggerStatusValue;
        m_DeadbandType = 0;
        m_DeadbandValue = 0.0;
    }
    return OpcUASubscriptionStatus::Good;
}

uint32_t OpcUASubscriptionMonitoredItem::GetDeadbandWidth(OpcUATypeDataChangeFilter const& filter,
                                                          double& width) const
{
    width = 0.0;
    double const value = filter.m_DeadbandValue;
    switch (filter.m_DeadbandType) {
    case DeadbandNone:
        return OpcUASubscriptionStatus::Good;
    case DeadbandAbsolute:
    case DeadbandPercent:
        break;
    default:
        return OpcUASubscriptionStatus::Bad_DeadbandFilterInvalid;
    }
    // Deadbands are for numeric values only.
    if (!m_bNumericValue)
        return OpcUASubscriptionStatus::Bad_FilterNotAllowed;
    // Written as a negation so that NaN is refused together with negative values; infinity fails
    // the second test.
    if (!(value >= 0.0) || !std::isfinite(value))
        return OpcUASubscriptionStatus::Bad_DeadbandFilterInvalid;
    if (filter.m_DeadbandType == DeadbandAbsolute) {
        width = value;
        return OpcUASubscriptionStatus::Good;
    }
    if (value > 100.0)
        return OpcUASubscriptionStatus::Bad_DeadbandFilterInvalid;
    // A percentage of the engineering range; a value without one cannot
    // have it.
    if (!m_bHasEngineeringRange)
        return OpcUASubscriptionStatus::Bad_MonitoredItemFilterUnsupported;
    // With a range of -50 to 150, a deadband of 5 percent is 5 / 100 * 200 = 10 units.
    width = value / 100.0 * (m_EngineeringHigh - m_EngineeringLow);
    return OpcUASubscriptionStatus::Good;
}

void OpcUASubscriptionMonitoredItem::SetMonitoringMode(unsigned mode)
{
    CZVScopedLock lock(m_Lock);
    m_MonitoringMode = mode;
    // Sampling and Reporting share the queue, so switching between them keeps the values; those
    // gathered while sampling go out once the item reports.
    if (mode == Disabled) {
        // Sampling starts afresh when the item is enabled again: its first
        // sample is reported as a change.
        m_Queue.clear();
        m_bHasPreviousSample = false;
    }
}

unsigned OpcUASubscriptionMonitoredItem::GetMonitoringMode()
{
    CZVScopedLock lock(m_Lock);
    return m_MonitoringMode;
}

long long OpcUASubscriptionMonitoredItem::GetSamplingInterval()
{
    CZVScopedLock lock(m_Lock);
    return m_SamplingInterval;
}

unsigned OpcUASubscriptionMonitoredItem::GetQueueSize()
{
    CZVScopedLock lock(m_Lock);
    return m_QueueSize;
}

long long OpcUASubscriptionMonitoredItem::GetNextTimeout(long long now)
{
    CZVScopedLock lock(m_Lock);
    if (m_MonitoringMode == Disabled)
        return CZVTimestamp::Never;
    // With interval 300 and now 1000 the first grid point is (1000 / 300 + 1) * 300 = 1200.
    // Answering now does not cause a sample yet: TakeDueSampleTime still refuses until 1200.
    if (m_bSchedulePending) {
        // Whole intervals counted from the time origin: items of one
        // interval sample together.
        m_NextSampleTime = (now / m_SamplingInterval + 1) * m_SamplingInterval;
        m_bSchedulePending = false;
        return now;
    }
    return m_NextSampleTime;
}

bool OpcUASubscriptionMonitoredItem::TakeDueSampleTime(long long now)
{
    CZVScopedLock lock(m_Lock);
    if (m_MonitoringMode == Disabled || m_bSchedulePending || now < m_NextSampleTime)
        return false;
    // Skips the missed points in one step but stays in phase. With next time 300, interval 300 and
    // now 1000, missed is 2 and the next time becomes 300 + 3 * 300 = 1200, which is later than
    // now.
    long long const missed = (now - m_NextSampleTime) / m_SamplingInterval;
    m_NextSampleTime += (std::max(missed, 0LL) + 1) * m_SamplingInterval;
    return true;
}

void OpcUASubscriptionMonitoredItem::ProcessTimeout(long long now)
{
    if (TakeDueSampleTime(now))
        SampleNewValue(now);
}

void OpcUASubscriptionMonitoredItem::ProcessTimeouts(std::vector<OpcUASubscriptionMonitoredItem*> const& items,
                                                     long long now)
{
    // Holds plain pointers without adding references, so the caller must keep the items alive for
    // the whole pass.
    std::vector<OpcUASubscriptionMonitoredItem*> due;
    due.reserve(items.size());
    for (OpcUASubscriptionMonitoredItem* item : items)
        if (item->TakeDueSampleTime(now))
            due.push_back(item);
    std::vector<OpcUADataValue> samples;
    samples.reserve(std::min(due.size(), SamplesPerNamespaceLock));
    for (size_t first = 0; first < due.size();) {
        // Each batch takes at least its first item, so the loop advances. 600 due items of one
        // namespace are read as 256, 256 and 88; a change of namespace ends a batch early.
        OpcUANamespace* const ns = due[first]->m_pNamespace;
        size_t end = first;
        samples.clear();
        ns->OpcUALockNamespace();
        // A sample is added before the read, even if that read fails, which keeps samples[n -
        // first] matched to due[n].
        for (; end < due.size() && end - first < SamplesPerNamespaceLock && due[end]->m_pNamespace == ns; ++end)
            due[end]->ReadSample(now, samples.emplace_back());
        ns->OpcUAUnlockNamespace();
        // Storing waits until the namespace is unlocked because StoreSample takes the item's lock.
        for (size_t n = first; n < end; ++n)
            due[n]->StoreSample(std::move(samples[n - first]));
        first = end;
    }
}

void OpcUASubscriptionMonitoredItem::SampleNewValue(long long now)
{
    OpcUADataValue sample;
    m_pNamespace->OpcUALockNamespace();
    ReadSample(now, sample);
    m_pNamespace->OpcUAUnlockNamespace();
    StoreSample(std::move(sample));
}

void OpcUASubscriptionMonitoredItem::ReadSample(long long now, OpcUADataValue& sample) const
{
    bool const wantSource = m_TimestampsToReturn == OpcUAAddressSpace::TimestampsSource
                         || m_TimestampsToReturn == OpcUAAddressSpace::TimestampsBoth;
    OpcUAVariant value;
    CZVTimestamp source;
    bool sourceFound = false;
    uint32_t status = OpcUASubscriptionStatus::Good;
    // The source time is requested through a null pointer when the client did not ask for it. A
    // refused read yields a status alone, without timestamps.
    if (!m_pNode->OpcUAReadAttributeAndSourceTimestamp(static_cast<int>(m_AttributeId), value,
                                                       wantSource ? &source : nullptr, sourceFound, status)) {
        sample.SetStatus(OpcUASubscriptionStatus::Bad_NodeIdUnknown);
        return;
    }
    // The whole value is moved in; only a range needs a copy of its part.
    // A bad value (a tag of bad quality) has its status and no value.
    if (OpcUAStatusCode::OpcUAStatusIsBad(status))
        sample.SetStatus(status);
    else if (m_IndexRange.IsEmpty())
        sample.SetValue(std::move(value));
    else if (sample.SetValue(value, m_IndexRange) != OpcUASubscriptionStatus::Good)
        return;
    // Set after the value so that a status that is neither Good nor bad, such as an uncertain one,
    // accompanies the value.
    if (status != OpcUASubscriptionStatus::Good)
        sample.SetStatus(status);
    if (sourceFound)
        sample.SetSourceTimestamp(source.GetValue());
    if (m_TimestampsToReturn == OpcUAAddressSpace::TimestampsServer
        || m_TimestampsToReturn == OpcUAAddressSpace::TimestampsBoth)
        sample.SetServerTimestamp(CZVTimestamp::UTCNow().GetValue());
}

void OpcUASubscriptionMonitoredItem::StoreSample(OpcUADataValue&& sample)
{
    CZVScopedLock lock(m_Lock);
    // The mode is tested again because no item lock was held during the read; a sample finished
    // after disabling must not refill the emptied queue.
    if (m_MonitoringMode == Disabled)
        return;
    // The comparison needs the old previous sample, so that one is replaced last. It is replaced
    // on every pass, while the deadband reference moves only on a reported change. With width 1
    // and samples 10, 10.6, 11.2, the third is reported as 1.2 from 10; measured from its
    // neighbour, a slow drift would never show.
    bool const changed = !m_bHasPreviousSample || IsChange(sample, m_Trigger);
    m_bHasPreviousSample = true;
    if (changed) {
        // A deadband measures from the value last reported.
        if (m_DeadbandType != DeadbandNone)
            m_DeadbandReference = sample.GetValue();
        QueueLocked(sample);
    }
    m_PreviousSample = std::move(sample);
}

bool OpcUASubscriptionMonitoredItem::IsChange(OpcUADataValue const& sample, unsigned trigger) const
{
    if (sample.GetStatus() != m_PreviousSample.GetStatus())
        return true;
    // The triggers build on each other: status is compared for all three, the value for the upper
    // two, the source time for the last alone.
    if (trigger >= TriggerStatusValue) {
        bool const moved = m_DeadbandType != DeadbandNone
                               ? ExceedsDeadband(sample.GetValue(), m_DeadbandReference, m_DeadbandWidth)
                               : !(sample.GetValue() == m_PreviousSample.GetValue());
        if (moved)
            return true;
    }
    return trigger == TriggerStatusValueTimestamp
        && sample.GetSourceTimestamp() != m_PreviousSample.GetSourceTimestamp();
}

void OpcUASubscriptionMonitoredItem::AddDataValueToQueue(OpcUADataValue const& value)
{
    CZVScopedLock lock(m_Lock);
    QueueLocked(value);
}

void OpcUASubscriptionMonitoredItem::QueueLocked(OpcUADataValue value)
{
    // With room for one value the latest wins whatever the discard setting, and no overflow bits
    // are set.
    if (m_QueueSize <= 1 && !m_Queue.empty()) {
        // Replaced in place: a pass over many items of queue size 1 then
        // frees and allocates nothing.
        m_Queue.front() = std::move(value);
        return;
    }
    if (m_QueueSize <= 1) {
        m_Queue.push_back(std::move(value));
        return;
    }
    if (m_Queue.size() < m_QueueSize) {
        m_Queue.push_back(std::move(value));
        return;
    }
    // In a full queue of three holding a, b, c, a new d leaves b, c, d with b marked, showing the
    // gap before it. The size is at least 2 here, so a front remains after the pop.
    if (m_bDiscardOldest) {
        m_Queue.pop_front();
        OpcUADataValue& oldest = m_Queue.front();
        oldest.SetStatus(oldest.GetStatus() | OverflowInfoBits);
        m_Queue.push_back(std::move(value));
        return;
    }
    // Here the same d replaces c, leaving a, b, d with d marked.
    m_Queue.pop_back();
    m_Queue.push_back(std::move(value));
    OpcUADataValue& newest = m_Queue.back();
    newest.SetStatus(newest.GetStatus() | OverflowInfoBits);
}

bool OpcUASubscriptionMonitoredItem::HasNotificationsToSend()
{
    CZVScopedLock lock(m_Lock);
    return m_MonitoringMode == Reporting && !m_Queue.empty();
}

void OpcUASubscriptionMonitoredItem::GetNotifications(OpcUATypeDataChangeNotification& notification)
{
    CZVScopedLock lock(m_Lock);
    if (m_MonitoringMode != Reporting)
        return;
    for (OpcUADataValue& value : m_Queue) {
        OpcUATypeMonitoredItemNotification entry;
        // The handle is attached on sending, so values queued before a modification carry the new
        // handle.
        entry.m_ClientHandle = m_ClientHandle;
        entry.m_Value = std::move(value);
        notification.m_MonitoredItems.push_back(std::move(entry));
    }
    m_Queue.clear();
}
