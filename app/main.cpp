// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: answers --help and --version and sets the start-up entry,
// records the Windows family, sets up the application object, hands over to a
// copy already running in the session, and runs the main window until it
// closes, keeping the machine awake while the sweep runs.
#include "app/app_identity.h"
#include "app/audio_logging.h"
#include "app/autostart.h"
#include "app/design.h"
#include "app/host_services.h"
#include "app/program_options.h"
#include "app/single_instance.h"
#include "app/sleep_inhibitor.h"
#include "app/start_actions.h"
#include "app/umain.h"
#include "tone/bleeper.h"
#include "widgets/application.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A local X display (":N" or "unix:N") whose server socket is missing cannot
// be reached; anything else is left for the toolkit to try.
bool LocalXServerMissing(const std::string& display) {
    std::string rest = display;
    if (rest.rfind("unix:", 0) == 0) rest = rest.substr(4);
    if (rest.empty() || rest[0] != ':') return false;
    const std::string number = rest.substr(1, rest.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    return !std::filesystem::exists("/tmp/.X11-unix/X" + number);
}

bool HasDisplay() {
    if (IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) return true;
    return IsSet("DISPLAY") && !LocalXServerMissing(std::getenv("DISPLAY"));
}

// Where this program file lies, links resolved.
std::string ProgramFile() {
    std::error_code error;
    const auto file = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("ondrava") : file.string();
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace ondrava;

    if (const auto answer = AnswerToOptions(argc, argv, ProgramFile())) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    const auto parsed = ParseStartOptions(argc, argv);
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "ondrava: %s (see ondrava --help)\n", message->c_str());
        return 2;
    }
    const StartOptions& options = std::get<StartOptions>(parsed);
    if (options.autostart) {
        std::error_code error;
        const std::string folder = std::filesystem::current_path(error).string();
        const std::string failure = SetAutostart(*options.autostart, kAppId, ProgramFile(), folder);
        if (!failure.empty()) {
            std::fprintf(stderr, "ondrava: %s\n", failure.c_str());
            return 1;
        }
        return 0;
    }

    // Unit start-up: the tone generator records the Windows family once.
    HostServices& host = HostServices::Instance();
    Bleeper::InstallPlatform(host.BleeperPlatform());
    Bleeper::Initialize();

    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "ondrava: no graphical display found (DISPLAY is not set, or its X server\n"
                     "is not running).\n"
                     "Start it from a desktop session, or give it a virtual display, e.g.\n"
                     "  apt-get install xvfb && xvfb-run -a ./ondrava\n");
        return 2;
    }

    int code = 0;
    {
        QApplication qtApp(argc, argv);
        // Tray hosts show the name as the icon's title; the desktop entry's
        // name ties the windows to the menu entry (the Wayland app id).
        QApplication::setApplicationName(QString::fromLatin1(design::kTitle));
        QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
        QGuiApplication::setDesktopFileName(QString::fromLatin1(kAppId));
        // Started again while it runs, the running copy shows its window (or
        // does what the options ask) instead; nothing of this copy's has
        // started yet.
        SingleInstance instance(QString::fromLatin1(kAppId), ActionsFor(options));
        const SingleInstance::Role role = instance.Claim();
        if (role == SingleInstance::Role::kHandedOver) return 0;
        if (role == SingleInstance::Role::kRefused) {
            std::fprintf(stderr,
                         "ondrava: a copy already runs in this session (process %u) but does "
                         "not answer;\nnot starting another. End that one first (kill %u).\n",
                         instance.HolderPid(), instance.HolderPid());
            return 3;
        }
        ConnectAudioLogging();
        host.PrepareSound();
        LoadWindowResources();
        QApplication::setWindowIcon(ProgramIcon());
        // Hiding the window in the tray must not end the program.
        QApplication::setQuitOnLastWindowClosed(false);
        design::InstallFontSubstitutes();

        Application::Instance().SetTitle(design::kTitle);

        TfrmMain frmMain;
        SleepInhibitor awake(QString::fromLatin1(design::kTitle),
                             QStringLiteral("A tone sweep is running"));
        QObject::connect(&frmMain, &TfrmMain::SweepStateChanged, &awake, &SleepInhibitor::SetHeld);
        instance.SetOnAction([&frmMain](const QString& name, const QVariantMap& platformData) {
            TakeAction(frmMain, name, platformData);
        });
        StartAsAsked(frmMain, options);
        code = QApplication::exec();
    }
    // The window, the last caller of the tone generator, is gone: its host
    // services may go now.
    host.Shutdown();
    FinishAudioLogging(); // what the output said while it shut down is written out
    return code;
}
