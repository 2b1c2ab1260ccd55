#include "help_dialogs.h"
#include "hid_library.h"
#include "palette.h"
#include "waveform_library.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

// The value label that follows the label with text `name`.
QString row_value(QDialog *dlg, const QString &name)
{
    const auto labels = dlg->findChildren<QLabel *>();
    for (qsizetype i = 0; i + 1 < labels.size(); ++i)
        if (labels[i]->text() == name)
            return labels[i + 1]->text();
    return QStringLiteral("<missing>");
}

} // namespace

class TestHelpDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void about_box()
    {
        set_theme(QStringLiteral("light"));
        std::unique_ptr<QDialog> dlg(build_about_dialog(nullptr));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("À propos de Quillory"));
        QCOMPARE(dlg->width(), 440);
        QVERIFY(!dlg->windowIcon().isNull());
        QCOMPARE(row_value(dlg.get(), QStringLiteral("Quillory")), QStringLiteral("Version 1.0.0"));
        QCOMPARE(row_value(dlg.get(), QStringLiteral("Pédaliers supportés :")),
                 QStringLiteral("RS27H/N · RS28H/N · RS31H/N"));
        QCOMPARE(row_value(dlg.get(), QStringLiteral("Organisation :")),
                 QStringLiteral("Talvenne"));
        QCOMPARE(row_value(dlg.get(), QStringLiteral("Auteur :")), QStringLiteral("Ferlane"));
        QCOMPARE(row_value(dlg.get(), QStringLiteral("Année :")), QStringLiteral("Mars 2026"));
        QVERIFY(row_value(dlg.get(), QStringLiteral("Code source :")).contains("href=\"https://"));
        auto *close = dlg->findChild<QPushButton *>(QStringLiteral("accent"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("Fermer"));
        close->click();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
    }

    void components_follow_the_flags()
    {
        const bool hid = HID_AVAILABLE, wave = WAVEFORM_AVAILABLE;
        HID_AVAILABLE = false;
        WAVEFORM_AVAILABLE = false;
        std::unique_ptr<QDialog> missing(build_about_dialog(nullptr));
        QCOMPARE(row_value(missing.get(), QStringLiteral("Support HID :")),
                 QStringLiteral("non installé ") + HID_INSTALL_HINT);
        QCOMPARE(row_value(missing.get(), QStringLiteral("Forme d'onde :")),
                 QStringLiteral("non installé"));
        HID_AVAILABLE = true;
        WAVEFORM_AVAILABLE = true;
        std::unique_ptr<QDialog> present(build_about_dialog(nullptr));
        QCOMPARE(row_value(present.get(), QStringLiteral("Support HID :")),
                 QStringLiteral("disponible"));
        QCOMPARE(row_value(present.get(), QStringLiteral("Forme d'onde :")),
                 QStringLiteral("disponible"));
        HID_AVAILABLE = hid;
        WAVEFORM_AVAILABLE = wave;
    }

    void about_follows_the_palette()
    {
        set_theme(QStringLiteral("dark"));
        std::unique_ptr<QDialog> dlg(build_about_dialog(nullptr));
        auto *body = dlg->findChild<QWidget *>(QStringLiteral("about_body"));
        QVERIFY(body->styleSheet().contains(QStringLiteral("#1E1E2E")));
        QVERIFY(row_value(dlg.get(), QStringLiteral("Code source :")).contains("#5B8DEF"));
        auto *header = dlg->findChild<QWidget *>(QStringLiteral("about_header"));
        QVERIFY(header->styleSheet().contains(QStringLiteral("stop:0 #3A6BD4, stop:1 #1A3B94")));
        set_theme(QStringLiteral("light"));
    }

    void udev_rule_is_the_safe_form()
    {
        // One line per vendor; write access only for the seat's user and the plugdev group.
        QCOMPARE(udev_rule_lines(),
                 (QStringList{R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="07b4", MODE="0660", )"
                              R"(GROUP="plugdev", TAG+="uaccess")",
                              R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="05f3", MODE="0660", )"
                              R"(GROUP="plugdev", TAG+="uaccess")"}));
        // systemd's 73-seat-late.rules turns the uaccess tag into access: only a rule file read
        // before it can set the tag.
        const QString file = UDEV_RULES_PATH.section(QLatin1Char('/'), -1);
        QVERIFY(UDEV_RULES_PATH.startsWith(QStringLiteral("/etc/udev/rules.d/")));
        QVERIFY2(file.left(2).toInt() < 73, qPrintable(file));
        QVERIFY(file.endsWith(QStringLiteral(".rules")));
    }

    void udev_text()
    {
        const QString text = udev_help_text();
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines[2], QStringLiteral("/etc/udev/rules.d/70-quillory-pedal.rules"));
        QCOMPARE(lines[3], QString(41, QChar(0x2500)));
        QCOMPARE(lines.mid(4, 2), udev_rule_lines());
        QCOMPARE(lines[6], QString());
        QVERIFY(!text.contains(QStringLiteral("0666")));
        QVERIFY(text.contains(QStringLiteral("uaccess")));
        QCOMPARE(lines.last(), QStringLiteral("  sudo usermod -aG plugdev $USER"));
        QVERIFY(lines.contains(QStringLiteral("  sudo udevadm control --reload-rules")));
        QVERIFY(lines.contains(QStringLiteral("  sudo udevadm trigger")));
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        const QStringList win = windows_help_text().split(QLatin1Char('\n'));
        QCOMPARE(win.size(), 12);
        QCOMPARE(win[7],
                 QStringLiteral("    (le pédalier doit apparaître sous « Périphériques HID »)"));
        QVERIFY(win[10].startsWith(QStringLiteral("La bibliothèque 'hid' (")));
        QVERIFY(win[10].endsWith(QStringLiteral(") est requise.")));
    }

    void access_dialogs()
    {
        std::unique_ptr<QDialog> linux_dlg(build_pedal_access_dialog(nullptr, false));
        QCOMPARE(linux_dlg->windowTitle(), QStringLiteral("Règle udev – Pédalier Olympus"));
        QCOMPARE(linux_dlg->minimumWidth(), 520);
        auto *text = linux_dlg->findChild<QLabel *>(QStringLiteral("help_text"));
        QCOMPARE(text->text(), udev_help_text());
        QVERIFY(text->wordWrap());
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(text->font().family(), QStringLiteral("Monospace"));
        std::unique_ptr<QDialog> win_dlg(build_pedal_access_dialog(nullptr, true));
        QCOMPARE(win_dlg->windowTitle(), QStringLiteral("Accès pédalier – Windows"));
        auto *close = win_dlg->findChild<QPushButton *>();
        QCOMPARE(close->text(), QStringLiteral("Fermer"));
        QVERIFY(close->objectName().isEmpty());
    }
};

QTEST_MAIN(TestHelpDialogs)
#include "test_help_dialogs.moc"
