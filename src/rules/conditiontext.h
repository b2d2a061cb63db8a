#pragma once

// Turning a condition as the user writes it into the text the formula
// compiler reads: operator symbols become words, node property names become
// the variables x0 … x3, and everything is lower-cased.

#include <string>
#include <vector>

/// Kinds of node property a condition variable can be bound to.
enum ConditionProperty : int {
    CONDITION_HEIGHT = 1,         // NodeHeight, height units
    CONDITION_SLOPE = 2,          // NodeSlope, degrees
    CONDITION_ABS_SLOPE = 3,      // NodeAbsSlope, degrees
    CONDITION_RANDOM_PERCENT = 4, // RandomPercent, 1 to 100
};

/// text with "&&", "!=", "||", "==", "<=", "=<", ">=", "=>", "<>", ">", "<",
/// "!", "~", "=", "&", "|" (in that order) replaced by " and ", " ne ",
/// " or ", " eq ", " le ", " le ", " ge ", " ge ", " ne ", " gt ", " lt ",
/// " not ", " not ", " eq ", " and ", " or ". Converting the result again
/// changes nothing. Null reads as the empty text.
std::string convertOperatorWords(const char* text);

/// The compiler's text for a condition: operators converted, then
/// "NodeHeight", "NodeAbsSlope", "NodeSlope", "RandomPercent" (case-sensitive,
/// in that order) replaced by x0, x1, … for those present, then lower-cased.
/// kinds receives the property kind bound to each variable, in variable order.
std::string prepareCondition(const char* text, std::vector<int>& kinds);
