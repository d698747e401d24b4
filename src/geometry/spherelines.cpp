// The graticule, the special parallels and longitude/latitude lines as densified polylines of directions.
#include "spherelines.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double DEG = 3.14159265358979323846 / 180.0;
// The Earth's mean obliquity at J2000 (IAU 2006: 84381.406 arc seconds).
constexpr double OBLIQUITY_DEG = 84381.406 / 3600.0;

}  // namespace

Point3 directionOfLonLat(double lon_deg, double lat_deg)
{
    // The chain's frame: longitude 0 along +x, east towards -y (as maplayout's directionAt).
    const double lon = lon_deg * DEG, lat = lat_deg * DEG;
    return {std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon), std::sin(lat)};
}

SphereLine lonLatLine(const std::vector<LonLat>& v)
{
    SphereLine out;
    if (v.empty()) return out;
    out.push_back(directionOfLonLat(v[0].lon, v[0].lat));
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double dlon = v[i].lon - v[i - 1].lon;
        const double dlat = v[i].lat - v[i - 1].lat;
        const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(dlon), std::fabs(dlat)) /
                                                                 LINE_STEP_DEG)));
        for (int k = 1; k <= steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            out.push_back(directionOfLonLat(v[i - 1].lon + t * dlon, v[i - 1].lat + t * dlat));
        }
    }
    return out;
}

SphereLine parallelLine(double lat_deg)
{
    return lonLatLine({{-180.0, lat_deg}, {-90.0, lat_deg}, {0.0, lat_deg}, {90.0, lat_deg}, {180.0, lat_deg}});
}

SphereLine meridianLine(double lon_deg, double lat0_deg, double lat1_deg)
{
    return lonLatLine({{lon_deg, lat0_deg}, {lon_deg, lat1_deg}});
}

std::vector<SphereLine> graticuleLines(double step_deg)
{
    std::vector<SphereLine> out;
    if (!(step_deg > 0.0 && step_deg <= 90.0)) return out;
    // Whole multiples of the step; a step that does not divide 360 leaves a narrower last gap.
    for (int k = 0; -180.0 + k * step_deg < 180.0 - 1e-9; ++k) {
        const double lon = -180.0 + k * step_deg;
        const bool to_pole = std::fabs(std::remainder(lon, 90.0)) < 1e-9;
        const double end = to_pole ? 90.0 : MERIDIAN_END_DEG;
        out.push_back(meridianLine(lon, -end, end));
    }
    const int n = static_cast<int>(std::floor(90.0 / step_deg + 1e-9));
    for (int k = -n; k <= n; ++k) {
        const double lat = k * step_deg;
        if (std::fabs(lat) >= 90.0 - 1e-9) continue;   // a pole is a point, not a line
        out.push_back(parallelLine(lat));
    }
    return out;
}

const std::vector<std::string>& specialLineNames()
{
    static const std::vector<std::string> names = {"equator", "tropics", "polar"};
    return names;
}

bool specialLines(const std::string& names, std::vector<SphereLine>& out, std::string& bad)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = names.find(',', start);
        const std::string name = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "equator") {
            out.push_back(parallelLine(0.0));
        } else if (name == "tropics") {
            out.push_back(parallelLine(OBLIQUITY_DEG));
            out.push_back(parallelLine(-OBLIQUITY_DEG));
        } else if (name == "polar") {
            out.push_back(parallelLine(90.0 - OBLIQUITY_DEG));
            out.push_back(parallelLine(-(90.0 - OBLIQUITY_DEG)));
        } else {
            bad = name;
            return false;
        }
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}
