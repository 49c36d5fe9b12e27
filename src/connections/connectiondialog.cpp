#include "connections/connectiondialog.h"
#include "ui_connectiondialog.h"

#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"
#include "connections/sshhop.h"
#include "connections/sshhostconfig.h"
#include "desktop/exceptions.h"
#include "desktop/screenfit.h"

#include <QCompleter>
#include <QDir>

namespace {
const unsigned int defaultSshPort = 22;
const unsigned int highestPort = 65535;

} // namespace

ConnectionDialog::ConnectionDialog(QWidget *parent, SSHConnectionSettings **resultSlot,
                                   SSHConnectionSerializer *serializer, bool saveOnly)
    : QDialog(parent)
    , ui(new Ui::ConnectionDialog)
    , resultSlot(resultSlot)
    , saveOnly(saveOnly)
    , serializer(serializer)
{
    ui->setupUi(this);
    ScreenFit::keepOnScreen(this);
    offerConfiguration();
    ui->keyfileLineEdit->setText(QDir::homePath() + QStringLiteral("/.ssh/id_rsa"));
    if (saveOnly)
        showSavingOnly();
}

ConnectionDialog::ConnectionDialog(SSHConnectionSettings **resultSlot,
                                   SSHConnectionSerializer *serializer)
    : QDialog(nullptr)
    , ui(new Ui::ConnectionDialog)
    , resultSlot(resultSlot)
    , saveOnly(false)
    , serializer(serializer)
{
    ui->setupUi(this);
    ScreenFit::keepOnScreen(this);
    offerConfiguration();
    // Callers always have a record here; without one the form starts empty.
    if (resultSlot && *resultSlot)
        prepareUIFromExistingSSHSettings(*resultSlot);
    else
        ui->keyfileLineEdit->setText(QDir::homePath() + QStringLiteral("/.ssh/id_rsa"));
}

ConnectionDialog::ConnectionDialog(SSHConnectionSerializer *serializer, int index)
    : QDialog(nullptr)
    , ui(new Ui::ConnectionDialog)
    , resultSlot(nullptr)
    , saveOnly(true)
    , editingSaved(true)
    , editIndex(index)
    , serializer(serializer)
{
    ui->setupUi(this);
    ScreenFit::keepOnScreen(this);
    offerConfiguration();
    setWindowTitle(tr("Edit saved connection details"));
    showSavingOnly();
    prepareUIFromExistingSSHSettings(serializer->get(index));
}

ConnectionDialog::~ConnectionDialog()
{
    delete ui;
}

void ConnectionDialog::offerConfiguration()
{
    // The aliases of ~/.ssh/config, offered as the host name is typed.
    auto *completer = new QCompleter(SshHostConfig::aliases(), ui->hostnameLineEdit);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    ui->hostnameLineEdit->setCompleter(completer);
    connect(ui->hostnameLineEdit, &QLineEdit::textChanged, this,
            &ConnectionDialog::showResolvedHost);
    showResolvedHost();
}

void ConnectionDialog::showResolvedHost()
{
    const QString host = ui->hostnameLineEdit->text().trimmed();
    if (host.isEmpty()) {
        ui->resolvedHostLabel->clear();
        return;
    }
    const SshHostConfig::Resolution resolved = SshHostConfig::resolve(host);
    if (!resolved.error.isEmpty()) {
        ui->resolvedHostLabel->setText(resolved.error);
        return;
    }
    QStringList parts;
    if (resolved.hostName != host || resolved.port != defaultSshPort || !resolved.user.isEmpty())
        parts << (resolved.user.isEmpty() ? QString() : resolved.user + QLatin1Char('@'))
                + resolved.hostName
                + (resolved.port == defaultSshPort ? QString()
                                                   : QStringLiteral(":%1").arg(resolved.port));
    if (!resolved.identityFile.isEmpty())
        parts << tr("key %1").arg(resolved.identityFile);
    SshHop jump;
    bool chained = false;
    if (SshHop::fromProxyCommand(resolved.proxyCommand, &jump, &chained))
        parts << tr("through %1").arg(chained ? resolved.proxyCommand : jump.text());
    else if (!resolved.proxyCommand.isEmpty())
        parts << tr("through %1").arg(resolved.proxyCommand);
    ui->resolvedHostLabel->setText(
        parts.isEmpty()
            ? QString()
            : tr("%1 in your SSH configuration: %2").arg(host, parts.join(QStringLiteral(", "))));
}

void ConnectionDialog::showSavingOnly()
{
    ui->openButton->hide();
    ui->saveOpenButton->setText(tr("Save"));
}

void ConnectionDialog::prepareUIFromExistingSSHSettings(SSHConnectionSettings *settings)
{
    ui->connectionNameLineEdit->setText(QString::fromUtf8(settings->getName()));
    ui->hostnameLineEdit->setText(QString::fromUtf8(settings->getHostname()));
    ui->portLineEdit->setText(QString::number(*settings->getPort()));
    ui->usernameLineEdit->setText(QString::fromUtf8(settings->getUsername()));
    ui->keyfileLineEdit->setText(QString::fromUtf8(settings->getKeyfile()));
    ui->journalFolderLineEdit->setText(settings->journalFolder());
    ui->jumpHostLineEdit->setText(settings->jumpHost());
    if (settings->useAgent())
        ui->authAgentRadio->setChecked(true);
    else if (settings->useKeyfile())
        ui->authKeyfileRadio->setChecked(true);
}

SSHConnectionSettings *ConnectionDialog::generateConnectionSettingsFromData()
{
    // The checks run in this order, not in the order of the fields.
    const QString username = ui->usernameLineEdit->text().trimmed();
    const QString hostname = ui->hostnameLineEdit->text().trimmed();
    // A host whose entry in the SSH configuration names a user needs none
    // here, as on ssh.
    if (username.isEmpty()
        && (hostname.isEmpty() || SshHostConfig::resolve(hostname).user.isEmpty())) {
        Exceptions::warning(tr("Please provide a username!"));
        return nullptr;
    }
    if (hostname.isEmpty()) {
        Exceptions::warning(tr("Please provide a correct hostname!"));
        return nullptr;
    }
    // Text that is no number at all counts as "not given".
    unsigned int port = ui->portLineEdit->text().toUInt();
    if (port == 0)
        port = defaultSshPort;
    if (port > highestPort) {
        Exceptions::warning(tr("Please provide a correct port! The default port for ssh is 22."));
        return nullptr;
    }
    const QString jumpHost = ui->jumpHostLineEdit->text().trimmed();
    SshHop hop;
    if (!jumpHost.isEmpty() && !SshHop::parse(jumpHost, &hop)) {
        Exceptions::warning(tr("Please provide the jump host as [user@]host[:port]!"));
        return nullptr;
    }
    return SSHConnectionSettings::create(
        ui->connectionNameLineEdit->text().trimmed(), hostname, port, username,
        ui->keyfileLineEdit->text().trimmed(), ui->authKeyfileRadio->isChecked(),
        ui->journalFolderLineEdit->text().trimmed(), ui->authAgentRadio->isChecked(), jumpHost);
}

void ConnectionDialog::on_openButton_clicked()
{
    // In the saving-only modes nobody waits for a record: Return in the host
    // and user fields, which lands here, is ignored there.
    if (saveOnly || !resultSlot)
        return;
    SSHConnectionSettings *settings = generateConnectionSettingsFromData();
    if (!settings)
        return;
    *resultSlot = settings;
    close();
}

void ConnectionDialog::on_saveOpenButton_clicked()
{
    const QString name = ui->connectionNameLineEdit->text().trimmed();
    if (name.isEmpty()) {
        Exceptions::warning(
            tr("Please provide a name for this connection if you want to save it!"));
        return;
    }
    SSHConnectionSettings *settings = generateConnectionSettingsFromData();
    if (!settings)
        return;
    // The file keys the entries by name, so a second entry of one name
    // would silently push the other out at the next write.
    const int sameName = serializer->indexOf(name, editingSaved ? editIndex : -1);
    if (sameName >= 0
        && !Exceptions::userAcceptsWarning(
            QStringLiteral("A saved connection named \"%1\" exists already.\n\n"
                           "Do you want to replace it?")
                .arg(name)))
        return;
    if (!saveOnly && resultSlot)
        *resultSlot = settings;

    int position = editingSaved ? editIndex : sameName;
    if (position < 0) {
        serializer->add(settings);
        position = 0;
    } else {
        serializer->update(position, settings);
    }
    // The entries of that name that were replaced go; the saved one keeps
    // its place.
    for (int other = serializer->indexOf(name, position); other >= 0;
         other = serializer->indexOf(name, position)) {
        serializer->remove(other);
        if (other < position)
            --position;
    }
    // Written now, not only at exit, so that a session ended by a log-out or
    // a crash keeps it, and a failure is reported while the user is here.
    serializer->saveChanges();
    close();
}

void ConnectionDialog::on_hostnameLineEdit_returnPressed()
{
    on_openButton_clicked();
}

void ConnectionDialog::on_usernameLineEdit_returnPressed()
{
    on_openButton_clicked();
}

void ConnectionDialog::on_authKeyfileRadio_toggled(bool checked)
{
    ui->keyfileLineEdit->setEnabled(checked);
}

void ConnectionDialog::on_cancelButton_clicked()
{
    // Null tells the main window that no connection was chosen; an edit of
    // a saved entry has no caller waiting for one.
    if (!editingSaved && resultSlot)
        *resultSlot = nullptr;
    close();
}
