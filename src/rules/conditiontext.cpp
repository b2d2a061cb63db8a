#include "rules/conditiontext.h"

#include <cstdio>
#include <cstring>

namespace {

struct Replacement {
    const char* pattern;
    const char* words;
};

// Applied in this order. No replacement contains a character a pattern looks
// for, so the text always settles and converting twice changes nothing.
constexpr Replacement kOperatorWords[] = {
    {"&&", " and "}, {"!=", " ne "}, {"||", " or "}, {"==", " eq "}, {"<=", " le "}, {"=<", " le "},
    {">=", " ge "},  {"=>", " ge "}, {"<>", " ne "}, {">", " gt "},  {"<", " lt "},  {"!", " not "},
    {"~", " not "},  {"=", " eq "},  {"&", " and "}, {"|", " or "},
};

struct Property {
    const char* name;
    int kind;
};

// Bound to x0, x1, … in this order, whatever their order in the text.
constexpr Property kProperties[] = {
    {"NodeHeight", CONDITION_HEIGHT},
    {"NodeAbsSlope", CONDITION_ABS_SLOPE},
    {"NodeSlope", CONDITION_SLOPE},
    {"RandomPercent", CONDITION_RANDOM_PERCENT},
};

// Replaces every occurrence of pattern, left to right; returns how many.
// No replacement text used here can form a new occurrence with its
// neighbours, so this gives the same text as replacing the first occurrence
// again and again from the start, without rescanning.
int replaceAll(std::string& text, const char* pattern, const char* replacement) {
    const size_t length = std::strlen(pattern);
    size_t at = text.find(pattern);
    if (length == 0 || at == std::string::npos)
        return 0;
    int count = 0;
    std::string out;
    out.reserve(text.size() + 16);
    size_t from = 0;
    for (; at != std::string::npos; at = text.find(pattern, from)) {
        out.append(text, from, at - from);
        out += replacement;
        from = at + length;
        ++count;
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
    return count;
}

} // namespace

std::string convertOperatorWords(const char* text) {
    std::string converted = text ? text : "";
    for (const Replacement& r : kOperatorWords)
        replaceAll(converted, r.pattern, r.words);
    return converted;
}

std::string prepareCondition(const char* text, std::vector<int>& kinds) {
    kinds.clear();
    std::string prepared = convertOperatorWords(text);
    for (const Property& p : kProperties) {
        char variable[16];
        std::snprintf(variable, sizeof variable, "x%d", static_cast<int>(kinds.size()));
        if (replaceAll(prepared, p.name, variable) > 0)
            kinds.push_back(p.kind);
    }
    for (char& c : prepared) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return prepared;
}
