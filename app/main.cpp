// Program entry: records the Windows family, sets up the application object
// and runs the main window until it closes.
#include "app/design.h"
#include "app/host_services.h"
#include "app/umain.h"
#include "platform/qt/application.h"
#include "tone/bleeper.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace ondrava;

    // Unit start-up: the tone generator records the Windows family once.
    HostServices& host = HostServices::Instance();
    Bleeper::InstallPlatform(host.BleeperPlatform());
    Bleeper::Initialize();

    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "ondrava: no graphical display found (DISPLAY is not set).\n"
                     "Start it from a desktop session, or give it a virtual display, e.g.\n"
                     "  xvfb-run -a ./ondrava\n");
        return 2;
    }

    QApplication qtApp(argc, argv);
    Q_INIT_RESOURCE(ondrava); // the pictures live in the window's library
    QApplication::setApplicationName(QStringLiteral("ondrava"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ondrava/ondrava.png")));
    // Hiding the window in the tray must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    design::InstallFontSubstitutes();

    Application::Instance().SetTitle(design::kTitle);

    TfrmMain frmMain;
    frmMain.show();
    const int code = QApplication::exec();
    host.Shutdown();
    return code;
}
