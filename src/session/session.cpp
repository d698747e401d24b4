// The mid-end: the render description and its options, validation, the output table, the run and convert.
#include "session.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "atomicfile.h"
#include "gdalmap.h"
#include "globefiles.h"
#include "inputprojection.h"
#include "mapconvert.h"
#include "mapreader.h"
#include "printout.h"
#include "rasterfiles.h"

namespace {

using Desc = RenderDescription;

bool endsWith(const std::string& s, const std::string& tail)
{
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// "a", "a or b", "a, b or c"
std::string joinWords(const std::vector<std::string>& words, const char* last)
{
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += i + 1 == words.size() ? std::string(" ") + last + " " : ", ";
        out += words[i];
    }
    return out;
}

std::string numberText(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

bool writeBmpNet(Velmora& engine, const std::string& path, double dpi, std::string& error)
{
    return writeBmp(engine.getResultSurface(), path, error, dpi);
}

bool writePngNet(Velmora& engine, const std::string& path, double dpi, std::string& error)
{
    return writePng(engine.getResultSurface(), path, error, dpi);
}

// The engine's four faces, as the preview and the globe's files take them.
void engineFaces(Velmora& engine, FaceRaster faces[4])
{
    for (unsigned int f = 0; f < 4; ++f) faces[f] = faceRasterOfEngine(engine.getTrigSurface(f));
}

// A model has no pixels per inch of its own: dpi is not used.
bool writeGlbNet(Velmora& engine, const std::string& path, double, std::string& error)
{
    FaceRaster faces[4];
    engineFaces(engine, faces);
    return writeGlobeGlb(faces, path, error);
}

bool writePdfPages(const std::string& path, const std::string& cut_path, const SheetLayout& sheets,
                   const FaceRaster faces[4], int image_quality, std::string& error)
{
    return writeSheets(path, PrintFormat::Pdf, sheets, faces, error, cut_path, image_quality);
}

bool writeSvgPages(const std::string& path, const std::string& cut_path, const SheetLayout& sheets,
                   const FaceRaster faces[4], int image_quality, std::string& error)
{
    return writeSheets(path, PrintFormat::Svg, sheets, faces, error, cut_path, image_quality);
}

const std::vector<std::string> PREVIEW_EXTENSIONS = {".png", ".gif"};

const std::vector<std::string> PAGE_OPTIONS = {"--paper", "--edge-mm", "--bleed-mm", "--cut-file", "--copies",
                                               "--marks", "--image-quality", "--edge-labels", "--tab-mm", "--tabs",
                                               "--cutter"};

// The face pictures' JPEG quality of --image-quality, PRINT_LOSSLESS for "lossless", -1 when it is neither
// that nor a whole number 1..100.
int imageQualityOf(const Desc& d)
{
    if (d.image_quality == "lossless") return PRINT_LOSSLESS;
    const std::string& t = d.image_quality;
    if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos) return -1;
    const int q = std::atoi(t.c_str());
    return q >= 1 && q <= 100 ? q : -1;
}
const std::vector<std::string> RASTER_OPTIONS = {"--size"};

// Exactly `count` finite decimal numbers separated by commas, or false.
bool parseNumbers(const std::string& text, size_t count, std::vector<double>& out)
{
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        if (part.empty() || std::isspace(static_cast<unsigned char>(part[0])) || *end != '\0' || !std::isfinite(v))
            return false;
        out.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out.size() == count;
}

std::string lowerCase(const std::string& s);

// The solid of --solid (the tetrahedron unless another is named).
const Solid& solidOf(const Desc& d)
{
    const Solid* s = findSolid(lowerCase(d.solid));
    return s != nullptr ? *s : tetrahedron();
}

// Only the tetrahedron can be seen from its base third; the other solids from their centre.
ProjectionCentre projectionCentreOf(const Desc& d)
{
    if (d.projection_centre == "centroid" || !gnomonic(ProjectionCentre::BaseThird).supports(solidOf(d)))
        return ProjectionCentre::Centroid;
    return ProjectionCentre::BaseThird;
}

// The globe orientation of the exact fill from --centre or --rotate: "" or the reason it is not usable.
std::string orientationFrom(const Desc& d, Matrix* orientation)
{
    std::vector<double> v;
    if (d.isGiven("--centre")) {
        if (!parseNumbers(d.centre, 2, v))
            return "--centre needs LON,LAT in degrees (for example --centre 10.5,45), not \"" + d.centre + "\"";
        if (v[0] < -180 || v[0] > 180)
            return "--centre: longitude " + numberText(v[0]) + " is outside -180..180 degrees";
        if (v[1] < -90 || v[1] > 90) return "--centre: latitude " + numberText(v[1]) + " is beyond 90 degrees";
        if (orientation != nullptr)
            *orientation = orientationCentre(v[0], v[1], solidOf(d), gnomonic(projectionCentreOf(d)));
    } else if (d.isGiven("--rotate")) {
        if (!parseNumbers(d.rotate, 3, v))
            return "--rotate needs YAW,PITCH,ROLL in degrees (for example --rotate 30,0,0), not \"" + d.rotate + "\"";
        if (orientation != nullptr) *orientation = orientationYawPitchRoll(v[0], v[1], v[2]);
    }
    return "";
}

// The preview's viewpoint from --view: "" or the reason it is not usable.
std::string viewFrom(const Desc& d, PreviewView* view)
{
    std::vector<double> v;
    if (!parseNumbers(d.view, 2, v))
        return "--view needs YAW,PITCH in degrees (for example --view -20,25), not \"" + d.view + "\"";
    if (v[1] < -90 || v[1] > 90) return "--view: pitch " + numberText(v[1]) + " is beyond 90 degrees";
    if (view != nullptr) {
        view->yaw_deg = v[0];
        view->pitch_deg = v[1];
    }
    return "";
}

// The preview's checks: "" or the first failure's message.
std::string checkPreview(const Desc& d)
{
    if (d.preview.empty()) {
        if (d.isGiven("--view") || d.isGiven("--frames")) return "--view and --frames are options of --preview";
        return "";
    }
    bool known = false;
    for (const std::string& e : PREVIEW_EXTENSIONS) known = known || endsWith(d.preview, e);
    if (!known) return "--preview \"" + d.preview + "\" must be a " + joinWords(PREVIEW_EXTENSIONS, "or") + " file";
    if (d.preview == d.output || d.preview == d.cut_file)
        return "--preview \"" + d.preview + "\" must be a file other than the output";
    if (d.isGiven("--frames") && !endsWith(d.preview, ".gif")) return "--frames applies to a .gif preview only";
    return viewFrom(d, nullptr);
}

// Writes the preview the description asks for (if any) from the faces; false after saying why.
bool writePreviewFile(const Desc& d, const Solid& solid, const std::vector<FaceRaster>& faces, MessageSink& sink)
{
    if (d.preview.empty()) return true;
    PreviewView view;
    viewFrom(d, &view);
    Say(sink, MessageStream::Out) << "Saving " << d.preview << " ... ";
    std::string error;
    bool saved = false;
    if (endsWith(d.preview, ".gif")) {
        // One turn in about 3.6 seconds, whatever the number of frames.
        const int delay_cs = std::max(2, px::round(360.0 / d.frames));
        saved = writeTurntableGif(solid, faces, view, d.frames, delay_cs, PREVIEW_SIDE / 2, PREVIEW_SIDE / 2,
                                  d.preview, error);
    } else {
        saved = writePreviewPng(solid, faces, view, PREVIEW_SIDE, PREVIEW_SIDE, d.preview, error);
    }
    if (!saved) {
        Say(sink, MessageStream::Err) << error << std::endl;
        return false;
    }
    Say(sink, MessageStream::Out) << "saved" << std::endl;
    return true;
}

std::string lowerCase(const std::string& s)
{
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The fill the description asks for: --fill, or without it the block fill when --reso (its cell count) is
// given, else the description's default, the exact fill.
std::string fillOf(const Desc& d)
{
    return !d.isGiven("--fill") && d.isGiven("--reso") ? "block" : lowerCase(d.fill);
}

bool isExact(const Desc& d) { return fillOf(d) == "exact"; }

// The layout of a map an engine already holds (the window's, normalised on loading): plate carree only when
// the description says so.
MapLayout mapLayoutOf(const Desc& d)
{
    InputProjection p;
    std::string unused;
    return parseInputProjection(d.projection, p, unused) && p.layout == InputLayout::Equirectangular
               ? MapLayout::Equirectangular
               : MapLayout::EqualArea;
}

// The sheets of the print, on paper (which the sheets point to, and which must outlive them): "" or why
// they cannot be laid out. The block fill paints only inside the faces, so it has no picture to run on
// past the cut edges.
std::string sheetsOf(const Desc& d, PaperSize& paper, SheetLayout& sheets)
{
    std::string error;
    if (!paperFrom(lowerCase(d.paper), paper, error)) return "--paper: " + error;
    SheetOptions options;
    options.copies = d.copies;
    options.marks = d.marks;
    options.tab_mm = d.tab_mm;
    const std::string labels = lowerCase(d.edge_labels), tabs = lowerCase(d.tabs), cutter = lowerCase(d.cutter);
    options.labels = labels == "tabs" ? EdgeLabels::Tabs
                     : labels == "inside" ? EdgeLabels::Inside
                     : labels == "none" ? EdgeLabels::None
                                        : EdgeLabels::Auto;
    options.tabs = tabs == "slot" ? TabStyle::Slot : tabs == "none" ? TabStyle::None : TabStyle::Trapezoid;
    options.cutter = cutter == "silhouette" ? Cutter::Silhouette
                     : cutter == "silhouette-4" ? Cutter::Silhouette4
                     : cutter == "cricut" ? Cutter::Cricut
                                          : Cutter::None;
    options.head_to_tail = true;
    if (!layoutSheets(paper, d.edge_mm, isExact(d) ? d.bleed_mm : 0.0, options, sheets, error, solidOf(d)))
        return "Cannot lay out the page: " + error;
    return "";
}

double pageFacePixels(const Desc& d, const PageLayout& layout) { return layout.edge_mm / MM_PER_INCH * d.dpi; }

// The numbers: finite and in range; the texts: one of their choices.
std::string checkValues(const Desc& d)
{
    for (const RenderOption& o : renderOptions()) {
        if (std::holds_alternative<bool Desc::*>(o.field)) continue;   // a flag is either way right
        if (const auto* member = std::get_if<std::string Desc::*>(&o.field)) {
            const std::string& v = d.*(*member);
            if (!o.choices.empty() && (d.isGiven(o.name) || !v.empty())) {
                bool known = false;
                for (const std::string& c : o.choices) known = known || c == lowerCase(v);
                if (!known)
                    return std::string(o.name) + " must be " + joinWords(o.choices, "or") + ", not \"" + v + "\"";
            }
            continue;
        }
        const double v = std::holds_alternative<int Desc::*>(o.field) ? d.*std::get<int Desc::*>(o.field)
                                                                       : d.*std::get<double Desc::*>(o.field);
        if (!std::isfinite(v)) return std::string(o.name) + " must be a finite number, not " + numberText(v);
        // A default outside the range means "not set" (--edge-mm 0: the largest that fits).
        const bool is_default = *o.default_text != '\0' && v == std::atof(o.default_text);
        if (o.has_range && !is_default && (v < o.min || v > o.max))
            return std::string(o.name) + " must be " + numberText(o.min) + " to " + numberText(o.max) + ", not " +
                   numberText(v);
    }
    return "";
}

// Ends a line that a text left open (the engine's resize note) before anything else is said.
class LineCloser : public MessageSink {
public:
    explicit LineCloser(MessageSink& to) : to_(to) {}
    void message(MessageStream stream, const std::string& text) override
    {
        if (text.empty()) return;
        if (stream == MessageStream::Out) open_ = text.back() != '\n';
        to_.message(stream, text);
    }
    void endLine()
    {
        if (open_) message(MessageStream::Out, "\n");
    }

private:
    MessageSink& to_;
    bool open_ = false;
};

// The map file of a run opened and its layout decided (the description's --input-projection, else the
// file's coordinate system, else its shape); false after saying why.
bool openRunMap(const Desc& d, MapFile& file, MessageSink& sink)
{
    InputProjection given;
    std::string error;
    if (!parseInputProjection(d.projection, given, error) || !file.open(d.input, given, error)) {
        // The engine's own words for a map it cannot load.
        Say(sink, MessageStream::Err) << mapLoadFailureLine(d.input, error) << std::endl;
        Say(sink, MessageStream::Err) << "loading file failed" << std::endl;
        return false;
    }
    return true;
}

// The columns to read the map at for faces of edge_mm at dpi: no more than the print can show, nor than
// max_columns; the line that says what is read.
int runMapColumns(const MapFile& file, const Matrix* orientation, ProjectionCentre centre, double edge_mm, double dpi,
                  int max_columns, MessageSink& sink, const Solid& solid = tetrahedron())
{
    const int full = file.fullColumns();
    const int read = mapReadColumns(full, file.rowsFor(full), fillLayoutOf(file.sampledLayout()), orientation, centre,
                                    edge_mm, dpi, solid);
    const int columns = std::max(1, std::min({read, file.maxColumns(), max_columns}));
    Say(sink, MessageStream::Out) << file.describe(columns) << std::endl;
    return columns;
}

bool readRunMap(const Desc& d, MapFile& file, int columns, MapRaster& raster, MessageSink& sink)
{
    std::string error;
    if (file.read(columns, raster, error)) return true;
    Say(sink, MessageStream::Err) << mapLoadFailureLine(d.input, error) << std::endl;
    return false;
}

// A surface of its own holding the raster (it fits SDL's sides); null after saying why.
SDL_Surface* surfaceOf(const MapRaster& raster, MessageSink& sink)
{
    SurfacePtr out = raster.w <= MAX_IMAGE_SIDE && raster.h <= MAX_IMAGE_SIDE ? makeEngineSurface(raster.w, raster.h)
                                                                               : SurfacePtr();
    if (out == nullptr) {
        Say(sink, MessageStream::Err) << "Unable to hold a map of " << raster.w << " x " << raster.h << " pixels"
                                      << std::endl;
        return nullptr;
    }
    for (int r = 0; r < raster.h; ++r)
        std::copy_n(raster.pixels.data() + static_cast<std::size_t>(r) * raster.w, raster.w,
                    reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(out->pixels) + r * out->pitch));
    return out.release();
}

// The map for the chosen fill in a new engine, read for faces of face_px pixels; null after saying why.
// The exact fill samples the map in the layout it is read in (plate carree or equal-area), and that
// layout goes into *exact; the block fill samples the equal-area layout only, so any other is converted.
// A plain equal-area map within SDL's sides is loaded by the engine itself, as the window loads it.
std::unique_ptr<Velmora> loadEngine(const Desc& d, int face_px, ExactFillOptions* exact, MessageSink& sink)
{
    MapFile file;
    if (!openRunMap(d, file, sink)) return nullptr;
    std::string input = d.input;
    if (exact == nullptr && file.layout() == InputLayout::EqualArea && file.width() <= MAX_IMAGE_SIDE &&
        file.height() <= MAX_IMAGE_SIDE) {
        Say(sink, MessageStream::Out) << file.describe(file.fullColumns()) << std::endl;
        auto engine = std::make_unique<Velmora>(&input, true, &sink);
        if (engine->getMercatorSurface() == nullptr) return nullptr;   // the engine has said why
        return engine;
    }
    // Read for faces of face_px pixels (the resolution report at one pixel per millimetre). The block fill
    // takes the whole map where SDL can hold it, as a map converted by hand would be.
    int columns = std::min(file.fullColumns(), file.maxColumns());
    if (exact != nullptr || columns > MAX_IMAGE_SIDE)
        columns = runMapColumns(file, exact != nullptr ? &exact->orientation : nullptr,
                                exact != nullptr ? exact->centre : ProjectionCentre::BaseThird, face_px, MM_PER_INCH,
                                MAX_IMAGE_SIDE, sink);
    else
        Say(sink, MessageStream::Out) << file.describe(columns) << std::endl;
    MapRaster raster;
    if (!readRunMap(d, file, columns, raster, sink)) return nullptr;
    SDL_Surface* map = surfaceOf(raster, sink);
    if (map == nullptr) return nullptr;
    if (exact != nullptr) {
        exact->layout = fillLayoutOf(raster.layout);
        return std::make_unique<Velmora>(map, false, &sink);
    }
    if (raster.layout != InputLayout::EqualArea) {
        SDL_Surface* equal_area = equirectangularToEqualArea(map);
        SDL_FreeSurface(map);
        if (equal_area == nullptr) {
            Say(sink, MessageStream::Err) << "Failed to convert \"" << input << "\" : " << SDL_GetError() << std::endl;
            return nullptr;
        }
        map = equal_area;
    }
    return std::make_unique<Velmora>(map, true, &sink);
}

// The given engine, or the map loaded into a new one (held in own) that reports to the front end; null
// after saying why. Either way the engine's open resize line is ended.
Velmora* engineFor(const Desc& d, int face_px, ExactFillOptions* exact, Velmora* given, std::unique_ptr<Velmora>& own,
                   RunFrontEnd& fe, LineCloser& sink)
{
    if (given == nullptr) {
        own = loadEngine(d, face_px, exact, sink);
        if (own == nullptr) return nullptr;
        own->setCallBack(&fe);
    }
    sink.endLine();
    return given != nullptr ? given : own.get();
}

// Prepares (unless ready) and runs the chosen fill on the engine's own faces. An exact run whose faces
// nothing reads (with_faces false) is prepared with the net alone, which the fill paints straight into.
bool fillEngine(Velmora& engine, unsigned int reso, unsigned int size, const ExactFillOptions* exact,
                MessageSink& sink, bool with_faces = true)
{
    if (!engine.isReady()) {
        const std::string problem = prepareEngine(&engine, reso, size, exact == nullptr || with_faces);
        if (!problem.empty()) {
            Say(sink, MessageStream::Err) << problem << std::endl;
            return false;
        }
    }
    return exact != nullptr ? engine.playExact(*exact) : engine.play();
}

bool runPage(const Desc& d, const OutputFormat& format, RunFrontEnd& fe, Velmora* given_engine,
             ExactFillOptions* exact)
{
    LineCloser sink(fe);
    if (exact == nullptr && d.isGiven("--bleed-mm") && d.bleed_mm > 0)
        Say(sink, MessageStream::Err) << "note: --bleed-mm needs --fill exact; the block fill prints no bleed"
                                      << std::endl;
    PaperSize paper;
    SheetLayout sheets;
    const std::string problem = sheetsOf(d, paper, sheets);
    if (!problem.empty()) {
        Say(sink, MessageStream::Err) << problem << std::endl;
        return false;
    }
    const PageLayout& layout = sheets.page;
    const double face_px = pageFacePixels(d, layout);
    const std::string bleed = exact != nullptr ? ", bleed " + numberText(layout.bleed_mm) + " mm" : "";
    Say(sink, MessageStream::Out) << "Page: " << layout.paper->name << (layout.landscape ? " landscape" : " portrait")
                                  << " (" << layout.page_w_mm << " x " << layout.page_h_mm << " mm), face edge "
                                  << layout.edge_mm << " mm, faces of " << px::round(face_px) << " pixels at " << d.dpi
                                  << " dpi" << bleed << std::endl;
    if (sheets.pages.size() > 1 || d.copies > 1) {
        Say say(sink, MessageStream::Out);
        say << "Sheets: " << d.copies << (d.copies == 1 ? " globe" : " globes") << " on " << sheets.pages.size()
            << (sheets.pages.size() == 1 ? " page" : " pages");
        if (sheets.split)
            say << ", each net split into " << sheets.pages.size() / static_cast<size_t>(d.copies)
                << " pieces with a lettered tab on every split edge";
        else
            say << ", " << sheets.nets_per_page << (sheets.nets_per_page == 1 ? " net" : " nets") << " to a page"
                << (sheets.packed ? " head to tail" : "");
        say << std::endl;
    }

    std::unique_ptr<Velmora> own_engine;
    Velmora* engine = nullptr;
    MapRaster raster;   // the exact fill's map when it reads it itself: at the page's detail, of any size
    MapView map;
    MapLayout map_layout = MapLayout::EqualArea;   // the block fill's map is equal-area by now
    if (exact != nullptr && given_engine == nullptr) {
        MapFile file;
        if (!openRunMap(d, file, sink)) return false;
        const int columns =
            runMapColumns(file, &exact->orientation, exact->centre, layout.edge_mm, d.dpi, file.maxColumns(), sink,
                          layout.solidOrDefault());
        if (!readRunMap(d, file, columns, raster, sink)) return false;
        map = viewOf(raster);
        map_layout = exact->layout = fillLayoutOf(raster.layout);
    } else {
        engine = engineFor(d, px::round(face_px), exact, given_engine, own_engine, fe, sink);
        if (engine == nullptr) return false;
        SDL_Surface* surface = exact != nullptr ? engine->getMercatorEnginePixels() : engine->getMercatorSurface();
        if (surface == nullptr) {
            Say(sink, MessageStream::Err) << "The exact fill could not run: the map could not be converted to 32 bits"
                                          << std::endl;
            return false;
        }
        map = MapView{static_cast<const std::uint32_t*>(surface->pixels), surface->w, surface->h,
                      static_cast<std::size_t>(surface->pitch / 4)};
        if (exact != nullptr) map_layout = exact->layout;
    }
    const ResolutionReport report = resolutionReport(map.w, map.h, map_layout,
                                                     exact != nullptr ? &exact->orientation : nullptr,
                                                     exact != nullptr ? exact->centre : ProjectionCentre::BaseThird,
                                                     layout.edge_mm, d.dpi, layout.solidOrDefault());
    Say(sink, MessageStream::Out) << formatResolutionReport(report, map.w, map.h);

    const Solid& solid = layout.solidOrDefault();
    std::vector<FaceRaster> faces(solid.faces.size());
    bool own_faces = false;
    if (exact != nullptr) {
        // Each face in a raster of its own, painted past its edges as far as the page shows.
        if (!makeFaceRasters(layout, d.dpi, faces)) {
            Say(sink, MessageStream::Err) << "Unable to create the face images of " << px::round(face_px) << " pixels"
                                          << std::endl;
            return false;
        }
        own_faces = true;
        std::vector<FaceFillJob> jobs;
        for (unsigned int f = 0; f < faces.size(); ++f) jobs.push_back(FaceFillJob{f, faces[f]});
        std::string why;
        const bool filled =
            exactFillFaces(map, map_layout, jobs, *exact, nullptr, [&fe](int per) { fe.reportPercent(per); }, &why);
        if (!filled) {
            Say(sink, MessageStream::Err) << "The exact fill could not run: " << why << std::endl;
            freeFaceRasters(faces);
            return false;
        }
        fe.reportPercent(100);
    } else {
        if (!fillEngine(*engine, static_cast<unsigned>(d.reso), static_cast<unsigned>(px::round(face_px)), nullptr,
                        sink))
            return false;
        for (unsigned int f = 0; f < 4; ++f) {
            SDL_Surface* face = engine->getTrigSurface(f);
            // The engine's faces: upright, the base along the bottom row, the apex at the top middle.
            faces[f].raster = face;
            faces[f].origin_x = 0;
            faces[f].origin_y = face->h;
            faces[f].edge = face->w;
            faces[f].height = face->w * std::sqrt(3.0) / 2.0;
        }
    }
    const std::vector<std::string> page_files = pageFileNames(d.output, format.one_file ? 1 : sheets.pages.size());
    const std::vector<std::string> cut_files =
        d.cut_file.empty() ? std::vector<std::string>() : pageFileNames(d.cut_file, sheets.pages.size());
    auto named = [](const std::vector<std::string>& files) {
        return files.front() + (files.size() > 1 ? " ... " + files.back() : "");
    };
    Say(sink, MessageStream::Out) << "Saving " << named(page_files) << " ... ";
    std::string error;
    const bool saved = format.writePage(d.output, d.cut_file, sheets, faces.data(), imageQualityOf(d), error);
    if (!saved) {
        if (own_faces) freeFaceRasters(faces);
        if (!error.empty()) Say(sink, MessageStream::Err) << error << std::endl;
        return false;
    }
    Say(sink, MessageStream::Out) << "saved" << std::endl;
    if (!d.cut_file.empty()) Say(sink, MessageStream::Out) << "Cut lines: " << named(cut_files) << std::endl;
    const bool previewed = writePreviewFile(d, solid, faces, sink);
    if (own_faces) freeFaceRasters(faces);
    return previewed;
}

// A solid other than the engine's tetrahedron: its faces filled exactly into rasters of their own, edge SZ,
// for the model and the preview (its net image is no strip of the engine's).
bool runSolidFaces(const Desc& d, const OutputFormat* format, RunFrontEnd& fe, const ExactFillOptions& exact)
{
    LineCloser sink(fe);
    const Solid& solid = *exact.solid;
    MapFile file;
    if (!openRunMap(d, file, sink)) return false;
    const int columns = runMapColumns(file, &exact.orientation, exact.centre, d.size, MM_PER_INCH, MAX_IMAGE_SIDE, sink,
                                      solid);
    MapRaster raster;
    if (!readRunMap(d, file, columns, raster, sink)) return false;
    const int w = d.size, h = px::round(d.size * std::sqrt(3.0) / 2);
    std::vector<FaceRaster> faces;
    std::vector<SurfacePtr> held;
    std::vector<FaceFillJob> jobs;
    for (unsigned int f = 0; f < solid.faces.size(); ++f) {
        held.push_back(makeEngineSurface(w, h));
        if (!held.back()) {
            Say(sink, MessageStream::Err) << "Unable to create the face images of " << w << " pixels" << std::endl;
            return false;
        }
        SDL_FillRect(held.back().get(), nullptr, ENGINE_WHITE);
        faces.push_back(FaceRaster{held.back().get(), 0.0, double(h), double(w), EXACT_FACE_BLEED});
        jobs.push_back(FaceFillJob{f, faces.back()});
    }
    ExactFillOptions options = exact;
    options.layout = fillLayoutOf(raster.layout);
    std::string why;
    if (!exactFillFaces(viewOf(raster), options.layout, jobs, options, nullptr, [&fe](int per) { fe.reportPercent(per); },
                        &why)) {
        Say(sink, MessageStream::Err) << "The exact fill could not run: " << why << std::endl;
        return false;
    }
    fe.reportPercent(100);
    if (format != nullptr) {
        Say(sink, MessageStream::Out) << "Saving " << d.output << " ... ";
        std::string error;
        if (!writeGlobeGlb(solid, faces, d.output, error)) {
            Say(sink, MessageStream::Err) << error << std::endl;
            return false;
        }
        Say(sink, MessageStream::Out) << "saved" << std::endl;
    }
    return writePreviewFile(d, solid, faces, sink);
}

bool runRaster(const Desc& d, const OutputFormat* format, RunFrontEnd& fe, Velmora* given_engine,
               ExactFillOptions* exact)
{
    if (exact != nullptr && exact->solid != nullptr && exact->solid != &tetrahedron())
        return runSolidFaces(d, format, fe, *exact);
    LineCloser sink(fe);
    std::unique_ptr<Velmora> own_engine;
    Velmora* engine = engineFor(d, d.size, exact, given_engine, own_engine, fe, sink);
    if (engine == nullptr) return false;
    // The exact fill has no cells; its engine still needs the smallest resolution the window takes.
    const unsigned int reso = exact != nullptr ? 10u : static_cast<unsigned>(d.reso);
    // The preview and a model read the face images; a BMP or PNG net alone does not.
    const bool faces_read = !d.preview.empty() || format == nullptr || format->reads_faces;
    if (!fillEngine(*engine, reso, static_cast<unsigned>(d.size), exact, sink, faces_read)) return false;
    if (format != nullptr) {
        Say(sink, MessageStream::Out) << "Saving " << d.output << " ... ";
        std::string error;
        // The net records its pixels per metre only when --dpi is given: the image has no size of its own.
        if (!format->writeRaster(*engine, d.output, d.isGiven("--dpi") ? d.dpi : 0.0, error)) {
            if (!error.empty()) Say(sink, MessageStream::Err) << error << std::endl;
            return false;
        }
        Say(sink, MessageStream::Out) << "saved" << std::endl;
    }
    FaceRaster faces[4];
    engineFaces(*engine, faces);
    return writePreviewFile(d, tetrahedron(), std::vector<FaceRaster>(faces, faces + 4), sink);
}

}  // namespace

std::string closestName(const std::string& typed, const std::vector<std::string>& names)
{
    // Levenshtein's edit distance, one row at a time.
    auto distance = [](const std::string& a, const std::string& b) {
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t up = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = up;
            }
        }
        return row[b.size()];
    };
    std::string best;
    std::size_t best_distance = std::max<std::size_t>(1, typed.size() / 3) + 1;
    for (const std::string& n : names) {
        const std::size_t d = distance(lowerCase(typed), n);
        if (d < best_distance) {
            best = n;
            best_distance = d;
        }
    }
    return best;
}

RenderDescription::RenderDescription()
{
    for (const RenderOption& o : renderOptions()) {
        const std::string text = o.default_text;
        if (const auto* s = std::get_if<std::string Desc::*>(&o.field))
            this->*(*s) = text;
        else if (const auto* b = std::get_if<bool Desc::*>(&o.field))
            this->*(*b) = text == "true";
        else if (const auto* i = std::get_if<int Desc::*>(&o.field))
            this->*(*i) = text.empty() ? 0 : std::atoi(text.c_str());
        else
            this->*std::get<double Desc::*>(o.field) = text.empty() ? 0.0 : std::atof(text.c_str());
    }
}

namespace {

std::vector<std::string> solidNameList()
{
    std::vector<std::string> names;
    for (const Solid* s : solids()) names.emplace_back(s->name);
    return names;
}

}  // namespace

const std::vector<RenderOption>& renderOptions()
{
    static const std::vector<RenderOption> options = {
        {"--reso", &Desc::reso, "Sampling resolution RZ of the block fill: cells per face edge (at least 10)", "300",
         true, false, 0, 0, {}, nullptr, nullptr},
        {"--size", &Desc::size, "Face edge SZ in pixels (at least RZ; at least 10 for the exact fill)", "300", true,
         false, 0, 0, {}, nullptr,
         ": on a page the face edge follows from --paper or --edge-mm, and its pixels from --dpi"},
        {"--fill", &Desc::fill,
         "How the faces are filled: exact (every pixel projected and sampled bilinearly, on all cores) or block "
         "(map blocks stretched over cells of the face, the window's go; --reso alone implies it)",
         "exact", true, false, 0, 0, {"block", "exact"}, nullptr, nullptr},
        {"--supersample", &Desc::supersample,
         "Exact fill: N x N samples per pixel (1..8), for smoother pictures and edges", "1", true, true, 1, 8, {}, nullptr, nullptr},
        {"--centre", &Desc::centre,
         "Exact fill: turn the globe so that LON,LAT (degrees) is at the centre of the first face", "", false, false, 0,
         0, {}, nullptr, nullptr},
        {"--rotate", &Desc::rotate,
         "Exact fill: turn the globe by YAW,PITCH,ROLL degrees (yaw about the polar axis, then pitch, then roll)", "",
         false, false, 0, 0, {}, "--centre", nullptr},
        {"--input-projection", &Desc::projection,
         "Layout of the input map: auto (a GeoTIFF's own coordinate system, else the image's shape: 2:1 plate "
         "carree, pi:1 equal-area, about 1:1 Mercator), equal-area (rows linear in sine of latitude), "
         "equirectangular or plate-carree (rows linear in latitude), mercator, or any projection PROJ knows as a "
         "PROJ string or an EPSG code (+proj=robin, EPSG:3857), the image then taken to show the whole world",
         INPUT_PROJECTION_DEFAULT, true, false, 0, 0, {}, nullptr, nullptr},
        {"--projection-centre", &Desc::projection_centre,
         "Exact fill: where the faces are seen from: base-third (a third of the height above the base, as the block "
         "fill) or centroid (the solid's centre: each face shows a quarter of the Earth)",
         "base-third", true, false, 0, 0, {"base-third", "centroid"}, nullptr, nullptr},
        {"--solid", &Desc::solid,
         "The solid to fold: " + solidNames() + "; all but the tetrahedron (the window's and the block fill's) take "
         "the exact fill from the solid's centre, on a page or as a .glb",
         "tetrahedron", true, false, 0, 0, solidNameList(), nullptr, nullptr},
        {"--paper", &Desc::paper,
         "Paper for .pdf and .svg: " + joinWords(paperNames(), "or") +
             ", or WxH in millimetres; the orientation that fits best is taken",
         "a4", true, false, 0, 0, {}, nullptr, nullptr},
        {"--edge-mm", &Desc::edge_mm,
         "Face edge in millimetres on the page (default: the largest that fits the paper); a net larger than the "
         "paper is split over pages, a face or two to a page",
         "0", false, true, PRINT_MIN_EDGE_MM, 10000.0, {}, nullptr, nullptr},
        {"--copies", &Desc::copies,
         "Globes to print: as many whole nets as fit on each page, over as many pages as needed (without --edge-mm, "
         "the largest edge at which all fit on one page)",
         "1", true, true, 1, PRINT_MAX_COPIES, {}, nullptr, nullptr},
        {"--marks", &Desc::marks,
         "Registration marks for a print-and-cut machine in the page's corners, on the page and in the cut file", "",
         false, false, 0, 0, {}, nullptr, nullptr},
        {"--dpi", &Desc::dpi,
         "Pixels per inch of the face pictures on the page (the faces are rendered for it); for .bmp and .png, the "
         "size the image records for printing",
         "300", true, true, 10.0, 2400.0, {}, nullptr, nullptr},
        {"--bleed-mm", &Desc::bleed_mm,
         "How far the picture runs on past the outer cut edges, in millimetres (needs --fill exact)", "1", true, true,
         0.0, 5.0, {}, nullptr, nullptr},
        {"--cut-file", &Desc::cut_file,
         "Also write a file for a cutting machine, at the same scale and position: an SVG with the cut lines and the "
         "fold lines to score each in a layer of its own, or a .dxf drawing in millimetres with layers cut and score "
         "(one file per page: name-1.svg, ...)",
         "", false, false, 0, 0, {}, nullptr, nullptr},
        {"--edge-labels", &Desc::edge_labels,
         "How glued edges are lettered: tabs (a letter on each tab and past its edge on the paper cut away, the globe "
         "left clean, the net drawn small in the margin), inside (also a small letter just inside each edge a tab goes "
         "under, and a number on each piece) or none; default: tabs for a whole net, inside for a net split over pages",
         "", false, false, 0, 0, {"tabs", "inside", "none"}, nullptr, nullptr},
        {"--tab-mm", &Desc::tab_mm,
         "Tab depth in millimetres (default: a tenth of the face edge; with --copies at least 6 mm, for small hands)",
         "0", false, true, 2.0, 50.0, {}, nullptr, nullptr},
        {"--tabs", &Desc::tabs,
         "How glued edges close: trapezoid (glue tabs), slot (a tab whose tongue goes into a slit cut along the other "
         "edge: no glue) or none (no tabs, for tape)",
         "trapezoid", true, false, 0, 0, {"trapezoid", "slot", "none"}, nullptr, nullptr},
        {"--cutter", &Desc::cutter,
         "Print-and-cut preset: silhouette (a 5 mm square top-left, 20 mm L-marks top-right and bottom-left, 10 mm from "
         "the edges, their corners kept clear), silhouette-4 (marks in all four corners) or cricut (no marks, the print "
         "inside its 9.25 x 6.75 in area with 14 mm margins)",
         "", false, false, 0, 0, {"silhouette", "silhouette-4", "cricut"}, "--marks", nullptr},
        {"--image-quality", &Desc::image_quality,
         "How the face pictures are kept in .pdf and .svg: as JPEG of this quality (1..100), or lossless", "90", true,
         false, 0, 0, {}, nullptr, nullptr},
        {"--preview", &Desc::preview,
         "Also write the folded globe as it will look: a .png of one view, or a .gif of it turning once", "", false,
         false, 0, 0, {}, nullptr, nullptr},
        {"--view", &Desc::view,
         "Preview: the longitude and latitude YAW,PITCH (degrees) the globe is seen from; a .gif starts there",
         "-20,25", true, false, 0, 0, {}, nullptr, nullptr},
        {"--frames", &Desc::frames, "Preview .gif: frames of one turn (1..720)", "36", true, true, 1,
         TURNTABLE_MAX_FRAMES, {}, nullptr, nullptr},
        {"INPUT", &Desc::input, "Map image: BMP, PNG, JPEG, GIF, TIFF or GeoTIFF, WebP, XPM, PGM/PPM or TGA, recognised by content", "", false, false, 0, 0, {}, nullptr, nullptr},
        {"OUTPUT", &Desc::output, "File to write", "", false, false, 0, 0, {}, nullptr, nullptr},
    };
    return options;
}

const char* optionAlias(const std::string& name) { return name == "--centre" ? "--center" : nullptr; }

const RenderOption* findRenderOption(const std::string& name)
{
    for (const RenderOption& o : renderOptions())
        if (name == o.name) return &o;
    return nullptr;
}

const std::vector<OutputFormat>& outputFormats()
{
    static const std::vector<OutputFormat> formats = {
        {".bmp", OutputKind::Raster, writeBmpNet, nullptr, true, RASTER_OPTIONS},
        {".png", OutputKind::Raster, writePngNet, nullptr, true, RASTER_OPTIONS},
        {".pdf", OutputKind::Page, nullptr, writePdfPages, true, PAGE_OPTIONS},
        {".svg", OutputKind::Page, nullptr, writeSvgPages, false, PAGE_OPTIONS},
        {".glb", OutputKind::Raster, writeGlbNet, nullptr, true, RASTER_OPTIONS, true},
    };
    return formats;
}

const OutputFormat* findOutput(const std::string& path)
{
    for (const OutputFormat& f : outputFormats())
        if (endsWith(path, f.extension)) return &f;
    return nullptr;
}

namespace {

// The extensions of the formats that take the option, "and" between them.
std::string extensionsTaking(const std::string& option)
{
    std::vector<std::string> names;
    for (const OutputFormat& f : outputFormats())
        for (const std::string& o : f.options)
            if (o == option) names.push_back(f.extension);
    return joinWords(names, "and");
}

// An option that only some formats take, given for one that does not: the message, or "".
std::string checkOptionsFit(const Desc& d, const OutputFormat& format)
{
    for (const RenderOption& o : renderOptions()) {
        if (!d.isGiven(o.name)) continue;
        const std::string takers = extensionsTaking(o.name);
        if (takers.empty()) continue;   // every format takes it
        bool takes = false;
        for (const std::string& name : format.options) takes = takes || name == o.name;
        if (takes) continue;
        return std::string(o.name) + " applies to " + takers + " output only" +
               (o.misfit_note != nullptr ? std::string(o.misfit_note) : ", not to \"" + d.output + "\"");
    }
    return "";
}

}  // namespace

std::string outputExtensions()
{
    std::vector<std::string> names;
    for (const OutputFormat& f : outputFormats()) names.push_back(f.extension);
    return joinWords(names, "or");
}

std::string outputExtensions(OutputKind kind)
{
    std::vector<std::string> names;
    for (const OutputFormat& f : outputFormats())
        if (f.kind == kind) names.push_back(f.extension);
    return joinWords(names, "or");
}

namespace {

std::string notAnOutput(const std::string& name)
{
    return "Output \"" + name + "\" must be a " + outputExtensions() + " file";
}

// Writing over the map being read would lose it: every output must be another file (compared as files).
std::string overwritesMap(const std::string& input, const std::string& output, const std::string& what)
{
    if (input.empty() || output.empty() || !sameFile(input, output)) return "";
    return what + " \"" + output + "\" is the map being read: give another name";
}

}  // namespace

std::string validate(const RenderDescription& d)
{
    const OutputFormat* format = d.output.empty() ? nullptr : findOutput(d.output);
    const bool paged = format != nullptr && format->kind == OutputKind::Page;
    // The window's go command first, in its words: a page takes its face size from the paper.
    if (!isExact(d) && (d.reso < 10 || (!paged && d.size < d.reso))) return "rezolution < 10 and size < resolution";
    if (!d.output.empty()) {
        if (format == nullptr) return notAnOutput(d.output);
        const std::string over = overwritesMap(d.input, d.output, "Output");
        if (!over.empty()) return over;
        const std::string misfit = checkOptionsFit(d, *format);
        if (!misfit.empty()) return misfit;
    }
    const Solid& solid = solidOf(d);
    if (&solid != &tetrahedron()) {
        const std::string named = std::string("--solid ") + solid.name;
        if (!isExact(d)) return named + " takes the exact fill: the block fill is the tetrahedron's";
        if (format != nullptr && format->kind == OutputKind::Raster && format->writeRaster != writeGlbNet)
            return named + ": the net image is the tetrahedron's strip; give " + outputExtensions(OutputKind::Page) +
                   " for its net on paper, or .glb";
        if (lowerCase(d.projection_centre) == "base-third" && d.isGiven("--projection-centre"))
            return named + " is seen from its centre: --projection-centre base-third is the tetrahedron's";
    }
    if (isExact(d)) {
        if (d.isGiven("--reso")) return "--reso sets the cells of the block fill; the exact fill has none";
        // The exact fill has no cells; its face edge still needs the window's smallest, 10 pixels.
        if (!paged && d.size < 10) return "size must be at least 10 pixels";
        const std::string orientation = orientationFrom(d, nullptr);
        if (!orientation.empty()) return orientation;
    } else if (d.isGiven("--supersample") || d.isGiven("--centre") || d.isGiven("--rotate") ||
               d.isGiven("--projection-centre")) {
        return "--supersample, --centre, --rotate and --projection-centre are options of the exact fill: add --fill "
               "exact";
    }
    const std::string values = checkValues(d);
    if (!values.empty()) return values;
    if (imageQualityOf(d) < 0)
        return "--image-quality must be a JPEG quality 1 to 100 or lossless, not \"" + d.image_quality + "\"";
    const std::string preview = checkPreview(d);
    if (!preview.empty()) return preview;
    InputProjection projection;
    std::string projection_problem;
    if (!parseInputProjection(d.projection, projection, projection_problem)) return projection_problem;
    if (format != nullptr && !paged) {
        const std::string too_large = netSizeProblem(d.size);
        if (!too_large.empty()) return too_large;
    }
    if (paged) {
        PaperSize paper;
        SheetLayout sheets;
        const std::string problem = sheetsOf(d, paper, sheets);
        if (!problem.empty()) return problem;
        const PageLayout& layout = sheets.page;
        if (!d.cut_file.empty() &&
            (!(endsWith(d.cut_file, ".svg") || endsWith(d.cut_file, ".dxf")) || sameFile(d.cut_file, d.output)))
            return "--cut-file \"" + d.cut_file + "\" must be a .svg file other than the output, or a .dxf drawing";
        const std::string cut_over = overwritesMap(d.input, d.cut_file, "--cut-file");
        if (!cut_over.empty()) return cut_over;
        const double face_px = pageFacePixels(d, layout);
        const int min_px = isExact(d) ? 10 : d.reso;
        if (face_px < min_px)
            return (isExact(d) ? std::string("the exact fill") : "--reso " + std::to_string(d.reso)) +
                   " needs faces of at least " + std::to_string(min_px) + " pixels, but a " +
                   numberText(layout.edge_mm) + " mm edge at " + numberText(d.dpi) + " dpi has " +
                   std::to_string(px::round(face_px)) + ": " + (isExact(d) ? "" : "lower --reso or ") + "raise --dpi";
        // Refused here, before the map is loaded, rather than when the face images cannot be made.
        const std::string too_large = isExact(d) ? faceRasterSizeProblem(layout, d.dpi)
                                                 : netSizeProblem(px::round(face_px));
        if (!too_large.empty())
            return "a " + numberText(layout.edge_mm) + " mm edge at " + numberText(d.dpi) + " dpi: " + too_large +
                   "; lower --dpi or --edge-mm";
    }
    return "";
}

std::string prepareEngine(Velmora* engine, unsigned int reso, unsigned int size, bool faces)
{
    if (engine == nullptr) return "File is not loaded";
    if (!(faces ? engine->initVelmora(reso, size) : engine->initExactRun(size))) return "initialization failer";
    if (!engine->isReady()) return "Velmora is not ready.";
    return "";
}

bool run(const RenderDescription& d, RunFrontEnd& front_end, Velmora* engine)
{
    // Without the caller's engine nothing would keep the net: the run needs a file to write it to.
    if (d.output.empty() && engine == nullptr) {
        Say(front_end, MessageStream::Err) << notAnOutput(d.output) << std::endl;
        return false;
    }
    ExactFillOptions fill_options;
    ExactFillOptions* exact = nullptr;
    if (isExact(d)) {
        fill_options.supersample = d.supersample;
        fill_options.layout = mapLayoutOf(d);
        fill_options.centre = projectionCentreOf(d);
        fill_options.solid = &solidOf(d);
        const std::string problem = orientationFrom(d, &fill_options.orientation);
        if (!problem.empty()) {
            Say(front_end, MessageStream::Err) << problem << std::endl;
            return false;
        }
        exact = &fill_options;
    }
    const OutputFormat* format = d.output.empty() ? nullptr : findOutput(d.output);
    if (format != nullptr && format->kind == OutputKind::Page) return runPage(d, *format, front_end, engine, exact);
    return runRaster(d, format, front_end, engine, exact);
}

bool convertMap(const std::string& input, const std::string& output, const std::string& projection, MessageSink& sink)
{
    const bool to_bmp = endsWith(output, ".bmp"), to_png = endsWith(output, ".png");
    const bool to_tif = endsWith(output, ".tif") || endsWith(output, ".tiff");
    if (!to_bmp && !to_png && !to_tif) {
        Say(sink, MessageStream::Err) << "Output \"" << output << "\" must be a .bmp, .png or .tif file" << std::endl;
        return false;
    }
    const std::string over = overwritesMap(input, output, "Output");
    if (!over.empty()) {
        Say(sink, MessageStream::Err) << over << std::endl;
        return false;
    }
    Desc d;
    d.input = input;
    d.projection = projection;
    MapFile file;
    if (!openRunMap(d, file, sink)) return false;
    // BMP and PNG are written from SDL images; a GeoTIFF takes any size the reader makes.
    const int max_columns = to_tif ? file.maxColumns() : std::min(file.maxColumns(), MAX_IMAGE_SIDE);
    const int columns = std::min(file.fullColumns(), max_columns);
    Say(sink, MessageStream::Out) << file.describe(columns) << std::endl;
    InputLayout by_shape = InputLayout::Auto;
    std::string unused;
    if (file.layout() == InputLayout::EqualArea ||
        (recogniseByShape(file.width(), file.height(), by_shape, unused) && by_shape == InputLayout::EqualArea))
        Say(sink, MessageStream::Err) << "warning: \"" << input << "\" already looks equal-area"
                                      << (file.layout() == InputLayout::EqualArea ? ": it is written as it is"
                                                                                    : " (pi:1); it is converted as told")
                                      << std::endl;
    MapRaster raster;
    if (!readRunMap(d, file, columns, raster, sink)) return false;
    if (raster.layout != InputLayout::EqualArea) {
        // Rows re-laid from plate carree into sine of latitude: height width / pi.
        MapRaster equal_area;
        equal_area.w = raster.w;
        equal_area.h = std::max(1, px::round(raster.w / PIval));
        equal_area.layout = InputLayout::EqualArea;
        equal_area.pixels.assign(static_cast<std::size_t>(equal_area.w) * equal_area.h, 0);
        convertMapRows(viewOf(raster), mapProjection(MapLayout::Equirectangular), mapProjection(MapLayout::EqualArea),
                       equal_area.h, nullptr, equal_area.pixels.data(), static_cast<std::size_t>(equal_area.w));
        raster = std::move(equal_area);
    }
    std::string error;
    bool saved = false;
    if (to_tif) {
        saved = writeEqualAreaGeoTiff(raster, output, error);
    } else {
        SDL_Surface* image = surfaceOf(raster, sink);
        if (image == nullptr) return false;
        saved = to_bmp ? writeBmp(image, output, error) : writePng(image, output, error);
        SDL_FreeSurface(image);
    }
    if (!saved) {
        Say(sink, MessageStream::Err) << error << std::endl;
        return false;
    }
    Say(sink, MessageStream::Out) << "Converted \"" << input << "\" to \"" << output << "\" (" << raster.w << " x "
                                  << raster.h << ")" << std::endl;
    return true;
}
