// The page runner: the sheets laid out on paper, the faces filled for them, the pages and cut files written.
#include "globefiles.h"
#include "printout.h"
#include "runners.h"
#include "text.h"
#include "units.h"

using sessiontext::numberText;

namespace {

// The lines that say what is printed on what.
void sayLayout(const RenderPlan& plan, MessageSink& sink)
{
    const PageLayout& layout = plan.sheets.page;
    const SheetLayout& sheets = plan.sheets;
    const std::string bleed = plan.exact() ? ", bleed " + numberText(layout.bleed_mm) + " mm" : "";
    Say(sink, MessageStream::Out) << "Page: " << layout.paper.name << (layout.landscape ? " landscape" : " portrait")
                                  << " (" << layout.page_w_mm << " x " << layout.page_h_mm << " mm), face edge "
                                  << layout.edge_mm << " mm, faces of " << px::round(plan.face_px) << " pixels at "
                                  << plan.dpi << " dpi" << bleed << std::endl;
    if (sheets.pages.size() > 1 || plan.copies > 1) {
        Say say(sink, MessageStream::Out);
        say << "Sheets: " << plan.copies << (plan.copies == 1 ? " globe" : " globes") << " on " << sheets.pages.size()
            << (sheets.pages.size() == 1 ? " page" : " pages");
        if (sheets.split)
            say << ", each net split into " << sheets.pages.size() / static_cast<size_t>(plan.copies)
                << " pieces with a lettered tab on every split edge";
        else
            say << ", " << sheets.nets_per_page << (sheets.nets_per_page == 1 ? " net" : " nets") << " to a page"
                << (sheets.packed ? " head to tail" : "");
        say << std::endl;
    }
}

// The face images a page is drawn from, one per face of its solid, released with the run.
struct PageFaces {
    std::vector<FaceRaster> faces;
    bool own = false;   // made here (exact fill), not the engine's
    ~PageFaces()
    {
        if (own) freeFaceRasters(faces);
    }
};

}  // namespace

bool writePdfPages(const std::string& path, const std::string& cut_path, const SheetLayout& sheets,
                   const FaceRaster* faces, int image_quality, const PageLines* lines, std::string& error)
{
    return writeSheets(path, PrintFormat::Pdf, sheets, faces, error, cut_path, image_quality, lines);
}

bool writeSvgPages(const std::string& path, const std::string& cut_path, const SheetLayout& sheets,
                   const FaceRaster* faces, int image_quality, const PageLines* lines, std::string& error)
{
    return writeSheets(path, PrintFormat::Svg, sheets, faces, error, cut_path, image_quality, lines);
}

bool runPage(RenderPlan& plan, RunFrontEnd& fe, Velmora* given_engine)
{
    LineCloser sink(fe);
    if (!plan.exact() && plan.bleed_given_mm > 0)
        Say(sink, MessageStream::Err) << "note: --bleed-mm needs --fill exact; the block fill prints no bleed"
                                      << std::endl;
    const PageLayout& layout = plan.sheets.page;
    sayLayout(plan, sink);
    PageLines page_lines;
    if (!pageLinesOf(plan, page_lines, sink)) return false;

    std::unique_ptr<Velmora> own_engine;
    Velmora* engine = nullptr;
    OpenedMap opened;   // the exact fill's map when it reads it itself: at the page's detail, of any size
    MapView map;
    MapLayout map_layout = MapLayout::EqualArea;   // the block fill's map is equal-area by now
    // The print's side of the resolution report, once: for the map's read size and for the report.
    const ResolutionField field =
        resolutionField(plan.exact() ? &plan.exact_options.orientation : nullptr,
                        plan.exact() ? plan.exact_options.centre : ProjectionCentre::BaseThird, layout.edge_mm,
                        plan.dpi, layout.solidOrDefault(), plan.exact() ? plan.exact_options.projection : nullptr);
    if (plan.exact() && given_engine == nullptr) {
        MapRequest request = mapRequestOf(plan, MapPurpose::ExactPage, &layout.solidOrDefault());
        request.edge_mm = layout.edge_mm;
        request.dpi = plan.dpi;
        request.field = &field;
        const std::string problem = openMap(request, opened, sink);
        if (!problem.empty()) {
            Say(sink, MessageStream::Err) << problem << std::endl;
            return false;
        }
        map = viewOf(opened.raster);
        map_layout = plan.exact_options.layout = opened.layout;
    } else {
        engine = engineFor(plan, px::round(plan.face_px), given_engine, own_engine, fe, sink);
        if (engine == nullptr) return false;
        SDL_Surface* surface = plan.exact() ? engine->getMercatorEnginePixels() : engine->getMercatorSurface();
        if (surface == nullptr) {
            Say(sink, MessageStream::Err) << "The exact fill could not run: the map could not be converted to 32 bits"
                                          << std::endl;
            return false;
        }
        map = MapView{static_cast<const std::uint32_t*>(surface->pixels), surface->w, surface->h,
                      static_cast<std::size_t>(surface->pitch / 4)};
        if (plan.exact()) map_layout = plan.exact_options.layout;
    }
    const ResolutionReport report = resolutionReport(field, map_layout, map.w, map.h);
    Say(sink, MessageStream::Out) << formatResolutionReport(report, map.w, map.h);
    plan.sheets.note = distortionReport(plan);
    Say(sink, MessageStream::Out) << plan.sheets.note << std::endl;

    const Solid& solid = layout.solidOrDefault();
    PageFaces page;
    std::vector<FaceRaster>& faces = page.faces;
    faces.resize(solid.faces.size());
    if (plan.exact()) {
        // Each face in a raster of its own, painted past its edges as far as the page shows.
        if (!makeFaceRasters(layout, plan.dpi, faces)) {
            Say(sink, MessageStream::Err) << "Unable to create the face images of " << px::round(plan.face_px)
                                          << " pixels" << std::endl;
            return false;
        }
        page.own = true;
        ExactTarget target;
        target.map = map;
        target.layout = map_layout;
        target.faces = faces.data();
        if (!fillExact(plan, target, &fe, sink)) return false;
    } else {
        if (!fillEngine(*engine, plan, plan.reso, static_cast<unsigned>(px::round(plan.face_px)), sink)) return false;
        for (unsigned int f = 0; f < 4; ++f) {
            SDL_Surface* face = engine->getTrigSurface(f);
            // The engine's faces: upright, the base along the bottom row, the apex at the top middle.
            faces[f].raster = face;
            faces[f].origin_x = 0;
            faces[f].origin_y = face->h;
            faces[f].edge = face->w;
            faces[f].height = face->w * FACE_HEIGHT_PER_EDGE;
        }
    }
    const std::vector<std::string> page_files =
        pageFileNames(plan.output, plan.format->one_file ? 1 : plan.sheets.pages.size());
    const std::vector<std::string> cut_files =
        plan.cut_file.empty() ? std::vector<std::string>() : pageFileNames(plan.cut_file, plan.sheets.pages.size());
    auto named = [](const std::vector<std::string>& files) {
        return files.front() + (files.size() > 1 ? " ... " + files.back() : "");
    };
    Say(sink, MessageStream::Out) << "Saving " << named(page_files) << " ... ";
    std::string error;
    if (!plan.format->writePage(plan.output, plan.cut_file, plan.sheets, faces.data(), plan.image_quality, &page_lines,
                                error)) {
        if (!error.empty()) Say(sink, MessageStream::Err) << error << std::endl;
        return false;
    }
    Say(sink, MessageStream::Out) << "saved" << std::endl;
    if (!plan.cut_file.empty()) Say(sink, MessageStream::Out) << "Cut lines: " << named(cut_files) << std::endl;
    drawLinesOnFaces(page_lines, faces.data(), static_cast<unsigned int>(faces.size()));
    return writePreviewFile(plan, solid, faces, sink);
}
