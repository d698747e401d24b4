// The cylindrical equal-area layout (Lambert's): longitude across, sine of latitude linear down the rows.
#pragma once

#include "maplayout.h"

const MapProjection& equalAreaLayout();
