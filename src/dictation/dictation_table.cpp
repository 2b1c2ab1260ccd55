#include "dictation_table.h"

#include "palette.h"

#include <QAction>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

const QStringList DictationTable::COLUMNS = {QString(),
                                             QStringLiteral("Nom du fichier"),
                                             QStringLiteral("N° tâche"),
                                             QStringLiteral("Auteur"),
                                             QStringLiteral("Type"),
                                             QStringLiteral("Durée"),
                                             QStringLiteral("Créé"),
                                             QStringLiteral("Statut")};

DictationTable::Launcher DictationTable::launcher = [](const QString &program,
                                                       const QStringList &arguments) {
    return QProcess::startDetached(program, arguments);
};

namespace {

QFont monospace_font()
{
    QFont font;
    font.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("Fira Mono"),
                      QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("Courier New"), QStringLiteral("monospace")});
    font.setPointSize(11);
    return font;
}

constexpr int ROW_HEIGHT = 32;

// The application stylesheet styles table items (padding, bottom line), and a styled item
// no longer paints its own background: the colour cell would stay blank. This delegate
// paints the cell's colour over the styled item, leaving its bottom line visible.
class StatusCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QBrush>())
            painter->fillRect(option.rect.adjusted(0, 0, 0, -1), background.value<QBrush>());
    }
};

} // namespace

DictationTable::DictationTable(QWidget *parent) : QTableWidget(0, 8, parent)
{
    _setup_header();
    verticalHeader()->hide();
    // Every row is this high; setting it as the default spares a resize per row on rebuilds.
    verticalHeader()->setMinimumSectionSize(ROW_HEIGHT);
    verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    setShowGrid(true);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setStyleSheet(_own_style());
    setItemDelegateForColumn(0, new StatusCellDelegate(this));

    connect(this, &QTableWidget::itemSelectionChanged, this, &DictationTable::_on_selection);
    connect(this, &QWidget::customContextMenuRequested, this, &DictationTable::_context_menu);
}

QString DictationTable::_own_style() const
{
    return QStringLiteral("QTableWidget { alternate-background-color: %1; }")
        .arg(COLORS[u"surface"]);
}

void DictationTable::_setup_header()
{
    setHorizontalHeaderLabels(COLUMNS);
    QHeaderView *header = horizontalHeader();
    header->setStretchLastSection(false);
    // The colour column is narrower than the style's usual smallest section.
    header->setMinimumSectionSize(24);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 24);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int column = 2; column < 8; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

void DictationTable::load_files(QList<DictationFilePtr> files)
{
    _files = std::move(files);
    _refresh();
}

void DictationTable::_refresh()
{
    // Keep the view where the typist left it: emptying the rows would scroll to the top.
    const int scroll = verticalScrollBar()->value();
    setSortingEnabled(false);
    setRowCount(0);
    _looks.clear(); // no cell is left that uses them
    setRowCount(int(_files.size()));
    {
        // One change notice per cell would cost more than the cells themselves; the re-sort
        // below tells the view about the new layout in one go.
        const QSignalBlocker quiet(model());
        const RowLook &look = _new_look();
        std::array<QString, 7> last;
        for (int row = 0; row < _files.size(); ++row)
            _fill_row(row, _files.at(row), look, last);
    }
    setSortingEnabled(true);
    viewport()->update();
    updateGeometries();
    verticalScrollBar()->setValue(scroll);
}

void DictationTable::_add_row(const DictationFilePtr &record)
{
    const int row = rowCount();
    insertRow(row);
    setRowHeight(row, ROW_HEIGHT);
    std::array<QString, 7> last;
    _fill_row(row, record, _new_look(), last);
}

DictationTable::RowLook::RowLook() : mono(monospace_font())
{
    for (size_t i = 0; i < ALL_STATUSES.size(); ++i) {
        colors[i] = QColor(COLORS[status_palette_key(ALL_STATUSES[i])]);
        texts[i] = status_display(ALL_STATUSES[i]);
    }
}

const DictationTable::RowLook &DictationTable::_new_look()
{
    // The palette of this moment; cells made earlier keep theirs until the next rebuild.
    _looks.push_back(std::make_unique<const RowLook>());
    return *_looks.back();
}

namespace {

// A cell that answers its record, font and colour from what the row shares instead of
// storing a copy of each: a rebuild of ten thousand rows makes eighty thousand cells.
class DictationCell : public QTableWidgetItem
{
public:
    DictationCell(const QString &text, DictationFilePtr record, int column, size_t status,
                  const DictationTable::RowLook *look)
        : QTableWidgetItem(UserType), _text(text), _record(std::move(record)), _look(look),
          _column(std::uint8_t(column)), _status(std::uint8_t(status))
    {}

    // Texts sort as people read them: "2.wav" before "10.wav", case ignored, "É" beside "E";
    // durations and creation times by their value, not by their day-first text.
    bool operator<(const QTableWidgetItem &other) const override
    {
        if (other.type() != UserType)
            return QTableWidgetItem::operator<(other);
        const auto &that = static_cast<const DictationCell &>(other);
        // The colour column has no text: sorting by it keeps the rows in list order.
        if (_column == 0)
            return false;
        if (_column == 5)
            return seconds_of(_text) < seconds_of(that._text);
        if (_column == 6 && _record && that._record)
            return time_key(_record->created) < time_key(that._record->created);
        return _sort_key().compare(that._sort_key()) < 0;
    }

    QVariant data(int role) const override
    {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (_column > 0)
                return _text;
            break;
        case Qt::UserRole:
            if (_column > 0)
                return QVariant::fromValue(_record);
            break;
        case Qt::FontRole:
            if (_column == 2 || _column == 5 || _column == 6)
                return _look->mono;
            break;
        case Qt::ForegroundRole:
            if (_column == 7)
                return QBrush(_look->colors[_status]);
            break;
        case Qt::BackgroundRole:
            if (_column == 0)
                return QBrush(_look->colors[_status]);
            break;
        default:
            break;
        }
        return QTableWidgetItem::data(role);
    }

    // Changes the text without telling the view: the caller tells it once for many cells
    // (the table's own notice looks the cell up among all cells, each time).
    void set_text_quietly(const QString &text) { _text = text; }
    const DictationFile *record() const { return _record.get(); }

private:
    static const QCollator &collator()
    {
        static const QCollator c = [] {
            QCollator made(QLocale(QLocale::French, QLocale::France));
            made.setNumericMode(true);
            made.setCaseSensitivity(Qt::CaseInsensitive);
            return made;
        }();
        return c;
    }

    // Made at the first comparison, so only the column being sorted pays for its keys.
    const QCollatorSortKey &_sort_key() const
    {
        if (!_key)
            _key.emplace(collator().sortKey(_text));
        return *_key;
    }

    // "MM:SS" or "HH:MM:SS" in seconds.
    static long long seconds_of(const QString &text)
    {
        long long total = 0;
        for (const QStringView part : QStringView(text).split(QLatin1Char(':')))
            total = total * 60 + part.toLongLong();
        return total;
    }

    static std::tuple<int, int, int, int, int, int, int> time_key(const DateTime &t)
    {
        return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond);
    }

    QString _text;
    mutable std::optional<QCollatorSortKey> _key;
    DictationFilePtr _record;
    const DictationTable::RowLook *_look; // owned by the table, outlives its cells
    std::uint8_t _column;
    std::uint8_t _status;
};

} // namespace

void DictationTable::_fill_row(int row, const DictationFilePtr &record, const RowLook &look,
                               std::array<QString, 7> &last)
{
    const size_t s = size_t(record->status);
    auto *status_cell = new DictationCell(QString(), record, 0, s, &look);
    status_cell->setFlags(Qt::ItemIsEnabled);
    setItem(row, 0, status_cell);

    std::array<QString, 7> texts = {record->filename(),
                                    record->job_number_text(),
                                    json_display_text(record->author),
                                    json_display_text(record->work_type),
                                    record->duration_str(),
                                    record->created.short_text(),
                                    look.texts[s]};
    for (size_t i = 0; i < texts.size(); ++i) {
        // Neighbouring rows mostly repeat author, type, duration and minute: share the text.
        if (texts[i] == last[i])
            texts[i] = last[i];
        else
            last[i] = texts[i];
        setItem(row, int(i) + 1, new DictationCell(texts[i], record, int(i) + 1, s, &look));
    }
}

void DictationTable::add_file(const DictationFilePtr &record)
{
    if (!record)
        return;
    for (const DictationFilePtr &f : std::as_const(_files))
        if (*f == *record)
            return;
    _files.append(record);
    setSortingEnabled(false);
    _add_row(record);
    setSortingEnabled(true);
}

DictationStats DictationTable::get_stats() const
{
    DictationStats stats;
    for (DictationStatus s : ALL_STATUSES)
        stats.insert(s, 0);
    for (const DictationFilePtr &f : _files)
        ++stats[f->status];
    return stats;
}

void DictationTable::apply_theme()
{
    setStyleSheet(_own_style());
    viewport()->update();
    horizontalHeader()->viewport()->update();
}

DictationFilePtr DictationTable::record_at(int row) const
{
    const QTableWidgetItem *cell = item(row, 1);
    if (!cell)
        return nullptr;
    return cell->data(Qt::UserRole).value<DictationFilePtr>();
}

int DictationTable::row_of(const DictationFilePtr &record) const
{
    if (!record)
        return -1;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem *cell = item(row, 1);
        if (cell && cell->data(Qt::UserRole).value<DictationFilePtr>().get() == record.get())
            return row;
    }
    return -1;
}

void DictationTable::set_duration(const DictationFilePtr &record, double seconds)
{
    set_durations({{record, seconds}});
}

void DictationTable::set_durations(const QList<QPair<DictationFilePtr, double>> &durations)
{
    QHash<const DictationFile *, double> wanted;
    wanted.reserve(durations.size());
    for (const auto &[record, seconds] : durations) {
        if (record)
            wanted.insert(record.get(), seconds);
    }
    constexpr int DURATION_COLUMN = 5;
    // A change notice per cell would cost a search through every cell and a new measure of
    // every column each time. The cells change quietly and are repainted; the columns are
    // measured again only when a text wider than any shown so far arrives (an hour-long file).
    const char *const WIDEST = "quillory_widest_duration";
    int widest = property(WIDEST).isValid() ? property(WIDEST).toInt() : 5;
    const bool resort =
        isSortingEnabled() && horizontalHeader()->sortIndicatorSection() == DURATION_COLUMN;
    if (resort)
        setSortingEnabled(false);
    int grown_row = -1;
    for (int row = 0; row < rowCount() && !wanted.isEmpty(); ++row) {
        QTableWidgetItem *cell = item(row, DURATION_COLUMN);
        if (!cell || cell->type() != QTableWidgetItem::UserType)
            continue;
        auto *duration_cell = static_cast<DictationCell *>(cell);
        const auto it = wanted.constFind(duration_cell->record());
        if (it == wanted.cend())
            continue;
        const DictationFilePtr record = record_at(row);
        record->duration_s = *it;
        wanted.erase(it);
        const QString text = record->duration_str();
        duration_cell->set_text_quietly(text);
        if (text.size() > widest) {
            widest = int(text.size());
            grown_row = row;
        }
    }
    setProperty(WIDEST, widest);
    if (resort)
        setSortingEnabled(true); // sorts by the new lengths
    if (grown_row >= 0) {
        const QModelIndex grown = model()->index(grown_row, DURATION_COLUMN);
        emit model()->dataChanged(grown, grown);
    }
    // Only the column's visible cells are painted again.
    viewport()->update(QRect(columnViewportPosition(DURATION_COLUMN), 0,
                             columnWidth(DURATION_COLUMN), viewport()->height()));
}

void DictationTable::set_current_record(const DictationFilePtr &record)
{
    const int row = row_of(record);
    if (row < 0)
        return;
    _quiet_selection = true;
    setCurrentCell(row, 1, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    _quiet_selection = false;
}

void DictationTable::_on_selection()
{
    if (_quiet_selection)
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const DictationFilePtr record = record_at(rows.first().row());
    if (record)
        emit file_selected(record); // last act: the receiver rebuilds every cell
}

void DictationTable::_on_double_click(int row, int)
{
    const DictationFilePtr record = record_at(row);
    if (record)
        emit file_selected(record); // last act, as above
}

void DictationTable::mousePressEvent(QMouseEvent *event)
{
    // A right-button press only asks for the context menu (which acts on the row under the
    // pointer): selecting that row would pick it and start playback.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        const QStyleHints *hints = QGuiApplication::styleHints();
        const bool second =
            _has_press &&
            event->timestamp() - _pressed_time < quint64(hints->mouseDoubleClickInterval()) &&
            (at - _pressed_at).manhattanLength() <= hints->mouseDoubleClickDistance();
        if (second) {
            // The second press of a double-click: the first one picked its record, which the
            // re-sort may have moved away from under the pointer. Selecting whatever row is
            // there now would pick a record the user never clicked.
            _has_press = false;
            event->accept();
            return;
        }
        _pressed_record = record_at(rowAt(at.y()));
        _pressed_at = at;
        _pressed_time = event->timestamp();
        _has_press = true;
    }
    QTableWidget::mousePressEvent(event);
}

void DictationTable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
}

void DictationTable::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // The record of the row the double-click began on, wherever the pick has moved it; the
    // view's own handler would take a re-sorted row for a new press.
    const QPoint at = event->position().toPoint();
    const QStyleHints *hints = QGuiApplication::styleHints();
    const bool begun_here =
        _pressed_record && _files.contains(_pressed_record) &&
        event->timestamp() - _pressed_time < quint64(hints->mouseDoubleClickInterval()) &&
        (at - _pressed_at).manhattanLength() <= hints->mouseDoubleClickDistance();
    const DictationFilePtr record = std::exchange(_pressed_record, nullptr);
    _has_press = false;
    event->accept();
    if (!begun_here) {
        _on_double_click(rowAt(at.y()), columnAt(at.x()));
        return;
    }
    set_current_record(record);
    emit file_selected(record); // last act, as above
}

QMenu *DictationTable::_build_menu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setStyleSheet(STYLESHEET);
    menu->addAction(QStringLiteral("▶  Ouvrir / Lire"))->setData(int(MENU_OPEN));
    menu->addSeparator();
    QMenu *status_menu = menu->addMenu(QStringLiteral("Changer le statut"));
    for (size_t i = 0; i < ALL_STATUSES.size(); ++i)
        status_menu->addAction(status_display(ALL_STATUSES[i]))->setData(int(MENU_STATUS + i));
    menu->addSeparator();
    menu->addAction(QStringLiteral("📂  Révéler dans le dossier"))->setData(int(MENU_REVEAL));
    menu->addAction(QStringLiteral("🗑  Supprimer de la liste"))->setData(int(MENU_REMOVE));
    return menu;
}

void DictationTable::_context_menu(const QPoint &pos)
{
    const int row = rowAt(pos.y());
    if (row < 0)
        return;
    const DictationFilePtr record = record_at(row);
    if (!record)
        return;
    std::unique_ptr<QMenu> menu(_build_menu(this));
    const QAction *chosen = menu->exec(viewport()->mapToGlobal(pos));
    const int choice = chosen ? chosen->data().toInt() : 0;
    menu.reset();
    _on_menu_choice(record, choice);
}

void DictationTable::_on_menu_choice(const DictationFilePtr &record, int choice)
{
    if (!record)
        return;
    if (choice == MENU_OPEN) {
        emit file_selected(record);
    } else if (choice >= MENU_STATUS && choice < MENU_STATUS + int(ALL_STATUSES.size())) {
        record->status = ALL_STATUSES[size_t(choice - MENU_STATUS)];
        _refresh();
    } else if (choice == MENU_REVEAL) {
        _reveal(record);
    } else if (choice == MENU_REMOVE) {
        _remove(record);
    }
}

QString DictationTable::file_manager_program()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("explorer");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("open");
#else
    return QStringLiteral("xdg-open");
#endif
}

void DictationTable::_reveal(const DictationFilePtr &record)
{
    // An absolute folder, handed over as one argument and without a shell, so no folder name
    // can be read as an option or a command.
    const QString folder = QDir::toNativeSeparators(QFileInfo(record->path).absolutePath());
    if (launcher)
        launcher(file_manager_program(), {folder});
}

void DictationTable::_remove(const DictationFilePtr &record)
{
    for (qsizetype i = 0; i < _files.size(); ++i) {
        if (*_files.at(i) == *record) {
            _files.removeAt(i);
            break;
        }
    }
    _refresh();
}
