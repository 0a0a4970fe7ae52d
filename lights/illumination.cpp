// The beacon and strobe illumination source.
#include "lights/illumination.h"

void LightScene(uint32_t, uint32_t) {}
