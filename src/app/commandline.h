#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// Tavrin's own command-line options. Parsing needs no display, so that
// --help, --version and every mistake are answered before any window
// could appear. The standard options of Qt applications (-platform,
// -style, ...) are accepted and left to the application object.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    enum class Outcome { Run, Help, Version, Error };
    // The viewer to open at once.
    enum class View { None, Boot, CurrentBoot, CompleteJournal };

    // Parses `arguments`, the program's name first. `savedNames` are the
    // names of the saved connections, which --connect must name.
    Outcome parse(const QStringList &arguments, const QStringList &savedNames);

    // For Help and Version the text for standard output; for Error the one
    // line for standard error. Both end in a line feed.
    QString message() const { return text; }

    // Whether --connect was given, and the saved connection it names (a
    // saved name may be empty).
    bool connects() const { return connectionGiven; }
    QString connectionName() const { return connection; }
    View view() const { return chosenView; }
    // The boot number for View::Boot, as journalctl's -b takes it.
    QString bootNumber() const { return boot; }
    bool follow() const { return followJournal; }
    // 0 to 7, or -1 when no priority was given.
    int priority() const { return chosenPriority; }

    // The priority that `text` names, a digit or one of journalctl's
    // names; -1 for anything else.
    static int priorityFromText(const QString &text);

private:
    Outcome fail(const QString &reason);

    QString text;
    bool connectionGiven = false;
    QString connection;
    View chosenView = View::None;
    QString boot;
    bool followJournal = false;
    int chosenPriority = -1;
};
