/*
 * Turns the program's arguments into an outcome, with either a text to print or the view, priority
 * and connection to open. parse() declares the options, lets Qt split the arguments, answers help
 * and version, and then checks the values and their combinations. The first check that fails
 * returns through fail(), possibly after some choices are already stored, so the choices count
 * only when the outcome is Run.
 */
#include "app/commandline.h"

#include "app/aboutdialog.h"
#include "buildinfo.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

// The options that QGuiApplication and QApplication take themselves. The
// application object removes them from the arguments only once it exists,
// and the parser runs before it, so it must know them to let them pass.
const char *const qtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "title",         "name",
    "style",           "stylesheet",         "qmljsdebugger",
};
// These take no value; listed among the value options, they would swallow the argument after them.
const char *const qtFlagOptions[] = {
    "reverse", "widgetcount", "nograb", "dograb", "sync",
};

// The index is the priority number, so the order matters: "err" stands at 3.
const char *const priorityNames[] = {
    "emerg", "alert", "crit", "err", "warning", "notice", "info", "debug",
};

// A boot number as journalctl's -b takes it: an optional sign and digits.
bool isBootNumber(const QString &text)
{
    // toInt() also accepts a leading plus and surrounding blanks, so the return line rules these
    // out: "0" and "-2" pass, while "+1", " 1", an empty text and numbers beyond int fail.
    bool ok = false;
    text.toInt(&ok);
    return ok && !text.startsWith(QLatin1Char('+')) && text.trimmed() == text;
}

// A saved name as it may stand in the one line of a message: a line break
// or another control character in it shows as a question mark.
QString oneLine(QString text)
{
    // Each control character is replaced one for one, so a name of "a", a line feed and "b" shows
    // as "a?b".
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return text;
}

} // namespace

// Takes a single digit or an exact lower-case name: "3" and "err" both give 3, while "8", "03",
// "ERR" and an empty text give -1.
int CommandLine::priorityFromText(const QString &text)
{
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('7'))
        return text.at(0).unicode() - '0';
    for (int i = 0; i < 8; ++i) {
        if (text == QLatin1String(priorityNames[i]))
            return i;
    }
    return -1;
}

CommandLine::Outcome CommandLine::fail(const QString &reason)
{
    // The program name and the line feed are added here, so reasons are passed without them.
    text = QStringLiteral("tavrin: ") + reason + QLatin1Char('\n');
    return Outcome::Error;
}

CommandLine::Outcome CommandLine::parse(const QStringList &arguments, const QStringList &savedNames)
{
    QCommandLineParser parser;
    // Qt's own options are words after a single dash (-platform, -style).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        tr("Reads the systemd journal of this machine or of a remote host over SSH."));
    const QCommandLineOption helpOption({ QStringLiteral("h"), QStringLiteral("help") },
                                        tr("Shows this help and exits."));
    const QCommandLineOption versionOption({ QStringLiteral("v"), QStringLiteral("version") },
                                           tr("Shows the version and exits."));
    const QCommandLineOption connectOption(
        QStringLiteral("connect"), tr("Connects to the saved SSH connection NAME."), tr("NAME"));
    const QCommandLineOption bootOption(
        QStringLiteral("boot"),
        tr("Opens the journal of boot N: 0 is the current boot, -1 the one before."), tr("N"));
    const QCommandLineOption currentOption(QStringLiteral("current"),
                                           tr("Opens the journal of the current boot."));
    const QCommandLineOption allOption(QStringLiteral("all"), tr("Opens the complete journal."));
    const QCommandLineOption followOption(QStringLiteral("follow"),
                                          tr("With --current: follows the journal as it grows."));
    const QCommandLineOption priorityOption(
        QStringLiteral("priority"),
        tr("Shows entries of priority P and more urgent ones in the journal that --boot, "
           "--current or --all opens: 0 (emerg) to 7 (debug), or the name."),
        tr("P"));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOption(connectOption);
    parser.addOption(bootOption);
    parser.addOption(currentOption);
    parser.addOption(allOption);
    parser.addOption(followOption);
    parser.addOption(priorityOption);
    for (const char *name : qtValueOptions) {
        // The value name makes the parser take the next argument as the value. Without it,
        // "fusion" in "-style fusion" would be left as a positional argument and be rejected
        // below.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : qtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // Unlike process(), parse() neither prints nor exits, so the caller decides what to do with
    // the outcome. The error text can repeat what was typed, hence oneLine().
    if (!parser.parse(arguments))
        return fail(oneLine(parser.errorText()));
    // Help, then version, come before the checks below, so "--help --boot x" still shows the help.
    // An unknown option has already failed above.
    if (parser.isSet(helpOption)) {
        // The usage line names the program as it was called; the name is
        // what a reader types.
        text = parser.helpText();
        const int lineEnd = text.indexOf(QLatin1Char('\n'));
        // Only the first line is replaced; its line feed at lineEnd stays.
        text.replace(0, lineEnd, tr("Usage: tavrin [options]"));
        return Outcome::Help;
    }
    if (parser.isSet(versionOption)) {
        text = QStringLiteral("tavrin ")
            + AboutDialog::versionText(QStringLiteral(TAVRIN_VERSION),
                                       QStringLiteral(TAVRIN_COMMIT))
            + QLatin1Char('\n');
        return Outcome::Version;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(
            tr("Unexpected argument \"%1\".").arg(oneLine(parser.positionalArguments().first())));
    // value() returns just the last value given, so "--boot 0 --boot -1" would silently drop the
    // 0. Repeated flags have nothing to lose and are let through.
    for (const QCommandLineOption *option : { &connectOption, &bootOption, &priorityOption }) {
        if (parser.values(*option).size() > 1)
            return fail(tr("--%1 is given more than once.").arg(option->names().first()));
    }

    // Each option counts as 0 or 1 however often it is given: "--boot 0 --all" makes 2 and fails,
    // and a sum of 0 is allowed.
    const int views = int(parser.isSet(bootOption)) + int(parser.isSet(currentOption))
        + int(parser.isSet(allOption));
    if (views > 1)
        return fail(tr("--boot, --current and --all exclude each other."));
    if (parser.isSet(bootOption)) {
        boot = parser.value(bootOption);
        if (!isBootNumber(boot))
            return fail(
                tr("--boot takes a boot number such as 0 or -2, not \"%1\".").arg(oneLine(boot)));
        chosenView = View::Boot;
    } else if (parser.isSet(currentOption)) {
        chosenView = View::CurrentBoot;
    } else if (parser.isSet(allOption)) {
        chosenView = View::CompleteJournal;
    }
    if (parser.isSet(followOption)) {
        // Relies on the view chosen just above. "--boot 0 --follow" is refused too, although boot
        // 0 is the current boot.
        if (chosenView != View::CurrentBoot)
            return fail(tr("--follow goes only with --current."));
        followJournal = true;
    }
    if (parser.isSet(priorityOption)) {
        // A priority needs a view to apply to, so this check also has to come after the view is
        // chosen.
        if (chosenView == View::None)
            return fail(tr("--priority goes only with --boot, --current or --all."));
        chosenPriority = priorityFromText(parser.value(priorityOption));
        if (chosenPriority < 0)
            return fail(tr("--priority takes 0 to 7 or one of emerg, alert, crit, err, "
                           "warning, notice, info, debug, not \"%1\".")
                            .arg(oneLine(parser.value(priorityOption))));
    }
    if (parser.isSet(connectOption)) {
        connectionGiven = true;
        connection = parser.value(connectOption);
        // The name must match exactly, including case. The raw names are compared; oneLine() is
        // applied only to what the messages show.
        if (!savedNames.contains(connection)) {
            if (savedNames.isEmpty())
                return fail(tr("There is no saved connection \"%1\"; there are no saved "
                               "connections.")
                                .arg(oneLine(connection)));
            QStringList quoted;
            for (const QString &name : savedNames)
                quoted << QLatin1Char('"') + oneLine(name) + QLatin1Char('"');
            // Both texts go into one arg() call, which replaces the markers in a single pass. With
            // chained calls, a typed name containing "%2" would itself be filled in.
            return fail(tr("There is no saved connection \"%1\"; the saved connections are "
                           "%2.")
                            .arg(oneLine(connection), quoted.join(QStringLiteral(", "))));
        }
    }
    // Also reached with no options at all, which leaves the choices as they were before the call.
    return Outcome::Run;
}
