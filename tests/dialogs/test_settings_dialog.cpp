/*
 * Opens the settings dialog over a settings file in a temporary directory, changes its fields
 * directly and checks what is shown and what is stored. Data goes from the file through
 * AppSettings into the widgets when the dialog is built, and back only in _save(). The tests
 * therefore read the file again with a second AppSettings, or check that it does not exist. The
 * file's path is shared by all tests, so init() removes it before each one.
 */
#include "app_settings.h"
#include "foot_pedal_worker.h"
#include "hid_library.h"
#include "settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Both sides are compared as dumped text, so a failure prints them in full. This is stricter than
// comparing values: 1, 1.0 and true all differ, and the order of keys counts as dump() writes it.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(QString::fromStdString(Json(actual).dump()),                                          \
             QString::fromStdString(Json(expected).dump()))

namespace {

// A failed QVERIFY in a helper leaves only the helper; the failure is recorded, but the calling
// test goes on.
void write_file(const QString &path, const QByteArray &data)
{
    // The destructor of QFile closes the file and flushes the data, so the settings can be opened
    // as soon as this returns.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString path() const { return _dir.filePath(QStringLiteral("settings.json")); }

private Q_SLOTS:
    // Runs before each test and each data row. Removing a file that does not exist just returns
    // false, which does no harm here.
    void init() { QFile::remove(path()); }

    void shows_defaults()
    {
        AppSettings s(path());
        SettingsDialog d(s);
        QCOMPARE(d.windowTitle(), QStringLiteral("Paramètres – Quillory"));
        QCOMPARE(d.minimumWidth(), 480);
        QVERIFY(d._pedal_enable->isChecked());
        QCOMPARE(d._pedal_model->currentText(), QStringLiteral("RS27H/N"));
        // Three profiles of one series, the Infinity entry and the custom entry, which comes last.
        QCOMPARE(d._pedal_model->count(), 5);
        QCOMPARE(d._pedal_model->itemText(3), QStringLiteral("Infinity IN-USB-1/2/3"));
        QCOMPARE(d._pedal_model->itemText(4), QStringLiteral("Personnalisé"));
        QCOMPARE(d._resume_rewind->text(), QStringLiteral("0 ms"));
        // Ids are shown in lower case hexadecimal without leading zeros: the stored 1972 becomes
        // 0x7b4.
        QCOMPARE(d._pedal_vid->text(), QStringLiteral("0x7b4"));
        QCOMPARE(d._pedal_pid->text(), QStringLiteral("0x110"));
        QCOMPARE(d._skip_ms->text(), QStringLiteral("3000 ms"));
        QVERIFY(d._default_author->text().isEmpty());
        QCOMPARE(d._theme->currentText(), QStringLiteral("Clair"));
        QVERIFY(!d._auto_play->isChecked());
        QVERIFY(!d._auto_save->isChecked());
        QCOMPARE(d._auto_save->text(), QStringLiteral("Enregistrer la liste automatiquement"));
        auto *tabs = d.findChild<QTabWidget *>();
        QCOMPARE(tabs->tabText(0), QStringLiteral("🦶  Pédalier"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("⚙️  Général"));
        QVERIFY(tabs->widget(1)->isAncestorOf(d._auto_save));
        // Building the dialog writes nothing.
        QVERIFY(!QFile::exists(path()));
    }

    void model_change_sets_ids()
    {
        AppSettings s(path());
        SettingsDialog d(s);
        // Choosing a model by code fills the id fields just as a choice by the user would.
        d._pedal_model->setCurrentText(QStringLiteral("RS31H/N"));
        QCOMPARE(d._pedal_vid->text(), QStringLiteral("0x7b4"));
        QCOMPARE(d._pedal_pid->text(), QStringLiteral("0x112"));
        d._pedal_model->setCurrentText(QStringLiteral("Personnalisé"));
        // The custom entry has no ids of its own, so the fields keep those of the model chosen
        // before, as a starting point for editing.
        QCOMPARE(d._pedal_pid->text(), QStringLiteral("0x112"));
        QVERIFY(!QFile::exists(path()));
    }

    void stored_values_shown()
    {
        // The switches are stored here as 0 and 1 to check that numbers are taken as booleans. The
        // ids are decimal in the file: 4660 is 0x1234 and 275 is 0x113.
        write_file(path(), R"({"pedal": {"enabled": 0, "model": "Personnalisé", "vid": 4660,
                              "pid": 275, "skip_ms": 100},
                              "general": {"author": "Zoé", "theme": "dark", "auto_play": 1}})");
        AppSettings s(path());
        SettingsDialog d(s);
        QVERIFY(!d._pedal_enable->isChecked());
        QCOMPARE(d._pedal_model->currentText(), QStringLiteral("Personnalisé"));
        // The stored ids are shown as stored, not replaced by a profile's.
        QCOMPARE(d._pedal_vid->text(), QStringLiteral("0x1234"));
        QCOMPARE(d._pedal_pid->text(), QStringLiteral("0x113"));
        // The stored 100 is below what the field accepts, so it shows its lowest value, 500.
        QCOMPARE(d._skip_ms->value(), 500);
        QCOMPARE(d._default_author->text(), QStringLiteral("Zoé"));
        QCOMPARE(d._theme->currentText(), QStringLiteral("Sombre"));
        QVERIFY(d._auto_play->isChecked());
    }

    void unknown_values_fall_back()
    {
        // Each value here is unknown or of the wrong type. The theme is one of them because its
        // name is matched by case: "Dark" is not "dark".
        write_file(path(), R"({"pedal": {"model": "RS99", "vid": "abc", "skip_ms": [1]},
                              "general": {"theme": "Dark", "author": 12}})");
        AppSettings s(path());
        SettingsDialog d(s);
        QCOMPARE(d._pedal_model->currentText(), QStringLiteral("RS27H/N"));
        // The vendor id has no default to fall back on here: a text in place of a number leaves
        // the field empty, while the skip time returns to 3000.
        QVERIFY(d._pedal_vid->text().isEmpty());
        QCOMPARE(d._skip_ms->value(), 3000);
        QCOMPARE(d._theme->currentText(), QStringLiteral("Clair"));
        QVERIFY(d._default_author->text().isEmpty());
        d._save();
        // An id that could not be shown is kept as it was.
        QCOMPARE_JSON(s.get(QStringLiteral("pedal.vid")), Json("abc"));
        // The theme, unlike the id, is replaced on saving by what the list shows.
        QCOMPARE_JSON(s.get(QStringLiteral("general.theme")), Json("light"));
    }

    void save_stores_every_field()
    {
        AppSettings s(path());
        SettingsDialog d(s);
        d._pedal_enable->setChecked(false);
        // The ids are not typed in: choosing the model sets them, and they are saved as the
        // numbers 1972 and 273 (0x111).
        d._pedal_model->setCurrentText(QStringLiteral("RS28H/N"));
        d._skip_ms->setValue(4500);
        d._default_author->setText(QStringLiteral("Hélène"));
        // The second entry of the list is the dark theme.
        d._theme->setCurrentIndex(1);
        d._auto_play->setChecked(true);
        d._save();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // A second AppSettings reads the file, so the values must have reached the disk and not
        // just the first object's memory.
        AppSettings back(path());
        QCOMPARE_JSON(back.get(QStringLiteral("pedal")),
                      Json::parse(R"({"enabled": false, "model": "RS28H/N", "vid": 1972,
                                      "pid": 273, "skip_ms": 4500})"));
        // The whole group is compared, so a key that was not set, such as auto_save or
        // resume_rewind_ms, must not appear in it.
        QCOMPARE_JSON(back.get(QStringLiteral("general")),
                      Json::parse(R"({"author": "Hélène", "auto_play": true, "theme": "dark"})"));
    }

    void automatic_save_stored_once_set_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QByteArray>("written"); // "absent": the key stays out of the file
        QTest::newRow("never touched") << QByteArray() << false << QByteArray("absent");
        QTest::newRow("switched on") << QByteArray() << true << QByteArray("true");
        // Once the key is in the file, switching off writes false; the key is not taken out again.
        QTest::newRow("switched off again") << QByteArray("true") << false << QByteArray("false");
        QTest::newRow("kept on") << QByteArray("true") << true << QByteArray("true");
    }

    // "Enregistrer la liste automatiquement" is off by default, and its key is written only
    // once the user sets it: a settings file without it stays as it was.
    void automatic_save_stored_once_set()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, checked);
        QFETCH(QByteArray, written);
        // For the stored text "true" this gives {"general": {"auto_save": true}}. An empty text
        // writes no file at all.
        if (!stored.isEmpty())
            write_file(path(), R"({"general": {"auto_save": )" + stored + "}}");
        AppSettings s(path());
        SettingsDialog d(s);
        // With nothing stored the comparison is false, which is also the default of the switch.
        QCOMPARE(d._auto_save->isChecked(), stored == "true");
        d._auto_save->setChecked(checked);
        d._save();
        AppSettings back(path());
        // Saving writes the other general fields in every row, so this is an object even when
        // auto_save is missing from it.
        const Json general = back.get(QStringLiteral("general"));
        if (written == "absent")
            QVERIFY(!general.contains("auto_save"));
        else
            QCOMPARE_JSON(general["auto_save"], Json(written == "true"));
    }

    void unparsable_ids_data()
    {
        QTest::addColumn<QString>("vid");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<int>("stored_vid");
        QTest::addColumn<int>("stored_pid");
        // The text is read as hexadecimal even without a prefix, so " 20 " becomes 32, not 20.
        QTest::newRow("both parse") << "0x10"
                                    << " 20 " << 16 << 32;
        // The vendor id is stored although the product id fails, and the product keeps its old 5.
        QTest::newRow("product does not parse") << "0x7b4"
                                                << "zz" << 1972 << 5;
        // An unreadable vendor id stops the product id too: 0x20 could be parsed, yet the stored 5
        // stays.
        QTest::newRow("vendor empty") << ""
                                      << "0x20" << 9 << 5;
    }

    void unparsable_ids()
    {
        QFETCH(QString, vid);
        QFETCH(QString, pid);
        QFETCH(int, stored_vid);
        QFETCH(int, stored_pid);
        // Values that no row types in, so an id that was kept can be told from one that was
        // written.
        write_file(path(), R"({"pedal": {"vid": 9, "pid": 5}})");
        AppSettings s(path());
        SettingsDialog d(s);
        d._pedal_vid->setText(vid);
        d._pedal_pid->setText(pid);
        // This field shows that a bad id does not stop the rest of the dialog from being saved.
        d._default_author->setText(QStringLiteral("A"));
        d._save();
        QCOMPARE_JSON(s.get(QStringLiteral("pedal.vid")), Json(stored_vid));
        QCOMPARE_JSON(s.get(QStringLiteral("pedal.pid")), Json(stored_pid));
        QCOMPARE_JSON(s.get(QStringLiteral("general.author")), Json("A"));
    }

    void cancel_stores_nothing()
    {
        AppSettings s(path());
        SettingsDialog d(s);
        d._default_author->setText(QStringLiteral("X"));
        // The file did not exist before, so its absence afterwards proves that nothing was
        // written, not even defaults.
        d.reject();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(path()));
    }

    void detection_texts()
    {
        QCOMPARE(settings_detection_text({}),
                 QStringLiteral("Aucun pédalier reconnu détecté.\nVérifiez la connexion USB "
                                "et les règles udev."));
        // The first entry has a product text but no model, the second a model but no product text.
        // The empty product text still keeps its two leading blanks, which with the two before the
        // model gives the four blanks expected in the last line.
        HidDeviceEntry a;
        a.vendor_id = 0x7b4;
        a.product_id = 0x110;
        a.product_string = QStringLiteral("RS27");
        HidDeviceEntry b;
        b.vendor_id = 0x7b4;
        b.product_id = 0x111;
        b.model = QStringLiteral("RS28H/N");
        QCOMPARE(settings_detection_text({a, b}),
                 QStringLiteral("Pédaliers détectés :\n  VID=0x7b4  PID=0x110  RS27\n"
                                "  VID=0x7b4  PID=0x111    (RS28H/N)"));
    }

    void detection_without_hid_changes_nothing()
    {
        const bool was = HID_AVAILABLE;
        HID_AVAILABLE = false;
        AppSettings s(path());
        SettingsDialog d(s);
        QVERIFY(d.findChild<QLabel *>(QStringLiteral("hid_warning")));
        // A value that differs from the default, so a detection that touched the field would show.
        d._pedal_vid->setText(QStringLiteral("0x1"));
        QString text;
        // _auto_detect() blocks in a modal message box, so the timer must be set before the call.
        // It fires inside the box's own event loop, copies the text and closes the box; without it
        // the test would hang. If no box is open, the text stays empty and the check below fails.
        QTimer::singleShot(0, [&text] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                box->accept();
            }
        });
        d._auto_detect();
        // Put back before the checks, so a failing one cannot leave the flag changed for later
        // tests.
        HID_AVAILABLE = was;
        QVERIFY(text.startsWith(QStringLiteral("Aucun pédalier reconnu détecté.")));
        QCOMPARE(d._pedal_vid->text(), QStringLiteral("0x1"));
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
