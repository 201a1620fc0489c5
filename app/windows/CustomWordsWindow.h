#pragma once

#include "MainMenuBar.h"
#include "windows/CustomWordsList.h"

#include <QWidget>

class QPushButton;
class QTableWidget;

namespace parlo::app {

// The custom words editor: a two-column table ("Parlo hears", "Should be") with "+" and "-" under
// it. Every edit goes to the configuration at once. One window for the life of the process;
// closing only hides it, and its rows (also unsaved ones) are there when it comes back.
// Main thread only.
class CustomWordsWindow : public QWidget {
    Q_OBJECT
public:
    CustomWordsWindow(CustomWordsList::Operations operations, const MainMenuBar::Actions& menu,
                      QWidget* parent = nullptr);

    const CustomWordsList& list() const { return list_; }
    QTableWidget* table() const { return table_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }

    void addEntry();
    void removeEntry();

private:
    void reload();
    void cellEdited(int row, int column);

    CustomWordsList list_;
    QTableWidget* table_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
};

}  // namespace parlo::app
