#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    // "v" and the version, followed by the commit unless it is the
    // "0000000" that stands for no known commit.
    static QString versionText(const QString &version, const QString &commit);
    // The credits; the home page becomes a link only when it is set.
    static QString creditsText(const QString &homePage);

private slots:
    void on_pushButton_clicked();

private:
    Ui::AboutDialog *ui; // owned
};
