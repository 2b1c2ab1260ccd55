#include "app_info.h"
#include "app_settings.h"
#include "command_line.h"
#include "font_warmup.h"
#include "foot_pedal_worker.h"
#include "hid_library.h"
#include "icon.h"
#include "launch.h"
#include "main_window.h"
#include "palette.h"
#include "qt_translations.h"
#include "remote_command.h"
#include "session_bus.h"
#include "single_instance.h"
#include "waveform_library.h"

#include <QApplication>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    // A write past a file-size limit must fail like any other write, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
    prevent_session_bus_autolaunch();
    // --help and --version answer without a display.
    if (const std::optional<int> status = answer_info_options(argc, argv))
        return *status;
    // So do the commands for the window already open, which never open one. They end at once:
    // the bus library's thread may still be reading the bus's last messages, and would race
    // with the destructors of the types it reads them into, and say so on stderr.
    if (const std::optional<int> status = answer_remote_command(argc, argv)) {
        std::fflush(nullptr);
        std::_Exit(*status);
    }

    const FontWarmup font_warmup;
    init_hid_library();
    init_waveform_library();
    set_theme(QStringLiteral("light"));

    QApplication app(argc, argv);
    // The application object has just set every locale category from the environment; libmpv
    // refuses to start unless numbers are read and written the C way ("1.5", never "1,5"), so
    // the numeric category goes back to "C". Qt formats the numbers it shows through QLocale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QString::fromUtf8(APP_NAME));
    QApplication::setApplicationVersion(QString::fromUtf8(APP_VERSION));
    QApplication::setOrganizationName(QString::fromUtf8(APP_AUTHOR));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(APP_BUS_NAME));
    install_qt_french_translations(&app);

    SingleInstance instance;
    LaunchPaths launch;
    if (const std::optional<int> status = read_launch(instance, &launch)) {
        shutdown_hid_library();
        return *status;
    }
    {
        const AppSettings startup_settings;
        set_theme(startup_settings.get(QStringLiteral("general.theme"), "light"));
    }
    app.setStyleSheet(STYLESHEET);
    QApplication::setWindowIcon(_build_app_icon());

    int status = 0;
    // The process ends with the window: what it holds goes with the process.
    MainWindow::ends_program = true;
    {
        MainWindow window(nullptr, launch.folder);
        // A close the window accepted ends the program, whatever other window is still up.
        QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        window.show();
        window._open_paths({QString(), launch.files});
        serve_launches(instance, window);
        status = QApplication::exec();
    }
    if (FootPedalWorker::any_reader_running()) {
        // A reader stuck in the HID library was let go at close-down. The library is not shut
        // down under it, and the process ends here, without running the destructors of
        // objects the thread may still be using.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    shutdown_hid_library();
    return status;
}
