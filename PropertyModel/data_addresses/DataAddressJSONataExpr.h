#pragma once

// The data address of a value picked out of a JSON document by a JSONata
// expression, such as a row of a data file: sensors[0].temp
#include "DataAddress.h"

class JSONataExpr;

class PROPERTY_MODEL_API DataAddressJSONataExpr : public DataAddress {
public:
    DataAddressJSONataExpr() = default;
    DataAddressJSONataExpr(DataAddressJSONataExpr const&) = delete;
    DataAddressJSONataExpr& operator=(DataAddressJSONataExpr const&) = delete;
    ~DataAddressJSONataExpr() override;

    // The expression, owned by the address; null until one is parsed.
    JSONataExpr const* GetExpr() const { return m_pExpr; }

    // An expression from the start of the input (messages discarded); a
    // failed parse leaves no expression. What follows the expression is not
    // examined.
    bool ParseAddress(CTextInput& in) override;
    // The expression's text; nothing when there is none.
    void PrintAddressUsingDefaultPrecision(CTextOutput& out) const override;

private:
    JSONataExpr* m_pExpr = nullptr;
};
