/*
 * Resolves all collected tag references in one pass, by either of two routes. The host route gets
 * address and type together from a single lookup. The subscription route has two steps: references
 * are first added as properties, which gives them addresses, and are typed later from the values
 * that have been read. Both routes carry on after a failure, so that one pass reports every bad
 * reference.
 */
#include "DirectlyLocatedReferenceList.h"

#include "DataSubscriptionClient.h"
#include "DirectlyLocatedReference.h"
#include "ErrorLog.h"
#include "LogicCompilerModule.h"
#include "ValueQualityStatus.h"

bool CDirectlyLocatedReferenceList::LookupDirectlyLocatedVariables(std::string const& hostTagName,
                                                                   CDirectlyLocatedVariables* host, CErrorLog& log)
{
    bool all = true;
    // The call must not be skipped once all is false, or later references would stay unresolved
    // and unreported.
    for (CDirectlyLocatedReference* reference : m_References)
        if (!reference->FindDirectlyLocatedReference(hostTagName, host, log))
            all = false;
    return all;
}

void CDirectlyLocatedReferenceList::AddTagReferencesToDataSubscription(std::string const& hostTagName,
                                                                       CDataSubscriptionClient& subscription)
{
    for (CDirectlyLocatedReference* reference : m_References) {
        // The property id becomes the last part of the address. Type propagation later finds the
        // property again by the same host and tag name, so both steps need the same hostTagName.
        unsigned const id = subscription.AddRelativeProperty(hostTagName, reference->GetTagName(), nullptr, 0);
        reference->SetAddress(PointerValue{PointerValue::Tag, 0, id});
    }
}

// Call this after AddTagReferencesToDataSubscription and once values have arrived; a property that
// is valid but still has no defined value counts as an error.
bool CDirectlyLocatedReferenceList::PropagateTypeInformationFromDataSubscription(
    std::string const& hostTagName, CDataSubscriptionClient* subscription, CErrorLog& log)
{
    bool all = true;
    for (CDirectlyLocatedReference* reference : m_References) {
        if (subscription == nullptr) {
            log.LogError(reference->GetLocation(), g_LogicCompilerModule, LC_MSG_INTERNAL_LOGIC_ERROR,
                         "DataSubscription was NULL when attempting to propagate tag references.");
            all = false;
            continue;
        }
        CValueQualityStatus const* property = subscription->FindRelativeProperty(hostTagName, reference->GetTagName());
        if (property == nullptr) {
            log.LogError(reference->GetLocation(), g_LogicCompilerModule, LC_MSG_INTERNAL_LOGIC_ERROR,
                         "Tag reference has been lost from the data subscription.");
            all = false;
        } else if (property->m_Status != CValueQualityStatus::StatusValid) {
            // Status is tested before the value, so a property with a bad status never supplies a
            // type, even if it holds a value.
            log.LogError(reference->GetLocation(), g_LogicCompilerModule, LC_MSG_TAG_REFERENCE_INVALID,
                         reference->GetTagName().c_str());
            all = false;
        } else if (property->m_Value.IsDefined()) {
            reference->SetTagReferenceTypeInformation(property->m_Value);
            // A defined value may still have a type that the compiler cannot build, which leaves
            // the reference untyped and must fail the pass.
            if (!reference->CheckTypeIsSupported(log))
                all = false;
        } else {
            log.LogError(reference->GetLocation(), g_LogicCompilerModule, LC_MSG_TAG_REFERENCE_UNDEFINED,
                         reference->GetTagName().c_str());
            all = false;
        }
    }
    return all;
}
