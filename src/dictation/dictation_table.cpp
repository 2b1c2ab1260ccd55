#include "dictation_table.h"

#include "palette.h"
#include "stylesheet.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <memory>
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

DictationTable::DictationTable(QWidget *parent)
    : QTableView(parent), _model(new DictationModel(_files, COLUMNS, this))
{
    setStyleSheet(_own_style());
    setModel(_model);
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
    // Tab leaves the table for the next control; the arrows move between the rows.
    setTabKeyNavigation(false);
    setAccessibleName(QStringLiteral("Dictées"));
    setItemDelegateForColumn(0, new StatusCellDelegate(this));

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DictationTable::_on_selection);
    connect(this, &QWidget::customContextMenuRequested, this, &DictationTable::_context_menu);
}

QString DictationTable::_own_style() const
{
    return QStringLiteral("QTableView { alternate-background-color: %1; }").arg(COLORS[u"surface"]);
}

void DictationTable::_setup_header()
{
    QHeaderView *header = horizontalHeader();
    header->setStretchLastSection(false);
    // Columns fit their contents by the visible rows and the model's longest text of each
    // column, rather than by measuring a thousand rows at every change.
    header->setResizeContentsPrecision(0);
    // The colour column is narrower than the style's usual smallest section.
    header->setMinimumSectionSize(24);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 24);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int column = 2; column < 8; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

int DictationTable::sizeHintForColumn(int column) const
{
    int hint = QTableView::sizeHintForColumn(column);
    const int row = _model->widest_row(column);
    if (row >= 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex index = cell(row, column);
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width() +
                                  (showGrid() ? 1 : 0));
    }
    if (column == STATUS_COLUMN) {
        // Room for every status, whichever the rows hold: a status changed later, or one in a
        // row out of view, is never cut.
        int widest = 0;
        for (const DictationStatus status : ALL_STATUSES)
            widest = std::max(widest, fontMetrics().horizontalAdvance(status_display(status)));
        // The stylesheet's item padding (8 px each side) and the grid line.
        hint = std::max(hint, widest + 2 * 8 + 2);
    }
    return hint;
}

void DictationTable::load_files(QList<DictationFilePtr> files, const RowWidths *widths,
                                const RowOrder *order)
{
    _files = std::move(files);
    _refresh(widths, order);
}

void DictationTable::_refresh(const RowWidths *widths, const RowOrder *order)
{
    // Keep the view where the typist left it: emptying the rows would scroll to the top.
    const int scroll = verticalScrollBar()->value();
    _model->rebuild(widths, order);
    updateGeometries();
    verticalScrollBar()->setValue(scroll);
}

void DictationTable::add_file(const DictationFilePtr &record)
{
    if (!record)
        return;
    for (const DictationFilePtr &f : std::as_const(_files))
        if (*f == *record)
            return;
    _files.append(record);
    if (_model->record_appended())
        _fit_columns();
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
    restyle(this, _own_style());
    viewport()->update();
    horizontalHeader()->viewport()->update();
}

DictationFilePtr DictationTable::record_at(int row) const
{
    return _model->record_at(row);
}

int DictationTable::_list_index(const DictationFilePtr &record) const
{
    if (!record)
        return -1;
    for (qsizetype i = 0; i < _files.size(); ++i)
        if (_files.at(i).get() == record.get())
            return int(i);
    return -1;
}

int DictationTable::row_of(const DictationFilePtr &record) const
{
    return _model->row_of_index(_list_index(record));
}

void DictationTable::set_missing(QSet<QString> paths)
{
    _model->set_missing(std::move(paths));
}

void DictationTable::update_record(const DictationFilePtr &record)
{
    if (_model->record_changed(_list_index(record)))
        _fit_columns();
}

void DictationTable::set_duration(const DictationFilePtr &record, double seconds)
{
    set_durations({{record, seconds}});
}

void DictationTable::set_durations(const QList<QPair<DictationFilePtr, double>> &durations)
{
    QHash<const DictationFile *, int> listed;
    listed.reserve(_files.size());
    for (qsizetype i = 0; i < _files.size(); ++i)
        listed.insert(_files.at(i).get(), int(i));
    std::vector<int> changed;
    changed.reserve(size_t(durations.size()));
    for (const auto &[record, seconds] : durations) {
        const auto it = record ? listed.constFind(record.get()) : listed.cend();
        if (it == listed.cend())
            continue; // no longer listed: left alone
        record->duration_s = seconds;
        changed.push_back(*it);
    }
    if (_model->records_changed(changed))
        _fit_columns();
}

void DictationTable::_fit_columns()
{
    // A longer text than any before: the columns that fit their contents measure again.
    QMetaObject::invokeMethod(horizontalHeader(), "resizeSections");
}

int DictationTable::rowCount() const
{
    return _model->rowCount();
}

int DictationTable::columnCount() const
{
    return _model->columnCount();
}

int DictationTable::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

QModelIndex DictationTable::cell(int row, int column) const
{
    return _model->index(row, column);
}

void DictationTable::set_current_record(const DictationFilePtr &record)
{
    const int row = row_of(record);
    if (row < 0)
        return;
    _quiet_selection = true;
    selectionModel()->setCurrentIndex(cell(row, 1), QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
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
    QTableView::mousePressEvent(event);
}

void DictationTable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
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

bool DictationTable::event(QEvent *event)
{
    // The Menu key: the menu of the current row, wherever the pointer is.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        event->accept();
        _keyboard_menu();
        return true;
    }
    return QTableView::event(event);
}

void DictationTable::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        event->accept();
        _keyboard_menu();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DictationTable::_keyboard_menu()
{
    int row = currentRow();
    if (row < 0) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        row = rows.isEmpty() ? -1 : rows.first().row();
    }
    if (row < 0)
        return;
    const QModelIndex name = cell(row, 1);
    scrollTo(name);
    _keyboard_menu_open = true;
    _context_menu(visualRect(name).center());
    _keyboard_menu_open = false;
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
        const DictationStatus from = record->status;
        record->status = ALL_STATUSES[size_t(choice - MENU_STATUS)];
        update_record(record);
        if (record->status != from)
            emit status_changed(record, from);
        emit records_changed();
        // The keyboard stays on the record it acted on, without picking it anew.
        const int row = row_of(record);
        if (row >= 0 && (_keyboard_menu_open || currentRow() < 0)) {
            _quiet_selection = true;
            selectionModel()->setCurrentIndex(cell(row, 1), QItemSelectionModel::NoUpdate);
            _quiet_selection = false;
        }
        setFocus(Qt::OtherFocusReason);
    } else if (choice == MENU_REVEAL) {
        _reveal(record);
    } else if (choice == MENU_REMOVE) {
        _remove(record);
        emit records_changed();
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
    DictationFilePtr removed;
    for (qsizetype i = 0; i < _files.size(); ++i) {
        if (*_files.at(i) == *record) {
            removed = _files.takeAt(i);
            break;
        }
    }
    _refresh();
    if (removed)
        emit record_removed(removed);
}
