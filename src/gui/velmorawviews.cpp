// The main window's views: the face marks on the map, the result view's net and folded globe, the mouse on
// them, and the keys (F2 for the fill, G for the graticule).
#include "velmoraw.h"
#include "windowviews.h"

#include <sge.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "exactfill.h"
#include "maplayout.h"
#include "projtool.h"
#include "units.h"

using namespace window_views;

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

