/*
 * Checks the pedal's rules as plain functions, without a device, a thread or a window. Stored JSON
 * becomes a profile of two ids and a button map; raw reports become fixed-size ones, and comparing
 * each with the one before it through that map gives press and release events. The remaining
 * tables cover the status and detection texts. Most tests take their rows from a matching _data
 * method, and the JSON in those rows must parse, because the results are dereferenced directly.
 */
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
    void learnt_layout_json_data();
    void learnt_layout_json();
    void learnt_layout_for_custom_only();
    void connected_prefix_data();
    void connected_prefix();
    void profile_from_stored_values_data();
    void profile_from_stored_values();
    void hex_ids_data();
    void hex_ids();
    void detection_text_data();
    void detection_text();
};

// The order of the table is part of what is checked: names and profiles are compared by position,
// with the three Olympus models first and the Infinity last.
void TestPedalProfiles::models_in_order()
{
    QCOMPARE(pedal_model_names(),
             QStringList({QStringLiteral("RS27H/N"), QStringLiteral("RS28H/N"),
                          QStringLiteral("RS31H/N"), QStringLiteral("Infinity IN-USB-1/2/3")}));
    const QList<std::uint16_t> products{0x0110, 0x0111, 0x0112};
    // Each entry holds a byte index counted from 0, a bit mask and an action. The order matters as
    // well, because simultaneous events are reported in map order.
    const PedalButtonMap olympus{{1, 0x04, QStringLiteral("rewind")},
                                 {1, 0x02, QStringLiteral("play")},
                                 {1, 0x08, QStringLiteral("forward")}};
    for (qsizetype i = 0; i < 3; ++i) {
        QCOMPARE(PEDAL_PROFILES[i].second.vendor_id, std::uint16_t(0x07B4));
        QCOMPARE(PEDAL_PROFILES[i].second.product_id, products[i]);
        QCOMPARE(PEDAL_PROFILES[i].second.buttons, olympus);
    }
    QCOMPARE(PEDAL_PROFILES[3].second.vendor_id, std::uint16_t(0x05F3));
    QCOMPARE(PEDAL_PROFILES[3].second.product_id, std::uint16_t(0x00FF));
    QCOMPARE(OLYMPUS_VID, 1972);
    // The custom choice is not a model of the table, so looking it up gives nothing. The next
    // check shows that names are matched with their exact case.
    QVERIFY(!find_pedal_profile(QStringLiteral("Personnalisé")));
    QVERIFY(!find_pedal_profile(QStringLiteral("rs27h/n")));
    QCOMPARE(pedal_model_for(0x05F3, 0x00FF), std::optional<QString>(PEDAL_PROFILES[3].first));
    QCOMPARE(pedal_model_for(0x07B4, 0x0111), std::optional<QString>(QStringLiteral("RS28H/N")));
    // The vendor alone does not identify a model: an Olympus id with an unlisted product gives no
    // name.
    QVERIFY(!pedal_model_for(0x07B4, 0x0218));
}

using Events = QList<PedalButtonEvent>;
using Reports = QList<QByteArray>;

namespace {

PedalButtonEvent press(const char *action)
{
    return {QString::fromLatin1(action), true};
}

PedalButtonEvent release(const char *action)
{
    return {QString::fromLatin1(action), false};
}

// An Olympus report: report id, then the button byte, then a byte the pedal does not use.
QByteArray olympus(int button_byte)
{
    // The explicit length of 1 is needed, since a zero byte would otherwise end the string and
    // leave the array empty. The trailing 0xFF sets every bit of the unused byte, so reading the
    // wrong byte would produce events.
    return QByteArray{"\x00", 1} + char(button_byte) + char(0xFF);
}

// An Infinity report: two bytes, the switches in the first.
QByteArray infinity(int low)
{
    return QByteArray(1, char(low)) + char(0);
}

// Play comes first here, unlike in the standard map, so the expected events can show that the
// order follows the map and not a fixed list of actions. The masks are 0x80 and 0x01 in byte 2 for
// play and rewind, and 0x08 in byte 3 for forward.
PedalButtonMap learnt_map()
{
    // As a pedal with its switches in byte 2 might be taught: bits 7, 0 and 3.
    return *pedal_buttons_from_json(*parse_json(R"([{"action": "play", "byte": 2, "bit": 7},
        {"action": "rewind", "byte": 2, "bit": 0}, {"action": "forward", "byte": 3, "bit": 3}])")
                                         .value);
}

} // namespace

void TestPedalProfiles::report_changes_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<Events>("expected");
    const QString rs27 = QStringLiteral("RS27H/N");
    const QString inf = QStringLiteral("Infinity IN-USB-1/2/3");
    const QString learnt = QStringLiteral("learnt");
    // 0x06 is 0x04 and 0x02 together. Going from 0x04 to 0x06 reports play alone, since rewind was
    // already down; going from 0x06 to 0x00 releases both, in map order.
    QTest::newRow("olympus: rewind, play, both up")
        << rs27 << Reports{olympus(0x00), olympus(0x04), olympus(0x06), olympus(0x00)}
        << Events{press("rewind"), press("play"), release("rewind"), release("play")};
    QTest::newRow("olympus: play and rewind rise together, map order")
        << rs27 << Reports{olympus(0x06)} << Events{press("rewind"), press("play")};
    // 0x0E is 0x08, 0x04 and 0x02 together, all three switches of the map.
    QTest::newRow("olympus: all three, down and up")
        << rs27 << Reports{olympus(0x0E), olympus(0x00)}
        << Events{press("rewind"),   press("play"),   press("forward"),
                  release("rewind"), release("play"), release("forward")};
    QTest::newRow("olympus: bits 0x01 and 0x10 alone")
        << rs27 << Reports{olympus(0x01), olympus(0x10), olympus(0x00)} << Events{};
    // 0x19 is 0x10, 0x08 and 0x01. Only 0x08 is in the map, so dropping to 0x11 releases forward
    // although the byte is still not zero.
    QTest::newRow("olympus: unknown bits beside forward")
        << rs27 << Reports{olympus(0x19), olympus(0x11)}
        << Events{press("forward"), release("forward")};
    // Events come from differences between reports, so a pedal that repeats its state while held
    // does not press again.
    QTest::newRow("olympus: repeated reports")
        << rs27 << Reports{olympus(0x08), olympus(0x08), olympus(0x00)}
        << Events{press("forward"), release("forward")};
    // The second report has no byte 1, and a missing byte counts as 0. The 0x04 it carries sits in
    // byte 0, which this map does not read, so rewind is released.
    QTest::newRow("olympus: one-byte report releases")
        << rs27 << Reports{olympus(0x04), QByteArray(1, char(0x04))}
        << Events{press("rewind"), release("rewind")};
    QTest::newRow("olympus: byte 0 is not looked at")
        << rs27 << Reports{QByteArray("\x04\x00", 2), QByteArray("\x0E\x00", 2)} << Events{};
    // The Infinity map reads byte 0, with 0x01 for rewind, 0x02 for play and 0x04 for forward. The
    // same 0x04 means rewind on an Olympus pedal, so a report has to be read with its own model's
    // map.
    QTest::newRow("infinity: left, middle, right")
        << inf << Reports{infinity(0x01), infinity(0x00), infinity(0x02),
                          infinity(0x00), infinity(0x04), infinity(0x00)}
        << Events{press("rewind"), release("rewind"), press("play"),
                  release("play"), press("forward"),  release("forward")};
    QTest::newRow("infinity: left and right together")
        << inf << Reports{infinity(0x05), infinity(0x04), infinity(0x00)}
        << Events{press("rewind"), press("forward"), release("rewind"), release("forward")};
    // Byte 0 of an Olympus report is 0x00 here, and the button value lies in byte 1, which the
    // Infinity map ignores.
    QTest::newRow("infinity: an Olympus report means nothing")
        << inf << Reports{olympus(0x04), olympus(0x00)} << Events{};
    QTest::newRow("infinity: second byte is not looked at")
        << inf << Reports{QByteArray("\x00\x07", 2)} << Events{};
    // 0x81 in byte 2 presses play and rewind. The next report clears 0x01 and sets 0x08 in byte 3,
    // so one step gives both a release and a press, again in map order. The lengths are explicit
    // because the data contains zero bytes.
    QTest::newRow("learnt: switches over two bytes")
        << learnt
        << Reports{QByteArray("\x00\x00\x81\x00", 4), QByteArray("\x00\x00\x80\x08", 4),
                   QByteArray("\x00\x00\x00\x00", 4)}
        << Events{press("play"),    press("rewind"), release("rewind"),
                  press("forward"), release("play"), release("forward")};
    // The three-byte report ends before byte 3, so forward is released, while play in byte 2 is
    // still set and stays down without a new event.
    QTest::newRow("learnt: a short report releases the bytes it lacks")
        << learnt << Reports{QByteArray("\x00\x00\x80\x08", 4), QByteArray("\x00\x00\x80", 3)}
        << Events{press("play"), press("forward"), release("forward")};
}

void TestPedalProfiles::report_changes()
{
    QFETCH(QString, model);
    QFETCH(Reports, reports);
    QFETCH(Events, expected);
    // "learnt" is a marker of this table, not a model name. For other rows, value() throws if the
    // model is unknown, so a mistyped name cannot pass unnoticed.
    const PedalButtonMap map =
        model == QLatin1String("learnt") ? learnt_map() : find_pedal_profile(model).value().buttons;
    Events events;
    // Starting from all zeros means that a switch already down in the first report counts as a
    // press, as in the row that begins with 0x06.
    PedalReport previous{};
    for (const QByteArray &report : reports) {
        // Reports differ in length, so each is first brought to the fixed PedalReport form; that
        // makes the comparison independent of how many bytes arrived.
        const PedalReport current = pedal_report_bytes(
            reinterpret_cast<const unsigned char *>(report.constData()), int(report.size()));
        events += pedal_report_changes(previous, current, map);
        // Without this step each report would be compared with the empty one: a held switch would
        // press repeatedly and no release would ever appear.
        previous = current;
    }
    QCOMPARE(events, expected);
}

void TestPedalProfiles::learnt_layout_json_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("valid");
    // The stored form uses bit numbers while the map uses masks: bits 2, 1 and 3 become 0x04, 0x02
    // and 0x08.
    QTest::newRow("standard") << R"([{"action":"rewind","byte":1,"bit":2},
        {"action":"play","byte":1,"bit":1},{"action":"forward","byte":1,"bit":3}])"
                              << true;
    // A layout is accepted as a whole or not at all: each of the three actions must appear exactly
    // once.
    QTest::newRow("missing action") << R"([{"action":"rewind","byte":1,"bit":2},
        {"action":"play","byte":1,"bit":1}])"
                                    << false;
    QTest::newRow("action twice") << R"([{"action":"rewind","byte":1,"bit":2},
        {"action":"rewind","byte":1,"bit":1},{"action":"forward","byte":1,"bit":3}])"
                                  << false;
    // Two actions on one switch are refused, since a single press would trigger both.
    QTest::newRow("same switch twice") << R"([{"action":"rewind","byte":1,"bit":2},
        {"action":"play","byte":1,"bit":2},{"action":"forward","byte":1,"bit":3}])"
                                       << false;
    QTest::newRow("byte past the report") << R"([{"action":"rewind","byte":8,"bit":2},
        {"action":"play","byte":1,"bit":1},{"action":"forward","byte":1,"bit":3}])"
                                          << false;
    // Bits are numbered within a byte, so 7 is the highest; 8 would give the mask 0x100, which no
    // byte can match.
    QTest::newRow("bit 8") << R"([{"action":"rewind","byte":0,"bit":8},
        {"action":"play","byte":1,"bit":1},{"action":"forward","byte":1,"bit":3}])"
                           << false;
    QTest::newRow("unknown action") << R"([{"action":"stop","byte":0,"bit":0},
        {"action":"play","byte":1,"bit":1},{"action":"forward","byte":1,"bit":3}])"
                                    << false;
    // The layout takes real numbers only. Vendor and product ids are more lenient and also accept
    // decimal text such as "1972".
    QTest::newRow("text bit") << R"([{"action":"rewind","byte":0,"bit":"1"},
        {"action":"play","byte":1,"bit":1},{"action":"forward","byte":1,"bit":3}])"
                              << false;
    QTest::newRow("not a list") << R"({"rewind":1})" << false;
    QTest::newRow("null") << "null" << false;
}

void TestPedalProfiles::learnt_layout_json()
{
    QFETCH(QString, json);
    QFETCH(bool, valid);
    const Json stored = *parse_json(json.toStdString()).value;
    const auto map = pedal_buttons_from_json(stored);
    QCOMPARE(map.has_value(), valid);
    if (valid) {
        QCOMPARE(*map, standard_pedal_buttons());
        // What is written reads back as the same map and as the same text.
        QCOMPARE(QString::fromStdString(pedal_buttons_to_json(*map).dump()),
                 QString::fromStdString(stored.dump()));
    }
    // A custom pedal uses the learnt map only when it is valid.
    const auto profile = pedal_profile_for(Json("Personnalisé"), Json(0x5F3), Json(0xFF), stored);
    // The result is the standard map for every row: valid rows describe exactly that map, and
    // invalid ones fall back to it. A bad layout therefore does not reject the profile. The ids
    // are those of the Infinity, yet its map is not used, because a custom pedal is not recognised
    // by its ids.
    QCOMPARE(profile->buttons, standard_pedal_buttons());
}

void TestPedalProfiles::learnt_layout_for_custom_only()
{
    // The learnt map goes through JSON and back, so its unusual order has to survive writing and
    // reading as well.
    const Json stored = pedal_buttons_to_json(learnt_map());
    QCOMPARE(pedal_profile_for(Json("Personnalisé"), Json(1), Json(2), stored)->buttons,
             learnt_map());
    // A known model keeps its own map whatever was learnt.
    QCOMPARE(pedal_profile_for(Json("RS27H/N"), Json(1), Json(2), stored)->buttons,
             standard_pedal_buttons());
    // The byte is shown as counted from 0, and the mask in brackets follows from the bit: 1
    // shifted by 7 is 0x80, and shifted by 0 it is 0x01.
    QCOMPARE(pedal_button_place_text(learnt_map()[0]), QStringLiteral("octet 2, bit 7 (0x80)"));
    QCOMPARE(pedal_button_place_text(learnt_map()[1]), QStringLiteral("octet 2, bit 0 (0x01)"));
}

// The status is judged by how it begins, ignoring case even for the accented letters, so a suffix
// does no harm. Looking for "connecté" anywhere in the text would not do, because "déconnecté"
// contains it.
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
    // The reason is placed in brackets unchanged; this does not depend on the row.
    QCOMPARE(pedal_status_disconnected(QStringLiteral("x")),
             QStringLiteral("Pédalier déconnecté (x)"));
}

// All three values are JSON text, so that a row can choose the type as well as the value: 1972 is
// a number, while the same digits in escaped quotes are a string. Refused rows carry 0 for both
// ids, which is not compared.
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
    // Fractions are cut, not rounded: 275.99 gives 275, not 276.
    QTest::newRow("custom fraction cut") << "\"Personnalisé\""
                                         << "1972.9"
                                         << "275.99" << true << 1972 << 275;
    // Text is read as a decimal number, and the spaces around 275 are ignored.
    QTest::newRow("custom decimal text") << "\"Personnalisé\""
                                         << "\"1972\""
                                         << "\" 275 \"" << true << 1972 << 275;
    // A model that is not text cannot name an entry of the table, so the stored ids are used as
    // for a custom pedal.
    QTest::newRow("non-text model is custom") << "12"
                                              << "1972"
                                              << "275" << true << 1972 << 275;
    // Booleans convert to 1 and 0. A product id of 0 is valid, so it must not be taken as a sign
    // of failure.
    QTest::newRow("custom true and false") << "\"x\""
                                           << "true"
                                           << "false" << true << 1 << 0;
    // 65535 is the largest 16-bit value and is still accepted; 65536 in a later row is the first
    // one refused.
    QTest::newRow("custom upper bound") << "\"x\""
                                        << "65535"
                                        << "0" << true << 0xFFFF << 0;
    QTest::newRow("custom hex text") << "\"Personnalisé\""
                                     << "\"0x7b4\""
                                     << "275" << false << 0 << 0;
    // A null id is an absent value, not a zero, so it rejects the profile, whereas false is taken
    // as 0.
    QTest::newRow("custom null pid") << "\"Personnalisé\""
                                     << "1972"
                                     << "null" << false << 0 << 0;
    // A bare cast to 16 bits would turn -1 into 65535, a valid-looking id, so the sign has to be
    // checked before narrowing.
    QTest::newRow("custom negative") << "\"Personnalisé\""
                                     << "-1"
                                     << "275" << false << 0 << 0;
    QTest::newRow("custom too large") << "\"Personnalisé\""
                                      << "1972"
                                      << "65536" << false << 0 << 0;
    // 1e300 fits no integer type, and converting it in C++ is undefined, so its range has to be
    // settled while it is still a floating-point value.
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
    // No learnt layout is passed, so custom profiles get the standard buttons as well, which the
    // last check relies on.
    const auto profile = pedal_profile_for(parse(model_json), parse(vid_json), parse(pid_json));
    QCOMPARE(profile.has_value(), valid);
    // A refused profile is an empty optional and must not be dereferenced below.
    if (!valid)
        return;
    QFETCH(int, vendor);
    QFETCH(int, product);
    QCOMPARE(int(profile->vendor_id), vendor);
    QCOMPARE(int(profile->product_id), product);
    QCOMPARE(profile->buttons, standard_pedal_buttons());
}

// Ids are written in lower case without leading zeros: 1972 is 7 × 256 + 11 × 16 + 4, hence 0x7b4.
// A negative value keeps its sign in front instead of showing its two's complement digits.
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
                          << QStringLiteral("Aucun pédalier reconnu (Olympus VID=0x07B4, Infinity "
                                            "VID=0x05F3) détecté.\n\n"
                                            "Vérifiez :\n• Le câble USB du pédalier\n• Les "
                                            "règles udev (Aide → Règle udev pédalier)");
    // The ids are those of an RS27H/N, but model is left empty. The expected line then ends after
    // the PID, which shows that the text function prints the model it is given and does not look
    // it up.
    HidDeviceEntry nameless;
    nameless.vendor_id = 1972;
    nameless.product_id = 272;
    QTest::newRow("one without product")
        << QList<HidDeviceEntry>{nameless}
        << QStringLiteral("1 périphérique(s) trouvé(s) :\n\n  • ? — VID=0x7b4 PID=0x110");
    // Copied from the nameless entry, so the vendor id stays 1972 and only the fields set below
    // differ.
    HidDeviceEntry named = nameless;
    named.product_id = 0x0112;
    named.product_string = QStringLiteral("RS31 Foot Switch");
    named.model = QStringLiteral("RS31H/N");
    HidDeviceEntry infinity;
    infinity.vendor_id = 0x05F3;
    infinity.product_id = 0x00FF;
    infinity.product_string = QStringLiteral("VEC USB Footpedal");
    infinity.model = QStringLiteral("Infinity IN-USB-1/2/3");
    // The middle entry has neither a product string nor a model, so one list shows both the
    // question mark and the omitted suffix between complete lines. Lines are joined by a break,
    // with none after the last.
    QTest::newRow("three, marked with their models")
        << QList<HidDeviceEntry>{named, nameless, infinity}
        << QStringLiteral("3 périphérique(s) trouvé(s) :\n\n"
                          "  • RS31 Foot Switch — VID=0x7b4 PID=0x112 — RS31H/N\n"
                          "  • ? — VID=0x7b4 PID=0x110\n"
                          "  • VEC USB Footpedal — VID=0x5f3 PID=0xff — Infinity IN-USB-1/2/3");
}

void TestPedalProfiles::detection_text()
{
    QFETCH(QList<HidDeviceEntry>, devices);
    QFETCH(QString, text);
    // The whole text is compared, so a change to the wording, the spacing or the bullets has to be
    // made in the table too.
    QCOMPARE(pedal_detection_text(devices), text);
}

// A core application is enough here, since no widget is created; the tests can run without a
// display.
QTEST_GUILESS_MAIN(TestPedalProfiles)
#include "test_pedal_profiles.moc"
