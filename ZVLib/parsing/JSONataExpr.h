#pragma once

// A small subset of the JSONata query language over JSONValue documents:
// field references with member steps (.name) and index steps ([expr]), "$"
// for the input itself, backquoted member names, literals, parenthesised
// sub-expressions, unary minus, $boolean, $not and $exists, and the binary
// operators or, and, = != < <= > >= in, + - &, * / %.
//
// An expression is parsed once and evaluated against each new document.
// Missing data is not an error: it gives no value (null), which callers
// treat as nothing selected. An expression belongs to one thread at a time.
#include "ErrorLocation.h"
#include "JSONParseContext.h"
#include "ParseToken.h"
#include "ZVLibExport.h"

#include <list>
#include <string>

class CErrorLog;
class CTextOutput;
class JSONValue;

// Token types of JSONata on top of the JSON tokens.
enum JSONataTokenType : int {
    JSONataTokenEscapedName = 200, // `name`, the text includes both grave accents
    JSONataTokenFunctionName = 201, // "$" directly followed by an identifier
    JSONataTokenAnd = 202,
    JSONataTokenOr = 203,
    JSONataTokenIn = 204,
};

class ZVLIB_API JSONataExpr {
public:
    struct FunctionMetadata {
        char const* m_pName;
        int m_FunctionId;
        int m_ArgumentCount;
    };

    class PostFixOp;

    // One operand of an expression.
    class ZVLIB_API Primary {
    public:
        virtual ~Primary();
        virtual void FormatPrimary(CTextOutput& out) const = 0;
        // The value with one reference, or null for no value.
        virtual JSONValue* Evaluate(JSONValue* input, CErrorLog& log) const = 0;

        // A new primary, or null after logging an error.
        static Primary* ParsePrimary(JSONParseContext& context);
        // The next JSON token, with "$name" joined into a function name (201)
        // and a backquoted name read whole (200). False after error 906.
        static bool ReadPrimaryToken(JSONParseContext& context, CParseToken& token);

    protected:
        Primary() = default;
        Primary(Primary const&) = delete;
        Primary& operator=(Primary const&) = delete;
    };

    // A literal value: a number, string, true, false or null.
    class ZVLIB_API PrimaryLiteral : public Primary {
    public:
        // Takes over the caller's reference to value.
        explicit PrimaryLiteral(JSONValue* value);
        ~PrimaryLiteral() override;
        void FormatPrimary(CTextOutput& out) const override;
        JSONValue* Evaluate(JSONValue* input, CErrorLog& log) const override;

    private:
        JSONValue* m_pValue;
    };

    class ZVLIB_API PrimaryFunction : public Primary {
    public:
        static constexpr unsigned int MaxArguments = 4;

        explicit PrimaryFunction(FunctionMetadata const* function);
        ~PrimaryFunction() override;
        void FormatPrimary(CTextOutput& out) const override;
        JSONValue* Evaluate(JSONValue* input, CErrorLog& log) const override;

        // "(", one argument expression, ")", after the function name.
        bool ParseFunction(JSONParseContext& context);

    private:
        FunctionMetadata const* m_pFunction;
        unsigned int m_ArgumentCount;
        JSONataExpr* m_pArguments[MaxArguments];
    };

    // A field name (or "$" for the input itself) and its steps.
    class ZVLIB_API PrimaryFieldRef : public Primary {
    public:
        // An identifier (6), "$" (36) or backquoted name (200) token.
        explicit PrimaryFieldRef(CParseToken const& nameToken);
        ~PrimaryFieldRef() override;
        void FormatPrimary(CTextOutput& out) const override;
        JSONValue* Evaluate(JSONValue* input, CErrorLog& log) const override;

        // The steps that follow the name: ".name", ".`name`" and "[expr]".
        bool ParseFieldRef(JSONParseContext& context);

        std::string const& GetFieldName() const { return m_FieldName; }
        CParseToken const& GetNameToken() const { return m_NameToken; }
        std::list<PostFixOp*> const& GetPostfixOperators() const { return m_Steps; }

    private:
        CParseToken m_NameToken;
        std::string m_FieldName;
        std::list<PostFixOp*> m_Steps;
    };

    // A parenthesised sub-expression.
    class ZVLIB_API PrimaryExpr : public Primary {
    public:
        // Takes ownership of expression.
        explicit PrimaryExpr(JSONataExpr* expression);
        ~PrimaryExpr() override;
        void FormatPrimary(CTextOutput& out) const override;
        JSONValue* Evaluate(JSONValue* input, CErrorLog& log) const override;

    private:
        JSONataExpr* m_pExpression;
    };

    // A step of a field reference.
    class ZVLIB_API PostFixOp {
    public:
        virtual ~PostFixOp();
        // Parses the step after its "." or "[" (the location's start).
        virtual bool ParsePostFixOP(JSONParseContext& context) = 0;
        virtual void FormatPostFixOp(CTextOutput& out) const = 0;
        // The step applied to value; input is the input of the whole field
        // reference. The result with one reference, or null for no value.
        virtual JSONValue* Evaluate(JSONValue* input, JSONValue* value, CErrorLog& log) const = 0;

        // From the "." or "[" to the member name or the "]".
        CErrorLocationTextRange const& GetLocation() const { return m_Location; }

    protected:
        explicit PostFixOp(CErrorLocationTextRange const& location) : m_Location(location) {}
        PostFixOp(PostFixOp const&) = delete;
        PostFixOp& operator=(PostFixOp const&) = delete;

        CErrorLocationTextRange m_Location;
    };

    // ".name": the member of an object.
    class ZVLIB_API PostFixOpStruct : public PostFixOp {
    public:
        explicit PostFixOpStruct(CErrorLocationTextRange const& location);
        bool ParsePostFixOP(JSONParseContext& context) override;
        void FormatPostFixOp(CTextOutput& out) const override;
        JSONValue* Evaluate(JSONValue* input, JSONValue* value, CErrorLog& log) const override;

        std::string const& GetMemberName() const { return m_MemberName; }

    private:
        CParseToken m_MemberToken;
        std::string m_MemberName;
    };

    // "[expr]": an element of an array, negative indexes counting from the end.
    class ZVLIB_API PostFixOpArray : public PostFixOp {
    public:
        explicit PostFixOpArray(CErrorLocationTextRange const& location);
        ~PostFixOpArray() override;
        bool ParsePostFixOP(JSONParseContext& context) override;
        void FormatPostFixOp(CTextOutput& out) const override;
        JSONValue* Evaluate(JSONValue* input, JSONValue* value, CErrorLog& log) const override;

    private:
        JSONataExpr* m_pIndex;
    };

    // An optionally negated primary.
    class ZVLIB_API UnaryExpr {
    public:
        UnaryExpr();
        ~UnaryExpr();
        UnaryExpr(UnaryExpr const&) = delete;
        UnaryExpr& operator=(UnaryExpr const&) = delete;
        UnaryExpr(UnaryExpr&& other) noexcept;
        UnaryExpr& operator=(UnaryExpr&& other) noexcept;

        bool ParseUnaryExpr(JSONParseContext& context);
        void FormatUnaryExpr(CTextOutput& out) const;
        // The primary's value, negated when the sign is there; no value when
        // the primary has none.
        JSONValue* Evaluate(JSONValue* input, CErrorLog& log) const;

        bool IsNegated() const { return m_UnaryOperator == '-'; }
        Primary const* GetPrimary() const { return m_pPrimary; }

    private:
        CErrorLocationTextRange m_SignLocation;
        int m_UnaryOperator; // 45 for minus, else 0
        Primary* m_pPrimary;
    };

    struct OperatorAndPrimary {
        int m_Operator; // the operator's token type
        int m_Precedence;
        CErrorLocationTextRange m_Location;
        UnaryExpr m_Operand;
    };

    // The evaluation stacks: values (each holding one reference, or null for
    // no value) and operators. Releases what is left when destroyed.
    class ValueStack {
    public:
        ValueStack() = default;
        ~ValueStack();
        ValueStack(ValueStack const&) = delete;
        ValueStack& operator=(ValueStack const&) = delete;

        void PushValue(JSONValue* value) { m_Values.push_back(value); }
        void PushOperator(OperatorAndPrimary const* op) { m_Operators.push_back(op); }
        // Applies the stacked operators of precedence >= precedence; false
        // when one of them gives no value.
        bool Reduce(int precedence, CErrorLog& log);
        // The top value with a new reference, or null.
        JSONValue* TopValue() const;

    private:
        std::list<JSONValue*> m_Values;
        std::list<OperatorAndPrimary const*> m_Operators;
    };

    JSONataExpr();
    ~JSONataExpr();
    JSONataExpr(JSONataExpr const&) = delete;
    JSONataExpr& operator=(JSONataExpr const&) = delete;

    // Parses an expression from the context's position; the first token after
    // it is left pushed back (the caller decides whether trailing text is an
    // error). False after logging an error.
    bool ParseJSONataExpr(JSONParseContext& context);
    // The result with one reference (the caller releases it), or null for no
    // value; always null when an error was logged. input may be null.
    JSONValue* Evaluate(JSONValue* input, CErrorLog& log) const;
    void FormatJSONataExpr(CTextOutput& out) const;
    // The field reference when the whole expression is one, without operators
    // and sign; else null.
    PrimaryFieldRef const* GetSinglePrimaryFieldRef() const;

    // Reads the next token; returns its precedence as an operator, 0 when it
    // is none ("and", "or" and "in" get their types here).
    int ReadOperatorToken(JSONParseContext& context, CParseToken& token);
    // Completes a backquoted name whose opening grave accent is in token.
    // False after error 906 when the input ends first.
    static bool ReadEscapedIdentifier(JSONParseContext& context, CParseToken& token);
    // The field name of a name token: its text, without the grave accents of
    // a backquoted name.
    static void GetFieldNameFromIdentifierToken(CParseToken const& token, std::string& name);
    // The text of an operator token type ("** Unkown **" for none).
    static char const* GetOperatorText(int type);
    // The function of that name ignoring case, or null.
    static FunctionMetadata const* FindFunction(char const* name);

private:
    void Clear();
    JSONValue* EvaluateOperators(JSONValue* input, CErrorLog& log) const;

    UnaryExpr m_FirstOperand;
    std::list<OperatorAndPrimary> m_Operators;
};
