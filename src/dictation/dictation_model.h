#pragma once

#include "dictation_file.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QList>
#include <QSet>
#include <array>
#include <functional>
#include <vector>

// What every row shares since the last rebuild: the monospace font, the status colours of
// the palette of that moment, and the status texts.
struct RowLook
{
    RowLook();
    QFont mono;
    std::array<QColor, 4> colors;
    std::array<QString, 4> texts;
};

// The longest text of each column over a list of records: which record holds it and its
// length in characters (-1 for none).
struct RowWidths
{
    qsizetype count = 0; // how many records were measured
    std::array<int, 8> widest = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int, 8> widest_len = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// The rows' order for one sort column and direction: list indices, row by row.
struct RowOrder
{
    int column = -1;
    Qt::SortOrder direction = Qt::AscendingOrder;
    std::vector<int> rows;
};

// The rows of the dictation table, answered from the records themselves: a row costs two
// integers, not eight cells, and a change of one record moves or repaints one row.
//
// Rows are the records of the list in the order of the sort column: texts as people read
// them (numbers by value, case ignored, accents beside their letter), durations and creation
// times by their value. Records that compare equal keep their list order, in both
// directions, as a stable sort of the list would leave them. Column 0 has no text, so
// sorting by it keeps list order.
class DictationModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DictationModel)

public:
    // `files` is the table's record list; the model reads it and never changes it.
    DictationModel(const QList<DictationFilePtr> &files, const QStringList &titles,
                   QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Called by the view when the sort indicator changes; rows keep their records selected.
    void sort(int column, Qt::SortOrder order) override;

    // Every row again from the list, in the palette of now; selection and current row go.
    // `widths` and `order`, made over this very list beforehand, spare measuring and sorting it
    // again (an order made for another sort column or direction is not used).
    void rebuild(const RowWidths *widths = nullptr, const RowOrder *order = nullptr);
    // What rebuild measures, for a list about to be shown: display-free, any thread may call it.
    static RowWidths measure_rows(const QList<DictationFilePtr> &files);
    // How rebuild orders a list by `column` in `direction`: display-free, any thread may call it.
    static RowOrder order_rows(const QList<DictationFilePtr> &files, int column,
                               Qt::SortOrder direction);
    int sort_column() const { return _sort_column; }
    Qt::SortOrder sort_order() const { return _sort_order; }
    // The record at `list_index` changed: its row is repainted and moved to where the sort
    // puts it; other rows, the selection and the current row stay.
    // Returns whether a column's longest text grew.
    bool record_changed(int list_index);
    // Several records changed at once (their durations, say): one notice for all rows, one
    // re-sort when the sort column may have changed. Returns whether a column's longest text
    // grew.
    bool records_changed(const std::vector<int> &list_indices);
    // The list's last record is new: its row is inserted at its sorted place. Returns whether
    // a column's longest text grew.
    bool record_appended();

    // The record shown in `row`, or nullptr.
    DictationFilePtr record_at(int row) const;
    // The row showing the record at `list_index`, or -1.
    int row_of_index(int list_index) const;

    // The row whose text in `column` is the longest, or -1: with the rows of the visible area
    // it gives the column's width, without measuring every row.
    int widest_row(int column) const;

    // The records of these paths have no file at the moment (taken out of the folder, maybe
    // for a moment): their names show dimmed, as a suspended status does, with a tooltip.
    void set_missing(QSet<QString> paths);
    static const QString MISSING_TIP;

    // What column `column` shows for `record` (column 0 shows no text).
    static QString text(const DictationFile &record, int column, const RowLook &look);

private:
    bool _sorted() const;
    // Whether a record whose key compared `c` (<0, 0, >0) with the one at `b` comes first.
    bool _first(int c, int a, int b) const;
    // Compares the record at a list index with the record at `list_index` by the sort column.
    std::function<int(int)> _compare_with(int list_index) const;
    // Where the record at `list_index` goes among `count` ordered rows, `skip` left out.
    int _place(int list_index, int count, int skip) const;
    // Puts the rows in the sort's order (`order`'s when it was made for it).
    void _order_rows(const RowOrder *order = nullptr);
    // The same, then the columns' widths: `widths` when they are those of these records.
    void _order_all(const RowWidths *widths = nullptr, const RowOrder *order = nullptr);
    void _renumber(int from, int to);
    // Takes the palette of now when it changed since the last rebuild, for every row.
    void _follow_palette();
    // Takes the record's texts into the columns' longest; whether one grew.
    bool _measure(int list_index);
    static bool measure_record(const DictationFile &record, int list_index,
                               const std::array<QString, 4> &status_texts, RowWidths &widths);

    const QList<DictationFilePtr> &_files;
    QStringList _titles;
    std::vector<int> _order; // row -> list index
    std::vector<int> _row;   // list index -> row
    int _sort_column = -1;
    Qt::SortOrder _sort_order = Qt::AscendingOrder;
    RowLook _look;
    RowWidths _widths;
    QSet<QString> _missing;
};
