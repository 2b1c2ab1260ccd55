#pragma once

#include "dictation_file.h"
#include "dictation_model.h"

#include <QBrush>
#include <QFont>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <memory>

class QMenu;
class QKeyEvent;
class QMouseEvent;
class QPoint;

// The dictations of the open folder, one row per record. The table owns the record list;
// its rows (a DictationModel) and the receivers of file_selected share the same records.
class DictationTable : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DictationTable)

public:
    static const QStringList COLUMNS;
    // The "Statut" column.
    static constexpr int STATUS_COLUMN = 7;

    // What a context-menu entry does; stored in the entry's data.
    enum MenuChoice
    {
        MENU_OPEN = 1,
        MENU_REVEAL = 2,
        MENU_REMOVE = 3,
        MENU_STATUS = 100 // + index of the status in ALL_STATUSES
    };

    explicit DictationTable(QWidget *parent = nullptr);

    // `widths` and `order`, when given, are the rows' widths and order made over `files`
    // beforehand (an order for another sort than the table's is not used).
    void load_files(QList<DictationFilePtr> files, const RowWidths *widths = nullptr,
                    const RowOrder *order = nullptr);
    void _refresh(const RowWidths *widths = nullptr, const RowOrder *order = nullptr);
    // The sort column (-1 or 0: list order) and direction the rows follow.
    int sort_column() const { return _model->sort_column(); }
    Qt::SortOrder sort_order() const { return _model->sort_order(); }
    void add_file(const DictationFilePtr &record);
    DictationStats get_stats() const;
    void apply_theme();

    // The record in the name cell of `row`, or nullptr.
    DictationFilePtr record_at(int row) const;
    // A record of the list changed (its status, say): only its row is repainted, and moved
    // where the sort puts it; the selection and the current row stay on their records.
    void update_record(const DictationFilePtr &record);

    int rowCount() const;
    int columnCount() const;
    // The current row, or -1.
    int currentRow() const;
    // The model index of a cell, for reading what it shows.
    QModelIndex cell(int row, int column) const;

    // What one cell shows, read through the model; false when there is no such cell.
    struct Cell
    {
        QModelIndex index;
        QString text() const { return index.data(Qt::DisplayRole).toString(); }
        QVariant data(int role) const { return index.data(role); }
        QBrush background() const { return index.data(Qt::BackgroundRole).value<QBrush>(); }
        QBrush foreground() const { return index.data(Qt::ForegroundRole).value<QBrush>(); }
        QFont font() const { return index.data(Qt::FontRole).value<QFont>(); }
        Qt::ItemFlags flags() const { return index.flags(); }
        const Cell *operator->() const { return this; }
        explicit operator bool() const { return index.isValid(); }
    };
    Cell item(int row, int column) const { return {cell(row, column)}; }
    QRect visualItemRect(const Cell &c) const { return visualRect(c.index); }
    // The row showing this very record, or -1.
    int row_of(const DictationFilePtr &record) const;
    // Stores a length found in the file into its record and shows it in the "Durée" cell;
    // a record no longer listed is left alone.
    void set_duration(const DictationFilePtr &record, double seconds);
    // The same for many records at once, in one pass over the rows.
    void set_durations(const QList<QPair<DictationFilePtr, double>> &durations);
    // Records of these paths show as missing (DictationModel::set_missing).
    void set_missing(QSet<QString> paths);
    // Makes the record's row current and selected without reporting it as a pick.
    void set_current_record(const DictationFilePtr &record);

    // Starts a program without waiting; replaceable so tests can watch what is started.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;
    static Launcher launcher;
    // The program that shows a folder in the desktop's file manager.
    static QString file_manager_program();

    QList<DictationFilePtr> _files;

    void _setup_header();
    void _on_selection();
    void _on_double_click(int row, int column);
    void _context_menu(const QPoint &pos);
    // The popup menu; its entries carry a MenuChoice in their data.
    QMenu *_build_menu(QWidget *parent);
    void _on_menu_choice(const DictationFilePtr &record, int choice);
    void _reveal(const DictationFilePtr &record);
    void _remove(const DictationFilePtr &record);

Q_SIGNALS:
    void file_selected(const std::shared_ptr<DictationFile> &record);
    // The context menu gave `record` a new status; it had `from` before.
    void status_changed(const std::shared_ptr<DictationFile> &record, DictationStatus from);
    // `record` was taken out of the list.
    void record_removed(const std::shared_ptr<DictationFile> &record);
    // A status was changed or a record removed from the context menu: the counts shown
    // elsewhere are out of date.
    void records_changed();

protected:
    // The widest of the visible rows and of the row with the column's longest text.
    int sizeHintForColumn(int column) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // The Menu key and Shift+F10 open the menu of the current row.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString _own_style() const;
    int _list_index(const DictationFilePtr &record) const;
    void _fit_columns();
    void _keyboard_menu();

    DictationModel *_model = nullptr;
    bool _quiet_selection = false;
    bool _keyboard_menu_open = false;

    // The first press of a possible double-click: the record under it, where and when. The
    // pick re-sorts the rows, so the second press may land on another record's row.
    DictationFilePtr _pressed_record;
    QPoint _pressed_at;
    quint64 _pressed_time = 0;
    bool _has_press = false;
};
