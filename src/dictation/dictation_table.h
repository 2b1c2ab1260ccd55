#pragma once

#include <QTableWidget>

// Placeholder shell: replaced by the dictation work.
class DictationTable : public QTableWidget
{
    Q_OBJECT
public:
    explicit DictationTable(QWidget *parent = nullptr) : QTableWidget(0, 8, parent) {}
    void apply_theme() {}
};
