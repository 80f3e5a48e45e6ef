// lumvane: the desktop app. It starts its engine, lumvane-agent (found beside itself), when its
// first window shows, and ends it when the last window closes.
#include "Lumvane/UI/Window/LumvaneApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return lumvane::app::runLumvane(application);
}
