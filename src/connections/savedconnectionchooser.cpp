/*
 * Shows the saved names as a list and reports the picked row as a position in the store. The names
 * are read once, in the constructor, so a row fits its store position only while the store keeps
 * its order. The result has two parts: the dialog's accepted or rejected state, and the selection
 * that chosenIndex() reads.
 */
#include "connections/savedconnectionchooser.h"

#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"
#include "desktop/screenfit.h"
#include "desktop/shortname.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

SavedConnectionChooser::SavedConnectionChooser(QWidget *parent, SSHConnectionSerializer *serializer)
    : QDialog(parent)
    , list(new QListView(this))
{
    setWindowTitle(tr("Tavrin: Saved connections"));
    QStringList names;
    const QVector<SSHConnectionSettings *> &saved = *serializer->getConnectionsVector();
    names.reserve(saved.size());
    for (const SSHConnectionSettings *settings : saved)
        names << ShortName::fromUtf8(settings->getName());
    // Row r stands for the store's position r.
    list->setModel(new QStringListModel(names, list));
    list->setObjectName(QStringLiteral("connectionList"));
    list->setUniformItemSizes(true);
    // QStringListModel makes its items editable, so without this a double click would open an
    // editor on the name.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Connect"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListView::doubleClicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Connect to:"), this));
    layout->addWidget(list);
    layout->addWidget(buttons);
    resize(420, 480);
    ScreenFit::keepOnScreen(this);
}

SavedConnectionChooser::~SavedConnectionChooser() = default;

int SavedConnectionChooser::chosenIndex() const
{
    // Accepting does not require a selection, so -1 is possible even then; cancelling does not
    // clear one, so a valid row alone does not mean the user agreed.
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}
