#include "foot_pedal_worker.h"
#include "pedal_profiles.h"

#include <QTest>

// Pure logic of the pedal: the model table, report decoding, status texts, settings to profile
// and the detection text.
class TestPedalProfiles : public QObject
{
    Q_OBJECT

private slots:
    void models_in_order();
    void report_changes_data();
    void report_changes();
    void one_byte_report_releases_everything();
    void connected_prefix_data();
    void connected_prefix();
    void profile_from_stored_values_data();
    void profile_from_stored_values();
    void hex_ids_data();
    void hex_ids();
    void detection_text_data();
    void detection_text();
};

void TestPedalProfiles::models_in_order()
{
    QCOMPARE(pedal_model_names(), QStringList({QStringLiteral("RS27H/N"), QStringLiteral("RS28H/N"),
                                               QStringLiteral("RS31H/N")}));
    const QList<std::uint16_t> products{0x0110, 0x0111, 0x0112};
    const PedalButtonMap expected_map{{0x04, QStringLiteral("rewind")},
                                      {0x02, QStringLiteral("play")},
                                      {0x08, QStringLiteral("forward")}};
    for (qsizetype i = 0; i < PEDAL_PROFILES.size(); ++i) {
        QCOMPARE(PEDAL_PROFILES[i].second.vendor_id, std::uint16_t(0x07B4));
        QCOMPARE(PEDAL_PROFILES[i].second.product_id, products[i]);
        QCOMPARE(PEDAL_PROFILES[i].second.buttons, expected_map);
    }
    QCOMPARE(OLYMPUS_VID, 1972);
    QVERIFY(!find_pedal_profile(QStringLiteral("Personnalisé")));
    QVERIFY(!find_pedal_profile(QStringLiteral("rs27h/n")));
}

using Events = QList<PedalButtonEvent>;

namespace {

PedalButtonEvent press(const char *action)
{
    return {QString::fromLatin1(action), true};
}

PedalButtonEvent release(const char *action)
{
    return {QString::fromLatin1(action), false};
}

} // namespace

void TestPedalProfiles::report_changes_data()
{
    QTest::addColumn<QList<int>>("bytes");
    QTest::addColumn<Events>("expected");
    QTest::newRow("rewind, play, both up")
        << QList<int>{0x00, 0x04, 0x06, 0x00}
        << Events{press("rewind"), press("play"), release("rewind"), release("play")};
    QTest::newRow("play and rewind rise together: map order")
        << QList<int>{0x06} << Events{press("rewind"), press("play")};
    QTest::newRow("all three together, down and up")
        << QList<int>{0x0E, 0x00} << Events{press("rewind"),   press("play"),   press("forward"),
                                            release("rewind"), release("play"), release("forward")};
    QTest::newRow("bit 0x01 alone") << QList<int>{0x01, 0x00} << Events{};
    QTest::newRow("bit 0x10 alone") << QList<int>{0x10, 0x00} << Events{};
    QTest::newRow("unknown bits beside forward")
        << QList<int>{0x19, 0x11} << Events{press("forward"), release("forward")};
    QTest::newRow("repeated reports")
        << QList<int>{0x08, 0x08, 0x08, 0x00} << Events{press("forward"), release("forward")};
}

void TestPedalProfiles::report_changes()
{
    QFETCH(QList<int>, bytes);
    QFETCH(Events, expected);
    Events events;
    std::uint8_t previous = 0;
    for (int byte : bytes) {
        const unsigned char report[3] = {0x00, static_cast<unsigned char>(byte), 0xFF};
        const std::uint8_t current = pedal_button_byte(report, 3);
        events += pedal_button_changes(previous, current, standard_pedal_buttons());
        previous = current;
    }
    QCOMPARE(events, expected);
}

void TestPedalProfiles::one_byte_report_releases_everything()
{
    const unsigned char report[1] = {0x04};
    QCOMPARE(pedal_button_byte(report, 1), std::uint8_t(0));
    QCOMPARE(pedal_button_changes(0x04, pedal_button_byte(report, 1), standard_pedal_buttons()),
             Events{release("rewind")});
}

void TestPedalProfiles::connected_prefix_data()
{
    QTest::addColumn<QString>("msg");
    QTest::addColumn<bool>("connected");
    QTest::newRow("connected") << PEDAL_STATUS_CONNECTED << true;
    QTest::newRow("upper case") << QStringLiteral("PÉDALIER CONNECTÉ") << true;
    QTest::newRow("with a suffix") << QStringLiteral("Pédalier connecté (RS28H/N)") << true;
    QTest::newRow("disconnected") << pedal_status_disconnected(
                                         QStringLiteral("device disconnected"))
                                  << false;
    QTest::newRow("empty") << QString() << false;
}

void TestPedalProfiles::connected_prefix()
{
    QFETCH(QString, msg);
    QFETCH(bool, connected);
    QCOMPARE(is_pedal_connected_status(msg), connected);
    QCOMPARE(pedal_status_disconnected(QStringLiteral("x")),
             QStringLiteral("Pédalier déconnecté (x)"));
}

void TestPedalProfiles::profile_from_stored_values_data()
{
    QTest::addColumn<QString>("model_json");
    QTest::addColumn<QString>("vid_json");
    QTest::addColumn<QString>("pid_json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    // A known model takes its own ids, whatever the stored ones.
    QTest::newRow("RS28H/N") << "\"RS28H/N\""
                             << "1"
                             << "\"junk\"" << true << 0x07B4 << 0x0111;
    QTest::newRow("RS27H/N") << "\"RS27H/N\""
                             << "1972"
                             << "272" << true << 0x07B4 << 0x0110;
    QTest::newRow("custom 1972/275") << "\"Personnalisé\""
                                     << "1972"
                                     << "275" << true << 0x07B4 << 0x0113;
    QTest::newRow("custom fraction cut") << "\"Personnalisé\""
                                         << "1972.9"
                                         << "275.99" << true << 1972 << 275;
    QTest::newRow("custom decimal text") << "\"Personnalisé\""
                                         << "\"1972\""
                                         << "\" 275 \"" << true << 1972 << 275;
    QTest::newRow("non-text model is custom") << "12"
                                              << "1972"
                                              << "275" << true << 1972 << 275;
    QTest::newRow("custom true and false") << "\"x\""
                                           << "true"
                                           << "false" << true << 1 << 0;
    QTest::newRow("custom upper bound") << "\"x\""
                                        << "65535"
                                        << "0" << true << 0xFFFF << 0;
    QTest::newRow("custom hex text") << "\"Personnalisé\""
                                     << "\"0x7b4\""
                                     << "275" << false << 0 << 0;
    QTest::newRow("custom null pid") << "\"Personnalisé\""
                                     << "1972"
                                     << "null" << false << 0 << 0;
    QTest::newRow("custom negative") << "\"Personnalisé\""
                                     << "-1"
                                     << "275" << false << 0 << 0;
    QTest::newRow("custom too large") << "\"Personnalisé\""
                                      << "1972"
                                      << "65536" << false << 0 << 0;
    QTest::newRow("custom huge") << "\"Personnalisé\""
                                 << "1e300"
                                 << "275" << false << 0 << 0;
    QTest::newRow("custom array") << "\"Personnalisé\""
                                  << "[1972]"
                                  << "275" << false << 0 << 0;
}

void TestPedalProfiles::profile_from_stored_values()
{
    QFETCH(QString, model_json);
    QFETCH(QString, vid_json);
    QFETCH(QString, pid_json);
    QFETCH(bool, valid);
    const auto parse = [](const QString &text) { return *parse_json(text.toStdString()).value; };
    const auto profile = pedal_profile_for(parse(model_json), parse(vid_json), parse(pid_json));
    QCOMPARE(profile.has_value(), valid);
    if (!valid)
        return;
    QFETCH(int, vendor);
    QFETCH(int, product);
    QCOMPARE(int(profile->vendor_id), vendor);
    QCOMPARE(int(profile->product_id), product);
    QCOMPARE(profile->buttons, standard_pedal_buttons());
}

void TestPedalProfiles::hex_ids_data()
{
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("olympus") << 1972LL << "0x7b4";
    QTest::newRow("rs27") << 272LL << "0x110";
    QTest::newRow("zero") << 0LL << "0x0";
    QTest::newRow("ffff") << 65535LL << "0xffff";
    QTest::newRow("negative") << -1972LL << "-0x7b4";
}

void TestPedalProfiles::hex_ids()
{
    QFETCH(qlonglong, value);
    QFETCH(QString, text);
    QCOMPARE(hex_id_text(value), text);
}

void TestPedalProfiles::detection_text_data()
{
    QTest::addColumn<QList<HidDeviceEntry>>("devices");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QList<HidDeviceEntry>{}
                          << QStringLiteral("Aucun périphérique Olympus (VID=0x07B4) détecté.\n\n"
                                            "Vérifiez :\n• Le câble USB du pédalier\n• Les "
                                            "règles udev (Aide → Règle udev pédalier)");
    HidDeviceEntry nameless;
    nameless.vendor_id = 1972;
    nameless.product_id = 272;
    QTest::newRow("one without product")
        << QList<HidDeviceEntry>{nameless}
        << QStringLiteral("1 périphérique(s) trouvé(s) :\n\n  • ? — VID=0x7b4 PID=0x110");
    HidDeviceEntry named = nameless;
    named.product_id = 0x0112;
    named.product_string = QStringLiteral("RS31 Foot Switch");
    QTest::newRow("two") << QList<HidDeviceEntry>{named, nameless}
                         << QStringLiteral("2 périphérique(s) trouvé(s) :\n\n"
                                           "  • RS31 Foot Switch — VID=0x7b4 PID=0x112\n"
                                           "  • ? — VID=0x7b4 PID=0x110");
}

void TestPedalProfiles::detection_text()
{
    QFETCH(QList<HidDeviceEntry>, devices);
    QFETCH(QString, text);
    QCOMPARE(pedal_detection_text(devices), text);
}

QTEST_GUILESS_MAIN(TestPedalProfiles)
#include "test_pedal_profiles.moc"
