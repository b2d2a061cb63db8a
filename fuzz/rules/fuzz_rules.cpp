// Compiles and evaluates arbitrary condition texts: first as the rule engine
// prepares them, then the raw bytes as they are, with variable values taken
// from the input too.

#include "rules/conditiontext.h"
#include "rules/formula.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void compileAndRun(const char* text, const double* variables) {
    int error = -1;
    int position = -1;
    Formula* formula = formula_compile(text, &error, &position);
    const size_t length = std::strlen(text);
    if (position < 1 || static_cast<size_t>(position) > length + 1)
        __builtin_trap(); // the position must point into the text or just past it
    if (!formula && error == 0)
        __builtin_trap(); // no program without a reason
    if (formula) {
        if (formula->program.empty() || formula->program.back().opcode != FORMULA_ALT)
            __builtin_trap();
        int runtimeError = -1;
        formula_eval(formula, variables, &runtimeError);
        formula_listing(formula);
    }
    formula_free(formula);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Unknown words are reported on standard output; keep the run quiet.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    double variables[kFormulaVariableCount] = {99.0, 99.0, 99.0, 99.0};
    // The first bytes, when there are enough, choose the variable values.
    if (size >= 8) {
        std::memcpy(&variables[0], data, 8);
        data += 8;
        size -= 8;
    }
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const char* text = raw.c_str(); // stops at the first zero byte, like any C string

    std::vector<int> kinds;
    const std::string prepared = prepareCondition(text, kinds);
    if (kinds.size() > 4)
        __builtin_trap();
    if (convertOperatorWords(convertOperatorWords(text).c_str()) != convertOperatorWords(text))
        __builtin_trap(); // converting is idempotent
    compileAndRun(prepared.c_str(), variables);
    compileAndRun(text, variables);
    return 0;
}
