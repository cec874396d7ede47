#pragma once

// A subscribed name with bracketed parts: the parts' values, read afresh at
// every read, are joined into the name that is then looked up and read.
#include "IndirectProperty.h"

#include <memory>
#include <vector>

class COMMON_MODEL_API IndirectPropertyExpr : public IndirectProperty {
public:
    IndirectPropertyExpr();
    IndirectPropertyExpr(IndirectPropertyExpr const&) = delete;
    IndirectPropertyExpr& operator=(IndirectPropertyExpr const&) = delete;
    ~IndirectPropertyExpr() override;

    // Appends a part and takes ownership of it.
    void AddProperty(IndirectProperty* part);
    unsigned GetPartCount() const { return static_cast<unsigned>(m_Parts.size()); }
    IndirectProperty const* GetPart(unsigned index) const { return m_Parts[index].get(); }

    // Every part is asked; true only when all answered true.
    bool FindIndirectPropertyLocation(ClientTagPropertyHost const* host) override;
    // The value at the composed name; status 0, quality 0 and an empty
    // STRING when a part or the composed name cannot be read.
    void GetIndirectPropertyVQS(ClientTagPropertyHost const* host, CValueQualityStatus& out) const override;
    // The line "Expr", then the parts one level deeper.
    void DumpIndirectProperty(CTextOutput& out) const override;

private:
    std::vector<std::unique_ptr<IndirectProperty>> m_Parts;
};
