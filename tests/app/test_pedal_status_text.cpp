/*
 * Checks that french_pedal_status() replaces a known English reason inside "Pédalier déconnecté
 * (…)" with a short French one and returns other text unchanged. The table varies the reason
 * within that frame; the last test varies the frame itself. Only strings are involved, so the
 * program runs without a GUI application.
 */
#include "pedal_status_text.h"

#include <QTest>
#include <cerrno>
#include <cstring>

class TestPedalStatusText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The texts hidapi's hidraw back-end gives for the failures a typist meets.
    void reasons_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        const QString access = QStringLiteral("accès refusé : voir Aide → Règle udev pédalier");
        QTest::newRow("no pedal") << "No HID devices with requested VID/PID found in the system."
                                  << "aucun pédalier trouvé";
        QTest::newRow("no device at all") << "No HID devices found in the system."
                                          << "aucun pédalier trouvé";
        QTest::newRow("serial not found")
            << "Device with requested VID/PID/(SerialNumber) not found"
            << "aucun pédalier trouvé";
        QTest::newRow("access refused")
            << "Failed to open a device with path '/dev/hidraw3': Permission denied" << access;
        // The system's wording for EACCES depends on the locale, so it is built at run time: in
        // English it is "Permission denied", elsewhere a translation that must be recognised too.
        QTest::newRow("access refused, in the locale's words")
            << QStringLiteral("Failed to open a device with path '/dev/hidraw3': %1")
                   .arg(QString::fromLocal8Bit(std::strerror(EACCES)))
            << access;
        QTest::newRow("not permitted")
            << "Failed to open a device with path '/dev/hidraw3': Operation not permitted"
            << access;
        // This shares its opening with the refused access above, so the ending after the path
        // decides the result.
        QTest::newRow("gone before the open")
            << "Failed to open a device with path '/dev/hidraw3': No such file or directory"
            << "pédalier débranché";
        // The reason itself ends with a bracket, so the full status ends in "))" and the reason
        // must run to the last one.
        QTest::newRow("unplugged while read")
            << "hid_read_timeout: unexpected poll error (device disconnected)"
            << "pédalier débranché";
        // An open failure with an unlisted cause keeps its English text, so the detail is not
        // lost.
        QTest::newRow("other open failure kept")
            << "Failed to open a device with path '/dev/hidraw3': Input/output error"
            << "Failed to open a device with path '/dev/hidraw3': Input/output error";
        QTest::newRow("own French reason kept") << "ouverture du périphérique impossible"
                                                << "ouverture du périphérique impossible";
        QTest::newRow("brackets inside") << "a (b) c"
                                         << "a (b) c";
    }

    void reasons()
    {
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        QCOMPARE(french_pedal_status(QStringLiteral("Pédalier déconnecté (%1)").arg(reason)),
                 QStringLiteral("Pédalier déconnecté (%1)").arg(shown));
    }

    void other_statuses_are_kept()
    {
        // The last two hold a known reason but lack the closing bracket or the whole frame, so
        // they are not translated. The empty string stays empty.
        for (const QString &text :
             {QStringLiteral("Pédalier connecté"), QStringLiteral("Pédalier: —"), QString(),
              QStringLiteral("Pédalier déconnecté (No HID devices found in the system."),
              QStringLiteral("No HID devices found in the system.")})
            QCOMPARE(french_pedal_status(text), text);
    }
};

QTEST_GUILESS_MAIN(TestPedalStatusText)
#include "test_pedal_status_text.moc"
