#pragma once

#include <QObject>
#include <QString>

class Connection;
class FilterRow;
class SideCommand;

// The units a journal knows, asked for beside the viewer's query and offered
// by the unit row; asked once, and again only after the list could not be
// read, which a restart may have mended.
class UnitList : public QObject
{
    Q_OBJECT

public:
    UnitList(FilterRow *row, QObject *parent);

    // Runs `command` beside the query of `connection`, unless the units are
    // known or being asked for.
    void fetch(Connection *connection, const QString &command);
    // Why the list could not be read: journalctl's own words; empty when
    // it could or was not asked.
    QString notice() const { return failure; }
    void clearNotice() { failure.clear(); }

signals:
    // The list could not be read; notice() says why.
    void failed();

private:
    void arrived();

    FilterRow *row;
    SideCommand *list = nullptr; // Qt child of this while it runs
    bool known = false;
    QString failure;
};
