// vekr-cli formula: checks a rule condition the way an export would read it,
// so rule authors can see what it compiles to and what it answers for given
// node properties before they export.

#include "app/cli/commands.h"
#include "rules/conditionlint.h"
#include "rules/conditiontext.h"
#include "rules/formula.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Prints the help text to the stream given; -h or --help sends it to standard output and
// cmdFormula then exits 0 without reading further arguments.
void printFormulaHelp(FILE* out) {
    std::fprintf(
        out, "Usage: vekr-cli formula TEXT [--height H] [--slope S] [--abs-slope A] [--random R]\n"
             "\n"
             "Checks a rule condition. TEXT is prepared as an export prepares it (operator\n"
             "symbols become words, the node property names NodeHeight, NodeAbsSlope,\n"
             "NodeSlope and RandomPercent become the variables x0, x1, ... in that order,\n"
             "everything is lower-cased), then compiled; the prepared text, the variables\n"
             "and the compiled program are printed. When a value is given for every\n"
             "property the condition names, the condition is evaluated: a node passes\n"
             "when the result is greater than 0.\n"
             "\n"
             "Comparison and logical operators bind alike, left to right: \"NodeHeight gt 2\n"
             "and NodeAbsSlope lt 20\" reads as ((NodeHeight gt 2) and NodeAbsSlope) lt 20.\n"
             "A condition that reads so gets a warning line with the grouping probably\n"
             "meant: (NodeHeight gt 2) and (NodeAbsSlope lt 20).\n"
             "\n"
             "Options:\n"
             "  --height H     NodeHeight in height units (8 game units), -32768 to 32767\n"
             "  --slope S      NodeSlope in degrees, -90 to 90\n"
             "  --abs-slope A  NodeAbsSlope in degrees, 0 to 90\n"
             "  --random R     RandomPercent, a whole number from 1 to 100\n"
             "  -h, --help     show this help\n"
             "\n"
             "Example: vekr-cli formula \"NodeHeight > 100 && RandomPercent < 40\" --height 120 "
             "--random 7\n"
             "\n"
             "Exit status: 0 when the condition compiles, 1 when it has an error, 2 for\n"
             "bad options.\n");
}

// One command-line option per node property. kind is used directly as an index into the five-slot
// given and isGiven arrays of cmdFormula, so each CONDITION_ value in the table must be below 5.
// lowest and highest are inclusive bounds, and whole demands an integer value.
struct PropertyOption {
    const char* option;
    const char* name;
    int kind;
    double lowest;
    double highest;
    bool whole;
};

// Searched by option text while parsing and by kind when naming variables; each option and each
// kind appears once. With whole set, --random 7 is accepted, while 7.5 and 0 are refused.
const PropertyOption kPropertyOptions[] = {
    {"--height", "NodeHeight", CONDITION_HEIGHT, -32768, 32767, false},
    {"--slope", "NodeSlope", CONDITION_SLOPE, -90, 90, false},
    {"--abs-slope", "NodeAbsSlope", CONDITION_ABS_SLOPE, 0, 90, false},
    {"--random", "RandomPercent", CONDITION_RANDOM_PERCENT, 1, 100, true},
};

// Linear search over the four entries; a kind not in the table gives nullptr, which callers show
// as "?".
const PropertyOption* propertyOfKind(int kind) {
    for (const PropertyOption& p : kPropertyOptions)
        if (p.kind == kind)
            return &p;
    return nullptr;
}

// Reads a whole option value as a number within the option's range.
bool readValue(const PropertyOption& p, const char* text, double& value) {
    char* end = nullptr;
    // errno is reset because strtod only sets it on a range error and never clears it, so a stale
    // ERANGE would refuse a good value.
    errno = 0;
    value = std::strtod(text, &end);
    // The value must fill the whole argument: "12abc" leaves end at 'a' and "" leaves end at text,
    // so both are refused. isfinite refuses "inf" and "nan", which strtod accepts.
    const bool number = end != text && *end == '\0' && errno == 0 && std::isfinite(value);
    // Only options marked whole are checked; "40.0" still counts as whole because floor(40.0)
    // equals 40.
    const bool whole = !p.whole || value == std::floor(value);
    if (!number || !whole || value < p.lowest || value > p.highest) {
        std::fprintf(stderr, "vekr-cli formula: %s '%s' is not %s from %g to %g\n", p.option, text,
                     p.whole ? "a whole number" : "a number", p.lowest, p.highest);
        return false;
    }
    return true;
}

} // namespace

// Parses the arguments, prepares and prints the condition, lints it, compiles it, and evaluates it
// only when every named property has a value. Exit 2 for argument errors, 1 for a compile error,
// otherwise 0, even when evaluation is skipped or stops.
int cmdFormula(int argc, char** argv) {
    const char* text = nullptr;
    // Both arrays are indexed by CONDITION_ kind, not by option order, and start zeroed and unset.
    double given[5] = {};
    bool isGiven[5] = {};
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        // Help wins only if it comes before any bad argument, because earlier arguments are
        // checked first.
        if (!std::strcmp(arg, "-h") || !std::strcmp(arg, "--help")) {
            printFormulaHelp(stdout);
            return 0;
        }
        const PropertyOption* option = nullptr;
        // Only an exact match counts, so "--height=5" is not this option and falls through to the
        // unknown-option error.
        for (const PropertyOption& p : kPropertyOptions)
            if (!std::strcmp(arg, p.option))
                option = &p;
        if (option) {
            // An option given as the last argument has no value to read.
            if (k + 1 >= argc) {
                std::fprintf(stderr, "vekr-cli formula: %s needs a value from %g to %g\n",
                             option->option, option->lowest, option->highest);
                return 2;
            }
            // ++k consumes the value, so a negative value such as "--slope -5" is read as a number
            // and not as an option. Repeating an option overwrites the earlier value.
            if (!readValue(*option, argv[++k], given[option->kind]))
                return 2;
            isGiven[option->kind] = true;
            continue;
        }
        // Only a double dash marks an option, so a single-dash argument such as "-1" becomes the
        // condition text.
        if (arg[0] == '-' && arg[1] == '-') {
            std::fprintf(stderr,
                         "vekr-cli formula: unknown option '%s'; valid are --height, --slope, "
                         "--abs-slope, --random\n",
                         arg);
            return 2;
        }
        // An unquoted condition reaches this point as several arguments, and the second one is
        // refused.
        if (text) {
            std::fprintf(stderr,
                         "vekr-cli formula: give one condition text (quote it); "
                         "'%s' is a second one\n",
                         arg);
            return 2;
        }
        text = arg;
    }
    if (!text) {
        std::fprintf(stderr,
                     "vekr-cli formula: no condition text; run 'vekr-cli formula --help'\n");
        return 2;
    }

    // prepareCondition fills kinds; entry i is the property behind variable xi, as the listing
    // below prints.
    std::vector<int> kinds;
    const std::string prepared = prepareCondition(text, kinds);
    std::printf("prepared:  %s\n", prepared.c_str());
    for (size_t i = 0; i < kinds.size(); ++i) {
        const PropertyOption* p = propertyOfKind(kinds[i]);
        std::printf("variable:  x%zu = %s\n", i, p ? p->name : "?");
    }
    // Comparisons and logical operators share one level: say so when a
    // condition reads differently from how it looks.
    const std::string warning = conditionLint(text, prepared, kinds);
    if (!warning.empty())
        std::printf("warning:   %s\n", warning.c_str());
    // Keeps everything printed so far ahead of any output that follows on standard error.
    std::fflush(stdout);

    int error = 0;
    int position = 0;
    // The listing is printed whenever an object comes back, while the error code alone decides
    // success.
    Formula* formula = formula_compile(prepared.c_str(), &error, &position);
    if (formula) {
        std::printf("program:\n%s", formula_listing(formula).c_str());
    }
    if (error != FORMULA_OK) {
        std::printf("error:     %s\n", prepared.c_str());
        // Both prefixes are 11 characters wide, so position - 1 spaces put the caret under
        // character number position of the prepared text; for example, position 5 gives 4 spaces.
        std::printf("           %*s^\n", position - 1, "");
        // A property name in the wrong case is lower-cased into an unknown word.
        for (const char* word : {"nodeheight", "nodeabsslope", "nodeslope", "randompercent"}) {
            if (prepared.find(word) != std::string::npos) {
                std::printf("note:      property names are case-sensitive: NodeHeight, "
                            "NodeAbsSlope, NodeSlope, RandomPercent\n");
                break;
            }
        }
        // Flushed so the stdout lines come before the stderr message when both streams share a
        // terminal or file.
        std::fflush(stdout);
        std::fprintf(stderr, "vekr-cli formula: parse error in formula at position %d: %s\n",
                     position, formula_error_text(error));
        formula_free(formula);
        return 1;
    }

    // x0 … x3 bound to the properties given; x4 … x9 read 0 as in an export.
    double variables[kFormulaVariableCount] = {99.0, 99.0, 99.0, 99.0};
    std::string missing;
    // At most four variables are bound; a kind past the fourth is neither bound nor reported as
    // missing.
    for (size_t i = 0; i < kinds.size() && i < 4; ++i) {
        if (isGiven[kinds[i]]) {
            variables[i] = given[kinds[i]];
        } else {
            const PropertyOption* p = propertyOfKind(kinds[i]);
            // Joins the option names with commas; if only --height and --random are absent, this
            // gives "--height, --random".
            missing += missing.empty() ? "" : ", ";
            missing += p ? p->option : "?";
        }
    }
    // A compiled condition without all its values still exits 0, because only compilation is
    // judged.
    if (!missing.empty()) {
        std::printf("result:    not evaluated; give %s\n", missing.c_str());
        formula_free(formula);
        return 0;
    }
    int runtimeError = 0;
    const double result = formula_eval(formula, variables, &runtimeError);
    // A runtime error is reported, but the result is still printed and the exit status stays 0.
    if (runtimeError != FORMULA_OK)
        std::printf("stopped:   %s (error %d)\n", formula_error_text(runtimeError), runtimeError);
    // %.17g prints enough digits to round-trip a double. Zero, negative results and NaN all print
    // as false.
    std::printf("result:    %.17g (%s)\n", result, result > 0.0 ? "true" : "false");
    formula_free(formula);
    return 0;
}
