// The list of face projections a render chooses from by name.
#include "conformalfaces.h"
#include "equalareafaces.h"
#include "faceprojection.h"

namespace {

const FaceProjection& equalAreaFaces(ProjectionCentre) { return equalArea(); }
const FaceProjection& conformalFaces(ProjectionCentre) { return conformal(); }

}  // namespace

const std::vector<FaceProjectionChoice>& faceProjections()
{
    static const std::vector<FaceProjectionChoice> list = {
        {"gnomonic", "every face point seen from a centre, as the block fill sees it", gnomonic, true},
        {"equal-area", "Snyder's equal-area faces: every part of the Earth at its true share of the area",
         equalAreaFaces, false},
        {"conformal", "Lee's conformal faces: shapes kept everywhere but at the vertices", conformalFaces, false},
    };
    return list;
}

const FaceProjectionChoice* findFaceProjection(const std::string& name)
{
    for (const FaceProjectionChoice& c : faceProjections())
        if (name == c.name) return &c;
    return nullptr;
}

std::string solidsSupporting(const FaceProjection& fp)
{
    std::vector<std::string> names;
    for (const Solid* s : solids())
        if (fp.supports(*s)) names.push_back(std::string("the ") + s->name);
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out.empty() ? "no solid" : out;
}
