#pragma once

// The generated modules that the compiler benchmark compiles and that a test
// pins by the hash of their code images: programs in Structured Text, in
// Instruction List and as sequential function charts. Each generator takes
// the number of program units; the benchmark's standard modules use 500.
#include <cstdio>
#include <string>

namespace GeneratedModules {

// Programs of 99 lines each.
inline std::string StructuredText(int programs = 500)
{
    std::string out;
    char line[512];
    for (int p = 0; p < programs; ++p) {
        std::snprintf(line, sizeof line, "PROGRAM P%d\nVAR i, n, sum : DINT; r : REAL; b : BOOL; END_VAR\n", p);
        out += line;
        for (int k = 0; k < 24; ++k) {
            std::snprintf(line, sizeof line,
                          "sum := sum + %d * n - (i MOD 7);\n"
                          "IF sum > %d THEN b := NOT b; ELSE r := r * 0.5 + 1.0; END_IF;\n"
                          "FOR i := 1 TO %d DO n := n + i; END_FOR;\n"
                          "WHILE n > 1000 DO n := n - 1000; END_WHILE;\n",
                          k, 1000 + k, k + 2);
            out += line;
        }
        out += "END_PROGRAM\n";
    }
    return out;
}

// Programs of 173 lines of Instruction List each: counting loops and the
// operator forms.
inline std::string InstructionList(int programs = 500)
{
    std::string out;
    char line[512];
    for (int p = 0; p < programs; ++p) {
        std::snprintf(line, sizeof line, "PROGRAM P%d\nVAR i, n, sum : DINT; b, c : BOOL; END_VAR\n", p);
        out += line;
        for (int k = 0; k < 12; ++k) {
            std::snprintf(line, sizeof line,
                          "    LD 0\n    ST i\nL%d: LD sum\n    ADD %d * n\n    SUB i MOD 7\n    ST sum\n"
                          "    LD b\n    ANDN c\n",
                          k, k);
            out += line;
            std::snprintf(line, sizeof line, "    S c\n    LD i\n    ADD 1\n    ST i\n    LT %d\n    JMPC L%d\n",
                          k + 2, k);
            out += line;
        }
        out += "    LD sum\n    GT 1000\nEND_PROGRAM\n";
    }
    return out;
}

// Charts of 6 steps in a ring, each step with a code action and a boolean
// action, 81 lines each.
inline std::string Charts(int programs = 500)
{
    std::string out;
    char line[512];
    for (int p = 0; p < programs; ++p) {
        std::snprintf(line, sizeof line, "PROGRAM C%d\nVAR go : BOOL; n : DINT; ", p);
        out += line;
        for (int s = 0; s < 6; ++s) {
            std::snprintf(line, sizeof line, "Lamp%d : BOOL; ", s);
            out += line;
        }
        out += "END_VAR\n";
        for (int s = 0; s < 6; ++s) {
            std::snprintf(line, sizeof line,
                          "%sSTEP S%d:\n    Act%d(N);\n    Lamp%d(L, T#%ds);\n    Act%d(P1);\nEND_STEP\n",
                          s == 0 ? "INITIAL_" : "", s, s, s, s + 1, (s + 1) % 6);
            out += line;
            std::snprintf(line, sizeof line,
                          "TRANSITION T%d (PRIORITY := %d) FROM S%d TO S%d := go AND S%d.T > T#%dms;\n"
                          "END_TRANSITION\n",
                          s, s % 3 + 1, s, (s + 1) % 6, s, 100 * (s + 1));
            out += line;
            std::snprintf(line, sizeof line,
                          "ACTION Act%d:\n    n := n + %d;\n    IF n > 1000 THEN\n        n := 0;\n"
                          "    END_IF;\nEND_ACTION\n",
                          s, s + 1);
            out += line;
        }
        out += "END_PROGRAM\n";
    }
    return out;
}

} // namespace GeneratedModules
