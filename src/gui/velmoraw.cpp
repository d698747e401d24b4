// The main window: layout, the load / go / save / exit commands, the worker thread and the progress display.
#include "velmoraw.h"

#include <sge.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "exactfill.h"
#include "maplayout.h"
#include "projtool.h"
#include "units.h"

namespace {

const int MERCATOR_VIEW_W = 628, MERCATOR_VIEW_H = 200;
const int RESULT_VIEW_W = 540, RESULT_VIEW_H = 240;
const char* const DEFAULT_MAP_NAME = "mercator.bmp";
const char* const DEFAULT_NET_NAME = "tetrahed.bmp";

gcn::Button* makeButton(gcn::Container* top, const char* caption, int x, int y)
{
    auto* button = new gcn::Button(caption);
    button->setDimension(gcn::Rectangle(x, y, 80, 40));
    button->setVisible(false);
    top->add(button);
    return button;
}

gcn::Label* makeLabel(gcn::Container* top, const char* caption, int x, int y)
{
    auto* label = new gcn::Label(caption);
    label->setDimension(gcn::Rectangle(x, y, 40, 40));
    label->setVisible(false);
    top->add(label);
    return label;
}

LineEdit* makeEdit(gcn::Container* top, const gcn::Rectangle& place)
{
    auto* edit = new LineEdit();
    edit->setDimension(place);
    edit->setVisible(false);
    top->add(edit);
    return edit;
}

ImageView* makeView(gcn::Container* top, SDL_Surface* sfc, const gcn::Rectangle& place)
{
    auto* view = new ImageView(sfc);
    view->setPosition(place.x, place.y);
    view->setVisible(false);
    top->add(view);
    return view;
}

// Degrees to one decimal, with the side of the world: "10.5 E", "45.0 S".
std::string degreesText(double deg, char positive, char negative)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %c", std::abs(deg), deg < 0 ? negative : positive);
    return text;
}

// G's graticule: meridians and parallels this many degrees apart.
const double WINDOW_GRATICULE_DEG = 30.0;

// Turning the globe by dragging: degrees per pixel of mouse travel.
const double DRAG_DEGREES_PER_PIXEL = 0.5;

template <class T>
void deleteWidget(T*& widget)
{
    delete widget;
    widget = nullptr;
}

}  // namespace

VelmoraWindow::VelmoraWindow()
    : pvelmora(nullptr),
      ready2go(false),
      thread(nullptr),
      pimg_mercator(nullptr),
      pimg_result(nullptr),
      sfc_mercator2show(nullptr),
      sfc_result2show(nullptr),
      pbtn_go(nullptr),
      pbtn_exit(nullptr),
      pbtn_load(nullptr),
      pbtn_save(nullptr),
      pedt_load(nullptr),
      pedt_save(nullptr),
      pedt_reso(nullptr),
      pedt_size(nullptr),
      plbl_reso(nullptr),
      plbl_size(nullptr),
      magnification(0.0f),
      colour{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00},
      papp(nullptr)
{
    ready2go = initVelmoraWindow();
}

VelmoraWindow::~VelmoraWindow()
{
    endRun();
    if (papp != nullptr) papp->removeGlobalKeyListener(this);
    deleteWidget(pimg_mercator);   // the two views release their display surfaces
    deleteWidget(pimg_result);
    sfc_mercator2show = nullptr;
    sfc_result2show = nullptr;
    deleteWidget(pbtn_go);
    deleteWidget(pbtn_exit);
    deleteWidget(pbtn_load);
    deleteWidget(pbtn_save);
    deleteWidget(pedt_load);
    deleteWidget(pedt_save);
    deleteWidget(pedt_reso);
    deleteWidget(pedt_size);
    deleteWidget(plbl_reso);
    deleteWidget(plbl_size);
    delete pvelmora;
    pvelmora = nullptr;
}

void VelmoraWindow::endRun()
{
    if (pvelmora != nullptr) pvelmora->stopIt();
    if (run_engine != nullptr) run_engine->stopIt();
    if (thread != nullptr) {
        SDL_WaitThread(thread, nullptr);
        thread = nullptr;
    }
    // What the worker posted and the loop has not run yet draws on widgets that are about to go.
    if (papp != nullptr) papp->dropPosted();
}

bool VelmoraWindow::initVelmoraWindow()
{
    pos_mercator = gcn::Rectangle(0, 0, MERCATOR_VIEW_W, MERCATOR_VIEW_H);
    pos_result = gcn::Rectangle(0, 200, RESULT_VIEW_W, RESULT_VIEW_H);
    sfc_mercator2show = makeEngineSurface(MERCATOR_VIEW_W, MERCATOR_VIEW_H).release();
    sfc_result2show = makeEngineSurface(RESULT_VIEW_W, RESULT_VIEW_H).release();
    papp = GuiApp::current();
    gcn::Container* top = papp != nullptr ? papp->top() : nullptr;
    if (sfc_mercator2show == nullptr || sfc_result2show == nullptr || top == nullptr) {
        freeSurface(sfc_mercator2show);
        freeSurface(sfc_result2show);
        papp = nullptr;
        return false;
    }

    sge_Update_OFF();   // the views are put on screen by the toolkit, not by SGE's own updates
    pimg_mercator = makeView(top, sfc_mercator2show, pos_mercator);
    pimg_result = makeView(top, sfc_result2show, pos_result);
    pbtn_load = makeButton(top, "load", 550, 207);
    pbtn_save = makeButton(top, "save", 550, 254);
    pbtn_go = makeButton(top, "go", 550, 301);
    pbtn_exit = makeButton(top, "exit", 550, 348);
    plbl_reso = makeLabel(top, "RZ:", 550, 395);
    pedt_reso = makeEdit(top, gcn::Rectangle(590, 395, 40, 40));
    plbl_size = makeLabel(top, "SZ:", 550, 442);
    pedt_size = makeEdit(top, gcn::Rectangle(590, 442, 40, 40));
    pedt_load = makeEdit(top, gcn::Rectangle(0, 440, 270, 40));
    pedt_save = makeEdit(top, gcn::Rectangle(270, 440, 270, 40));

    for (gcn::Button* button : {pbtn_go, pbtn_exit, pbtn_load, pbtn_save}) button->addActionListener(this);
    pimg_mercator->addMouseListener(this);
    pimg_result->addMouseListener(this);
    papp->addGlobalKeyListener(this);

    pedt_load->setText(DEFAULT_MAP_NAME);
    pedt_save->setText(DEFAULT_NET_NAME);
    pedt_reso->setText(findRenderOption("--reso")->default_text);
    pedt_size->setText(findRenderOption("--size")->default_text);
    globe_view.fit_outline = true;   // the globe as large as the result view allows
    setStatus(std::string("Type a map file name in the field below (now ") + DEFAULT_MAP_NAME + ") and press load");
    return true;
}

void VelmoraWindow::action(const gcn::ActionEvent& event)
{
    gcn::Widget* source = event.getSource();
    if (source == pbtn_go)
        go_handler(1, source, 0, nullptr);
    else if (source == pbtn_exit)
        exit_handler(1, source, 0, nullptr);
    else if (source == pbtn_load)
        load_handler(1, source, 0, nullptr);
    else if (source == pbtn_save)
        save_handler(1, source, 0, nullptr);
}

void VelmoraWindow::showAllButtons()
{
    for (gcn::Button* button : {pbtn_go, pbtn_exit, pbtn_load, pbtn_save}) button->setVisible(true);
    papp->invalidate();
}

void VelmoraWindow::hideAllButtons()
{
    for (gcn::Button* button : {pbtn_load, pbtn_save, pbtn_go, pbtn_exit}) button->setVisible(false);
    papp->invalidate();
}

void VelmoraWindow::show()
{
    showAllButtons();
    for (gcn::Widget* widget : std::initializer_list<gcn::Widget*>{pedt_load, pedt_save, pedt_reso, pedt_size, plbl_reso,
                                                                   plbl_size, pimg_mercator, pimg_result})
        widget->setVisible(true);
}

bool VelmoraWindow::exit_handler(int, gcn::Widget*, unsigned long, void*)
{
    papp->quit();
    return true;
}

void VelmoraWindow::waitForWorker()
{
    if (thread == nullptr) return;
    SDL_WaitThread(thread, nullptr);
    thread = nullptr;
    papp->runPosted();   // the finished worker's last drawing, before anything replaces what it drew from
}

void VelmoraWindow::message(MessageStream stream, const std::string& text)
{
    std::string failure;
    {
        // Lines are told in pieces; a failure shows once its line is complete.
        std::lock_guard<std::mutex> guard(text_lock);
        std::string& pending = pending_text[stream == MessageStream::Err ? 1 : 0];
        pending += text;
        const std::size_t end = pending.rfind('\n');
        if (end != std::string::npos) {
            if (stream == MessageStream::Err && !quiet_err) {
                // The first failure of a command is its reason; what follows it is on the console.
                const std::size_t start = pending.find_first_not_of(" \n");
                if (start != std::string::npos && start < end)
                    failure = pending.substr(start, pending.find('\n', start) - start);
            }
            pending.erase(0, end + 1);
        }
    }
    RunFrontEnd::message(stream, text);
    if (failure.empty() || failure_said.exchange(true)) return;
    if (papp == nullptr) return;
    if (papp->isLoopThread())
        setStatus(failure, true);
    else
        papp->post([this, failure] { setStatus(failure, true); });
}

void VelmoraWindow::setStatus(const std::string& text, bool failure)
{
    pimg_result->setNote(text, failure);
    papp->invalidate();   // on screen with the round's drawing
}

void VelmoraWindow::clearViews()
{
    SDL_FillRect(sfc_mercator2show, nullptr, 0);
    SDL_FillRect(sfc_result2show, nullptr, 0);
    pimg_mercator->setMarks({});
    has_net = false;
    papp->updateWidget(pimg_mercator);
    papp->updateWidget(pimg_result);
}

void VelmoraWindow::markFaceCentres()
{
    if (pvelmora == nullptr || pvelmora->getMercatorSurface() == nullptr) {
        pimg_mercator->setMarks({});
        return;
    }
    // The exact fill maps each face point p to the map at orientation x p; the block fill does not turn.
    const Matrix turn = fill_exact && centre_set ? orientationCentre(centre_lon, centre_lat)
                                                 : ExactFillOptions::identity3();
    const Solid& solid = tetrahedron();   // the window's solid
    const auto corner = solidCorners(solid);
    const MapProjection& layout = mapProjection(MapLayout::EqualArea);   // the thumbnail's own layout
    std::vector<ImageView::Mark> marks;
    for (unsigned int f = 0; f < corner.size(); ++f) {
        double sum[3] = {0, 0, 0};
        for (const SolidPoint& p : corner[f]) {
            sum[0] += p.x;
            sum[1] += p.y;
            sum[2] += p.z;
        }
        const double n = static_cast<double>(corner[f].size());
        const Vec centre(sum[0] / n, sum[1] / n, sum[2] / n);
        Vec on_map;
        on_map.assign(turn.multiple(centre));
        const MapPoint p = layout.forward(on_map, MERCATOR_VIEW_W, MERCATOR_VIEW_H);
        // The left and right edges are one meridian: a centre on it is marked at the left.
        const int x = int(std::lround(p.u)) % MERCATOR_VIEW_W;
        marks.push_back({x < 0 ? x + MERCATOR_VIEW_W : x, int(std::lround(p.v)), colour[f % 4], std::to_string(f + 1)});
    }
    pimg_mercator->setMarks(marks);
}

void VelmoraWindow::toggleFill()
{
    fill_exact = !fill_exact;
    markFaceCentres();
    papp->updateWidget(pimg_mercator);
    setStatus(fill_exact ? "Exact fill: every face pixel projected; a click on the map turns the globe (F2: block fill)"
                         : "Block fill: map blocks over RZ cells per face edge (F2: exact fill)");
}

void VelmoraWindow::setCentreAt(int x, int y)
{
    Vec dir;
    const MapProjection& layout = mapProjection(MapLayout::EqualArea);
    if (!layout.inverse(x, y, MERCATOR_VIEW_W, MERCATOR_VIEW_H, dir)) return;
    const double deg = DEG_PER_RAD;
    // Within the options' ranges whatever the rounding at the map's edges.
    centre_lon = std::clamp(cylindricalLongitude(x, MERCATOR_VIEW_W) * deg, -180.0, 180.0);
    centre_lat = std::clamp(std::asin(std::clamp(dir.z() / vecLength(dir), -1.0, 1.0)) * deg, -90.0, 90.0);
    centre_set = true;
    const bool switched = !fill_exact;
    fill_exact = true;
    markFaceCentres();
    papp->updateWidget(pimg_mercator);
    setStatus("Face 1 centred on " + degreesText(centre_lon, 'E', 'W') + ", " + degreesText(centre_lat, 'N', 'S') +
              (switched ? ": the exact fill turns the globe (F2: block fill)" : "") + "; go to render it");
}

bool VelmoraWindow::graticuleLines()
{
    if (graticule_ready) return true;
    RenderDescription d = shown_description;
    d.output.clear();
    d.graticule = WINDOW_GRATICULE_DEG;
    if (!faceLinesOf(d, graticule_lines, *this)) return false;
    graticule_ready = true;
    return true;
}

bool VelmoraWindow::showResult()
{
    if (!has_net) return false;
    // With the graticule, the view is drawn from copies of the run's images with the lines on them, so that
    // a save still writes the net as it was rendered.
    const bool lines = graticule_on && graticuleLines();
    SurfacePtr copies[5];
    auto copyOf = [&](SDL_Surface* image, int k) {
        if (!lines || image == nullptr) return image;
        copies[k].reset(toEnginePixels(image));
        return copies[k] != nullptr ? copies[k].get() : image;
    };
    if (show_globe) {
        SDL_Surface* images[4];
        for (unsigned int f = 0; f < 4; ++f) images[f] = copyOf(pvelmora->getTrigSurface(f), int(f));
        if (lines) pvelmora->drawLinesInto(nullptr, images, graticule_lines, LineStyle());
        FaceRaster faces[4];
        for (unsigned int f = 0; f < 4; ++f) faces[f] = faceRasterOfEngine(images[f]);
        // Drawn above a strip kept plain for the note, into the view's own rows.
        const int globe_h = RESULT_VIEW_H - pimg_result->noteReserve();
        SDL_Surface* above = SDL_CreateRGBSurfaceFrom(sfc_result2show->pixels, RESULT_VIEW_W, globe_h, 32,
                                                      sfc_result2show->pitch, sfc_result2show->format->Rmask,
                                                      sfc_result2show->format->Gmask, sfc_result2show->format->Bmask,
                                                      sfc_result2show->format->Amask);
        const bool drawn = above != nullptr && renderPreview(faces, globe_view, above);
        if (above != nullptr) SDL_FreeSurface(above);
        if (!drawn) {
            setStatus("The folded globe cannot be drawn from these faces", true);
            return false;
        }
        SDL_Rect strip = {0, Sint16(globe_h), Uint16(RESULT_VIEW_W), Uint16(RESULT_VIEW_H - globe_h)};
        SDL_FillRect(sfc_result2show, &strip, globe_view.background);
    } else {
        SDL_Surface* net = copyOf(pvelmora->getResultSurface(), 4);
        if (lines) pvelmora->drawLinesInto(net, nullptr, graticule_lines, LineStyle());
        SDL_Surface* scaled = nullptr;
        SDL_Rect rect_scaled;
        if (!transformSurfaceEx(net, scaled, RESULT_VIEW_W, RESULT_VIEW_H, &rect_scaled, false, *this)) {
            Say(*this, MessageStream::Err) << "loading result failure" << std::endl;
            return false;
        }
        SDL_UpperBlit(scaled, nullptr, sfc_result2show, nullptr);
        SDL_FreeSurface(scaled);
    }
    papp->updateWidget(pimg_result);
    return true;
}

void VelmoraWindow::mousePressed(gcn::MouseEvent& event)
{
    if (event.getButton() != gcn::MouseEvent::LEFT) return;
    if (event.getSource() == pimg_mercator) {
        if (thread != nullptr) {
            setStatus("A run is going: the centre can change once it has ended");
            return;
        }
        failure_said = false;
        if (pvelmora == nullptr || pvelmora->getMercatorSurface() == nullptr) {
            setStatus("Load a map first: a click on it then puts that place at the centre of face 1", true);
            return;
        }
        setCentreAt(event.getX(), event.getY());
        return;
    }
    if (event.getSource() != pimg_result) return;
    drag_x = event.getX();
    drag_y = event.getY();
    dragging = true;
    dragged = false;
}

void VelmoraWindow::mouseDragged(gcn::MouseEvent& event)
{
    if (!dragging || event.getSource() != pimg_result) return;
    const int dx = event.getX() - drag_x, dy = event.getY() - drag_y;
    if (dx == 0 && dy == 0) return;
    dragged = true;
    drag_x = event.getX();
    drag_y = event.getY();
    if (!show_globe || !has_net) return;
    // The surface follows the mouse: dragging right brings the west into view, dragging down the north.
    globe_view.yaw_deg = std::remainder(globe_view.yaw_deg - dx * DRAG_DEGREES_PER_PIXEL, 360.0);
    globe_view.pitch_deg = std::clamp(globe_view.pitch_deg + dy * DRAG_DEGREES_PER_PIXEL, -90.0, 90.0);
    showResult();
}

void VelmoraWindow::mouseReleased(gcn::MouseEvent& event)
{
    if (!dragging || event.getSource() != pimg_result) return;
    dragging = false;
    if (dragged) {
        if (show_globe && has_net)
            setStatus("Folded globe seen from " + degreesText(globe_view.yaw_deg, 'E', 'W') + ", " +
                      degreesText(globe_view.pitch_deg, 'N', 'S') + "; click for the net");
        return;
    }
    failure_said = false;
    if (!has_net) {
        setStatus(thread != nullptr ? "The run is still going" : "No net yet: load a map and press go", true);
        return;
    }
    show_globe = !show_globe;
    if (!showResult()) {
        show_globe = false;   // the note says why
        return;
    }
    setStatus(show_globe ? "Folded globe: drag to turn it, click for the net" : "Net: click it for the folded globe");
}

void VelmoraWindow::toggleGraticule()
{
    graticule_on = !graticule_on;
    // Lines that cannot be made have said why, on the note.
    if (graticule_on && has_net && !graticuleLines()) {
        graticule_on = false;
        return;
    }
    showResult();
    std::ostringstream note;
    if (graticule_on)
        note << "Graticule on: meridians and parallels every " << WINDOW_GRATICULE_DEG << " degrees (G: off)";
    else
        note << "Graticule off (G: on)";
    setStatus(note.str());
}

void VelmoraWindow::keyPressed(gcn::KeyEvent& event)
{
    const int key = event.getKey().getValue();
    // A G typed into a field is the field's letter.
    const bool typing = pedt_load->isFocused() || pedt_save->isFocused() || pedt_reso->isFocused() ||
                        pedt_size->isFocused();
    if ((key == 'g' || key == 'G') && !typing) {
        event.consume();
        if (thread != nullptr) {
            setStatus("A run is going: the graticule can change once it has ended");
            return;
        }
        failure_said = false;
        toggleGraticule();
        return;
    }
    if (key != gcn::Key::F2) return;
    event.consume();
    if (thread != nullptr) {
        setStatus("A run is going: the fill can change once it has ended");
        return;
    }
    failure_said = false;
    toggleFill();
}

bool VelmoraWindow::load_handler(int, gcn::Widget*, unsigned long, void*)
{
    hideAllButtons();
    std::string name = pedt_load->getText();
    Say(*this, MessageStream::Out) << "Loading ... " << std::flush;
    // A worker that has reported 100 may still be scaling the old engine's net.
    waitForWorker();
    failure_said = false;
    delete pvelmora;
    pvelmora = nullptr;
    has_net = false;
    // Through the map door, as the command line reads a map for the block fill: the layout recognised (the
    // file's coordinate system, else its shape), what cannot be read refused in the same words, and the map
    // brought to the equal-area layout both fills sample here. Without a map the engine is made empty.
    MapRequest request;
    request.input = name;
    request.purpose = MapPurpose::BlockFill;
    request.edge_mm = std::atoi(pedt_size->getText().c_str());   // the faces' pixels, for a map larger than SDL holds
    request.dpi = MM_PER_INCH;
    // The window's own lines say what is loaded: of the door's texts only its warnings are said.
    class WarningsOnly : public MessageSink {
    public:
        explicit WarningsOnly(MessageSink& to) : to_(to) {}
        void message(MessageStream stream, const std::string& text) override
        {
            if (stream == MessageStream::Err) to_.message(stream, text);
        }

    private:
        MessageSink& to_;
    } warnings(*this);
    OpenedMap opened;
    std::string problem = openMap(request, opened, warnings);
    // The engine made without a map says its own last line.
    const std::size_t engine_line = problem.rfind(MAP_NOT_LOADED);
    if (engine_line != std::string::npos && engine_line + std::strlen(MAP_NOT_LOADED) == problem.size())
        problem.erase(engine_line > 0 ? engine_line - 1 : 0);
    if (!problem.empty()) Say(*this, MessageStream::Err) << problem << std::endl;
    map_layout_words = opened.file_layout == InputLayout::EqualArea ? "" : opened.file_layout_words;
    pvelmora = new Velmora(opened.surface.release(), true, this);
    pvelmora->setCallBack(this);
    if (makeThumbNail()) {
        Say(*this, MessageStream::Out) << " loaded" << std::endl;
        markFaceCentres();
        papp->updateWidget(pimg_mercator);
        std::ostringstream note;
        note << "Loaded " << name.substr(name.find_last_of('/') + 1) << " (" << opened.file_w << " x "
             << opened.file_h << ")";
        if (!map_layout_words.empty()) note << ": a " << map_layout_words << " map, read as such";
        note << ". " << (fill_exact ? "Exact" : "Block") << " fill (F2 switches); go renders it";
        setStatus(note.str());
    } else {
        Say(*this, MessageStream::Err) << "Thumbnail Loading Failed" << std::endl;
        clearViews();
    }
    showAllButtons();
    return true;
}

bool VelmoraWindow::makeThumbNail()
{
    if (pvelmora == nullptr) return false;
    SDL_Surface* map = pvelmora->getMercatorSurface();
    if (map == nullptr) {
        Say(*this, MessageStream::Out) << "File loading Failed" << std::endl;
        return false;
    }
    magnification = static_cast<float>(static_cast<double>(sfc_mercator2show->w) / map->w);
    SDL_FillRect(sfc_mercator2show, nullptr, 0);
    SDL_Surface* scaled = nullptr;
    SDL_Rect rect_scaled;
    if (!transformSurfaceEx(map, scaled, sfc_mercator2show->w, sfc_mercator2show->h, &rect_scaled, false,
                            *this)) {
        Say(*this, MessageStream::Out) << "transformSurface Error" << std::endl;
        return false;
    }
    SDL_UpperBlit(scaled, nullptr, sfc_mercator2show, nullptr);
    papp->updateWidget(pimg_mercator);
    SDL_FreeSurface(scaled);
    return true;
}

bool VelmoraWindow::go_handler(int, gcn::Widget*, unsigned long, void*)
{
    hideAllButtons();
    pbtn_exit->setVisible(true);
    Say(*this, MessageStream::Out) << "go!" << std::endl;
    // A go right after the 100 percent report meets a worker still showing its net, which the
    // engine's next initialisation releases.
    waitForWorker();
    failure_said = false;
    RenderDescription& d = run_description;
    d = describeRun();
    const std::string problem = startGo(d);
    if (!problem.empty()) {
        Say(*this, MessageStream::Err) << problem << std::endl;
        // The console keeps its line; the note names the field to mend.
        const std::string field = faceFieldProblem(d);
        if (!field.empty()) setStatus(field, true);
        showAllButtons();
    }
    return true;
}

std::string VelmoraWindow::faceFieldProblem(const RenderDescription& d)
{
    const FaceNumberFault fault = faceNumberFault(d);
    if (fault.option == nullptr) return "";
    const bool rz = std::string(fault.option) == "--reso";
    LineEdit* field = rz ? pedt_reso : pedt_size;
    field->requestFocus();
    const std::string name = rz ? "RZ" : "SZ";
    const std::string typed = field->getText();
    const std::string least = !rz && !fill_exact ? "RZ (" + std::to_string(fault.least) + ")" : std::to_string(fault.least);
    std::string text = typed.empty() ? name + " is empty; it must be at least " + least
                                     : name + " must be at least " + least + ", not \"" + typed + "\"";
    if (rz) return text + ": the block fill cuts each face edge into RZ cells";
    if (fill_exact) return text + ": the face edge in pixels (the exact fill does not use RZ)";
    return text + ": a face edge of SZ pixels holds RZ cells of a pixel or more";
}

std::string VelmoraWindow::startGo(const RenderDescription& d)
{
    std::string problem = validate(d);
    if (!problem.empty()) return problem;
    // The exact fill has no cells; its engine takes the smallest resolution there is.
    const unsigned int reso = fill_exact ? static_cast<unsigned>(MIN_FACE_PIXELS) : static_cast<unsigned int>(d.reso);
    has_net = false;   // the engine's preparation releases the last run's faces and net, even when it fails
    problem = prepareEngine(pvelmora, reso, static_cast<unsigned int>(d.size));
    if (!problem.empty()) return problem;
    if (!makeThumbNail()) return "Thumbnail Loading Failed";
    run_engine = pvelmora;
    run_saving.clear();
    if (!startWorker(true)) return std::string("Unable to start the worker thread : ") + SDL_GetError();
    setStatus(std::string("Running the ") + (fill_exact ? "exact" : "block") + " fill ...");
    return "";
}

RenderDescription VelmoraWindow::describeRun() const
{
    RenderDescription d;
    d.input = pedt_load->getText();
    d.reso = std::atoi(pedt_reso->getText().c_str());
    d.size = std::atoi(pedt_size->getText().c_str());
    // The window names its fill: block, cell by cell with its RZ, unless F2 chose the exact fill.
    d.fill = fill_exact ? "exact" : "block";
    d.given.insert("--fill");
    if (fill_exact) {
        if (centre_set) {
            std::ostringstream centre;
            centre.precision(10);
            centre << centre_lon << "," << centre_lat;
            d.centre = centre.str();
            d.given.insert("--centre");
        }
    }
    return d;
}

bool VelmoraWindow::startWorker(bool shows_result)
{
    run_shows_result = shows_result;
    thread = SDL_CreateThread(letsDance, this);
    if (thread != nullptr) return true;
    run_engine = nullptr;
    run_own_engine.reset();
    return false;
}

int VelmoraWindow::letsDance(void* pwindow)
{
    auto* self = static_cast<VelmoraWindow*>(pwindow);
    Say(*self, MessageStream::Out) << "Thread Launched" << std::endl;
    const bool ok = run(self->run_description, *self, self->run_engine);
    std::shared_ptr<SDL_Surface> net;
    if (self->run_shows_result) {
        SDL_Surface* scaled = nullptr;
        SDL_Rect rect_scaled;
        if (transformSurfaceEx(self->run_engine->getResultSurface(), scaled, RESULT_VIEW_W, RESULT_VIEW_H,
                               &rect_scaled, false, *self))
            // The shared pointer frees the scaled net also when the window drops this work at teardown.
            net.reset(scaled, SDL_FreeSurface);
        else
            Say(*self, MessageStream::Err) << "loading result failure" << std::endl;
    }
    self->papp->post([self, ok, net] { self->workerDone(ok, net); });
    return 0;
}

void VelmoraWindow::workerDone(bool ok, const std::shared_ptr<SDL_Surface>& net)
{
    // The worker is returning: join it so that its resources go too.
    if (thread != nullptr) SDL_WaitThread(thread, nullptr);
    thread = nullptr;
    run_engine = nullptr;
    run_own_engine.reset();
    // A run that failed before its end never said 100: the buttons come back all the same.
    showAllButtons();
    // The run's outlines have done their work: the map again, clean, with its marks.
    if (makeThumbNail()) {
        markFaceCentres();
        papp->updateWidget(pimg_mercator);
    }
    if (!run_saving.empty()) {
        if (ok) setStatus("Saved " + run_saving);
        run_saving.clear();
        return;
    }
    if (net == nullptr) return;
    has_net = true;
    shown_description = run_description;
    graticule_ready = false;
    if (show_globe || graticule_on) {
        showResult();
    } else {
        SDL_UpperBlit(net.get(), nullptr, sfc_result2show, nullptr);
        papp->updateWidget(pimg_result);
    }
    if (ok)
        setStatus(show_globe ? "Done: the folded globe (drag to turn it, click for the net); save to write it"
                             : "Done: the net (click it for the folded globe); save to write it");
}

void VelmoraWindow::reportBox(SDL_Rect rect, unsigned short trig_index)
{
    static std::uint32_t counter = 0;   // counts every box since start-up, across runs
    const float m = magnification;
    int x1 = static_cast<int>(rect.x * m);
    int y1 = static_cast<int>(rect.y * m);
    const int x2 = static_cast<int>((rect.x + rect.w) * m);
    const int y2 = static_cast<int>((rect.y + rect.h) * m);
    x1 = static_cast<int>(fixPos(static_cast<unsigned int>(x1), MERCATOR_VIEW_W));
    y1 = static_cast<int>(fixPos(static_cast<unsigned int>(y1), MERCATOR_VIEW_H));
    const Uint32 pixel = colour[trig_index];
    papp->post([this, x1, y1, x2, y2, pixel] {
        sge_Rect(sfc_mercator2show, Sint16(x1), Sint16(y1), Sint16(x2), Sint16(y2), pixel);
    });
    if (counter % 20 == 0) papp->post([this] { papp->updateWidget(pimg_mercator); });
    ++counter;
}

void VelmoraWindow::reportPercent(int per)
{
    Say(*this, MessageStream::Out) << per << "% done" << std::endl;
    papp->post([this] { papp->updateWidget(pimg_mercator); });
    papp->post([this, per] {
        if (!failure_said)
            setStatus((run_saving.empty() ? std::string("Running the ") + (fill_exact ? "exact" : "block") + " fill"
                                          : "Saving " + run_saving) +
                      " ... " + std::to_string(per) + "%");
    });
    if (per == 100) papp->post([this] { showAllButtons(); });
}

bool VelmoraWindow::save_handler(int, gcn::Widget*, unsigned long, void*)
{
    std::string name = pedt_save->getText();
    Say(*this, MessageStream::Out) << "Saving " << name << " ... " << std::flush;
    if (pvelmora == nullptr) {
        Say(*this, MessageStream::Err) << "Failed to save : Velmora isn't ready." << std::endl;
        return true;
    }
    // The net may still be read by a worker that is scaling it for the result view.
    waitForWorker();
    failure_said = false;
    const OutputFormat* format = findOutput(name);
    if (format == nullptr) {
        Say(*this, MessageStream::Err) << "Output \"" << name << "\" must be a " << outputExtensions() << " file"
                                       << std::endl;
        return true;
    }
    if (format->kind == OutputKind::Page) {
        Say(*this, MessageStream::Out) << "rendering the page" << std::endl;
        savePage(name);
        return true;
    }
    std::string error;
    if (!has_net && std::string(format->extension) != ".bmp") {
        // The BMP writer says this in its own words.
        Say(*this, MessageStream::Err) << "Failed to save \"" << name << "\" : no net yet, press go first"
                                       << std::endl;
        return true;
    }
    // A BMP as the engine writes it, with its own messages; the other formats through the output table.
    if (std::string(format->extension) == ".bmp") {
        if (!pvelmora->save(&name)) return true;
    } else if (!format->writeRaster(*pvelmora, name, 0.0, error)) {
        if (!error.empty()) Say(*this, MessageStream::Err) << error << std::endl;
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(text_lock);
        quiet_err = true;
    }
    Say(*this, MessageStream::Err) << " saved" << std::endl;
    {
        std::lock_guard<std::mutex> guard(text_lock);
        quiet_err = false;
    }
    setStatus("Saved " + name);
    return true;
}

void VelmoraWindow::savePage(const std::string& name)
{
    RenderDescription d = describeRun();
    d.output = name;
    const std::string problem = validate(d);
    if (!problem.empty()) {
        Say(*this, MessageStream::Err) << problem << std::endl;
        return;
    }
    SDL_Surface* map = pvelmora->getMercatorSurface();
    if (map == nullptr) {
        Say(*this, MessageStream::Err) << "Failed to save \"" << name << "\" : no map is loaded" << std::endl;
        return;
    }
    // The page is rendered for the paper by a run of its own, on a copy of the map: the window's net stays.
    SDL_Surface* copy = toEnginePixels(map);
    if (copy == nullptr) {
        Say(*this, MessageStream::Err) << "Failed to save \"" << name << "\" : " << SDL_GetError() << std::endl;
        return;
    }
    run_own_engine = std::make_unique<Velmora>(copy, true, this);
    run_own_engine->setCallBack(this);
    run_engine = run_own_engine.get();
    run_description = d;
    run_saving = name;
    hideAllButtons();
    pbtn_exit->setVisible(true);
    makeThumbNail();   // a block fill outlines its blocks afresh
    if (!startWorker(false)) {
        run_saving.clear();
        run_engine = nullptr;
        run_own_engine.reset();
        Say(*this, MessageStream::Err) << "Unable to start the worker thread : " << SDL_GetError() << std::endl;
        showAllButtons();
        return;
    }
    markFaceCentres();
    setStatus("Saving " + name + " ...");
}
