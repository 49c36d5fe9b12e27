#pragma once

#include <QDialog>

class QListView;
class SSHConnectionSerializer;

// Lists every saved connection, for the ones the Remote menu has no room
// for; the list lays out only the rows in sight, so its cost does not grow
// with the names' lengths.
class SavedConnectionChooser : public QDialog
{
    Q_OBJECT

public:
    // `serializer` is borrowed; its list must not change while the dialog runs.
    SavedConnectionChooser(QWidget *parent, SSHConnectionSerializer *serializer);
    ~SavedConnectionChooser() override;

    // The store's position of the connection chosen, or -1.
    int chosenIndex() const;

private:
    QListView *list; // Qt child
};
