/*
 * Between construction and destruction, the guard's message handler stores messages in a file-wide
 * list instead of printing them. A fatal message searches that list for the platform's
 * explanation, prints the line built by failureLine and ends the process. Otherwise the destructor
 * replays the list in order of arrival. The list and the previous handler are shared by the whole
 * file, so guards must not overlap.
 */
#include "app/displayguard.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

struct HeldMessage
{
    // The message context carries bare pointers, so the strings are copied to outlast the handler
    // call.
    QtMsgType type;
    QByteArray file;
    QByteArray function;
    QByteArray category;
    int line;
    QString text;
};

QMutex heldMutex;
QVector<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;

bool isPlatformCategory(const QByteArray &category)
{
    return category.startsWith("qt.qpa");
}

void guardHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker lock(&heldMutex);
    if (type != QtFatalMsg) {
        held.append({ type, QByteArray(context.file), QByteArray(context.function),
                      QByteArray(context.category), context.line, text });
        return;
    }
    // The first of the platform's messages says why; those after it are
    // what followed from it ("could not load the plugin").
    QString reason;
    // Without a matching category the reason stays empty, which failureLine accepts.
    for (const HeldMessage &message : qAsConst(held)) {
        if (isPlatformCategory(message.category)) {
            reason = message.text;
            break;
        }
    }
    const QByteArray line = DisplayGuard::failureLine(reason).toLocal8Bit() + '\n';
    std::fputs(line.constData(), stderr);
    // _Exit need not flush open streams.
    std::fflush(stderr);
    // Returning would let Qt abort. The application object is half built,
    // so nothing may run on the way out: no destructors, no exit handlers.
    std::_Exit(1);
}

} // namespace

DisplayGuard::DisplayGuard()
{
    previousHandler = qInstallMessageHandler(guardHandler);
}

DisplayGuard::~DisplayGuard()
{
    // Restored before the replay, or guardHandler would hold the replayed messages again.
    qInstallMessageHandler(previousHandler);
    QVector<HeldMessage> messages;
    {
        QMutexLocker lock(&heldMutex);
        messages.swap(held);
    }
    for (const HeldMessage &message : qAsConst(messages)) {
        // Null pointers were stored as empty arrays and become null again here.
        const QMessageLogContext context(
            message.file.isEmpty() ? nullptr : message.file.constData(), message.line,
            message.function.isEmpty() ? nullptr : message.function.constData(),
            message.category.isEmpty() ? nullptr : message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

QString DisplayGuard::failureLine(const QString &platformReason)
{
    const QString start = QStringLiteral("Tavrin needs a graphical session: ");
    // A variable set to an empty string counts as unset. With all three empty, platformReason is
    // ignored.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return start + QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set.");
    if (platformReason.isEmpty())
        return start + QStringLiteral("no display could be opened.");
    return start + QStringLiteral("no display could be opened (") + platformReason
        + QStringLiteral(").");
}
