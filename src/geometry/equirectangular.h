// The equirectangular layout (plate carree): longitude across, latitude linear down the rows.
#pragma once

#include "maplayout.h"

const MapProjection& equirectangularLayout();
