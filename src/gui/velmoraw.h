// The main window: map view, result view, the load / save / go / exit buttons and the four text fields.
//
// Lives on the event-loop thread of the current GuiApp, which must exist (with its screen) before the
// window is built and outlive it. The window owns its widgets, its two 32-bit display surfaces (through
// the image widgets) and the engine. A run goes on in one worker thread that never touches a widget:
// it posts its drawing to the event loop. Failures are one line on standard error; every text of the
// window and its engine goes through message(), by default to the standard streams.
#pragma once

#include <SDL/SDL.h>
#include <guichan.hpp>

#include "guiapp.h"
#include "session.h"
#include "velmora.h"

class VelmoraWindow : public gcn::ActionListener, public RunFrontEnd {
public:
    VelmoraWindow();
    virtual ~VelmoraWindow();
    VelmoraWindow(const VelmoraWindow&) = delete;
    VelmoraWindow& operator=(const VelmoraWindow&) = delete;

    bool isReady() { return ready2go; }
    void show();   // makes every widget visible

    // Button handlers (id, widget and data are not used); all return true.
    bool go_handler(int id, gcn::Widget* widget, unsigned long data, void* clientdata);
    bool exit_handler(int id, gcn::Widget* widget, unsigned long data, void* clientdata);
    bool load_handler(int id, gcn::Widget* widget, unsigned long data, void* clientdata);
    bool save_handler(int id, gcn::Widget* widget, unsigned long data, void* clientdata);

    // Engine progress, on the worker thread: rect in map pixels, trig_index the face 0..3.
    virtual void reportBox(SDL_Rect rect, unsigned short trig_index) override;
    virtual void reportPercent(int per) override;

    // A button was clicked (event-loop thread).
    void action(const gcn::ActionEvent& event) override;

protected:
    void showAllButtons();
    void hideAllButtons();
    bool initVelmoraWindow();
    bool makeThumbNail();
    static int letsDance(void* pwindow);
    // Stops the engine and waits for the worker. The destructor does it; a subclass that overrides the
    // report operations must do it in its own destructor, before the worker can reach a half-gone object.
    void endRun();
    // Waits for a worker that is still showing its result, and applies what it has posted.
    void waitForWorker();

    Velmora* pvelmora;
    bool ready2go;
    SDL_Thread* thread;   // event-loop thread only
    ImageView* pimg_mercator;
    ImageView* pimg_result;
    gcn::Rectangle pos_result;
    gcn::Rectangle pos_mercator;
    SDL_Surface* sfc_mercator2show;   // 628 x 200, owned by pimg_mercator
    SDL_Surface* sfc_result2show;     // 540 x 240, owned by pimg_result
    gcn::Button* pbtn_go;
    gcn::Button* pbtn_exit;
    gcn::Button* pbtn_load;
    gcn::Button* pbtn_save;
    LineEdit* pedt_load;
    LineEdit* pedt_save;
    LineEdit* pedt_reso;
    LineEdit* pedt_size;
    gcn::Label* plbl_reso;
    gcn::Label* plbl_size;
    RenderDescription run_description;   // the run the worker does, made by the go command from the fields
    float magnification;              // map-view pixels per map pixel
    unsigned int colour[4];           // outline pixel value of each face
    GuiApp* papp;                     // the application the widgets live on
};
