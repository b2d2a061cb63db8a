#include "rules/formula.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kE = 2.71828182845904523536;

// Token kinds besides the keywords. Keyword tokens are their index in kKeywords.
enum Token : int {
    TOKEN_END = 100,
    TOKEN_NUMBER,
    TOKEN_PLUS,
    TOKEN_MINUS,
    TOKEN_STAR,
    TOKEN_SLASH,
    TOKEN_CARET,
    TOKEN_COMMA,
    TOKEN_OPEN,
    TOKEN_CLOSE,
};

// What a keyword stands for in the grammar.
enum KeywordKind { KW_FUNCTION, KW_LOG, KW_BINARY, KW_VALUE };

struct Keyword {
    const char* word;
    KeywordKind kind;
    int opcode; // instruction emitted for it
};

// Sorted in byte order: looked up by binary search.
constexpr Keyword kKeywords[] = {
    {"abs", KW_FUNCTION, FORMULA_ABS},    {"acos", KW_FUNCTION, FORMULA_ACOS},
    {"and", KW_BINARY, FORMULA_AND},      {"asin", KW_FUNCTION, FORMULA_ASIN},
    {"atan", KW_FUNCTION, FORMULA_ATAN},  {"cos", KW_FUNCTION, FORMULA_COS},
    {"deg", KW_FUNCTION, FORMULA_DEG},    {"e", KW_VALUE, FORMULA_LOADE},
    {"eq", KW_BINARY, FORMULA_EQ},        {"exp", KW_FUNCTION, FORMULA_EXP},
    {"ge", KW_BINARY, FORMULA_GE},        {"gt", KW_BINARY, FORMULA_GT},
    {"le", KW_BINARY, FORMULA_LE},        {"ln", KW_FUNCTION, FORMULA_LN},
    {"log", KW_LOG, FORMULA_LOG},         {"log10", KW_FUNCTION, FORMULA_LOG10},
    {"log2", KW_FUNCTION, FORMULA_LOG2},  {"lt", KW_BINARY, FORMULA_LT},
    {"ne", KW_BINARY, FORMULA_NE},        {"not", KW_FUNCTION, FORMULA_NOT},
    {"or", KW_BINARY, FORMULA_OR},        {"pi", KW_VALUE, FORMULA_LOADPI},
    {"rad", KW_FUNCTION, FORMULA_RAD},    {"sin", KW_FUNCTION, FORMULA_SIN},
    {"sqr", KW_FUNCTION, FORMULA_SQR},    {"sqrt", KW_FUNCTION, FORMULA_SQRT},
    {"tan", KW_FUNCTION, FORMULA_TAN},    {"x0", KW_VALUE, FORMULA_LOADX0 + 0},
    {"x1", KW_VALUE, FORMULA_LOADX0 + 1}, {"x2", KW_VALUE, FORMULA_LOADX0 + 2},
    {"x3", KW_VALUE, FORMULA_LOADX0 + 3}, {"x4", KW_VALUE, FORMULA_LOADX0 + 4},
    {"x5", KW_VALUE, FORMULA_LOADX0 + 5}, {"x6", KW_VALUE, FORMULA_LOADX0 + 6},
    {"x7", KW_VALUE, FORMULA_LOADX0 + 7}, {"x8", KW_VALUE, FORMULA_LOADX0 + 8},
    {"x9", KW_VALUE, FORMULA_LOADX0 + 9},
};
constexpr int kKeywordCount = sizeof(kKeywords) / sizeof(kKeywords[0]);
static_assert(kKeywordCount == 37);

constexpr const char* kErrorTexts[] = {
    "no errors",
    "identifier not found",
    "'(' expected",
    "')' expected",
    "',' expected",
    "factor expected",
    "0^0 error",
    "division by zero",
    "invalid arcos/arcsin argument",
    "negative root argument",
    "invalid logarithm argument",
    "invalid logarithm base",
    "invalid tan argument",
    "expression too complex",
};

constexpr const char* kOpcodeNames[] = {
    "ADD",    "MUL",    "DIV",    "SUB",    "ABS",    "ACOS",   "ASIN",   "ATAN",   "COS",
    "SIN",    "EXP",    "LN",     "LOG10",  "LOG2",   "RAD",    "SQRT",   "LOG",    "SQR",
    "DEG",    "TAN",    "POW",    "ALT",    "LOADX0", "LOADX1", "LOADX2", "LOADX3", "LOADX4",
    "LOADX5", "LOADX6", "LOADX7", "LOADX8", "LOADX9", "LOADE",  "LOADPI", "LOADI",  "AND",
    "OR",     "GT",     "GE",     "EQ",     "LE",     "LT",     "NOT",    "NE",
};
static_assert(sizeof(kOpcodeNames) / sizeof(kOpcodeNames[0]) == FORMULA_NE + 1);

// Index of word in kKeywords, or -1.
int findKeyword(const char* word) {
    int low = 0;
    int high = kKeywordCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = std::strcmp(word, kKeywords[middle].word);
        if (c == 0)
            return middle;
        if (c < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}

// Stack effect of an instruction: values it needs and the change it makes.
int stackChange(int opcode) {
    switch (opcode) {
    case FORMULA_ADD:
    case FORMULA_MUL:
    case FORMULA_DIV:
    case FORMULA_SUB:
    case FORMULA_LOG:
    case FORMULA_POW:
    case FORMULA_AND:
    case FORMULA_OR:
    case FORMULA_GT:
    case FORMULA_GE:
    case FORMULA_EQ:
    case FORMULA_LE:
    case FORMULA_LT:
    case FORMULA_NE:
        return -1;
    case FORMULA_LOADE:
    case FORMULA_LOADPI:
    case FORMULA_LOADI:
        return 1;
    default:
        return opcode >= FORMULA_LOADX0 && opcode <= FORMULA_LOADX9 ? 1 : 0;
    }
}

// Recursive-descent compiler over one text. The nesting of factors is bounded
// like the value stack, so no text can exhaust the machine stack.
class Compiler {
public:
    Compiler(const char* text, LogSink& log) : mText(text), mLog(log) {}

    Formula* compile(int* error, int* position) {
        next();
        const bool firstTokenRead = mError == FORMULA_OK;
        if (firstTokenRead) {
            expression();
            emit(FORMULA_ALT);
        }
        *error = mError;
        *position = mTokenPosition;
        if (!firstTokenRead || mRefused)
            return nullptr;
        auto* formula = new Formula;
        formula->text = mText;
        formula->program = std::move(mProgram);
        return formula;
    }

private:
    // Reads the next token into mToken (and mNumber), setting mTokenPosition.
    void next() {
        if (mRefused) {
            mToken = TOKEN_END;
            return;
        }
        while (isSpace(mText[mPos]))
            ++mPos;
        mTokenPosition = static_cast<int>(mPos) + 1;
        const char c = mText[mPos];
        switch (c) {
        case '+':
            ++mPos;
            mToken = TOKEN_PLUS;
            return;
        case '-':
            ++mPos;
            mToken = TOKEN_MINUS;
            return;
        case '*':
            ++mPos;
            mToken = TOKEN_STAR;
            return;
        case '/':
            ++mPos;
            mToken = TOKEN_SLASH;
            return;
        case '^':
            ++mPos;
            mToken = TOKEN_CARET;
            return;
        case ',':
            ++mPos;
            mToken = TOKEN_COMMA;
            return;
        case '(':
            ++mPos;
            mToken = TOKEN_OPEN;
            return;
        case ')':
            ++mPos;
            mToken = TOKEN_CLOSE;
            return;
        default:
            break;
        }
        if (isDigit(c) || c == '.') {
            const size_t start = mPos;
            while (isDigit(mText[mPos]))
                ++mPos;
            if (mText[mPos] == '.') {
                ++mPos;
                while (isDigit(mText[mPos]))
                    ++mPos;
            }
            if (mPos - start > static_cast<size_t>(kFormulaMaxTokenLength)) {
                mError = FORMULA_FACTOR_EXPECTED;
                mToken = TOKEN_END;
                return;
            }
            // "5." and "." are complete numbers here; from_chars wants digits
            // after the point, and a lone point reads as 0.
            char buffer[kFormulaMaxTokenLength + 2];
            size_t length = mPos - start;
            const bool lonePoint = length == 1 && c == '.';
            std::memcpy(buffer, mText + start, length);
            if (buffer[length - 1] == '.')
                buffer[length++] = '0';
            mNumber = 0.0;
            if (!lonePoint)
                std::from_chars(buffer, buffer + length, mNumber);
            mToken = TOKEN_NUMBER;
            return;
        }
        if (isLower(c)) {
            const size_t start = mPos;
            while (isLower(mText[mPos]) || isDigit(mText[mPos]))
                ++mPos;
            if (mPos - start > static_cast<size_t>(kFormulaMaxTokenLength)) {
                mError = FORMULA_FACTOR_EXPECTED;
                mToken = TOKEN_END;
                return;
            }
            char word[kFormulaMaxTokenLength + 1];
            std::memcpy(word, mText + start, mPos - start);
            word[mPos - start] = '\0';
            const int keyword = findKeyword(word);
            if (keyword < 0) {
                mLog.detailf("NOT FOUND identif %s", word);
                mError = FORMULA_UNKNOWN_IDENTIFIER;
                mToken = TOKEN_END;
                return;
            }
            mToken = keyword;
            return;
        }
        // Any other character, and the end of the text, ends the expression.
        mToken = TOKEN_END;
    }

    void emit(int opcode, double operand = 0.0) {
        if (mRefused)
            return;
        mProgram.push_back({opcode, operand});
        mDepth += stackChange(opcode);
        if (mDepth > kFormulaStackSize)
            refuse();
    }

    void refuse() {
        mRefused = true;
        mError = FORMULA_TOO_COMPLEX;
        mToken = TOKEN_END;
    }

    bool isKeyword(KeywordKind kind) const {
        return mToken >= 0 && mToken < kKeywordCount && kKeywords[mToken].kind == kind;
    }

    void expression() {
        term();
        for (;;) {
            int opcode;
            if (mToken == TOKEN_PLUS)
                opcode = FORMULA_ADD;
            else if (mToken == TOKEN_MINUS)
                opcode = FORMULA_SUB;
            else if (isKeyword(KW_BINARY))
                opcode = kKeywords[mToken].opcode;
            else
                return;
            next();
            term();
            emit(opcode);
        }
    }

    void term() {
        factor();
        for (;;) {
            int opcode;
            if (mToken == TOKEN_STAR)
                opcode = FORMULA_MUL;
            else if (mToken == TOKEN_SLASH)
                opcode = FORMULA_DIV;
            else if (mToken == TOKEN_CARET)
                opcode = FORMULA_POW;
            else
                return;
            next();
            factor();
            emit(opcode);
        }
    }

    void factor() {
        if (mRefused)
            return;
        if (++mNesting > kFormulaStackSize) {
            refuse();
            return;
        }
        factorBody();
        --mNesting;
    }

    void factorBody() {
        if (mToken == TOKEN_NUMBER) {
            emit(FORMULA_LOADI, mNumber);
            next();
            return;
        }
        if (mToken == TOKEN_PLUS || mToken == TOKEN_MINUS) {
            emit(FORMULA_LOADI, mToken == TOKEN_PLUS ? 1.0 : -1.0);
            next();
            factor();
            emit(FORMULA_MUL);
            return;
        }
        if (mToken == TOKEN_OPEN) {
            next();
            expression();
            expect(TOKEN_CLOSE, FORMULA_CLOSE_PAREN_EXPECTED);
            return;
        }
        if (isKeyword(KW_VALUE)) {
            emit(kKeywords[mToken].opcode);
            next();
            return;
        }
        if (isKeyword(KW_FUNCTION)) {
            const int opcode = kKeywords[mToken].opcode;
            next();
            if (!expect(TOKEN_OPEN, FORMULA_OPEN_PAREN_EXPECTED))
                return;
            expression();
            if (!expect(TOKEN_CLOSE, FORMULA_CLOSE_PAREN_EXPECTED))
                return;
            emit(opcode);
            return;
        }
        if (isKeyword(KW_LOG)) {
            next();
            if (!expect(TOKEN_OPEN, FORMULA_OPEN_PAREN_EXPECTED))
                return;
            expression();
            if (!expect(TOKEN_COMMA, FORMULA_COMMA_EXPECTED))
                return;
            expression();
            if (!expect(TOKEN_CLOSE, FORMULA_CLOSE_PAREN_EXPECTED))
                return;
            emit(FORMULA_LOG);
            return;
        }
        setError(FORMULA_FACTOR_EXPECTED);
    }

    // Steps over the token the grammar needs here; anything else is the
    // given error.
    bool expect(int token, int error) {
        if (mToken != token) {
            setError(error);
            return false;
        }
        next();
        return true;
    }

    // A refusal outranks every later error.
    void setError(int error) {
        if (!mRefused)
            mError = error;
    }

    const char* mText;
    LogSink& mLog;
    size_t mPos = 0;
    int mToken = TOKEN_END;
    int mTokenPosition = 1;
    double mNumber = 0.0;
    int mError = FORMULA_OK;
    int mDepth = 0;   // values on the stack after the instructions emitted so far
    int mNesting = 0; // factors being parsed
    bool mRefused = false;
    std::vector<FormulaInstruction> mProgram;
};

// Truth of a value for and, or and not: NaN counts as 0.
inline bool truth(double v) {
    return v > 0.0 || v < 0.0;
}

} // namespace

Formula* formula_compile(const char* text, int* error, int* position, LogSink& log) {
    int ignoredError = 0;
    int ignoredPosition = 0;
    if (!error)
        error = &ignoredError;
    if (!position)
        position = &ignoredPosition;
    Compiler compiler(text ? text : "", log);
    return compiler.compile(error, position);
}

double formula_eval(const Formula* formula, const double* variables, int* error) {
    int ignoredError = 0;
    if (!error)
        error = &ignoredError;
    *error = FORMULA_OK;
    if (!formula)
        return 0.0;

    // The compiler guarantees the program never holds more than
    // kFormulaStackSize values; too few operands are checked here because a
    // program with compile errors can lack them.
    double stack[kFormulaStackSize];
    int top = -1; // index of the top value
    const FormulaInstruction* pc = formula->program.data();
    const FormulaInstruction* end = pc + formula->program.size();

#define NEED(n)                                                                                    \
    if (top < (n)-1)                                                                               \
        return 0.0;

    for (; pc != end; ++pc) {
        switch (pc->opcode) {
        case FORMULA_ADD:
            NEED(2);
            stack[top - 1] += stack[top];
            --top;
            break;
        case FORMULA_MUL:
            NEED(2);
            stack[top - 1] *= stack[top];
            --top;
            break;
        case FORMULA_DIV:
            NEED(2);
            if (stack[top] == 0.0) {
                *error = FORMULA_DIVISION_BY_ZERO;
                return stack[top - 1];
            }
            stack[top - 1] /= stack[top];
            --top;
            break;
        case FORMULA_SUB:
            NEED(2);
            stack[top - 1] -= stack[top];
            --top;
            break;
        case FORMULA_ABS:
            NEED(1);
            stack[top] = std::fabs(stack[top]);
            break;
        case FORMULA_ACOS:
        case FORMULA_ASIN:
            NEED(1);
            if (stack[top] < -1.0 || stack[top] > 1.0) {
                *error = FORMULA_BAD_ARC_ARGUMENT;
                return stack[top];
            }
            stack[top] = pc->opcode == FORMULA_ACOS ? std::acos(stack[top]) : std::asin(stack[top]);
            break;
        case FORMULA_ATAN:
            NEED(1);
            stack[top] = std::atan(stack[top]);
            break;
        case FORMULA_COS:
            NEED(1);
            stack[top] = std::cos(stack[top]);
            break;
        case FORMULA_SIN:
            NEED(1);
            stack[top] = std::sin(stack[top]);
            break;
        case FORMULA_EXP:
            NEED(1);
            stack[top] = std::exp(stack[top]);
            break;
        case FORMULA_LN:
        case FORMULA_LOG10:
        case FORMULA_LOG2:
            NEED(1);
            if (stack[top] <= 0.0) {
                *error = FORMULA_BAD_LOG_ARGUMENT;
                return stack[top];
            }
            if (pc->opcode == FORMULA_LN)
                stack[top] = std::log(stack[top]);
            else if (pc->opcode == FORMULA_LOG10)
                stack[top] = std::log10(stack[top]);
            else
                stack[top] = std::log(stack[top]) / std::log(2.0);
            break;
        case FORMULA_RAD:
            NEED(1);
            stack[top] = stack[top] * kPi / 180.0;
            break;
        case FORMULA_SQRT:
            NEED(1);
            if (stack[top] < 0.0) {
                *error = FORMULA_NEGATIVE_ROOT;
                return stack[top];
            }
            stack[top] = std::sqrt(stack[top]);
            break;
        case FORMULA_LOG:
            NEED(2);
            if (stack[top] <= 0.0) {
                *error = FORMULA_BAD_LOG_ARGUMENT;
                return stack[top - 1];
            }
            if (stack[top - 1] < 2.0) {
                *error = FORMULA_BAD_LOG_BASE;
                return stack[top - 1];
            }
            stack[top - 1] = std::log(stack[top]) / std::log(stack[top - 1]);
            --top;
            break;
        case FORMULA_SQR:
            NEED(1);
            stack[top] *= stack[top];
            break;
        case FORMULA_DEG:
            NEED(1);
            stack[top] = stack[top] * 180.0 / kPi;
            break;
        case FORMULA_TAN:
            NEED(1);
            if (std::cos(stack[top]) == 0.0) {
                *error = FORMULA_BAD_TAN_ARGUMENT;
                return stack[top];
            }
            stack[top] = std::tan(stack[top]);
            break;
        case FORMULA_POW:
            NEED(2);
            if (stack[top - 1] == 0.0 && stack[top] == 0.0) {
                *error = FORMULA_ZERO_POWER_ZERO;
                return stack[top - 1];
            }
            stack[top - 1] = std::pow(stack[top - 1], stack[top]);
            --top;
            break;
        case FORMULA_ALT:
            return top >= 0 ? stack[top] : 0.0;
        case FORMULA_LOADE:
            stack[++top] = kE;
            break;
        case FORMULA_LOADPI:
            stack[++top] = kPi;
            break;
        case FORMULA_LOADI:
            stack[++top] = pc->operand;
            break;
        case FORMULA_AND:
            NEED(2);
            stack[top - 1] = truth(stack[top - 1]) && truth(stack[top]) ? 1.0 : 0.0;
            --top;
            break;
        case FORMULA_OR:
            NEED(2);
            stack[top - 1] = truth(stack[top - 1]) || truth(stack[top]) ? 1.0 : 0.0;
            --top;
            break;
        // The comparisons are written so that a NaN operand makes GT, GE and
        // NE false and EQ, LE and LT true.
        case FORMULA_GT:
            NEED(2);
            stack[top - 1] = stack[top - 1] > stack[top] ? 1.0 : 0.0;
            --top;
            break;
        case FORMULA_GE:
            NEED(2);
            stack[top - 1] = stack[top - 1] >= stack[top] ? 1.0 : 0.0;
            --top;
            break;
        case FORMULA_EQ:
            NEED(2);
            stack[top - 1] =
                !(stack[top - 1] > stack[top] || stack[top - 1] < stack[top]) ? 1.0 : 0.0;
            --top;
            break;
        case FORMULA_LE:
            NEED(2);
            stack[top - 1] = !(stack[top - 1] > stack[top]) ? 1.0 : 0.0;
            --top;
            break;
        case FORMULA_LT:
            NEED(2);
            stack[top - 1] = !(stack[top - 1] >= stack[top]) ? 1.0 : 0.0;
            --top;
            break;
        case FORMULA_NOT:
            NEED(1);
            stack[top] = !(stack[top] > 0.0) ? 1.0 : 0.0;
            break;
        case FORMULA_NE:
            NEED(2);
            stack[top - 1] = stack[top - 1] > stack[top] || stack[top - 1] < stack[top] ? 1.0 : 0.0;
            --top;
            break;
        default:
            if (pc->opcode >= FORMULA_LOADX0 && pc->opcode <= FORMULA_LOADX9) {
                stack[++top] = variables ? variables[pc->opcode - FORMULA_LOADX0] : 0.0;
                break;
            }
            return 0.0; // not an instruction: only a damaged program gets here
        }
    }
#undef NEED
    // Every program ends with ALT; a damaged one ends here.
    return top >= 0 ? stack[top] : 0.0;
}

void formula_free(Formula* formula) {
    delete formula;
}

const char* formula_error_text(int error) {
    if (error < 0 || error >= static_cast<int>(sizeof(kErrorTexts) / sizeof(kErrorTexts[0])))
        return "unknown error";
    return kErrorTexts[error];
}

const char* formula_opcode_name(int opcode) {
    if (opcode < 0 || opcode > FORMULA_NE)
        return "?";
    return kOpcodeNames[opcode];
}

std::string formula_listing(const Formula* formula) {
    std::string out;
    if (!formula)
        return out;
    char line[128];
    int index = 0;
    for (const FormulaInstruction& instruction : formula->program) {
        if (instruction.opcode == FORMULA_LOADI)
            std::snprintf(line, sizeof line, "%3d %s %.17g\n", index,
                          formula_opcode_name(instruction.opcode), instruction.operand);
        else
            std::snprintf(line, sizeof line, "%3d %s\n", index,
                          formula_opcode_name(instruction.opcode));
        out += line;
        ++index;
    }
    return out;
}
