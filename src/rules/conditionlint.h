#pragma once

// A check of conditions for the trap of the language's precedence.
//
// Comparison and logical operators share one level with + and - and bind
// left to right, so "NodeHeight gt 2 and NodeAbsSlope lt 20" computes
// ((NodeHeight gt 2) and NodeAbsSlope) lt 20, which is true almost
// everywhere. The language stays as it is (stored rule files depend on it);
// the check only tells the author how such a condition reads and what was
// probably meant. It never changes what a condition computes.

#include <string>
#include <vector>

/// The warning for a prepared condition (the compiler's text, see
/// prepareCondition) in which a comparison takes an unparenthesised
/// comparison or logical result as its left operand (`a gt b and c lt d`,
/// `a lt b lt c`); empty when there is none or the text does not compile.
///
/// The warning reads
///   condition "ORIGINAL" reads as ((x0 gt 2) and x1) lt 20; write (x0 gt 2) and (x1 lt 20)
/// where the reading is the condition with the parentheses the compiler
/// applies, and the suggestion regroups it the usual way (arithmetic before
/// comparisons, comparisons before and, and before or; `a lt b lt c` as
/// `(a lt b) and (b lt c)`), written so that this language computes it.
/// With kinds (the property kinds bound to x0, x1, … as prepareCondition
/// gives them) the bound variables are shown by their property names.
///
/// A condition nesting brackets, signs and function calls deeper than the
/// compiler reads (199 levels) gets instead
///   condition "ORIGINAL" nests brackets or signs deeper than 199
std::string conditionLint(const std::string& original, const std::string& prepared,
                          const std::vector<int>& kinds = {});

/// conditionLint for a condition as the user writes it: prepares it as the
/// rule engine does and names the properties.
std::string conditionPrecedenceWarning(const char* condition);

/// The warning for a condition as the user writes it that does not compile:
///   condition "NodeHeight >> 3" does not compile: factor expected at
///   position 14 of "x0  gt  gt  3"
/// where the position counts from 1 in the compiler's text, which follows it.
/// Empty when the condition compiles.
std::string conditionCompileWarning(const char* condition);

/// The one warning a condition gets: conditionCompileWarning, else
/// conditionPrecedenceWarning; empty when there is none.
std::string conditionWarning(const char* condition);

/// The regrouped condition alone (the text after "write" in the warning), or
/// empty when the condition needs none or does not compile.
std::string conditionSuggestion(const char* condition);
