/*
 * Edits the custom words list through a table whose rows mirror CustomWordsList's entries by
 * index. reload rebuilds every row from the list, a cell edit writes one value back and then shows
 * what the list kept, and "+" and "-" change the list and reload. The list is the only source of
 * truth, and the table is redrawn from it after any change in row count, so row numbers and entry
 * indexes stay equal. Signals from the table are blocked while the code writes cells itself, so
 * only user edits reach cellEdited.
 */
#include "CustomWordsWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace parlo::app {

CustomWordsWindow::CustomWordsWindow(CustomWordsList::Operations operations, const MainMenuBar::Actions& menu,
                                     QWidget* parent)
    : QWidget(parent), list_(std::move(operations)) {
    setWindowTitle(QStringLiteral("Custom Words"));
    // A utility window beside the settings: resizable, but with no minimise button to lose it by.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(MainMenuBar::create(this, menu));
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(4);

    table_ = new QTableWidget(0, 2, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Parlo hears"), QStringLiteral("Should be")});
    table_->setColumnWidth(0, 180);
    table_->setColumnWidth(1, 180);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setAlternatingRowColors(true);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // cellChanged also fires when code calls setItem or setText, which is why reload and
    // cellEdited block the table's signals while they write.
    connect(table_, &QTableWidget::cellChanged, this, &CustomWordsWindow::cellEdited);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(8, 0, 8, 0);
    buttons->setSpacing(2);
    add_ = new QPushButton(QStringLiteral("+"), this);
    remove_ = new QPushButton(QStringLiteral("-"), this);
    for (QPushButton* button : {add_, remove_}) {
        button->setFixedSize(24, 24);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    connect(add_, &QPushButton::clicked, this, &CustomWordsWindow::addEntry);
    connect(remove_, &QPushButton::clicked, this, &CustomWordsWindow::removeEntry);
    layout->addLayout(buttons);

    // The menu bar sits inside the window's layout, so its height is added to keep the table area
    // at the same starting height.
    resize(420, 350 + layout->menuBar()->sizeHint().height());
    setMinimumSize(350, 200);
    reload();
}

void CustomWordsWindow::reload() {
    // Without the blocker each setItem would fire cellChanged and write the shown text back into
    // the list.
    const QSignalBlocker block(table_);
    const auto& entries = list_.entries();
    // setRowCount adds or drops rows to match the list (a table of 5 rows over a list of 3 loses
    // rows 3 and 4), and every row then gets fresh items, so no old text survives.
    table_->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const DictionaryEntry& entry = entries[static_cast<std::size_t>(row)];
        table_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(entry.from)));
        table_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(entry.to)));
    }
}

void CustomWordsWindow::cellEdited(int row, int column) {
    const QTableWidgetItem* item = table_->item(row, column);
    // A cell never filled has no item; the row check runs before the cast, where -1 would wrap to
    // a huge index.
    if (!item || row < 0) return;
    list_.setValue(static_cast<std::size_t>(row),
                   column == 0 ? CustomWordsList::Column::from : CustomWordsList::Column::to,
                   item->text().toStdString());
    // The cell shows what was kept: trimmed, and the heard text in lower case.
    const DictionaryEntry& entry = list_.entries()[static_cast<std::size_t>(row)];
    // Writing the kept text back would otherwise call cellEdited again.
    const QSignalBlocker block(table_);
    table_->item(row, column)->setText(QString::fromStdString(column == 0 ? entry.from : entry.to));
}

void CustomWordsWindow::addEntry() {
    // addEntry returns the new entry's index; reload has to run first so that row exists before it
    // is selected.
    const int row = static_cast<int>(list_.addEntry());
    reload();
    table_->clearSelection();
    table_->selectRow(row);
    table_->setCurrentCell(row, 0);
    table_->editItem(table_->item(row, 0));
}

void CustomWordsWindow::removeEntry() {
    // A set, because selectedIndexes gives one index per selected cell, two per row here, and the
    // set both drops the duplicates and sorts them: rows 2 and 0 selected give {0, 2}.
    std::set<std::size_t> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes())
        rows.insert(static_cast<std::size_t>(index.row()));
    // With nothing selected the list is left untouched.
    if (rows.empty()) return;
    list_.removeEntries({rows.begin(), rows.end()});
    reload();
}

}  // namespace parlo::app
