#include "rules/conditionlint.h"

#include "rules/conditiontext.h"
#include "rules/formula.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A condition parsed the way the formula compiler reads it, kept as a tree so
// that it can be written back with the parentheses made visible.
struct Node {
    enum Kind {
        Atom,    // number, variable, e, pi
        Sign,    // "+" or "-" before a factor
        Group,   // "(" expression ")"
        Call,    // function "(" expression [ "," expression ] ")"
        Term,    // "*", "/", "^"
        Chain,   // "+", "-", and, or, gt, ge, eq, le, lt, ne: one level, left to right
        Logical, // the regrouped form only: operands joined by one of and, or
    };
    Kind kind = Atom;
    std::string text; // atom text, sign, function name or operator
    std::vector<std::unique_ptr<Node>> operands;
};
using NodePtr = std::unique_ptr<Node>;

NodePtr makeNode(Node::Kind kind, std::string text) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->text = std::move(text);
    return node;
}

NodePtr copyOf(const Node& node) {
    auto copy = makeNode(node.kind, node.text);
    for (const NodePtr& operand : node.operands)
        copy->operands.push_back(copyOf(*operand));
    return copy;
}

bool isComparison(const std::string& op) {
    return op == "gt" || op == "ge" || op == "eq" || op == "le" || op == "lt" || op == "ne";
}
bool isLogical(const std::string& op) {
    return op == "and" || op == "or";
}
bool isChainOperator(const std::string& op) {
    return op == "+" || op == "-" || isLogical(op) || isComparison(op);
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

const std::set<std::string>& oneArgumentFunctions() {
    static const std::set<std::string> names = {"abs",  "acos", "asin", "atan",  "cos",  "sin",
                                                "tan",  "exp",  "ln",   "log10", "log2", "sqr",
                                                "sqrt", "rad",  "deg",  "not"};
    return names;
}
bool isValueWord(const std::string& word) {
    return word == "e" || word == "pi" || (word.size() == 2 && word[0] == 'x' && isDigit(word[1]));
}

// The compiler refuses a factor inside more than kFormulaStackSize - 1
// brackets, signs and function calls; the lint parses no deeper, which also
// bounds its own recursion.
constexpr int kMaxNesting = kFormulaStackSize - 1;

// The compiler's tokens: single characters, numbers and words; anything else
// ends the text. A failed parse means the condition does not compile, and the
// lint then has nothing to say beyond a nesting too deep to read.
class Parser {
public:
    explicit Parser(const std::string& text) : mText(text) { next(); }

    NodePtr parse() {
        NodePtr expression = parseChain();
        return mFailed ? nullptr : std::move(expression);
    }

    // Whether the parse stopped at a factor nested deeper than kMaxNesting.
    bool tooDeep() const { return mTooDeep; }

private:
    void next() {
        while (mPos < mText.size() && isSpace(mText[mPos]))
            ++mPos;
        mToken.clear();
        if (mPos >= mText.size())
            return;
        const char c = mText[mPos];
        const size_t start = mPos;
        if (isDigit(c) || c == '.') {
            while (mPos < mText.size() && isDigit(mText[mPos]))
                ++mPos;
            if (mPos < mText.size() && mText[mPos] == '.') {
                ++mPos;
                while (mPos < mText.size() && isDigit(mText[mPos]))
                    ++mPos;
            }
        } else if (isLower(c)) {
            while (mPos < mText.size() && (isLower(mText[mPos]) || isDigit(mText[mPos])))
                ++mPos;
        } else if (std::string("+-*/^,()").find(c) != std::string::npos) {
            ++mPos;
        } else {
            mPos = mText.size(); // the end token
            return;
        }
        mToken = mText.substr(start, mPos - start);
    }

    NodePtr parseChain() {
        NodePtr left = parseTerm();
        while (!mFailed && isChainOperator(mToken)) {
            auto chain = makeNode(Node::Chain, mToken);
            next();
            chain->operands.push_back(std::move(left));
            chain->operands.push_back(parseTerm());
            left = std::move(chain);
        }
        return left;
    }

    NodePtr parseTerm() {
        NodePtr left = parseFactor();
        while (!mFailed && (mToken == "*" || mToken == "/" || mToken == "^")) {
            auto term = makeNode(Node::Term, mToken);
            next();
            term->operands.push_back(std::move(left));
            term->operands.push_back(parseFactor());
            left = std::move(term);
        }
        return left;
    }

    bool expect(const char* token) {
        if (mToken != token) {
            mFailed = true;
            return false;
        }
        next();
        return true;
    }

    // Counts factors as the compiler does: one level for every bracket,
    // sign and function call around the factor, one for the factor itself.
    NodePtr parseFactor() {
        if (mFailed)
            return nullptr;
        if (++mNesting > kMaxNesting + 1) {
            mFailed = true;
            mTooDeep = true;
            return nullptr;
        }
        NodePtr factor = parseFactorBody();
        --mNesting;
        return factor;
    }

    NodePtr parseFactorBody() {
        const std::string token = mToken;
        if (token.empty()) {
            mFailed = true;
            return nullptr;
        }
        if (isDigit(token[0]) || token[0] == '.' || isValueWord(token)) {
            next();
            return makeNode(Node::Atom, token);
        }
        if (token == "+" || token == "-") {
            next();
            auto sign = makeNode(Node::Sign, token);
            sign->operands.push_back(parseFactor());
            return sign;
        }
        if (token == "(") {
            next();
            auto group = makeNode(Node::Group, "");
            group->operands.push_back(parseChain());
            expect(")");
            return group;
        }
        if (oneArgumentFunctions().count(token) || token == "log") {
            next();
            auto call = makeNode(Node::Call, token);
            if (!expect("("))
                return nullptr;
            call->operands.push_back(parseChain());
            if (token == "log") {
                if (!expect(","))
                    return nullptr;
                call->operands.push_back(parseChain());
            }
            expect(")");
            return call;
        }
        mFailed = true;
        return nullptr;
    }

    const std::string& mText;
    size_t mPos = 0;
    std::string mToken;
    int mNesting = 0; // factors being parsed
    bool mFailed = false;
    bool mTooDeep = false;
};

// Whether a comparison anywhere takes an unparenthesised comparison or
// logical result as its left operand.
bool hasTrap(const Node& node) {
    if (node.kind == Node::Chain && isComparison(node.text)) {
        const Node& left = *node.operands[0];
        if (left.kind == Node::Chain && (isComparison(left.text) || isLogical(left.text)))
            return true;
    }
    for (const NodePtr& operand : node.operands)
        if (hasTrap(*operand))
            return true;
    return false;
}

class Writer {
public:
    explicit Writer(const std::vector<int>& kinds) : mKinds(kinds) {}

    // The tree with the grouping the compiler applies: every chain operand
    // that is itself a chain in parentheses.
    std::string reading(const Node& node) const {
        if (node.kind == Node::Chain) {
            auto operand = [&](const Node& n) {
                return n.kind == Node::Chain ? "(" + reading(n) + ")" : reading(n);
            };
            return operand(*node.operands[0]) + " " + node.text + " " + operand(*node.operands[1]);
        }
        return common(node, [this](const Node& n) { return reading(n); });
    }

    // The regrouped tree, with parentheses wherever this language needs them
    // to compute it, and around every compound operand of and and or.
    std::string suggestion(const Node& node) const {
        switch (node.kind) {
        case Node::Logical: {
            std::string out;
            for (size_t k = 0; k < node.operands.size(); ++k) {
                const Node& operand = *node.operands[k];
                const bool compound = operand.kind == Node::Chain || operand.kind == Node::Logical;
                if (k > 0)
                    out += " " + node.text + " ";
                out += compound ? "(" + suggestion(operand) + ")" : suggestion(operand);
            }
            return out;
        }
        case Node::Chain: {
            // Left to right as the language reads it, so only a compound
            // right operand needs parentheses.
            const Node& right = *node.operands[1];
            const bool compound = right.kind == Node::Chain || right.kind == Node::Logical;
            return suggestion(*node.operands[0]) + " " + node.text + " " +
                   (compound ? "(" + suggestion(right) + ")" : suggestion(right));
        }
        default:
            return common(node, [this](const Node& n) { return suggestion(n); });
        }
    }

private:
    template <class Inner> std::string common(const Node& node, const Inner& inner) const {
        switch (node.kind) {
        case Node::Atom:
            return name(node.text);
        case Node::Sign:
            return node.text + inner(*node.operands[0]);
        case Node::Group:
            return "(" + inner(*node.operands[0]) + ")";
        case Node::Call: {
            std::string out = node.text + "(" + inner(*node.operands[0]);
            if (node.operands.size() > 1)
                out += ", " + inner(*node.operands[1]);
            return out + ")";
        }
        case Node::Term:
            return inner(*node.operands[0]) + " " + node.text + " " + inner(*node.operands[1]);
        default:
            return std::string();
        }
    }

    std::string name(const std::string& atom) const {
        if (atom.size() == 2 && atom[0] == 'x' && isDigit(atom[1])) {
            const size_t k = size_t(atom[1] - '0');
            if (k < mKinds.size()) {
                switch (mKinds[k]) {
                case CONDITION_HEIGHT:
                    return "NodeHeight";
                case CONDITION_SLOPE:
                    return "NodeSlope";
                case CONDITION_ABS_SLOPE:
                    return "NodeAbsSlope";
                case CONDITION_RANDOM_PERCENT:
                    return "RandomPercent";
                default:
                    break;
                }
            }
        }
        return atom;
    }

    const std::vector<int>& mKinds;
};

// Regroups a tree the usual way: arithmetic, then comparisons, then and,
// then or; a run of comparisons a op b op c becomes (a op b) and (b op c).
// Groups and function arguments are regrouped inside.
NodePtr regroup(const Node& node);

void flattenChain(const Node& node, std::vector<const Node*>& operands,
                  std::vector<std::string>& operators) {
    if (node.kind == Node::Chain) {
        flattenChain(*node.operands[0], operands, operators);
        operators.push_back(node.text);
        operands.push_back(node.operands[1].get());
        return;
    }
    operands.push_back(&node);
}

class Regrouper {
public:
    Regrouper(std::vector<NodePtr> operands, std::vector<std::string> operators)
        : mOperands(std::move(operands)), mOperators(std::move(operators)) {}

    NodePtr parse() { return parseLogical("or"); }

private:
    NodePtr parseLogical(const char* op) {
        const bool isOr = std::string(op) == "or";
        NodePtr first = isOr ? parseLogical("and") : parseComparisons();
        if (mAt >= mOperators.size() || mOperators[mAt] != op)
            return first;
        auto logical = makeNode(Node::Logical, op);
        logical->operands.push_back(std::move(first));
        while (mAt < mOperators.size() && mOperators[mAt] == op) {
            ++mAt;
            logical->operands.push_back(isOr ? parseLogical("and") : parseComparisons());
        }
        return logical;
    }

    NodePtr parseComparisons() {
        NodePtr left = parseArithmetic();
        std::vector<NodePtr> comparisons;
        while (mAt < mOperators.size() && isComparison(mOperators[mAt])) {
            const std::string op = mOperators[mAt++];
            NodePtr right = parseArithmetic();
            auto comparison = makeNode(Node::Chain, op);
            comparison->operands.push_back(std::move(left));
            comparison->operands.push_back(copyOf(*right));
            comparisons.push_back(std::move(comparison));
            left = std::move(right);
        }
        if (comparisons.empty())
            return left;
        if (comparisons.size() == 1)
            return std::move(comparisons[0]);
        auto all = makeNode(Node::Logical, "and");
        all->operands = std::move(comparisons);
        return all;
    }

    NodePtr parseArithmetic() {
        NodePtr left = std::move(mOperands[mNext++]);
        while (mAt < mOperators.size() && (mOperators[mAt] == "+" || mOperators[mAt] == "-")) {
            auto sum = makeNode(Node::Chain, mOperators[mAt++]);
            sum->operands.push_back(std::move(left));
            sum->operands.push_back(std::move(mOperands[mNext++]));
            left = std::move(sum);
        }
        return left;
    }

    std::vector<NodePtr> mOperands;
    std::vector<std::string> mOperators;
    size_t mAt = 0;   // next operator
    size_t mNext = 0; // next operand
};

NodePtr regroup(const Node& node) {
    if (node.kind == Node::Chain) {
        std::vector<const Node*> operands;
        std::vector<std::string> operators;
        flattenChain(node, operands, operators);
        std::vector<NodePtr> regrouped;
        for (const Node* operand : operands)
            regrouped.push_back(regroup(*operand));
        return Regrouper(std::move(regrouped), std::move(operators)).parse();
    }
    auto copy = makeNode(node.kind, node.text);
    for (const NodePtr& operand : node.operands)
        copy->operands.push_back(regroup(*operand));
    return copy;
}

// The parsed condition when it holds the trap; null otherwise. *tooDeep, when
// given, tells whether the condition nests deeper than kMaxNesting.
NodePtr trappedTree(const std::string& prepared, bool* tooDeep = nullptr) {
    Parser parser(prepared);
    NodePtr tree = parser.parse();
    if (tooDeep)
        *tooDeep = parser.tooDeep();
    if (!tree || !hasTrap(*tree))
        return nullptr;
    return tree;
}

} // namespace

std::string conditionLint(const std::string& original, const std::string& prepared,
                          const std::vector<int>& kinds) {
    bool tooDeep = false;
    const NodePtr tree = trappedTree(prepared, &tooDeep);
    if (tooDeep)
        return "condition \"" + original + "\" nests brackets or signs deeper than " +
               std::to_string(kMaxNesting);
    if (!tree)
        return std::string();
    const Writer writer(kinds);
    return "condition \"" + original + "\" reads as " + writer.reading(*tree) + "; write " +
           writer.suggestion(*regroup(*tree));
}

std::string conditionPrecedenceWarning(const char* condition) {
    std::vector<int> kinds;
    const std::string prepared = prepareCondition(condition, kinds);
    return conditionLint(condition ? condition : "", prepared, kinds);
}

std::string conditionCompileWarning(const char* condition) {
    std::vector<int> kinds;
    const std::string prepared = prepareCondition(condition, kinds);
    int error = FORMULA_OK;
    int position = 0;
    formula_free(formula_compile(prepared.c_str(), &error, &position, nullLogSink()));
    if (error == FORMULA_OK)
        return std::string();
    return "condition \"" + std::string(condition ? condition : "") +
           "\" does not compile: " + formula_error_text(error) + " at position " +
           std::to_string(position) + " of \"" + prepared + "\"";
}

std::string conditionWarning(const char* condition) {
    const std::string compileWarning = conditionCompileWarning(condition);
    return compileWarning.empty() ? conditionPrecedenceWarning(condition) : compileWarning;
}

std::string conditionSuggestion(const char* condition) {
    std::vector<int> kinds;
    const std::string prepared = prepareCondition(condition, kinds);
    const NodePtr tree = trappedTree(prepared);
    if (!tree)
        return std::string();
    return Writer(kinds).suggestion(*regroup(*tree));
}
