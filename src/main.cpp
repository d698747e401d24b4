// The window program velmora: sets up the screen, builds the main window and runs the event loop.
#include <iostream>

#include "guiapp.h"
#include "velmoraw.h"

int main(int, char**)
{
    GuiApp app;
    app.setEmergencyQuit(true);
    app.loadTheme("default");
    app.initScreen(640, 480);
    app.setCaption("Velmora");
    VelmoraWindow window;
    if (!window.isReady()) {
        std::cerr << "VelmoraWindow isn't ready" << std::endl;
        return 1;
    }
    window.show();
    app.run();
    return 0;
}
