#include "app_info.h"
#include "app_settings.h"
#include "hid_library.h"
#include "icon.h"
#include "main_window.h"
#include "palette.h"
#include "session_bus.h"
#include "waveform_library.h"

#include <QApplication>
#include <clocale>
#include <csignal>

int main(int argc, char *argv[])
{
    // A write past a file-size limit must fail like any other write, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
    prevent_session_bus_autolaunch();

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
    {
        const AppSettings startup_settings;
        set_theme(startup_settings.get(QStringLiteral("general.theme"), "light"));
    }
    app.setStyleSheet(STYLESHEET);
    QApplication::setWindowIcon(_build_app_icon());

    int status = 0;
    {
        MainWindow window;
        window.show();
        status = QApplication::exec();
    }
    shutdown_hid_library();
    return status;
}
