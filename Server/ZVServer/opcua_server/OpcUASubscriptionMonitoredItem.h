#pragma once

// One monitored item of a subscription: it watches one attribute of one
// node. The item polls its node on its own sampling grid on the OPC UA
// server's socket thread, decides by its data-change trigger whether a
// sample differs from the one before, and queues the changed samples until
// the subscription's next notification message takes them.
//
// The item keeps the node object it was created with and reads it only
// under its namespace's lock; the node finds its tag again at each read, so
// a tag deleted, renamed or retyped meanwhile reads as refused (sampled as
// Bad_NodeIdUnknown) rather than stale.
//
// Monitoring modes: Disabled neither samples nor keeps values (its queue is
// emptied); Sampling samples and queues but does not report; Reporting
// samples, queues and reports.
//
// Threads: services on a link's worker thread, sampling and reporting on
// the socket thread. The item's lock guards its value queue and its
// parameters; no namespace lock is taken while it is held.
#include <cstdint>
#include <deque>
#include <vector>

#include "OpcUADataValue.h"
#include "OpcUANumericRange.h"
#include "OpcUAVariant.h"
#include "ZVCriticalSection.h"
#include "ZVRefCount.h"
#include "ZVServerExport.h"

class OpcUANamespace;
class OpcUANodeInterface;
struct OpcUATypeDataChangeFilter;
struct OpcUATypeDataChangeNotification;
struct OpcUATypeMonitoringParameters;

class SERVER_API OpcUASubscriptionMonitoredItem {
public:
    // 250 ms in 100-ns units: the shortest sampling interval.
    static constexpr long long MinSamplingInterval = 2500000;
    static constexpr unsigned MaxQueueSize = 64;
    enum MonitoringMode : unsigned { Disabled = 0, Sampling = 1, Reporting = 2 };
    enum DataChangeTrigger : unsigned { TriggerStatus = 0, TriggerStatusValue = 1, TriggerStatusValueTimestamp = 2 };
    enum DeadbandType : unsigned { DeadbandNone = 0, DeadbandAbsolute = 1, DeadbandPercent = 2 };
    // The InfoType "data value" and Overflow bits of a status code.
    static constexpr uint32_t OverflowInfoBits = 0x480;

    // Takes ownership of the node object.
    OpcUASubscriptionMonitoredItem(unsigned id, OpcUANamespace* ns, OpcUANodeInterface* node, unsigned attributeId,
                                   OpcUANumericRange&& indexRange, unsigned timestampsToReturn,
                                   unsigned monitoringMode);
    OpcUASubscriptionMonitoredItem(OpcUASubscriptionMonitoredItem const&) = delete;
    OpcUASubscriptionMonitoredItem& operator=(OpcUASubscriptionMonitoredItem const&) = delete;

    void AddRef() { m_RefCount.Increment(); }
    void Release()
    {
        if (m_RefCount.Decrement() == 0)
            delete this;
    }

    // Filter, client handle, sampling interval, queue size, discard oldest,
    // trigger and deadband; nothing changes unless the answer is Good. A
    // deadband applies to the Value of a numeric variable only (else
    // Bad_FilterNotAllowed); a negative one, or a percentage above 100, is
    // Bad_DeadbandFilterInvalid; a percent deadband needs the node's
    // engineering range (else Bad_MonitoredItemFilterUnsupported). With a
    // deadband, a value is a change when it, or any element of an array,
    // moved further than the deadband from the value last reported.
    uint32_t SetMonitoringParameters(OpcUATypeMonitoringParameters const& parameters, double publishingIntervalMs);
    void SetMonitoringMode(unsigned mode);

    unsigned GetMonitoredItemId() const { return m_Id; }
    unsigned GetMonitoringMode();
    bool IsDisabled() { return GetMonitoringMode() == Disabled; }
    long long GetSamplingInterval();
    double GetSamplingIntervalMs() { return static_cast<double>(GetSamplingInterval()) / 10000.0; }
    unsigned GetQueueSize();

    // The next sample time; the first call places the item on its grid and
    // answers now. Never while disabled.
    long long GetNextTimeout(long long now);
    // Samples once when a grid point is due; missed grid points are skipped.
    void ProcessTimeout(long long now);
    // ProcessTimeout for each of the items, in order. Due items that follow
    // one another in the same namespace are read under one hold of its
    // lock, a bounded number at a time, so that a large pass costs few lock
    // round trips and a configuration change waits for one batch at most.
    static void ProcessTimeouts(std::vector<OpcUASubscriptionMonitoredItem*> const& items, long long now);
    // Reads the node and queues the sample when it changed.
    void SampleNewValue(long long now);
    void AddDataValueToQueue(OpcUADataValue const& value);
    // Values are queued and the item reports.
    bool HasNotificationsToSend();
    // Moves the queued values of a reporting item into the notification,
    // oldest first.
    void GetNotifications(OpcUATypeDataChangeNotification& notification);

private:
    // Items read under one hold of a namespace lock in ProcessTimeouts.
    static constexpr size_t SamplesPerNamespaceLock = 256;

    ~OpcUASubscriptionMonitoredItem();
    // A grid point is due: the next one is set and true is answered.
    bool TakeDueSampleTime(long long now);
    // Reads the node into a new sample; the namespace's lock is held. Uses
    // only what is fixed at construction, so the item's lock is not needed.
    void ReadSample(long long now, OpcUADataValue& sample) const;
    // Keeps the sample as the previous one and queues it when it changed.
    void StoreSample(OpcUADataValue&& sample);
    bool IsChange(OpcUADataValue const& sample, unsigned trigger) const;
    // The width of the filter's deadband in the value's units (0 without
    // one), or the status that refuses the filter.
    uint32_t GetDeadbandWidth(OpcUATypeDataChangeFilter const& filter, double& width) const;
    // The queue rules; the item's lock is held.
    void QueueLocked(OpcUADataValue value);

    unsigned m_Id;
    OpcUANamespace* m_pNamespace;
    OpcUANodeInterface* m_pNode;
    unsigned m_AttributeId;
    OpcUANumericRange m_IndexRange;
    unsigned m_TimestampsToReturn;
    unsigned m_MonitoringMode;
    bool m_bSchedulePending = true;
    uint32_t m_ClientHandle = 0;
    long long m_SamplingInterval = MinSamplingInterval;
    unsigned m_QueueSize = 1;
    bool m_bDiscardOldest = true;
    unsigned m_Trigger = TriggerStatusValue;
    unsigned m_DeadbandType = 0;
    double m_DeadbandValue = 0.0;
    // The deadband in the value's units, and the value it is measured from.
    double m_DeadbandWidth = 0.0;
    OpcUAVariant m_DeadbandReference;
    // Fixed at construction: the monitored Value is numeric, and its
    // engineering range.
    bool m_bNumericValue = false;
    bool m_bHasEngineeringRange = false;
    double m_EngineeringLow = 0.0;
    double m_EngineeringHigh = 0.0;
    bool m_bHasPreviousSample = false;
    OpcUADataValue m_PreviousSample;
    std::deque<OpcUADataValue> m_Queue;
    long long m_NextSampleTime;
    CZVCriticalSection m_Lock;
    CZVRefCount m_RefCount;
};
