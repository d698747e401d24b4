// The raster runner: a net (BMP or PNG) or a model from the engine, then the preview if asked.
#include "globefiles.h"
#include "outputs.h"
#include "rasterfiles.h"
#include "runners.h"

bool writeBmpNet(Velmora& engine, const std::string& path, double dpi, std::string& error)
{
    return writeBmp(engine.getResultSurface(), path, error, dpi);
}

bool writePngNet(Velmora& engine, const std::string& path, double dpi, std::string& error)
{
    return writePng(engine.getResultSurface(), path, error, dpi);
}

void engineFaces(Velmora& engine, PreviewFace faces[4])
{
    for (unsigned int f = 0; f < 4; ++f) faces[f] = previewFaceOfEngine(engine.getTrigSurface(f));
}

bool runRaster(RenderPlan& plan, RunFrontEnd& fe, Velmora* given_engine)
{
    LineCloser sink(fe);
    std::vector<std::vector<FaceLine>> lines;
    if (plan.lines.any() && !planFaceLines(plan, lines, sink)) return false;
    std::unique_ptr<Velmora> own_engine;
    Velmora* engine = engineFor(plan, static_cast<int>(plan.size), given_engine, own_engine, fe, sink);
    if (engine == nullptr) return false;
    if (!fillEngine(*engine, plan, plan.reso, plan.size, sink, plan.faces_read)) return false;
    if (!lines.empty()) engine->drawLines(lines, plan.lines.style);
    if (plan.format != nullptr) {
        Say(sink, MessageStream::Out) << "Saving " << plan.output << " ... ";
        std::string error;
        if (!plan.format->writeRaster(*engine, plan.output, plan.dpi, error)) {
            if (!error.empty()) Say(sink, MessageStream::Err) << error << std::endl;
            return false;
        }
        Say(sink, MessageStream::Out) << "saved" << std::endl;
    }
    PreviewFace faces[4];
    engineFaces(*engine, faces);
    return writePreviewFile(plan, faces, sink);
}
