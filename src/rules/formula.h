#pragma once

#include "base/logsink.h"

// Condition formulas: a small expression language over ten variables x0 … x9,
// compiled into a stack program and evaluated by a flat loop.
//
// Language, in order of binding (both levels left-associative):
//   expression: term { ("+" | "-" | and | or | gt | ge | eq | le | lt | ne) term }
//   term:       factor { ("*" | "/" | "^") factor }
//   factor:     number | ("+" | "-") factor | "(" expression ")" | x0 … x9 | e | pi
//               | f "(" expression ")" for f in abs acos asin atan cos sin tan exp ln
//                 log10 log2 sqr sqrt rad deg not
//               | log "(" base "," value ")"
// So "x0 gt 5 and x1 lt 3" means "((x0 gt 5) and x1) lt 3", and "2 * 3 ^ 2" is 36.

#include <string>
#include <vector>

/// Instruction codes of a compiled formula. The numbers are fixed: they are
/// the vocabulary of program listings.
enum FormulaOpcode : int {
    FORMULA_ADD = 0,
    FORMULA_MUL = 1,
    FORMULA_DIV = 2,
    FORMULA_SUB = 3,
    FORMULA_ABS = 4,
    FORMULA_ACOS = 5,
    FORMULA_ASIN = 6,
    FORMULA_ATAN = 7,
    FORMULA_COS = 8,
    FORMULA_SIN = 9,
    FORMULA_EXP = 10,
    FORMULA_LN = 11,
    FORMULA_LOG10 = 12,
    FORMULA_LOG2 = 13,
    FORMULA_RAD = 14,
    FORMULA_SQRT = 15,
    FORMULA_LOG = 16,
    FORMULA_SQR = 17,
    FORMULA_DEG = 18,
    FORMULA_TAN = 19,
    FORMULA_POW = 20,
    FORMULA_ALT = 21,
    FORMULA_LOADX0 = 22, // LOADX0 … LOADX9 are 22 … 31
    FORMULA_LOADX9 = 31,
    FORMULA_LOADE = 32,
    FORMULA_LOADPI = 33,
    FORMULA_LOADI = 34,
    FORMULA_AND = 35,
    FORMULA_OR = 36,
    FORMULA_GT = 37,
    FORMULA_GE = 38,
    FORMULA_EQ = 39,
    FORMULA_LE = 40,
    FORMULA_LT = 41,
    FORMULA_NOT = 42,
    FORMULA_NE = 43,
};

/// Error codes of compiling (1-5, 13) and evaluating (6-12).
enum FormulaError : int {
    FORMULA_OK = 0,
    FORMULA_UNKNOWN_IDENTIFIER = 1,
    FORMULA_OPEN_PAREN_EXPECTED = 2,
    FORMULA_CLOSE_PAREN_EXPECTED = 3,
    FORMULA_COMMA_EXPECTED = 4,
    FORMULA_FACTOR_EXPECTED = 5,
    FORMULA_ZERO_POWER_ZERO = 6,
    FORMULA_DIVISION_BY_ZERO = 7,
    FORMULA_BAD_ARC_ARGUMENT = 8,
    FORMULA_NEGATIVE_ROOT = 9,
    FORMULA_BAD_LOG_ARGUMENT = 10,
    FORMULA_BAD_LOG_BASE = 11,
    FORMULA_BAD_TAN_ARGUMENT = 12,
    FORMULA_TOO_COMPLEX = 13, // needs more than kFormulaStackSize values or nesting levels
};

/// Values the evaluator can hold at once; deeper expressions are refused by the compiler.
constexpr int kFormulaStackSize = 200;
/// Longest number or word the compiler reads; longer ones are error 5.
constexpr int kFormulaMaxTokenLength = 79;
/// Number of variables x0 … x9.
constexpr int kFormulaVariableCount = 10;

struct FormulaInstruction {
    int opcode = FORMULA_ALT;
    double operand = 0.0; // used by LOADI only
};

/// A compiled formula: a copy of the text it was compiled from and its
/// program, which always ends with ALT. Made by formula_compile, released by
/// formula_free.
struct Formula {
    std::string text;
    std::vector<FormulaInstruction> program;
};

/// Compiles text. Sets *error to the error code (0 when none) and *position to
/// the 1-based index in text of the first character of the last token read
/// (one past the end for the end of the text), whether or not an error
/// occurred. Returns the formula, which may be incomplete after an error in
/// the expression; returns null when the very first token is unreadable or the
/// expression is too complex. Prints "NOT FOUND identif %s\n" to standard
/// output for every unknown word.
Formula* formula_compile(const char* text, int* error, int* position,
                         LogSink& log = consoleLogSink());

/// Runs formula's program with the variable values x0 … x9 (an array of
/// kFormulaVariableCount values) and returns the value on top of the stack when
/// ALT is reached or a runtime error (code in *error, 0 when none) stops it.
/// An instruction finding too few operands, or a program leaving no value,
/// gives 0. Allocates nothing.
double formula_eval(const Formula* formula, const double* variables, int* error);

/// Releases a formula made by formula_compile; null is allowed.
void formula_free(Formula* formula);

/// The text of an error code ("no errors", "identifier not found", …); "unknown error"
/// for codes outside the table.
const char* formula_error_text(int error);

/// The mnemonic of an opcode ("ADD", "LOADX3", …); "?" for codes outside the table.
const char* formula_opcode_name(int opcode);

/// One line per instruction: "<index> <mnemonic>[ <operand>]".
std::string formula_listing(const Formula* formula);
