// Placeholder definitions; replaced by the condition compiler and evaluator.
#include "rules/tesmaprules.h"

void tesMapRules::releaseCondition() {}
int tesMapRules::compileCondition(const char*) { return 0; }
std::string tesMapRules::convertOperators(const char* text) { return text ? text : ""; }
bool tesMapRules::evaluateCondition(const HeightGrid&, double, double) { return false; }
int tesMapRules::recompileCondition(const char* text) { return compileCondition(text); }
bool tesMapRules::replaceFirst(std::string&, const char*, const char*) const { return false; }
