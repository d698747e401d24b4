// The main window: layout, the load / go / save / exit commands, the worker thread and the progress display.
#include "velmoraw.h"

#include <sge.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "projtool.h"

namespace {

const int MERCATOR_VIEW_W = 628, MERCATOR_VIEW_H = 200;
const int RESULT_VIEW_W = 540, RESULT_VIEW_H = 240;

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

    pedt_load->setText("mercator.bmp");
    pedt_save->setText("tetrahed.bmp");
    pedt_reso->setText(findRenderOption("--reso")->default_text);
    pedt_size->setText(findRenderOption("--size")->default_text);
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

bool VelmoraWindow::load_handler(int, gcn::Widget*, unsigned long, void*)
{
    hideAllButtons();
    std::string name = pedt_load->getText();
    Say(*this, MessageStream::Out) << "Loading ... " << std::flush;
    // A worker that has reported 100 may still be scaling the old engine's net.
    waitForWorker();
    delete pvelmora;
    pvelmora = new Velmora(&name, true, this);
    pvelmora->setCallBack(this);
    if (makeThumbNail())
        Say(*this, MessageStream::Out) << " loaded" << std::endl;
    else
        Say(*this, MessageStream::Err) << "Thumbnail Loading Failed" << std::endl;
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
    RenderDescription& d = run_description;
    d = RenderDescription();
    d.fill = "block";   // the window's go samples map blocks cell by cell, with its RZ
    d.input = pedt_load->getText();
    d.reso = std::atoi(pedt_reso->getText().c_str());
    d.size = std::atoi(pedt_size->getText().c_str());
    std::string errmsg;
    try {
        errmsg = validate(d);
        if (!errmsg.empty()) throw &errmsg;
        errmsg = prepareEngine(pvelmora, static_cast<unsigned int>(d.reso), static_cast<unsigned int>(d.size));
        if (!errmsg.empty()) throw &errmsg;
        if (!makeThumbNail()) {
            errmsg = "Thumbnail Loading Failed";
            throw &errmsg;
        }
        thread = SDL_CreateThread(letsDance, this);
        if (thread == nullptr) {
            errmsg = std::string("Unable to start the worker thread : ") + SDL_GetError();
            throw &errmsg;
        }
    } catch (std::string* msg) {
        Say(*this, MessageStream::Err) << *msg << std::endl;
        showAllButtons();
    }
    return true;
}

int VelmoraWindow::letsDance(void* pwindow)
{
    auto* self = static_cast<VelmoraWindow*>(pwindow);
    Say(*self, MessageStream::Out) << "Thread Launched" << std::endl;
    run(self->run_description, *self, self->pvelmora);
    SDL_Surface* scaled = nullptr;
    SDL_Rect rect_scaled;
    if (!transformSurfaceEx(self->pvelmora->getResultSurface(), scaled, RESULT_VIEW_W, RESULT_VIEW_H, &rect_scaled,
                            false, *self)) {
        Say(*self, MessageStream::Err) << "loading result failure" << std::endl;
        return 0;
    }
    // The shared pointer frees the scaled net also when the window drops this work at teardown.
    std::shared_ptr<SDL_Surface> net(scaled, SDL_FreeSurface);
    self->papp->post([self, net] {
        SDL_UpperBlit(net.get(), nullptr, self->sfc_result2show, nullptr);
        self->papp->updateWidget(self->pimg_result);
    });
    // The worker is returning: join it so that its resources go too.
    self->papp->post([self] {
        if (self->thread != nullptr) SDL_WaitThread(self->thread, nullptr);
        self->thread = nullptr;
    });
    return 0;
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
    if (pvelmora->save(&name)) Say(*this, MessageStream::Err) << " saved" << std::endl;
    return true;
}
