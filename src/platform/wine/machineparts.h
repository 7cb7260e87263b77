#pragma once

#include "platform/machine.h"
#include "platform/wine/wineprefix.h"

// A Wine machine is its prefix, opened once and held.
struct Machine::Parts
{
    WinePrefix prefix;
};
