/*
 * Drives the dictation table through Qt Test and checks its texts, colours, sorting, picks,
 * context menu, reveal command and column widths. Small helpers build records, read a column back,
 * answer popup menus and give repeatable pseudo-random numbers. Most tests load shared records
 * into a fresh table, act on it by a call, a signal or a window event, then compare the cells, the
 * table's list and the records themselves. Larger tests build a second table from the same records
 * by another route and require both to show the same. Theme, application stylesheet, PATH and the
 * launcher are shared by the whole process, so tests that change them depend on their being put
 * back.
 */
#include "dictation_table.h"
#include "palette.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

// The result is a shared pointer because the table and the test hold the same record: a status
// changed through the table can be read from the test's own pointer, and identity can be compared.
// The defaults give job number 0 and duration 0, which the table shows as an empty text and
// "00:00".
DictationFilePtr make(const QString &path, int job = 0, double duration = 0.0,
                      DictationStatus status = DictationStatus::TODO)
{
    auto rec = std::make_shared<DictationFile>(path);
    rec->job_number = job;
    rec->duration_s = duration;
    rec->status = status;
    return rec;
}

QStringList column_texts(const DictationTable &t, int column)
{
    QStringList out;
    for (int row = 0; row < t.rowCount(); ++row)
        out << (t.item(row, column) ? t.item(row, column)->text() : QStringLiteral("<none>"));
    return out;
}

// Runs `act` on the next popup menu once it is open. The watch belongs to `owner`, so it
// ends with it, and gives up after a few seconds when no menu opens.
void on_next_menu(QObject *owner, std::function<void(QMenu *)> act)
{
    // Call this before opening the menu: opening it through _context_menu returns after the menu
    // has closed, so code placed after that call could not answer it. The timer still fires then,
    // because an open menu runs its own event loop.
    auto *timer = new QTimer(owner);
    timer->setInterval(20);
    // The clock is not a QObject and can't have a parent, so it lives on the heap and goes when
    // the timer is destroyed. That covers each way the timer ends: menu found, time run out, or
    // owner destroyed first.
    auto *deadline = new QElapsedTimer;
    deadline->start();
    QObject::connect(timer, &QTimer::destroyed, [deadline] { delete deadline; });
    QObject::connect(timer, &QTimer::timeout, [timer, act, deadline] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            // The timer stops before `act` runs because `act` may let events through, and a second
            // tick would then act on the same menu again. deleteLater alone would not prevent
            // that, as it takes effect after control is back in an event loop.
            timer->stop();
            timer->deleteLater();
            act(menu);
        } else if (deadline->hasExpired(5000)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Where a point of the table's viewport is in its window, for events sent to the window as
// the platform sends them (a second press in time becomes a double-click there).
QPoint in_window(DictationTable &t, const QPoint &viewport_pos)
{
    return t.viewport()->mapTo(t.window(), viewport_pos);
}

QAction *action_with_text(QMenu *menu, const QString &text)
{
    // Looks at the menu's own entries and not inside its submenus, so an entry of a submenu has to
    // be searched for in that submenu. Texts must match exactly, including the emoji and the two
    // spaces after it. Returns null when nothing matches.
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Records with repeated names, numbers, durations, statuses and authors, so that ties must
// keep list order.
// The same pseudo-random numbers on every run: next(n) is below n.
struct Numbers
{
    // The sequence depends on this start value alone, so a failing data row can be repeated
    // exactly.
    std::uint32_t seed;
    std::uint32_t operator()(std::uint32_t n)
    {
        // Unsigned arithmetic wraps at 2^32, which is part of the generator. The low bits of such
        // a generator repeat quickly, so the lowest eight are dropped before the remainder is
        // taken. From seed 12345 the new seed is 87628868, shifted it is 342300, and next(40)
        // gives 342300 % 40 = 20. `n` must not be 0.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    }
};

// Test rows for each of `columns` in both directions: "column" and "order" (1 descending).
void add_sort_rows(std::initializer_list<int> columns)
{
    // Belongs in a _data function, where Qt Test accepts columns and rows. The list {1, 3} would
    // give four rows, from "column 1 ascending" to "column 3 descending". The order travels as an
    // int and each test turns it back into a Qt::SortOrder.
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    for (int column : columns)
        for (int order : {0, 1})
            QTest::addRow("column %d %s", column, order ? "descending" : "ascending")
                << column << order;
}

// Draws 300 records from small ranges: 40 names, 12 job numbers, four statuses, two authors and
// six creation times. Rows with equal sort keys are therefore certain in those columns, and a sort
// that does not keep list order among them shows up.
QList<DictationFilePtr> records_with_ties(Numbers &next)
{
    QList<DictationFilePtr> records;
    for (int i = 0; i < 300; ++i) {
        // Durations stay below 5000 s, so the list mixes short texts with texts that have an hour
        // part: 4999 s is one hour, 23 minutes and 19 seconds. Job number 0 can be drawn too and
        // brings in the empty text.
        auto rec = make(QStringLiteral("/d/%1.wav").arg(next(40)), int(next(12)),
                        double(next(5000)), ALL_STATUSES[next(4)]);
        rec->author = std::string(next(3) ? "Dr A" : "Maître Émile");
        // The month is 01 to 03 and the day is 10 or 11: draws of 2 and 1 give
        // 2026-03-11T08:00:00. The result of parse_iso is dereferenced unchecked, so the pattern
        // must stay a valid date for each draw.
        rec->created = *DateTime::parse_iso(
            QStringLiteral("2026-0%1-1%2T08:00:00").arg(1 + next(3)).arg(next(2)).toStdString());
        records << rec;
    }
    return records;
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data fills the
// table of rows for the slot without that ending, which then runs once per row.
class TestDictationTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test and each data row. The palette is shared by the process,
    // so without it a test that ends in the dark theme would change the colours the next one
    // expects.
    void init() { set_theme(QStringLiteral("light")); }

    void empty_table()
    {
        DictationTable t;
        QCOMPARE(t.rowCount(), 0);
        QCOMPARE(t.columnCount(), 8);
        const DictationStats stats = t.get_stats();
        // An empty table must still report each status with a count of 0, so callers can read any
        // count without checking whether its key is there.
        QCOMPARE(stats.keys(), (QList<DictationStatus>{ALL_STATUSES.begin(), ALL_STATUSES.end()}));
        for (int count : stats)
            QCOMPARE(count, 0);
    }

    void construction_settings()
    {
        DictationTable t;
        QStringList titles;
        for (int c = 0; c < 8; ++c)
            titles << t.model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, DictationTable::COLUMNS);
        QCOMPARE(titles, (QStringList{"", "Nom du fichier", "N° tâche", "Auteur", "Type", "Durée",
                                      "Créé", "Statut"}));
        QHeaderView *h = t.horizontalHeader();
        // The colour column has a fixed width, the name column takes the space left over, and the
        // others follow their contents. The last section must not stretch as well, or it would
        // compete with the name column for that space.
        QCOMPARE(h->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(h->sectionSize(0), 24);
        QCOMPARE(h->sectionResizeMode(1), QHeaderView::Stretch);
        for (int c = 2; c < 8; ++c)
            QCOMPARE(h->sectionResizeMode(c), QHeaderView::ResizeToContents);
        QVERIFY(!h->stretchLastSection());
        QVERIFY(t.verticalHeader()->isHidden());
        QVERIFY(t.alternatingRowColors());
        QCOMPARE(t.selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(t.selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(t.editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(t.isSortingEnabled());
        QCOMPARE(t.contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(t.styleSheet(), QStringLiteral("QTableView { alternate-background-color: %1; }")
                                     .arg(COLORS[u"surface"]));
    }

    void row_contents()
    {
        DictationTable t;
        // 3725 s is 1 × 3600 + 2 × 60 + 5, hence "01:02:05" below. The creation time carries
        // seconds and microseconds to show that the cell leaves them out.
        auto rec = make(QStringLiteral("/d/Rec1.WAV"), 12, 3725.0, DictationStatus::DONE);
        rec->author = "Dr A";
        rec->created = *DateTime::parse_iso("2026-03-05T14:07:09.123456");
        t.load_files({rec, make(QStringLiteral("/d/b.mp3"))});
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t.rowHeight(0), 32);
        QStringList texts;
        for (int c = 0; c < 8; ++c)
            texts << t.item(0, c)->text();
        QCOMPARE(texts, (QStringList{"", "Rec1.WAV", "12", "Dr A", "GENERAL", "01:02:05",
                                     "05/03/2026 14:07", "Terminé"}));
        // The second record keeps the defaults: job number 0 is shown as no number at all, and a
        // duration under an hour has no hour part.
        QCOMPARE(t.item(1, 2)->text(), QString());
        QCOMPARE(t.item(1, 5)->text(), QStringLiteral("00:00"));
        QCOMPARE(t.item(1, 7)->text(), QStringLiteral("À faire"));

        const DictationTable::Cell colour = t.item(0, 0);
        // The colour cell is enabled but not selectable, and it carries no record. Code that wants
        // the record from a cell's UserRole must therefore read one of columns 1 to 7; a click on
        // the colour cell has to find its record by row.
        QCOMPARE(colour->flags(), Qt::ItemIsEnabled);
        QCOMPARE(colour->background().color(), QColor(COLORS[u"success"]));
        QVERIFY(!colour->data(Qt::UserRole).isValid());
        QCOMPARE(t.item(1, 0)->background().color(), QColor(COLORS[u"warning"]));
        QCOMPARE(t.item(1, 7)->foreground().color(), QColor(COLORS[u"warning"]));
        for (int c = 1; c < 8; ++c)
            QCOMPARE(t.item(0, c)->data(Qt::UserRole).value<DictationFilePtr>(), rec);
        for (int c : {2, 5, 6}) {
            QCOMPARE(t.item(0, c)->font().families().first(), QStringLiteral("JetBrains Mono"));
            QCOMPARE(t.item(0, c)->font().pointSize(), 11);
        }
        // An invalid FontRole means the name cell sets no font of its own and follows the table's,
        // unlike the number, duration and creation cells checked above.
        QVERIFY(!t.item(0, 1)->data(Qt::FontRole).isValid());
    }

    void status_colour_follows_the_palette()
    {
        DictationFile rec(QStringLiteral("/d/x.wav"));
        set_theme(QStringLiteral("dark"));
        // The same record gives a different colour after the switch, so status_color() must look
        // the palette up at each call and not keep a colour from construction.
        QCOMPARE(rec.status_color(), THEMES[QStringLiteral("dark")][u"warning"]);
        set_theme(QStringLiteral("light"));
        QCOMPARE(rec.status_color(), THEMES[QStringLiteral("light")][u"warning"]);
    }

    // The colour cell must show its colour under the application stylesheet too, whose item
    // rules would otherwise paint over the cell's background.
    void status_cell_is_painted_in_its_colour()
    {
        const QString sheet = qApp->styleSheet();
        qApp->setStyleSheet(STYLESHEET);
        DictationTable t;
        t.resize(600, 200);
        t.load_files({make(QStringLiteral("/d/a.wav")),
                      make(QStringLiteral("/d/b.wav"), 0, 0.0, DictationStatus::DONE)});
        t.show();
        // Pixels can be compared once the window is really exposed. The centre of each colour cell
        // is sampled, away from borders and grid lines.
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        const QImage image = t.viewport()->grab().toImage();
        const QRect first = t.visualRect(t.model()->index(0, 0));
        const QRect second = t.visualRect(t.model()->index(1, 0));
        QCOMPARE(image.pixelColor(first.center()), QColor(COLORS[u"warning"]));
        QCOMPARE(image.pixelColor(second.center()), QColor(COLORS[u"success"]));
        qApp->setStyleSheet(sheet);
    }

    // Header clicks sort as people read: numbers inside texts by value, case and accents
    // beside their letter; durations and creation times by value.
    void sorting_as_people_read_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("values"); // in list order
        QTest::addColumn<QStringList>("ascending");
        // Plain text order would put "10.wav" before "2.wav", "a10" before "a9", and capitals
        // before small letters. Here digits count as numbers and case is ignored, so A, a9, a10,
        // b, clinic and Dossier follow one another.
        QTest::newRow("names") << 1 << QStringList{"Dossier Émile.wav",
                                                   "clinic letter.wav",
                                                   "10.wav",
                                                   "2.wav",
                                                   "b.wav",
                                                   "A.wav",
                                                   "a9.wav",
                                                   "a10.wav"}
                               << QStringList{"2.wav",
                                              "10.wav",
                                              "A.wav",
                                              "a9.wav",
                                              "a10.wav",
                                              "b.wav",
                                              "clinic letter.wav",
                                              "Dossier Émile.wav"};
        QTest::newRow("authors") << 3 << QStringList{"élodie", "Zoé", "Eric", "dr B", "Dr a"}
                                 << QStringList{"Dr a", "dr B", "élodie", "Eric", "Zoé"};
        QTest::newRow("types") << 4 << QStringList{"lettre 12", "Lettre 3", "GENERAL", "compte"}
                               << QStringList{"compte", "GENERAL", "Lettre 3", "lettre 12"};
        // The empty value stands for job number 0: it is shown as an empty text and sorts before 9
        // as the lowest number.
        QTest::newRow("job numbers")
            << 2 << QStringList{"9", "100", "", "10"} << QStringList{"", "9", "10", "100"};
        // These texts would sort wrongly as text, since "01:00:00" comes before "59:00" there. By
        // value, 3600 s comes after 3540 s.
        QTest::newRow("durations") << 5 << QStringList{"59:00", "01:00:00", "00:09", "10:00:00"}
                                   << QStringList{"00:09", "59:00", "01:00:00", "10:00:00"};
        // Values go in as ISO times and are read back in the displayed form. Sorted as displayed,
        // "01/02/2026" would come first; by time it is the latest of the three.
        QTest::newRow("created") << 6
                                 << QStringList{"2026-02-01T09:00:00", "2025-12-31T23:59:00",
                                                "2026-01-02T08:00:00"}
                                 << QStringList{"31/12/2025 23:59", "02/01/2026 08:00",
                                                "01/02/2026 09:00"};
        QTest::newRow("statuses") << 7 << QStringList{"DONE", "TODO", "SUSPENDED", "IN_PROGRESS"}
                                  << QStringList{"À faire", "En cours", "Suspendu", "Terminé"};
    }

    void sorting_as_people_read()
    {
        // One body serves each column: the switch writes the text into the field that the column
        // shows, and the paths numbered by `i` keep the records apart where the name is not what
        // is tested.
        QFETCH(int, column);
        QFETCH(QStringList, values);
        QFETCH(QStringList, ascending);
        QList<DictationFilePtr> records;
        for (int i = 0; i < values.size(); ++i) {
            const QString &v = values[i];
            auto rec = make(QStringLiteral("/d/%1.wav").arg(i));
            switch (column) {
            case 1:
                rec->path = QStringLiteral("/d/") + v;
                break;
            case 2:
                rec->job_number = v.isEmpty() ? 0 : v.toInt();
                break;
            case 3:
                rec->author = v.toStdString();
                break;
            case 4:
                rec->work_type = v.toStdString();
                break;
            case 5: {
                const QStringList parts = v.split(QLatin1Char(':'));
                long long s = 0;
                // Each part shifts the total by a factor of 60, so the same loop reads two or
                // three parts: "59:00" gives 59 × 60 = 3540 and "01:00:00" gives 3600.
                for (const QString &p : parts)
                    s = s * 60 + p.toLongLong();
                rec->duration_s = double(s);
                break;
            }
            case 6:
                rec->created = *DateTime::parse_iso(v.toStdString());
                break;
            case 7:
                // The data row holds enum names such as "IN_PROGRESS", while the expected lists
                // hold the French texts. An unknown name would leave nothing to dereference here.
                rec->status = *status_from_name(v.toStdString());
                break;
            }
            records << rec;
        }
        DictationTable t;
        t.show();
        t.load_files(records);
        QCOMPARE(t.record_at(0), records.first()); // list order until a title is clicked
        t.horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
        QCOMPARE(column_texts(t, column), ascending);
        t.horizontalHeader()->setSortIndicator(column, Qt::DescendingOrder);
        QStringList descending = ascending;
        // Reversing the expected list is valid because no data row has two equal keys. Equal keys
        // would stay in list order in both directions, and the descending result would then not be
        // the mirror of the ascending one.
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(column_texts(t, column), descending);
        // The list itself keeps its order.
        QCOMPARE(t._files, records);
    }

    // The chosen order stays in force across rebuilds and additions.
    void sorting_survives_rebuilds()
    {
        DictationTable t;
        t.show();
        t.load_files({make("/d/c.wav", 9), make("/d/a10.wav", 10), make("/d/A2.wav", 100)});
        QCOMPARE(column_texts(t, 1), (QStringList{"c.wav", "a10.wav", "A2.wav"})); // list order
        t.horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
        QCOMPARE(column_texts(t, 1), (QStringList{"A2.wav", "a10.wav", "c.wav"}));
        // A rebuild reads _files, which still begins with c.wav, so the sorted result shows that
        // the chosen order is applied again and not lost with the old rows.
        t._refresh();
        QCOMPARE(column_texts(t, 1), (QStringList{"A2.wav", "a10.wav", "c.wav"}));
        QCOMPARE(t._files.first()->filename(), QStringLiteral("c.wav"));
        // Adding puts every cell of the new record in one row, at its sorted place.
        t.add_file(make("/d/B1.wav", 5));
        QCOMPARE(column_texts(t, 1), (QStringList{"A2.wav", "a10.wav", "B1.wav", "c.wav"}));
        // The number, the record of the row and the record held in the last column are checked
        // together: an insertion that sorts between two cells would spread the new record over
        // several rows.
        QCOMPARE(t.item(2, 2)->text(), QStringLiteral("5"));
        QCOMPARE(t.record_at(2)->filename(), QStringLiteral("B1.wav"));
        QCOMPARE(t.item(2, 7)->data(Qt::UserRole).value<DictationFilePtr>(), t.record_at(2));
    }

    void add_file_refuses_only_equal_records()
    {
        DictationTable t;
        auto rec = make("/d/a.wav");
        t.add_file(rec);
        t.add_file(std::make_shared<DictationFile>(*rec)); // equal copy
        QCOMPARE(t.rowCount(), 1);
        auto later = make("/d/a.wav");
        // Same path, another creation time: that alone makes the record a different one. The
        // remainder keeps the value in range, so 999999 becomes 0 and still differs from the
        // original.
        later->created.microsecond = (rec->created.microsecond + 1) % 1000000;
        t.add_file(later);
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t._files.size(), 2);
    }

    void stats_count_every_status()
    {
        DictationTable t;
        t.load_files({make("/a", 0, 0, DictationStatus::TODO),
                      make("/b", 0, 0, DictationStatus::DONE),
                      make("/c", 0, 0, DictationStatus::DONE)});
        const DictationStats s = t.get_stats();
        QCOMPARE(s.value(DictationStatus::TODO), 1);
        QCOMPARE(s.value(DictationStatus::DONE), 2);
        // value() also gives 0 for a key that is missing, so this line cannot tell a zero count
        // from an absent one; the contains() check that follows does that for another status
        // without rows.
        QCOMPARE(s.value(DictationStatus::IN_PROGRESS), 0);
        QVERIFY(s.contains(DictationStatus::SUSPENDED));
    }

    void selection_and_double_click_emit_the_record()
    {
        DictationTable t;
        auto a = make("/d/a.wav"), b = make("/d/b.wav");
        t.load_files({a, b});
        QSignalSpy spy(&t, &DictationTable::file_selected);
        // Selecting a row is a pick by itself, and so is a double-click on any column, here column
        // 6. Both paths must emit the record of the row they name.
        t.selectRow(1);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<DictationFilePtr>(), b);
        t._on_double_click(0, 6);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).value<DictationFilePtr>(), a);
        // A rebuild clears the selection without a pick.
        t._refresh();
        // The three checks belong together: after a rebuild nothing is selected, no row is
        // current, and no signal went out. A signal here would make a listener treat each refresh
        // as a pick by the user.
        QVERIFY(!t.selectionModel()->hasSelection());
        QCOMPARE(t.currentRow(), -1);
        QCOMPARE(spy.count(), 2);
        // Restoring the current record selects it quietly.
        t.set_current_record(b);
        QCOMPARE(t.currentRow(), 1);
        QCOMPARE(spy.count(), 2);
    }

    // A real double-click (press, release, press, release, as the platform sends them) while
    // the rows are sorted by status: the pick marks the record in progress and re-sorts it
    // away from under the pointer, yet only the clicked record is picked.
    void double_click_picks_the_clicked_row()
    {
        DictationTable t;
        t.resize(700, 300);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        auto x = make("/d/x.wav"), y = make("/d/y.wav"), z = make("/d/z.wav");
        z->status = DictationStatus::DONE;
        // Sorted by status the rows are x, y, z. The first pick puts x in progress, which makes
        // the order y, x, z, so y then lies under the unmoved pointer while the second press is
        // still to come.
        t.load_files({x, y, z});
        t.horizontalHeader()->setSortIndicator(7, Qt::AscendingOrder);
        QList<DictationFilePtr> picked;
        connect(&t, &DictationTable::file_selected, &t, [&](const DictationFilePtr &rec) {
            picked << rec;
            // What the main window does with a pick.
            rec->status = DictationStatus::IN_PROGRESS;
            t._refresh();
            t.set_current_record(rec);
        });
        const int row = t.row_of(x);
        const QPoint where = in_window(t, t.visualItemRect(t.item(row, 3)).center());
        QTest::mouseDClick(t.windowHandle(), Qt::LeftButton, {}, where);
        // The number of signals is left open, because selecting and double-clicking may each emit
        // for the same record. What counts is that no other record is among them.
        QVERIFY(!picked.isEmpty());
        for (const DictationFilePtr &rec : std::as_const(picked))
            QCOMPARE(rec->filename(), x->filename());
        const DictationFilePtr now_there = t.record_at(row);
        QVERIFY(now_there != x); // x moved to its place under "En cours"
        QCOMPARE(now_there->status == DictationStatus::IN_PROGRESS, false);
        // The current row must follow x to its new place, not stay at the row number that was
        // clicked.
        QCOMPARE(t.record_at(t.currentRow()), x);

        // Another double-click later, on the row now under the pointer, picks that one.
        picked.clear();
        QTest::mouseDClick(t.windowHandle(), Qt::LeftButton, {}, where);
        QVERIFY(!picked.isEmpty());
        for (const DictationFilePtr &rec : std::as_const(picked))
            QCOMPARE(rec, now_there);
    }

    // A right-button press opens the menu for the row under the pointer and nothing else: no
    // pick, so nothing starts playing.
    void right_button_press_only_opens_the_menu()
    {
        DictationTable t;
        t.resize(700, 300);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        auto a = make("/d/a.wav"), b = make("/d/b.wav");
        t.load_files({a, b});
        // Row 0 is selected before the spy exists, so that pick is not counted. The click goes to
        // row 1, so a menu that acted on the current row instead of the clicked one would remove
        // the wrong record.
        t.selectRow(0);
        QSignalSpy spy(&t, &DictationTable::file_selected);
        bool shown = false;
        on_next_menu(&t, [&](QMenu *menu) {
            shown = true;
            menu->setActiveAction(
                action_with_text(menu, QStringLiteral("🗑  Supprimer de la liste")));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint where = in_window(t, t.visualItemRect(t.item(1, 4)).center());
        QTest::mousePress(t.windowHandle(), Qt::RightButton, {}, where);
        QTest::mouseRelease(t.windowHandle(), Qt::RightButton, {}, where);
        // The menu may open a little after the press has been handled, so the check lets events
        // run until the watch has seen it.
        QTRY_VERIFY(shown);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(t._files, (QList<DictationFilePtr>{a})); // the menu acted on b's row
        QCOMPARE(a->status, DictationStatus::TODO);
        QCOMPARE(b->status, DictationStatus::TODO);
    }

    void menu_entries()
    {
        DictationTable t;
        // The menu has the table as parent and is also held by the unique_ptr. Declared after the
        // table, it is destroyed first and takes itself off its parent, so it is not deleted
        // twice.
        std::unique_ptr<QMenu> menu(t._build_menu(&t));
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
        QCOMPARE(texts, (QStringList{"▶  Ouvrir / Lire", "---", "Changer le statut", "---",
                                     "📂  Révéler dans le dossier", "🗑  Supprimer de la liste"}));
        // Separators count as actions, so the submenu entry has index 2. The order of its statuses
        // matters as well, because a choice is passed on as MENU_STATUS plus an index into
        // ALL_STATUSES.
        QMenu *sub = menu->actions().at(2)->menu();
        QVERIFY(sub);
        QStringList statuses;
        for (QAction *a : sub->actions())
            statuses << a->text();
        QCOMPARE(statuses, (QStringList{"À faire", "En cours", "Suspendu", "Terminé"}));
        QCOMPARE(menu->styleSheet(), STYLESHEET);
    }

    void status_change_from_the_menu_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < 4; ++i)
            QTest::newRow(qPrintable(status_display(ALL_STATUSES[size_t(i)]))) << i;
    }

    void status_change_from_the_menu()
    {
        QFETCH(int, index);
        const DictationStatus target = ALL_STATUSES[size_t(index)];
        DictationTable t;
        // The record starts out suspended, so the data row for that status also covers choosing
        // the status a record already has.
        auto rec = make("/d/a.wav", 0, 0, DictationStatus::SUSPENDED);
        rec->completed.reset();
        const DictationFile before = *rec;
        t.load_files({make("/d/first.wav"), rec});
        // Calls the handler with the id a menu choice would give, without opening a menu. The
        // record sits in the second row, so the cell checks also show that the right row was
        // updated.
        t._on_menu_choice(rec, DictationTable::MENU_STATUS + index);
        QCOMPARE(rec->status, target);
        QCOMPARE(t.item(1, 7)->text(), status_display(target));
        QCOMPARE(t.item(1, 0)->background().color(), QColor(rec->status_color()));
        // The expected record is the copy taken before the choice with the status alone replaced;
        // comparing whole records catches a handler that touches another field on the way.
        DictationFile expected = before;
        expected.status = target;
        QVERIFY(*rec == expected); // nothing else changed
    }

    // The status column has room for every status, also for one no row holds yet: a row made
    // suspended later, or one out of view, is drawn whole.
    void every_status_fits_its_column()
    {
        qApp->setStyleSheet(STYLESHEET);
        // The guard takes the sheet off again even when a failed check leaves the function early,
        // since QVERIFY returns at once.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        DictationTable t;
        // A large text, as on a screen scaled up, where the column title no longer holds the
        // column wide.
        t.setStyleSheet(QStringLiteral("QTableView { font-size: 22px; }"));
        t.resize(1000, 300);
        // Two statuses have rows here, but the loop below measures all of them. A column fitted to
        // the present rows alone would fail on a wider status that no row shows.
        t.load_files({make("/d/a.wav"), make("/d/b.wav", 0, 0, DictationStatus::DONE)});
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QTest::qWait(50);
        const int width = t.horizontalHeader()->sectionSize(DictationTable::STATUS_COLUMN);
        for (const DictationStatus status : ALL_STATUSES) {
            const int text = t.fontMetrics().horizontalAdvance(status_display(status));
            // The column must hold the text plus 16 px for the space around it. The message names
            // the status and both widths, which depend on the fonts of the machine.
            QVERIFY2(width >= text + 16, qPrintable(QStringLiteral("%1: %2 px for %3 px of text")
                                                        .arg(status_display(status))
                                                        .arg(width)
                                                        .arg(text)));
        }
    }

    void open_from_the_menu_emits()
    {
        DictationTable t;
        auto rec = make("/d/a.wav");
        t.load_files({rec});
        QSignalSpy spy(&t, &DictationTable::file_selected);
        t._on_menu_choice(rec, DictationTable::MENU_OPEN);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<DictationFilePtr>(), rec);
        // Id 0 means the menu was closed without a choice, so the signal count must stay where it
        // was.
        t._on_menu_choice(rec, 0); // closed without a choice
        QCOMPARE(spy.count(), 1);
    }

    void removal_takes_the_first_equal_record()
    {
        DictationTable t;
        auto a = make("/d/a.wav");
        auto twin = std::make_shared<DictationFile>(*a);
        auto other = make("/d/z.wav");
        // The list is filled directly because add_file refuses a record equal to one already
        // there. The rebuild then brings the rows in line with it.
        t._files = {other, a, twin};
        t._refresh();
        t._on_menu_choice(twin, DictationTable::MENU_REMOVE);
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t._files.size(), 2);
        QCOMPARE(t._files.at(0), other);
        // The pointers are compared, not the contents: `a` and `twin` are equal, and identity
        // alone shows which of the two was taken out.
        QCOMPARE(t._files.at(1), twin); // the first equal one, a, went
    }

    // The real popup: right-click on a row's colour cell, choose an entry.
    void right_click_opens_the_menu_for_that_row()
    {
        DictationTable t;
        t.resize(600, 300);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        auto a = make("/d/a.wav"), b = make("/d/b.wav");
        t.load_files({a, b});
        t.selectRow(0);
        QString offered;
        // The watch has to be set before _context_menu is called. Row 0 is the selected one and
        // the click goes to row 1, so the result shows that the position decides which record is
        // changed.
        on_next_menu(&t, [&](QMenu *menu) {
            QMenu *sub = action_with_text(menu, QStringLiteral("Changer le statut"))->menu();
            menu->setActiveAction(menu->actions().at(2));
            sub->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
            // The submenu needs a moment to open before it can take a key. With `sub` as its
            // context the call is dropped if the submenu is destroyed first.
            QTimer::singleShot(50, sub, [sub] {
                sub->setActiveAction(action_with_text(sub, QStringLiteral("Terminé")));
                QTest::keyClick(sub, Qt::Key_Return);
            });
        });
        const QPoint where = t.visualItemRect(t.item(1, 0)).center();
        t._context_menu(where);
        QCOMPARE(b->status, DictationStatus::DONE);
        QCOMPARE(a->status, DictationStatus::TODO);
        QCOMPARE(t.item(1, 7)->text(), QStringLiteral("Terminé"));

        on_next_menu(&t, [](QMenu *menu) {
            menu->setActiveAction(
                action_with_text(menu, QStringLiteral("🗑  Supprimer de la liste")));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // No sort has been chosen, so the status change left b in row 1 and the same position
        // still hits it.
        t._context_menu(where);
        QCOMPARE(t._files, (QList<DictationFilePtr>{a}));
    }

    void right_click_below_the_rows_shows_nothing()
    {
        DictationTable t;
        t.resize(600, 400);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        t.load_files({make("/d/a.wav")});
        bool shown = false;
        on_next_menu(&t, [&](QMenu *menu) {
            shown = true;
            menu->close();
        });
        t._context_menu(QPoint(50, 350)); // returns at once when no menu opens
        // The watch looks every 20 ms, so 100 ms gives it several chances to see a menu that
        // opened without blocking the call.
        QTest::qWait(100);
        QVERIFY(!shown);
        // Closes a popup that is still open, which would otherwise be taken for the next menu by a
        // later test.
        if (auto *menu = QApplication::activePopupWidget())
            menu->close();
    }

    // A stand-in file manager on PATH records exactly the arguments it was given.
    void reveal_hands_the_folder_as_one_argument()
    {
        QTemporaryDir bin, data;
        const QString record_file = bin.filePath(QStringLiteral("args.txt"));
        const QString fake = bin.filePath(DictationTable::file_manager_program());
        {
            QFile f(fake);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The script writes the argument count and then each argument in brackets to a
            // temporary name, and renames it at the end. The rename puts the finished file in
            // place in one step, so once args.txt exists it is complete.
            f.write("#!/bin/sh\nout=\"$(dirname \"$0\")/args.tmp\"\n"
                    "printf '%s\\n' \"$#\" > \"$out\"\n"
                    "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
                    "mv \"$out\" \"$(dirname \"$0\")/args.txt\"\n");
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray old_path = qgetenv("PATH");
        // The new folder goes first so that its program is found before an installed one of the
        // same name. The old PATH stays behind it because the script itself needs dirname and mv.
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + old_path);
        // The name holds spaces, quotes, a semicolon and a command substitution. Passed through a
        // shell it would be split or run; as a plain argument it arrives unchanged.
        const QString folder = data.filePath(QStringLiteral("-n $(touch pwned) 'a b'; x"));
        QVERIFY(QDir().mkpath(folder));
        DictationTable t;
        auto rec = make(folder + QStringLiteral("/rec.wav"));
        t.load_files({rec});
        t._on_menu_choice(rec, DictationTable::MENU_REVEAL);
        // The program runs in a process of its own, so its record appears some time after the call
        // has returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record_file), 10000);
        qputenv("PATH", old_path);
        QFile f(record_file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The count 1 shows that the path was not split at its spaces, and the brackets would make
        // added or lost blanks visible.
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("1\n[%1]\n").arg(folder));
        QVERIFY(!QFile::exists(bin.filePath(QStringLiteral("pwned"))));
        QCOMPARE(t.rowCount(), 1);
    }

    void reveal_resolves_a_relative_path()
    {
        QStringList got;
        // The launcher is a static member shared by all tables, so the earlier one is kept and put
        // back before the checks, where a failure would leave the function.
        const auto saved = DictationTable::launcher;
        DictationTable::launcher = [&](const QString &program, const QStringList &args) {
            got = QStringList{program} + args;
            return false; // a failed start changes nothing
        };
        DictationTable t;
        auto rec = make(QStringLiteral("-rf/x.wav"));
        t.load_files({rec});
        t._on_menu_choice(rec, DictationTable::MENU_REVEAL);
        DictationTable::launcher = saved;
        // The folder is made absolute before it is passed on. Its argument then begins with the
        // current directory, and a folder called "-rf" can't be read as an option.
        QCOMPARE(got, (QStringList{"xdg-open", QDir::currentPath() + QStringLiteral("/-rf")}));
        QCOMPARE(t.rowCount(), 1);
    }

    void theme_switch()
    {
        DictationTable t;
        t.load_files({make("/d/a.wav")});
        set_theme(QStringLiteral("dark"));
        t.apply_theme();
        QVERIFY(t.styleSheet().contains(THEMES[QStringLiteral("dark")][u"surface"]));
        // Painted status colours wait for the next rebuild.
        QCOMPARE(t.item(0, 0)->background().color(),
                 QColor(THEMES[QStringLiteral("light")][u"warning"]));
        t._refresh();
        QCOMPARE(t.item(0, 0)->background().color(),
                 QColor(THEMES[QStringLiteral("dark")][u"warning"]));
    }

    // What a table shows, row by row: texts, colours and the record of every cell.
    static QStringList shown(const DictationTable &t)
    {
        QStringList out;
        for (int row = 0; row < t.rowCount(); ++row) {
            // The address tells records with equal texts apart, so two outputs match when the very
            // same records stand in the same rows. The colour cell holds no record and gives 0 at
            // its place.
            QString line = QString::number(quintptr(t.record_at(row).get()), 16);
            for (int c = 0; c < 8; ++c) {
                const DictationTable::Cell cell = t.item(row, c);
                line += QLatin1Char('|') + cell.text() + QLatin1Char('/') +
                        cell.background().color().name() + QLatin1Char('/') +
                        cell.foreground().color().name() + QLatin1Char('/') +
                        QString::number(
                            quintptr(cell.data(Qt::UserRole).value<DictationFilePtr>().get()), 16);
            }
            out << line;
        }
        return out;
    }

    // Status changes, additions and a theme switch update single rows; the result must be
    // what a full rebuild of the same records shows, in every sort.
    void single_row_updates_match_a_full_rebuild_data() { add_sort_rows({0, 1, 2, 3, 5, 7}); }

    // Compares two ways to one state: a table changed step by step, and a table loaded once from
    // the final list. Both hold the same shared records, so a difference comes from the display
    // and not from the data.
    void single_row_updates_match_a_full_rebuild()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        const auto sort_order = order ? Qt::DescendingOrder : Qt::AscendingOrder;
        Numbers next{12345};
        const QList<DictationFilePtr> records = records_with_ties(next);
        DictationTable incremental;
        incremental.horizontalHeader()->setSortIndicator(column, sort_order);
        incremental.load_files(records);
        for (int i = 0; i < 120; ++i) {
            // The switch comes halfway, while rows still carry light colours. At most 80 rows are
            // touched afterwards, yet all 320 must match a table built in the dark theme, so the
            // updates have to bring the other rows along too.
            if (i == 60) {
                set_theme(QStringLiteral("dark"));
                incremental.apply_theme();
            }
            // The record is picked by its displayed row, so the steps move rows around in whatever
            // order the sort under test has produced. The list still holds 300 records here, which
            // keeps the row in range.
            const DictationFilePtr rec = incremental.record_at(int(next(300)));
            incremental._on_menu_choice(rec, DictationTable::MENU_STATUS + int(next(4)));
        }
        for (int i = 0; i < 20; ++i) {
            auto rec = make(QStringLiteral("/d/%1.wav").arg(next(40)), int(next(12)));
            incremental.add_file(rec);
        }
        // 300 loaded plus 20 added: none of the additions was refused as equal to a record already
        // there.
        QCOMPARE(incremental._files.size(), 320);

        // The sort is set before loading, and the list comes from the other table, so equal rows
        // are settled by the same list order in both.
        DictationTable full;
        full.horizontalHeader()->setSortIndicator(column, sort_order);
        full.load_files(incremental._files);
        QCOMPARE(shown(incremental), shown(full));
    }

    // A long list makes its sort keys on several threads: a header click still gives every
    // row in the order people read, equal texts in list order, and the columns keep the
    // widths a rebuild gives them.
    void long_list_sorts_as_people_read_data() { add_sort_rows({1, 3, 5, 7}); }

    void long_list_sorts_as_people_read()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        const auto sort_order = order ? Qt::DescendingOrder : Qt::AscendingOrder;
        const QStringList stems = {QStringLiteral("Émile"),  QStringLiteral("emile"),
                                   QStringLiteral("lettre"), QStringLiteral("Lettre"),
                                   QStringLiteral("zoé"),    QStringLiteral("a")};
        const QStringList authors = {QStringLiteral("Dr A"), QStringLiteral("dr a"),
                                     QStringLiteral("Maître Émile"), QString()};
        Numbers next{4242};
        QList<DictationFilePtr> records;
        // Gives each record's place in the list by its address. The addresses stay valid because
        // `records` holds the pointers until the end of the test.
        QHash<const DictationFile *, int> list_index;
        // Above the length from which the keys are made on several threads.
        for (int i = 0; i < 5000; ++i) {
            // Names repeat now and then, so that ties meet across the threads' runs.
            const QString name =
                QStringLiteral("%1 %2.wav").arg(stems[int(next(stems.size()))]).arg(next(1500));
            // The folder number makes each path different while file names may repeat. "lettre
            // 7.wav" and "Lettre 7.wav" also count as equal once case is ignored, and list order
            // must then decide.
            auto rec = make(QStringLiteral("/d/%1/%2").arg(i).arg(name), 0, double(next(4000)),
                            ALL_STATUSES[next(4)]);
            rec->author = authors[int(next(authors.size()))].toStdString();
            list_index.insert(rec.get(), i);
            records << rec;
        }
        DictationTable t;
        t.load_files(records);
        t.horizontalHeader()->setSortIndicator(column, sort_order);
        QCOMPARE(t.rowCount(), int(records.size()));

        // An independent yardstick: the displayed texts are compared with French rules, digits as
        // numbers and case ignored, instead of relying on the table's own sort keys.
        QCollator people(QLocale(QLocale::French, QLocale::France));
        people.setNumericMode(true);
        people.setCaseSensitivity(Qt::CaseInsensitive);
        auto seconds = [](const QString &text) {
            long long total = 0;
            for (const QString &part : text.split(QLatin1Char(':')))
                total = total * 60 + part.toLongLong();
            return total;
        };
        const QStringList texts = column_texts(t, column);
        for (int row = 0; row + 1 < t.rowCount(); ++row) {
            const QString &a = texts[row];
            const QString &b = texts[row + 1];
            // Durations are compared as seconds, since "59:00" is shorter than "01:00:00". The
            // difference of the two tests gives -1, 0 or 1 like the collator's compare.
            int c = column == 5 ? (seconds(a) > seconds(b)) - (seconds(a) < seconds(b))
                                : people.compare(a, b);
            // Negating before the tie check leaves 0 as 0, so equal rows must stand in list order
            // in both directions. Checking neighbours is enough, because an ordered chain of
            // neighbours is ordered as a whole.
            if (sort_order == Qt::DescendingOrder)
                c = -c;
            const int ia = list_index.value(t.record_at(row).get());
            const int ib = list_index.value(t.record_at(row + 1).get());
            if (c > 0 || (c == 0 && ia > ib))
                QFAIL(qPrintable(QStringLiteral("rows %1 and %2 out of order: \"%3\" (%4), "
                                                "\"%5\" (%6)")
                                     .arg(row)
                                     .arg(row + 1)
                                     .arg(a)
                                     .arg(ia)
                                     .arg(b)
                                     .arg(ib)));
        }

        // Here the sort is chosen before the list is loaded, above it was chosen afterwards. Both
        // routes must end in the same texts and the same column widths.
        DictationTable rebuilt;
        rebuilt.horizontalHeader()->setSortIndicator(column, sort_order);
        rebuilt.load_files(records);
        QCOMPARE(column_texts(rebuilt, column), texts);
        for (int c = 0; c < 8; ++c)
            QCOMPARE(t.columnWidth(c), rebuilt.columnWidth(c));
    }

    // The order a list read beside the window arrives with is the one the table makes itself;
    // one made for another sort is left aside.
    void order_made_beforehand_matches_the_table_data() { add_sort_rows({1, 2, 3, 4, 5, 6, 7}); }

    void order_made_beforehand_matches_the_table()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        const auto sort_order = order ? Qt::DescendingOrder : Qt::AscendingOrder;
        Numbers next{777};
        const QList<DictationFilePtr> records = records_with_ties(next);
        DictationTable full;
        full.horizontalHeader()->setSortIndicator(column, sort_order);
        full.load_files(records);

        DictationTable prepared;
        prepared.horizontalHeader()->setSortIndicator(column, sort_order);
        QCOMPARE(prepared.sort_column(), column);
        // Computes the order from the records alone, without a table, and load_files then takes it
        // along. The column and direction must be those the table sorts by for it to apply.
        const RowOrder made = DictationModel::order_rows(records, column, sort_order);
        prepared.load_files(records, nullptr, &made);
        QCOMPARE(shown(prepared), shown(full));

        // Any column other than the one under test will do: 3 when column 1 is tested, else 1.
        const int other = column == 1 ? 3 : 1;
        const RowOrder stale = DictationModel::order_rows(records, other, sort_order);
        // Makes the check below meaningful: if both orders were the same, a table that wrongly
        // used the stale one would still look right.
        QVERIFY(stale.rows != made.rows);
        DictationTable given_stale;
        given_stale.horizontalHeader()->setSortIndicator(column, sort_order);
        given_stale.load_files(records, nullptr, &stale);
        QCOMPARE(shown(given_stale), shown(full));
    }

    // Columns fit their contents, also a text far below the visible rows, and they widen
    // when a single row with a longer text comes.
    void columns_fit_texts_out_of_sight()
    {
        DictationTable t;
        t.resize(900, 300);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QList<DictationFilePtr> many;
        for (int i = 0; i < 3000; ++i)
            many << make(QStringLiteral("/d/%1.wav").arg(i), 0, 0.0, DictationStatus::TODO);
        const QString long_author = QStringLiteral("Maître Évariste de La Tour d'Auvergne");
        // At 32 px a row, row 2500 starts 80000 px down in a window 300 px high, so measuring the
        // visible rows alone would miss this text.
        many[2500]->author = long_author.toStdString();
        t.load_files(many);
        // Lets pending layout work finish before the width is read. The comparison is strict
        // because the cell needs some space besides the text.
        QCoreApplication::processEvents();
        const QFontMetrics fm(t.font());
        QVERIFY2(t.columnWidth(3) > fm.horizontalAdvance(long_author),
                 qPrintable(QString::number(t.columnWidth(3))));
        // A row added far below with a longer text widens the column again.
        const QString longer = long_author + QStringLiteral(" et de Bourbon-Lancy");
        auto added = make(QStringLiteral("/d/added.wav"));
        added->author = longer.toStdString();
        t.add_file(added);
        QCoreApplication::processEvents();
        QVERIFY(t.columnWidth(3) > fm.horizontalAdvance(longer));
    }

    void rebuild_keeps_the_scroll_position()
    {
        DictationTable t;
        t.resize(600, 300);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QList<DictationFilePtr> many;
        for (int i = 0; i < 500; ++i)
            many << make(QStringLiteral("/d/%1.wav").arg(i, 4, 10, QLatin1Char('0')));
        t.load_files(many);
        t.verticalScrollBar()->setValue(300);
        // A scroll bar limits a value to its range, so this first check proves that 300 can be
        // reached. Without it, the check after the rebuild might compare a position that was never
        // set.
        QCOMPARE(t.verticalScrollBar()->value(), 300);
        t._refresh();
        QCOMPARE(t.verticalScrollBar()->value(), 300);
    }
};

// Supplies main() with a QApplication, which widgets need. The class with Q_OBJECT is defined in
// this source file, so its generated moc code has to be included below it.
QTEST_MAIN(TestDictationTable)
#include "test_dictation_table.moc"
