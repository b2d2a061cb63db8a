// Placeholder definitions; replaced by node properties and rule execution.
#include "rules/tesmaprules.h"

double tesMapRules::nodeSlope(const HeightGrid&, double, double) const { return 0; }
double tesMapRules::nodeAbsSlope(const HeightGrid&, double, double) const { return 0; }
double tesMapRules::slopeX(const HeightGrid&, double, double) const { return 0; }
double tesMapRules::slopeY(const HeightGrid&, double, double) const { return 0; }
bool tesMapRules::executeRule(PlacementStore&, const HeightGrid&, int, double, double, double,
                              double, int, int)
{
    return true;
}
void tesMapRules::allocMask(int, int) {}
void tesMapRules::setMask(int, int, unsigned char) {}
unsigned char tesMapRules::getMask(int, int) const { return 0; }
double tesMapRules::degToRad(float) const { return 0; }
double tesMapRules::radToDeg(float) const { return 0; }
