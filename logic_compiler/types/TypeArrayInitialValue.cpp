/*
 * Reads, checks, prints and writes the bracketed value of an array. Parse collects items through
 * ParseInitialValue, letting the element type read each value, so nested arrays recurse.
 * SemanticCheck then turns the count tokens into numbers and compares their sum with the array's
 * total count, which the array's own type check must have computed before. GetData depends on
 * those numbers: until the check has run, each item counts once.
 */
#include "TypeArrayInitialValue.h"

#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeArray.h"
#include "Value.h"

CTypeArrayInitialValue::~CTypeArrayInitialValue()
{
    for (InitialValue& item : m_Items)
        delete item.m_pValue;
}

// Appends a value without a repeat count and takes ownership of it; the destructor deletes it.
void CTypeArrayInitialValue::AddInitialValue(CTypeInitialValueBase* value)
{
    InitialValue item;
    item.m_pValue = value;
    m_Items.push_back(std::move(item));
}

bool CTypeArrayInitialValue::Parse(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == '(') {
        context.LogUnexpectedTokenError(token, "[");
    } else if (token.Type() != '[') {
        context.LogUnexpectedTokenError(token, "[");
        context.ReplaceToken(std::move(token));
        return false;
    }
    for (;;) {
        if (!ParseInitialValue(context))
            return false;
        context.GetToken(token);
        if (token.Type() != ',')
            break;
    }
    // The closing token's position is kept because SemanticCheck reports too many values there.
    m_Location = token.Location();
    if (token.Type() != ']') {
        // A missing ']' is logged, yet the items are kept and the result stays true; the token
        // goes back for whoever reads next.
        context.LogUnexpectedTokenError(token, "]");
        context.ReplaceToken(std::move(token));
    }
    return true;
}

bool CTypeArrayInitialValue::ParseInitialValue(CLogicParseContextEx& context)
{
    CTypeBase const* element = m_pArray->GetElementType();
    CLogicToken first, second;
    context.GetToken(first);
    context.GetToken(second);
    InitialValue item;
    // Two tokens are needed to tell a repeat count from a plain value: "3(0)" and "3, 0" both
    // start with an integer.
    if (first.Type() == LogicTokenInteger && second.Type() == '(') {
        item.m_CountToken = first;
        item.m_pValue = element->ParseInitialValue(context);
        if (item.m_pValue == nullptr)
            return false;
        CLogicToken close;
        context.GetToken(close);
        if (close.Type() == ',' || close.Type() == ']') {
            // The ')' is taken as present after the error, and the token goes back so that Parse
            // can continue with the next item or end the list.
            context.LogMissingTokenBeforeError(close, ")");
            context.ReplaceToken(std::move(close));
        } else if (close.Type() != ')') {
            context.LogUnexpectedTokenError(close, ")");
            context.ReplaceToken(std::move(close));
            // The item is not in m_Items yet, so the destructor would not free its value.
            delete item.m_pValue;
            return false;
        }
    } else {
        // Put back in reverse order of reading, so that the element type meets first before
        // second.
        context.ReplaceToken(std::move(second));
        context.ReplaceToken(std::move(first));
        item.m_pValue = element->ParseInitialValue(context);
        if (item.m_pValue == nullptr)
            return false;
    }
    m_Items.push_back(std::move(item));
    return true;
}

bool CTypeArrayInitialValue::SemanticCheck(CLogicSemanticContext& context)
{
    bool ok = true;
    m_Covered = 0;
    // The total is 0 when the array was refused as too large, in which case every valid repeat
    // count exceeds it.
    auto const total = static_cast<long long>(m_pArray->GetTotalElementCount());
    for (InitialValue& item : m_Items) {
        item.m_Count = 1;
        if (item.m_CountToken.Type() != 0) {
            CValue value;
            long long count = 0;
            if (!value.InitialiseFromToken(context, item.m_CountToken, ET_UNDEFINED) ||
                !value.GetIntegerValue(context, item.m_CountToken.Location(), count)) {
                ok = false;
            } else {
                item.m_Count = count;
                if (count < 1) {
                    context.LogError(item.m_CountToken.Location(), g_LogicCompilerModule, LC_MSG_ARRAY_REPEAT_COUNT,
                                     count);
                    ok = false;
                } else if (count > total) {
                    context.LogError(item.m_CountToken.Location(), g_LogicCompilerModule,
                                     LC_MSG_ARRAY_REPEAT_TOO_LARGE, count);
                    ok = false;
                }
            }
        }
        // Adding stops once the sum has passed the total, so m_Covered is then not the full sum.
        // For four elements, [3(0), 3(1), 3(2)] stops at 6.
        if (item.m_Count > 0 && m_Covered <= total)
            m_Covered += item.m_Count;
        if (!item.m_pValue->SemanticCheck(context))
            ok = false;
    }
    // Reported only when nothing else failed, so a bad repeat count does not bring a second
    // message.
    if (ok && m_Covered > total) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_ARRAY_TOO_MANY_VALUES);
        ok = false;
    }
    return ok;
}

void CTypeArrayInitialValue::GetDeclaration(CTextOutput& out, bool expand) const
{
    out.Print("[ ");
    bool first = true;
    for (InitialValue const& item : m_Items) {
        if (!first)
            out.Print(", ");
        first = false;
        // Expanded text uses the checked number and drops a count of 1, while plain text repeats
        // the count as written: "1(7)" prints as "7" or as "1(7)".
        bool const counted = expand ? item.m_Count != 1 : item.m_CountToken.Type() != 0;
        if (counted) {
            if (expand)
                out.Print("%lld(", item.m_Count);
            else
                out.Print("%s(", item.m_CountToken.Text().c_str());
            item.m_pValue->GetDeclaration(out, expand);
            out.Print(")");
        } else {
            item.m_pValue->GetDeclaration(out, expand);
        }
    }
    out.Print(" ]");
}

void CTypeArrayInitialValue::GetData(unsigned char* data, unsigned int size) const
{
    unsigned const element = m_pArray->GetElementType()->GetSize();
    if (element == 0)
        return;
    unsigned offset = 0;
    for (InitialValue const& item : m_Items) {
        for (long long k = 0; k < item.m_Count; ++k) {
            // Stops at the first element that does not fit whole. With 2-byte elements [2(1), 7]
            // writes at offsets 0, 2 and 4; given only 5 bytes, the 7 is left out.
            if (offset >= size || element > size - offset)
                return;
            item.m_pValue->GetData(data + offset, element);
            offset += element;
        }
    }
}
