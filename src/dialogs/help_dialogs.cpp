/*
 * Builds the "about" dialog and the pedal access help, along with the texts they show. Both
 * builders return a dialog without showing it, which is left to the caller. The about dialog
 * stacks a coloured header on a body made of info_row() lines. The access dialog shows either
 * windows_help_text() or udev_help_text(); the latter looks for the package's rule file, then has
 * its overload assemble the text around udev_rule_lines().
 */
#include "help_dialogs.h"

#include "app_info.h"
#include "hid_library.h"
#include "icon.h"
#include "palette.h"
#include "waveform_library.h"

#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

// The row and its labels are created without a parent. They get an owner when the caller passes
// the row to addLayout() of a layout that sits on a widget, so a row must not be built and then
// left unused.
QHBoxLayout *info_row(const QString &label, const QString &value, bool link)
{
    auto *row = new QHBoxLayout();
    auto *name = new QLabel(label);
    name->setStyleSheet(
        QStringLiteral("color:%1;font-size:11px;min-width:110px;").arg(COLORS[u"text_dim"]));
    row->addWidget(name);
    auto *text = new QLabel();
    text->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(COLORS[u"text"]));
    if (link) {
        // The value goes into markup, so it is escaped: "a&b" is written as "a&amp;b" and still
        // displays as "a&b".
        text->setTextFormat(Qt::RichText);
        // Both arguments go into one arg() call on purpose. Chained calls would search the
        // inserted address again and could take a "%20" in it for a place marker.
        text->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2;\">%1</a>")
                          .arg(value.toHtmlEscaped(), COLORS[u"accent"]));
        // Without this a click would only emit linkActivated, which nothing here is connected to.
        text->setOpenExternalLinks(true);
    } else {
        // A label guesses its format by default; forcing plain text shows a value holding "<" or
        // "&" exactly as it is.
        text->setTextFormat(Qt::PlainText);
        text->setText(value);
    }
    row->addWidget(text);
    row->addStretch();
    return row;
}

QDialog *build_about_dialog(QWidget *parent)
{
    // The dialog does not delete itself when closed. It lives until its parent goes or the caller
    // deletes it, so with a null parent the caller owns it.
    auto *dlg = new QDialog(parent);
    dlg->setWindowTitle(QStringLiteral("À propos de %1").arg(QString::fromUtf8(APP_NAME)));
    dlg->setFixedWidth(440);
    dlg->setWindowIcon(_build_app_icon());
    auto *layout = new QVBoxLayout(dlg);
    // No spacing or margins here, so the header's gradient reaches the dialog's edges; header and
    // body each set their own margins.
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *header = new QWidget(dlg);
    // The name must match the "#about_header" selector below, or the gradient and the border
    // disappear.
    header->setObjectName(QStringLiteral("about_header"));
    // Scoped to the widget itself: a style without a selector would reach every child too.
    header->setStyleSheet(QStringLiteral("#about_header { background: qlineargradient(x1:0,y1:0,"
                                         "x2:1,y2:1, stop:0 #3A6BD4, stop:1 #1A3B94); "
                                         "border-bottom: 2px solid %1; }")
                              .arg(COLORS[u"accent"]));
    auto *header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(20, 18, 20, 18);
    header_layout->setSpacing(16);
    auto *icon = new QLabel(header);
    icon->setPixmap(_build_app_icon().pixmap(64, 64));
    icon->setFixedSize(64, 64);
    icon->setObjectName(QStringLiteral("about_icon"));
    // The icon's rounded corners show the header, not the window colour every widget takes.
    icon->setStyleSheet(QStringLiteral("background:transparent;"));
    header_layout->addWidget(icon);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto *name = new QLabel(QString::fromUtf8(APP_NAME), header);
    name->setStyleSheet(
        QStringLiteral("color:white;font-size:22px;font-weight:700;background:transparent;"));
    titles->addWidget(name);
    auto *version =
        new QLabel(QStringLiteral("Version %1").arg(QString::fromUtf8(APP_VERSION)), header);
    version->setStyleSheet(
        QStringLiteral("color:rgba(255,255,255,0.75);font-size:12px;background:transparent;"));
    titles->addWidget(version);
    header_layout->addLayout(titles);
    header_layout->addStretch();
    layout->addWidget(header);

    auto *body = new QWidget(dlg);
    body->setObjectName(QStringLiteral("about_body"));
    // Scoped like the header's, or the close button would lose its accent look.
    body->setStyleSheet(QStringLiteral("#about_body { background:%1; }").arg(COLORS[u"bg"]));
    auto *body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(24, 18, 24, 6);
    body_layout->setSpacing(10);
    body_layout->addLayout(info_row(QStringLiteral("Description :"),
                                    QStringLiteral("Gestionnaire de transcription audio")));
    body_layout->addLayout(info_row(QStringLiteral("Pédaliers supportés :"),
                                    QStringLiteral("RS27H/N · RS28H/N · RS31H/N · "
                                                   "Infinity IN-USB-1/2/3")));
    body_layout->addLayout(
        info_row(QStringLiteral("Organisation :"), QString::fromUtf8(APP_AUTHOR)));
    body_layout->addLayout(info_row(QStringLiteral("Auteur :"), QStringLiteral("Ferlane")));
    body_layout->addLayout(info_row(QStringLiteral("Année :"), QString::fromUtf8(APP_YEAR)));
    body_layout->addLayout(
        info_row(QStringLiteral("Code source :"), QString::fromUtf8(APP_URL), true));
    body_layout->addSpacing(4);
    // A widget one pixel high with a background colour serves as the dividing line.
    auto *line = new QWidget(body);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(COLORS[u"border"]));
    body_layout->addWidget(line);
    body_layout->addSpacing(4);
    body_layout->addLayout(info_row(QStringLiteral("Système :"), QSysInfo::prettyProductName()));
    // qVersion() reports the Qt library loaded at run time, which can differ from the one the
    // program was built against. A null result shows a dash.
    const char *qt = qVersion();
    body_layout->addLayout(
        info_row(QStringLiteral("Qt :"), qt ? QString::fromLatin1(qt) : QStringLiteral("—")));
    body_layout->addLayout(info_row(QStringLiteral("Forme d'onde :"),
                                    WAVEFORM_AVAILABLE ? QStringLiteral("disponible")
                                                       : QStringLiteral("non installé")));
    // The install hint is appended only when HID support is missing.
    body_layout->addLayout(info_row(QStringLiteral("Support HID :"),
                                    HID_AVAILABLE
                                        ? QStringLiteral("disponible")
                                        : QStringLiteral("non installé ") + HID_INSTALL_HINT));
    body_layout->addSpacing(8);
    auto *close = new QPushButton(QStringLiteral("Fermer"), body);
    close->setObjectName(QStringLiteral("accent"));
    close->setFixedWidth(100);
    QObject::connect(close, &QPushButton::clicked, dlg, &QDialog::accept);
    body_layout->addWidget(close, 0, Qt::AlignRight);
    body_layout->addSpacing(4);
    layout->addWidget(body);
    return dlg;
}

// Each rule is two adjacent literals that the compiler joins into one string; the space ending the
// first keeps MODE and GROUP apart. udev reads one rule per line, so the halves must not become
// separate list entries. ATTRS also looks at parent devices, which is needed because idVendor
// belongs to the USB device above the hidraw node.
QStringList udev_rule_lines()
{
    // 0660 with uaccess: the logged-in user gets access through systemd's seat rules, members
    // of plugdev through the group, nobody else.
    return {
        QStringLiteral(R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="07b4", MODE="0660", )"
                       R"(GROUP="plugdev", TAG+="uaccess")"),
        QStringLiteral(R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="05f3", MODE="0660", )"
                       R"(GROUP="plugdev", TAG+="uaccess")"),
    };
}

QString udev_help_text()
{
    // Only the file's existence is tested, not its content. The test runs at each call, so a
    // dialog opened after the package is installed shows the new state.
    return udev_help_text(QFileInfo::exists(PACKAGE_UDEV_RULES_PATH));
}

// With the answer passed in, either wording can be produced without touching the file system.
QString udev_help_text(bool package_rule_present)
{
    // Which case applies here comes first: the package's rule, when it is there, already does
    // what the rest of the text tells.
    QStringList lines{
        package_rule_present
            ? QStringLiteral("Ce poste a la règle du paquet installé : rebranchez le pédalier, "
                             "rien d'autre n'est à faire.")
            : QStringLiteral("La règle du paquet installé est absente de ce poste."),
        QStringLiteral("Installé par son paquet, le programme la met sous :"),
        QStringLiteral("  ") + PACKAGE_UDEV_RULES_PATH,
        QString(),
        QStringLiteral("Sinon (programme compilé ou copié à la main), créez le fichier suivant "
                       "pour accéder au pédalier sans être root :"),
        QString(),
        UDEV_RULES_PATH,
        QString(41, QChar(0x2500)),
    };
    // Placed right after the file path and the separator line, so the rules read as the content of
    // that file.
    lines += udev_rule_lines();
    // The order of the commands matters: the rules are reloaded first, then trigger replays the
    // device events, so a pedal already plugged in is handled under the new rules.
    lines += QStringList{
        QString(),
        QStringLiteral("Puis rechargez udev :"),
        QStringLiteral("  sudo udevadm control --reload-rules"),
        QStringLiteral("  sudo udevadm trigger"),
        QString(),
        QStringLiteral("L'utilisateur connecté au poste reçoit alors l'accès (uaccess)."),
        QStringLiteral("Pour y accéder depuis une session à distance, ajoutez votre utilisateur au "
                       "groupe plugdev :"),
        QStringLiteral("  sudo usermod -aG plugdev $USER"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString windows_help_text()
{
    // The empty strings become blank lines between the paragraphs once the list is joined.
    return QStringList{
        QStringLiteral("Windows reconnaît automatiquement les périphériques HID."),
        QString(),
        QStringLiteral("Aucune configuration spéciale n'est requise pour le pédalier."),
        QString(),
        QStringLiteral("Si le pédalier n'est pas détecté :"),
        QStringLiteral("  • Débranchez et rebranchez le câble USB"),
        QStringLiteral("  • Vérifiez le Gestionnaire de périphériques Windows"),
        QStringLiteral("    (le pédalier doit apparaître sous « Périphériques HID »)"),
        QStringLiteral("  • Essayez un autre port USB"),
        QString(),
        QStringLiteral("La bibliothèque 'hid' (installez hidapi.dll à côté du programme) est "
                       "requise."),
        QStringLiteral("Elle utilise le pilote HID natif Windows (hidapi)."),
    }
        .join(QLatin1Char('\n'));
}

// The platform is an argument rather than a compile-time choice, so both variants can be built on
// either system.
QDialog *build_pedal_access_dialog(QWidget *parent, bool windows)
{
    auto *dlg = new QDialog(parent);
    dlg->setWindowTitle(windows ? QStringLiteral("Accès pédalier – Windows")
                                : QStringLiteral("Règle udev – Pédaliers Olympus et Infinity"));
    // A minimum and not a fixed width, unlike the about dialog: the user can widen the window
    // until the long rule lines fit.
    dlg->setMinimumWidth(520);
    auto *layout = new QVBoxLayout(dlg);
    // The text is computed once, here; a dialog kept open does not follow later changes to the
    // rule file.
    auto *text = new QLabel(windows ? windows_help_text() : udev_help_text(), dlg);
    text->setObjectName(QStringLiteral("help_text"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(QFont(QStringLiteral("Monospace"), 10));
    // The application stylesheet sets every widget's font; only a style of its own wins over it.
    text->setStyleSheet(QStringLiteral("font-family: Monospace; font-size: 10pt;"));
    // Lets the user copy the rules and commands instead of retyping them.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wrapping is visual only: a rule shown over two lines is still copied as one.
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *close = new QPushButton(QStringLiteral("Fermer"), dlg);
    QObject::connect(close, &QPushButton::clicked, dlg, &QDialog::accept);
    layout->addWidget(close);
    return dlg;
}
