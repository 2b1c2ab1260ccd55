/*
 * Builds the read-only list of keyboard shortcuts: a table for the window's keys above one for the
 * global keys, or a hint when there are none. Both tables come from the same helper, and the
 * caller gets the dialog back without it being shown.
 */
#include "shortcuts_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Makes three columns with the menu or two without it. The table belongs to the given parent and
// takes over the items put into it.
QTableWidget *rows_table(const QList<ShortcutRow> &rows, bool with_menu, QWidget *parent)
{
    auto *table = new QTableWidget(int(rows.size()), with_menu ? 3 : 2, parent);
    QStringList titles;
    if (with_menu)
        titles << QStringLiteral("Menu");
    titles << QStringLiteral("Commande") << QStringLiteral("Touches");
    table->setHorizontalHeaderLabels(titles);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    for (int i = 0; i < rows.size(); ++i) {
        // The counter shifts the cells to match the titles: command and keys land in columns 1 and
        // 2 after a menu, in 0 and 1 otherwise.
        int column = 0;
        if (with_menu)
            table->setItem(i, column++, new QTableWidgetItem(rows[i].menu));
        table->setItem(i, column++, new QTableWidgetItem(rows[i].command));
        table->setItem(i, column, new QTableWidgetItem(rows[i].keys));
    }
    // Runs after the fill because the widths are measured from the cells; the last column then
    // takes the room left over.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace

QDialog *build_shortcuts_dialog(QWidget *parent, const QList<ShortcutRow> &window_rows,
                                const QList<ShortcutRow> &global_rows, const QString &global_note)
{
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Raccourcis clavier – Quillory"));
    dialog->setMinimumSize(560, 520);
    auto *layout = new QVBoxLayout(dialog);

    layout->addWidget(new QLabel(QStringLiteral("Dans la fenêtre de Quillory :"), dialog));
    QTableWidget *window_table = rows_table(window_rows, true, dialog);
    window_table->setObjectName(QStringLiteral("window_shortcuts"));
    // With the 3 here and the 1 for the global table, spare height is shared three to one.
    layout->addWidget(window_table, 3);

    QString title = QStringLiteral("Raccourcis globaux, depuis n'importe quelle fenêtre");
    // The note goes in brackets before the colon, which is added afterwards so that it ends the
    // title in both cases.
    if (!global_note.isEmpty())
        title += QStringLiteral(" (%1)").arg(global_note);
    layout->addWidget(new QLabel(title + QStringLiteral(" :"), dialog));
    if (global_rows.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("Aucun. Outils → Paramètres → Raccourcis pour en "
                                               "choisir."),
                                dialog);
        none->setObjectName(QStringLiteral("no_global_shortcuts"));
        layout->addWidget(none);
    } else {
        QTableWidget *global_table = rows_table(global_rows, false, dialog);
        global_table->setObjectName(QStringLiteral("global_shortcuts"));
        layout->addWidget(global_table, 1);
    }

    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *close = buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::AcceptRole);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    return dialog;
}
