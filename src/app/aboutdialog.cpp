/*
 * Fills a dialog of fixed size from build-time constants. The version and credits texts come from
 * static functions that need no dialog, so the command line's version output uses the same
 * wording.
 */
#include "app/aboutdialog.h"
#include "ui_aboutdialog.h"

#include "buildinfo.h"
#include "desktop/screenfit.h"

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ScreenFit::keepOnScreen(this);
    ui->versionLabel->setText(
        versionText(QStringLiteral(TAVRIN_VERSION), QStringLiteral(TAVRIN_COMMIT)));
    ui->label_3->setText(creditsText(QStringLiteral(TAVRIN_HOMEPAGE)));
    setFixedSize(688, 483);
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

QString AboutDialog::versionText(const QString &version, const QString &commit)
{
    QString suffix;
    // With version 1.2, commit abc1234 gives "v1.2  (git commit: abc1234)", while 0000000 gives
    // just "v1.2".
    if (commit != QLatin1String("0000000"))
        suffix = QStringLiteral("  (git commit: ") + commit + QLatin1Char(')');
    return QLatin1Char('v') + version + suffix;
}

QString AboutDialog::creditsText(const QString &homePage)
{
    QString link;
    if (!homePage.isEmpty()) {
        const QString escaped = homePage.toHtmlEscaped();
        link = QStringLiteral(" [<a href=\"%1\">%1</a>]").arg(escaped);
    }
    // arg() replaces both %1 markers with the same link; an empty link leaves the two lines
    // without brackets.
    return QStringLiteral("<p><b>Developed by</b></p>"
                          "<p>The Tavrin developers, 2026%1</p>"
                          "<p><b>Contributions by</b></p>"
                          "<p>Tavrin contributors%1</p>")
        .arg(link);
}

void AboutDialog::on_pushButton_clicked()
{
    close();
}
