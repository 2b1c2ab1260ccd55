#pragma once

#include "dictation_file.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QMouseEvent;
class QPoint;

// The dictations of the open folder, one row per record. The table owns the record list;
// its cells and the receivers of file_selected share the same records.
class DictationTable : public QTableWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DictationTable)

public:
    static const QStringList COLUMNS;

    // What a context-menu entry does; stored in the entry's data.
    enum MenuChoice
    {
        MENU_OPEN = 1,
        MENU_REVEAL = 2,
        MENU_REMOVE = 3,
        MENU_STATUS = 100 // + index of the status in ALL_STATUSES
    };

    explicit DictationTable(QWidget *parent = nullptr);

    void load_files(QList<DictationFilePtr> files);
    void _refresh();
    void add_file(const DictationFilePtr &record);
    DictationStats get_stats() const;
    void apply_theme();

    // The record in the name cell of `row`, or nullptr.
    DictationFilePtr record_at(int row) const;
    // The row showing this very record, or -1.
    int row_of(const DictationFilePtr &record) const;
    // Stores a length found in the file into its record and shows it in the "Durée" cell;
    // a record no longer listed is left alone.
    void set_duration(const DictationFilePtr &record, double seconds);
    // The same for many records at once, in one pass over the rows.
    void set_durations(const QList<QPair<DictationFilePtr, double>> &durations);
    // Makes the record's row current and selected without reporting it as a pick.
    void set_current_record(const DictationFilePtr &record);

    // Starts a program without waiting; replaceable so tests can watch what is started.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;
    static Launcher launcher;
    // The program that shows a folder in the desktop's file manager.
    static QString file_manager_program();

    QList<DictationFilePtr> _files;

    void _setup_header();
    void _add_row(const DictationFilePtr &record);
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

public:
    // What every row of one rebuild shares: the monospace font, the status colours and texts.
    struct RowLook
    {
        RowLook();
        QFont mono;
        std::array<QColor, 4> colors;
        std::array<QString, 4> texts;
    };

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString _own_style() const;
    const RowLook &_new_look();
    void _fill_row(int row, const DictationFilePtr &record, const RowLook &look,
                   std::array<QString, 7> &last);

    std::vector<std::unique_ptr<const RowLook>> _looks;

    bool _quiet_selection = false;

    // The first press of a possible double-click: the record under it, where and when. The
    // pick re-sorts the rows, so the second press may land on another record's row.
    DictationFilePtr _pressed_record;
    QPoint _pressed_at;
    quint64 _pressed_time = 0;
    bool _has_press = false;
};
