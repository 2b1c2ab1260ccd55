#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QHBoxLayout;
class QWidget;

// The About box, built anew at each opening from the current palette.
QDialog *build_about_dialog(QWidget *parent);
// One label/value row of the About box; a link value opens in the web browser.
QHBoxLayout *info_row(const QString &label, const QString &value, bool link = false);

// The udev rule lines that give the pedal to the logged-in user (uaccess) and to the plugdev
// group; the one source for the help text and the installed rule file.
QStringList udev_rule_lines();
// Numbered below 73, where systemd's seat rules turn the uaccess tag into access.
inline const QString UDEV_RULES_PATH = QStringLiteral("/etc/udev/rules.d/70-quillory-pedal.rules");

// Where the installed package puts its own copy of the rule.
inline const QString PACKAGE_UDEV_RULES_PATH =
    QStringLiteral("/usr/lib/udev/rules.d/70-io.github.talvenne.Quillory.rules");

// How to give the program access to the pedal: a udev rule on Linux, advice on Windows. The
// udev text says whether the package's rule is on this system (by default, looked up).
QString udev_help_text();
QString udev_help_text(bool package_rule_present);
QString windows_help_text();
QDialog *build_pedal_access_dialog(QWidget *parent, bool windows);

// How to install the HID library, shown where it is missing.
inline const QString HID_INSTALL_HINT = QStringLiteral("(installez le paquet libhidapi-hidraw0)");
