/*
 * Follows a pedal's layout from raw reports to key events. PedalLearner is first fed reports
 * directly, then the dialog learns from a scripted HID bus, stores the layout on saving, and a
 * FootPedalWorker built from such settings reports presses. Cancelling or closing the dialog must
 * store nothing and close the device. The bus has to be installed and the pedal plugged in before
 * learning or reading starts. The last test covers the field for the rewind on resume, which
 * shares only the settings file with the rest.
 */
#include "app_settings.h"
#include "foot_pedal_worker.h"
#include "hid_library.h"
#include "pedal_learner.h"
#include "pedal_profiles.h"
#include "scripted_hid.h"
#include "settings_dialog.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

// The learn step of the settings dialog, driven through a scripted pedal, and the rewind on
// resume row.
class TestSettingsLearn : public QObject
{
    Q_OBJECT

private:
    // One directory serves the whole class, so a file left by one test would be seen by the next
    // if init() did not remove it.
    QTemporaryDir _dir;
    QString path() const { return _dir.filePath(QStringLiteral("settings.json")); }

private slots:
    void init()
    {
        QFile::remove(path());
        // Set for each test so that the dialog behaves the same whether or not the machine has a
        // HID library.
        HID_AVAILABLE = true;
    }

    void learner_table_data();
    void learner_table();
    void learn_through_the_dialog();
    void learnt_layout_drives_the_reader();
    void cancel_forgets_what_was_learnt();
    void rewind_on_resume_row_data();
    void rewind_on_resume_row();
};

using Reports = QList<QByteArray>;

void TestSettingsLearn::learner_table_data()
{
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<QStringList>("places");
    // Byte 1 goes from 0x04 to 0x00: bit 2 rises and then falls, which makes it the first switch.
    // Bytes and bits are counted from 0, and the mask is 1 shifted by the bit.
    QTest::newRow("olympus, report id 0 then the switches in byte 1")
        << Reports{QByteArray::fromHex("0004"), QByteArray::fromHex("0000"),
                   QByteArray::fromHex("0002"), QByteArray::fromHex("0000"),
                   QByteArray::fromHex("0008"), QByteArray::fromHex("0000")}
        << QStringList{"octet 1, bit 2 (0x04)", "octet 1, bit 1 (0x02)", "octet 1, bit 3 (0x08)"};
    // A constant report id rises with the first report and never falls: never taken.
    QTest::newRow("report id 3, switches over two bytes")
        << Reports{QByteArray::fromHex("030010"), QByteArray::fromHex("030000"),
                   QByteArray::fromHex("030100"), QByteArray::fromHex("030000"),
                   QByteArray::fromHex("030040"), QByteArray::fromHex("030000")}
        << QStringList{"octet 2, bit 4 (0x10)", "octet 1, bit 0 (0x01)", "octet 2, bit 6 (0x40)"};
    // The two 01 reports are one held press, completed by the first 00. The next 01 and 00 repeat
    // a known switch and add nothing; 02 and 00 give the second. With two switches learnt, done()
    // must still be false.
    QTest::newRow("a switch pressed twice counts once; held press waits for its release")
        << Reports{QByteArray::fromHex("01"), QByteArray::fromHex("01"), QByteArray::fromHex("00"),
                   QByteArray::fromHex("01"), QByteArray::fromHex("00"), QByteArray::fromHex("02"),
                   QByteArray::fromHex("00")}
        << QStringList{"octet 0, bit 0 (0x01)", "octet 0, bit 1 (0x02)"};
    // Bits 2 and 1 rise but no report clears them, and a switch is taken only on its release.
    QTest::newRow("nothing released, nothing learnt")
        << Reports{QByteArray::fromHex("0004"), QByteArray::fromHex("0006")} << QStringList{};
}

void TestSettingsLearn::learner_table()
{
    QFETCH(Reports, reports);
    QFETCH(QStringList, places);
    PedalLearner learner;
    for (const QByteArray &report : reports)
        learner.feed(report);
    QStringList got;
    for (const PedalButton &button : learner.learnt())
        got << pedal_button_place_text(button);
    QCOMPARE(got, places);
    // Learning is complete at three switches, one for each action.
    QCOMPARE(learner.done(), places.size() == 3);
    // Actions are given out by order of pressing, not by position in the report: the first switch
    // released gets the first action.
    for (qsizetype i = 0; i < learner.learnt().size(); ++i)
        QCOMPARE(learner.learnt()[i].action, PedalLearner::actions()[i]);
}

namespace {

// Presses and releases the switch at (byte, mask) of a 4-byte report with report id 5.
void tap(ScriptedHidBackend &bus, int byte, int mask)
{
    // Byte 0 holds the report id and must stay 5, so a switch can only be placed in bytes 1 to 3.
    QByteArray down = QByteArray::fromHex("05000000");
    // The cast keeps the bit pattern, so 0x80 works even where char is signed.
    down[byte] = char(mask);
    bus.push_report(down);
    // The report without switches is the release; without it the learner would not take the
    // switch.
    bus.push_report(QByteArray::fromHex("05000000"));
}

} // namespace

void TestSettingsLearn::learn_through_the_dialog()
{
    // Declared before the dialog, the bus is destroyed after it, so a reader still at work when
    // the dialog goes finds its backend in place.
    ScriptedHidBackend bus;
    ScopedHidBackend scope(bus);
    bus.plug(0x1234, 0x0042);
    AppSettings s(path());
    {
        // The inner block destroys the dialog before the file is read again.
        SettingsDialog d(s);
        // These ids are only typed, not stored, and the opens checked below show that learning
        // uses what the fields hold.
        d._pedal_vid->setText(QStringLiteral("0x1234"));
        d._pedal_pid->setText(QStringLiteral("0x42"));
        d._btn_learn->click();
        // The label is set once the event loop has run, so it is polled rather than compared once.
        QTRY_COMPARE(d._learn_lbl->text(),
                     QStringLiteral("Appuyez puis relâchez la pédale « Reculer »…"));
        // Waiting here ensures that the device has been opened and is being read before opens() is
        // looked at and the first report is pushed.
        QVERIFY(bus.wait_for_reader_waiting(std::chrono::seconds(2)));
        QCOMPARE(bus.opens().last().vendor_id, std::uint16_t(0x1234));
        QCOMPARE(bus.opens().last().product_id, std::uint16_t(0x42));
        tap(bus, 2, 0x20);
        QTRY_COMPARE(d._learn_lbl->text(),
                     QStringLiteral("Reculer : octet 2, bit 5 (0x20)\n"
                                    "Appuyez puis relâchez la pédale « Lecture »…"));
        tap(bus, 3, 0x01);
        // The third switch ends the learning without another click. It lies in the same byte as
        // the first, so the two differ only by their bit: 0x20 is bit 5 and 0x80 is bit 7.
        tap(bus, 2, 0x80);
        QTRY_COMPARE(d._learn_lbl->text(), QStringLiteral("Disposition apprise :\n"
                                                          "Reculer : octet 2, bit 5 (0x20)\n"
                                                          "Lecture : octet 3, bit 0 (0x01)\n"
                                                          "Avancer : octet 2, bit 7 (0x80)"));
        // Learning ends with the pedal closed, and chooses the custom model the layout is for.
        QTRY_COMPARE(bus.open_handles(), 0);
        QCOMPARE(d._pedal_model->currentText(), QStringLiteral("Personnalisé"));
        QCOMPARE(d._pedal_vid->text(), QStringLiteral("0x1234"));
        // Nothing is stored before OK.
        QVERIFY(!QFile::exists(path()));
        d._save();
    }
    AppSettings back(path());
    // The file holds bit numbers, not masks. The comparison is of text, so the order of the keys
    // counts too.
    QCOMPARE(QString::fromStdString(back.get(QStringLiteral("pedal.buttons")).dump()),
             QStringLiteral(R"([{"action":"rewind","byte":2,"bit":5},)"
                            R"({"action":"play","byte":3,"bit":0},)"
                            R"({"action":"forward","byte":2,"bit":7}])"));
    const auto profile = pedal_profile_from_settings(back);
    QCOMPARE(profile->vendor_id, std::uint16_t(0x1234));
    // Reading turns the bit numbers back into masks: bit 5 becomes 1 << 5 = 0x20.
    QCOMPARE(profile->buttons, (PedalButtonMap{{2, 0x20, QStringLiteral("rewind")},
                                               {3, 0x01, QStringLiteral("play")},
                                               {2, 0x80, QStringLiteral("forward")}}));
    // The next dialog shows what was learnt.
    SettingsDialog again(back);
    QVERIFY(again._learn_lbl->text().startsWith(QStringLiteral("Disposition apprise :\nReculer")));
}

void TestSettingsLearn::learnt_layout_drives_the_reader()
{
    ScriptedHidBackend bus;
    ScopedHidBackend scope(bus);
    bus.plug(0x1234, 0x0042);
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The same layout as the one learnt above, written by hand so that this test does not depend
    // on the dialog. The ids are decimal: 4660 is 0x1234 and 66 is 0x42.
    f.write(R"({"pedal": {"model": "Personnalisé", "vid": 4660, "pid": 66, "buttons": [
        {"action": "rewind", "byte": 2, "bit": 5}, {"action": "play", "byte": 3, "bit": 0},
        {"action": "forward", "byte": 2, "bit": 7}]}})");
    // Closed by hand because the file object lives to the end of the test, and its data could
    // still be in the buffer when the settings are read.
    f.close();
    AppSettings s(path());
    FootPedalWorker worker(*pedal_profile_from_settings(s));
    QStringList events;
    // The worker emits from its own thread. With this object as context the lambdas run in the
    // test's thread, when its event loop turns, so the list needs no lock.
    connect(&worker, &FootPedalWorker::pedal_pressed, this,
            [&](const QString &a) { events << QStringLiteral("pressed:") + a; });
    connect(&worker, &FootPedalWorker::pedal_released, this,
            [&](const QString &a) { events << QStringLiteral("released:") + a; });
    // The spy is set up before the start, otherwise a quick first status could be missed and the
    // wait would time out.
    QSignalSpy status(&worker, &FootPedalWorker::device_status);
    worker.start();
    QVERIFY(status.wait(2000));
    tap(bus, 3, 0x01);
    // 0xA0 is 0x80 and 0x20 together: two switches in one report. Their events come in the order
    // of the layout, rewind before forward, for the press and for the release.
    tap(bus, 2, 0xA0);
    QTRY_COMPARE(events, (QStringList{"pressed:play", "released:play", "pressed:rewind",
                                      "pressed:forward", "released:rewind", "released:forward"}));
    // The thread must have ended before the worker and the bus are destroyed, since destroying a
    // running QThread aborts the program.
    worker.stop();
    QVERIFY(worker.wait(2000));
}

void TestSettingsLearn::cancel_forgets_what_was_learnt()
{
    ScriptedHidBackend bus;
    ScopedHidBackend scope(bus);
    // These are the ids the dialog shows by default, so nothing has to be typed before learning.
    bus.plug(0x07B4, 0x0110);
    AppSettings s(path());
    {
        SettingsDialog d(s);
        d._btn_learn->click();
        QVERIFY(bus.wait_for_reader_waiting(std::chrono::seconds(2)));
        tap(bus, 1, 0x04);
        tap(bus, 1, 0x02);
        tap(bus, 1, 0x08);
        QTRY_VERIFY(d._learn_lbl->text().startsWith(QStringLiteral("Disposition apprise")));
        d.reject();
    }
    // Compared once, without polling: the device must already be closed when the dialog's
    // destructor returns.
    QCOMPARE(bus.open_handles(), 0);
    QVERIFY(!QFile::exists(path()));
    // And a dialog closed while still learning closes the pedal.
    {
        SettingsDialog d(s);
        d._btn_learn->click();
        QVERIFY(bus.wait_for_reader_waiting(std::chrono::seconds(2)));
        // One switch of three is learnt, so the reader is still at work when the block ends and
        // only the destructor can stop it.
        tap(bus, 1, 0x04);
    }
    QCOMPARE(bus.open_handles(), 0);
    QVERIFY(!QFile::exists(path()));
}

void TestSettingsLearn::rewind_on_resume_row_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("written");
    // A missing key is dumped as null, so "null" means that saving the untouched 0 did not create
    // it.
    QTest::newRow("absent, left at 0: not written") << QByteArray("{}") << 0 << 0 << "null";
    QTest::newRow("absent, set to 750") << QByteArray("{}") << 0 << 750 << "750";
    // Once the key is in the file, 0 is written like any other value.
    QTest::newRow("stored 1000, set back to 0")
        << QByteArray(R"({"general": {"resume_rewind_ms": 1000}})") << 1000 << 0 << "0";
    // 90000 is cut to the field's maximum, and saving then stores 5000 although the user changed
    // nothing.
    QTest::newRow("stored too large shows the bound")
        << QByteArray(R"({"general": {"resume_rewind_ms": 90000}})") << 5000 << 5000 << "5000";
    // A text in place of a number is shown as 0, and saving replaces it with the chosen number.
    QTest::newRow("stored text") << QByteArray(R"({"general": {"resume_rewind_ms": "x"}})") << 0
                                 << 250 << "250";
}

void TestSettingsLearn::rewind_on_resume_row()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, shown);
    QFETCH(int, chosen);
    QFETCH(QString, written);
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(stored);
    // Closing flushes the data before AppSettings opens the same path.
    f.close();
    AppSettings s(path());
    SettingsDialog d(s);
    // Checked before the new value is set, so this is what the dialog made of the stored one.
    QCOMPARE(d._resume_rewind->value(), shown);
    QCOMPARE(d._resume_rewind->minimum(), 0);
    QCOMPARE(d._resume_rewind->maximum(), 5000);
    QCOMPARE(d._resume_rewind->singleStep(), 250);
    d._resume_rewind->setValue(chosen);
    d._save();
    // Read from the file again, so the check covers what was written and not just what the first
    // object holds.
    AppSettings back(path());
    QCOMPARE(QString::fromStdString(back.get(QStringLiteral("general.resume_rewind_ms")).dump()),
             written);
}

QTEST_MAIN(TestSettingsLearn)
#include "test_settings_learn.moc"
