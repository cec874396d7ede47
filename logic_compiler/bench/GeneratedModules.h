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

// Groups of 20 lines: small TYPE and VAR_GLOBAL blocks of their own (a
// structure, an enumeration, globals of both) with a FUNCTION, a
// FUNCTION_BLOCK and a PROGRAM that use them and the group before, so that
// names resolve across many module-level blocks.
inline std::string MixedBlocks(int groups = 500)
{
    std::string out;
    char line[1024];
    for (int g = 0; g < groups; ++g) {
        int const before = g > 0 ? g - 1 : 0;
        std::snprintf(line, sizeof line,
                      "TYPE Rec%d : STRUCT a : DINT; b : INT; END_STRUCT; END_TYPE\n"
                      "TYPE Mode%d : (Idle%d, Run%d, Stop%d); END_TYPE\n"
                      "VAR_GLOBAL gv%d : Rec%d; gm%d : Mode%d; gc%d : DINT; END_VAR\n",
                      g, g, g, g, g, g, g, g, g, g);
        out += line;
        std::snprintf(line, sizeof line,
                      "FUNCTION F%d : DINT\n"
                      "VAR_INPUT x : DINT; END_VAR\n"
                      "F%d := x * 2 + gc%d + gv%d.a;\n"
                      "END_FUNCTION\n",
                      g, g, before, g);
        out += line;
        std::snprintf(line, sizeof line,
                      "FUNCTION_BLOCK B%d\n"
                      "VAR_INPUT x : DINT; END_VAR\n"
                      "VAR_OUTPUT y : DINT; END_VAR\n"
                      "VAR r : Rec%d; END_VAR\n"
                      "r.a := r.a + x; y := r.a + F%d(x) + F%d(1);\n"
                      "END_FUNCTION_BLOCK\n",
                      g, before, g, before);
        out += line;
        std::snprintf(line, sizeof line,
                      "PROGRAM P%d\n"
                      "VAR b : B%d; n : DINT; m : Mode%d := Idle%d; END_VAR\n"
                      "b(x := n, y => n); gv%d.a := n; gv%d.b := gv%d.b + 1;\n"
                      "IF gm%d = Run%d THEN gm%d := Stop%d; ELSE gm%d := Run%d; END_IF;\n"
                      "CASE m OF Idle%d: m := Run%d; Run%d: m := Stop%d; ELSE m := Idle%d; END_CASE;\n"
                      "gc%d := gc%d + F%d(n) + gc%d;\n"
                      "END_PROGRAM\n",
                      g, g, before, before, g, g, before, g, g, g, g, g, g, before, before, before, before,
                      before, g, g, g, before);
        out += line;
    }
    return out;
}

} // namespace GeneratedModules
