#pragma once

// The objects that refer to a tag, as the server sends them to a client.
#include "CommonModelExport.h"

#include <string>
#include <vector>

class CBinaryInput;
class CBinaryOutput;
class COutputLog;

class COMMON_MODEL_API CTagCrossReferenceList {
public:
    struct Reference {
        std::string m_Text;
    };

    void AddCrossReference(std::string const& text) { m_References.push_back(Reference{text}); }
    // "<tag>?Field=<field>".
    void AddFieldCrossReference(std::string const& tag, std::string const& field);
    unsigned GetCount() const { return static_cast<unsigned>(m_References.size()); }
    std::string const& GetReference(unsigned index) const { return m_References[index].m_Text; }

    // u32 count and the texts.
    void SaveCrossReferenceList(CBinaryOutput& out) const;
    // Appends what it reads.
    void LoadCrossReferenceList(CBinaryInput& in);
    // One message per reference.
    void LogCrossReferenceList(COutputLog& log) const;

private:
    std::vector<Reference> m_References;
};
