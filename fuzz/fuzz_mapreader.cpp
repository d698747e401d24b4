// Fuzz target: the map reader on any bytes, as a downloaded map file would reach it.
#include <cstddef>
#include <cstdint>

#include "mapreader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Small limits keep each run quick; the checks are the same at any size.
    MapLimits limits;
    limits.max_side = 2048;
    limits.max_decoded_bytes = 16u << 20;
    readMapMemory(data, size, limits);
    return 0;
}
