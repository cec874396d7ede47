#pragma once

// The tag references (%'tag') collected from the modules and expressions of a
// compilation, resolved in one pass: on the server through the host's tag
// interface, in a client through a live-data subscription whose property ids
// become tag addresses. The list does not own the references.
#include <list>
#include <string>

#include "LogicCompilerExport.h"

class CDataSubscriptionClient;
class CDirectlyLocatedReference;
class CDirectlyLocatedVariables;
class CErrorLog;

class LOGIC_COMPILER_API CDirectlyLocatedReferenceList {
public:
    // Duplicates are kept: each occurrence in the source is its own reference.
    void AddDirectlyLocatedReference(CDirectlyLocatedReference* reference) { m_References.push_back(reference); }
    void AddReference(CDirectlyLocatedReference* reference) { AddDirectlyLocatedReference(reference); }
    unsigned GetCount() const { return static_cast<unsigned>(m_References.size()); }
    std::list<CDirectlyLocatedReference*> const& GetReferences() const { return m_References; }
    void Clear() { m_References.clear(); }

    // Resolves every reference against the host tag (all are tried); true when all were found.
    bool LookupDirectlyLocatedVariables(std::string const& hostTagName, CDirectlyLocatedVariables* host, CErrorLog& log);
    // Adds every reference as a property relative to the host tag; its
    // address becomes {area 4, 0, property id}.
    void AddTagReferencesToDataSubscription(std::string const& hostTagName, CDataSubscriptionClient& subscription);
    // Types every reference from the value the subscription read for it.
    bool PropagateTypeInformationFromDataSubscription(std::string const& hostTagName,
                                                      CDataSubscriptionClient* subscription, CErrorLog& log);

private:
    std::list<CDirectlyLocatedReference*> m_References;   // not owned
};
