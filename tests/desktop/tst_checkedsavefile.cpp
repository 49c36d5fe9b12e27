/*
 * Provokes real write failures and checks that each way of saving reports the system's reason and
 * leaves the old file whole. The three writers go through one helper, so the same checks run on a
 * full disk, under a file size limit and on a read-only file system. The saved-connections writer
 * also has its warning dialog answered and inspected. Folder permissions do not bind root, so
 * those cases start this program again as another user, and main() sends such a run to a single
 * save instead of the tests. Cases whose mount or user switch is not available are skipped.
 */
#include "connectionsandbox.h"
#include "modalhelper.h"
#include "smallfilesystem.h"

#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"
#include "desktop/checkedsavefile.h"
#include "viewer/exportjob.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the first argument this turns the program into the single-save child; writeAsNobody() passes
// it and main() looks for it.
const char childFlag[] = "--write-as-child";
const uid_t nobody = 65534;

// Expected reasons come from strerror() and not from fixed wording, so the checks do not depend on
// how the C library phrases them.
QString reasonFor(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Prepares files without the class under test. The flush is part of the result because QFile
// buffers, so a failed write may show only there.
bool writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Keeps the permission and set-id bits and drops the file type. A failed stat gives 0, which no
// test expects, so a missing file cannot pass for a right mode.
mode_t modeOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// Hidden entries are included so that a leftover temporary file with a leading dot is seen too.
// The names come sorted, so lists compared with the result must be sorted as well.
QStringList entries(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// Lowers the file size limit for as long as it lives. Writes beyond it fail
// with EFBIG instead of killing the process, and root is bound by it too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The signal is ignored before the limit drops, so there is no moment in which an
        // oversized write could end the process.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ok = ::getrlimit(RLIMIT_FSIZE, &previous) == 0;
        struct rlimit lower = previous;
        // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again,
        // so lowering that one would make the destructor's restore fail.
        lower.rlim_cur = bytes;
        ok = ok && ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        // The handler comes back last, once the old limit is in force again; the reverse order
        // would leave the low limit with the signal's old action.
        std::signal(SIGXFSZ, oldHandler);
    }
    // A copy would restore the limit and the handler a second time, possibly while the other
    // object still needs them.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    // False if the limit could not be read or not be set; a test must check it, or a save could
    // succeed simply because nothing limited it.
    bool isActive() const { return ok; }

private:
    struct rlimit previous;
    void (*oldHandler)(int);
    bool ok = false;
};

// The three ways the program saves a file, each reporting like the program:
// true or false and the reason.
enum class Writer { CheckedSaveFile, SavedConnections, Export };

// Builds content whose size grows with the count. The names run from "connection 0", so a count of
// 1 holds only that one and a count of 2 adds "connection 1", which tells new content from old.
QByteArray connectionsJson(int count)
{
    QJsonObject connections;
    for (int i = 0; i < count; ++i) {
        SSHConnectionSettings settings(QStringLiteral("connection %1").arg(i),
                                       QStringLiteral("host%1.example").arg(i), 22,
                                       QStringLiteral("user"), QString(), false);
        connections.insert(QString::fromUtf8(settings.getName()),
                           SSHConnectionSerializer::sshSettingsToJSON(&settings));
    }
    QJsonObject top;
    top.insert(QStringLiteral("connections"), connections);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

// Saves `count` connections (or a text of that many lines) to `path` with
// the given writer. For the store, `path` must be the store's file; the
// store's own warning is checked as well.
bool saveWith(Writer writer, const QString &path, int count, QString *error,
              QString *warning = nullptr, Qt::TextFormat *warningFormat = nullptr)
{
    switch (writer) {
    case Writer::CheckedSaveFile: {
        CheckedSaveFile file(path);
        const bool saved = file.save(connectionsJson(count));
        *error = file.errorString();
        return saved;
    }
    case Writer::SavedConnections: {
        auto store = std::make_unique<SSHConnectionSerializer>();
        // Stops the whole run before anything is saved if the store points elsewhere. targetIn()
        // must have set the configuration path before this store is made.
        if (store->fileName() != path)
            qFatal("the store writes %s", qPrintable(store->fileName()));
        // These names differ from those in the prepared file: a count of 2 adds "new 0" and "new
        // 1".
        for (int i = 0; i < count; ++i)
            store->add(SSHConnectionSettings::create(QStringLiteral("new %1").arg(i),
                                                     QStringLiteral("h"), 22, QStringLiteral("u"),
                                                     QString(), false));
        // This save reports through the error string; the dialog is provoked separately below, by
        // a second attempt.
        const bool saved = store->save(error);
        // A caller that passes a warning must pass a format as well, since the handler writes
        // through that pointer. Without a warning the dialog check is left out.
        if (!saved && warning) {
            // What the user is told when a dialog saves.
            ModalAnswer answer([warningFormat](QWidget *box) {
                // The format is read while the box is still open; accepting it afterwards ends the
                // dialog.
                if (auto *message = qobject_cast<QMessageBox *>(box))
                    *warningFormat = message->textFormat();
                ModalAnswer::accept()(box);
            });
            // The answer object is set up before this call because the call may open a modal
            // dialog, which would otherwise wait for a user. If no dialog appears, the warning
            // stays empty and the caller's search for the path in it fails.
            store->saveChanges();
            *warning = answer.fired() ? answer.text() : QString();
        }
        // A store left with changes tries once more when it goes, and warns
        // again.
        ModalAnswer atExit(ModalAnswer::accept());
        // The store is destroyed by hand while atExit still exists. Left to the end of the scope,
        // atExit would go first, being declared later, and the store's last warning would find
        // nobody to answer it.
        store.reset();
        return saved;
    }
    case Writer::Export:
        // The export takes a C string. The temporary byte array behind the pointer lives until the
        // full expression ends, so it outlasts the call.
        return writeToExportFile(path, connectionsJson(count).constData(), error);
    }
    // Each enumerator returns inside the switch, so only a value outside the enum could get here.
    return false;
}

QByteArray readAll(const QString &path)
{
    return ConnectionSandbox::read(path);
}

// Runs this test program again as the user nobody, to write `path` with the
// given way of saving; returns the exit code, or -1 when it did not run.
int writeAsNobody(const QString &how, const QString &path, const QByteArray &content,
                  QString *output)
{
    QProcess child;
    // Merging the channels puts messages from setpriv itself into the same output as the child's
    // reason, so a failed start can be explained.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Besides the user and group, root's supplementary groups are dropped, since they could still
    // grant access to the file or folder. The five arguments from the program path on are what
    // main() expects as argc 5.
    child.start(QStringLiteral("setpriv"),
                { QStringLiteral("--reuid=%1").arg(nobody),
                  QStringLiteral("--regid=%1").arg(nobody), QStringLiteral("--clear-groups"),
                  QCoreApplication::applicationFilePath(), QString::fromLatin1(childFlag), how,
                  path, QString::fromUtf8(content) });
    // The wait also returns false when setpriv could not be started. After a timeout the child is
    // killed and waited for, so it cannot go on writing while the test continues.
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        *output = QStringLiteral("did not finish");
        return -1;
    }
    *output = QString::fromLocal8Bit(child.readAll());
    // A crash becomes -1, which cannot be mistaken for 0 (saved) or 3 (refused).
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// The part of the program that runs as nobody: one save, its reason on
// standard output, and the result as exit code (0 saved, 3 failed).
int writeAsChild(const char *how, const char *path, const char *content)
{
    // The probe returns before it touches the path. It shows only that the user can start this
    // program at all, which may fail when the build folder is closed to others.
    if (std::strcmp(how, "probe") == 0)
        return 0;
    const QString fileName = QFile::decodeName(path);
    QString error;
    bool saved = false;
    if (std::strcmp(how, "export") == 0) {
        saved = writeToExportFile(fileName, content, &error);
    } else {
        CheckedSaveFile file(fileName);
        // Any other word, such as "atomic", leaves the fallback off, so the save has to go through
        // a replacement file.
        file.setDirectWriteFallback(std::strcmp(how, "fallback") == 0);
        saved = file.save(content, qint64(std::strlen(content)));
        error = file.errorString();
    }
    // The reason is written in the local 8-bit encoding because writeAsNobody() decodes the output
    // that way.
    std::fputs(error.toLocal8Bit().constData(), stdout);
    return saved ? 0 : 3;
}

} // namespace

// Lets Writer be a column type in the test tables. The macro specialises a template of the global
// namespace, so it stands outside the unnamed one.
Q_DECLARE_METATYPE(Writer)

// Saving a whole file so that a full disk, a size limit or a read-only file
// system never leave the user with an empty or cut file while reporting
// success: the class that does it and both of its users, on real faults.
class TestCheckedSaveFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each table row, so no row sees files or settings that another row
    // left in its sandbox.
    void init();
    void cleanup();

    void savesAndReplaces_data();
    void savesAndReplaces();
    void fullDiskKeepsOldFile_data() { writersAndSizes(); }
    void fullDiskKeepsOldFile();
    void sizeLimitKeepsOldFile_data() { writersAndSizes(); }
    void sizeLimitKeepsOldFile();
    void readOnlyFileSystem_data();
    void readOnlyFileSystem();
    void permissions_data();
    void permissions();
    void directWriteInUnwritableFolder_data();
    void directWriteInUnwritableFolder();

private:
    static void writersAndSizes();
    // Where the writer saves inside `directory`; the store is pointed there.
    QString targetIn(Writer writer, const QString &directory);

    std::unique_ptr<ConnectionSandbox> sandbox;
};

void TestCheckedSaveFile::init()
{
    sandbox = std::make_unique<ConnectionSandbox>();
    QVERIFY(sandbox->isValid());
}

void TestCheckedSaveFile::cleanup()
{
    sandbox.reset();
    // A dialog still present here means that a save opened a window which nobody closed; it would
    // also disturb the next row.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// For the store this also changes state: it redirects the configuration path, so it must be called
// before saveWith() creates the store. The other writers simply take the returned path.
QString TestCheckedSaveFile::targetIn(Writer writer, const QString &directory)
{
    if (writer == Writer::SavedConnections) {
        sandbox->setConfigPath(directory);
        return directory + QStringLiteral("/tavrin");
    }
    return directory + QStringLiteral("/saved.json");
}

// Shared by the full-disk and size-limit tests: three writers with two sizes give six rows. The
// small size matters because its failure may appear only at the final flush, where it is easily
// missed.
void TestCheckedSaveFile::writersAndSizes()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<int>("count"); // connections written

    const QList<QPair<const char *, Writer>> writers {
        { "checked save file", Writer::CheckedSaveFile },
        { "saved connections", Writer::SavedConnections },
        { "export", Writer::Export },
    };
    for (const auto &writer : writers) {
        // Far below the 16 KiB that Qt buffers: the bytes would reach the
        // disk only inside commit().
        QTest::addRow("%s, small", writer.first) << writer.second << 2;
        QTest::addRow("%s, larger than the disk", writer.first) << writer.second << 300;
    }
}

void TestCheckedSaveFile::savesAndReplaces_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("content");
    // A null array means that no file exists beforehand, which differs from an array that is
    // merely empty; the test asks isNull() for this reason.
    QTest::newRow("new file") << QByteArray() << QByteArray("new\n");
    // Going from 5000 bytes to 5 would show a tail of old content if the file were only
    // overwritten from its start.
    QTest::newRow("longer file replaced") << QByteArray(5000, 'o') << QByteArray("short");
    QTest::newRow("emptied") << QByteArray("old") << QByteArray("");
    QTest::newRow("above Qt's buffer") << QByteArray("old") << QByteArray(70000, 'n');
}

void TestCheckedSaveFile::savesAndReplaces()
{
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, content);
    const QString path = sandbox->rootPath() + QStringLiteral("/file");
    if (!existing.isNull())
        QVERIFY(writeRaw(path, existing));
    // A second name for the old file shows that it was replaced, not
    // rewritten in place.
    const QString oldName = sandbox->rootPath() + QStringLiteral("/old");
    if (!existing.isNull())
        QCOMPARE(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(oldName).constData()), 0);

    CheckedSaveFile file(path);
    QCOMPARE(file.fileName(), path);
    QVERIFY2(file.save(content), qPrintable(file.errorString()));
    QVERIFY(file.errorString().isEmpty());
    QCOMPARE(readAll(path), content);
    // The hard link still leads to the old file. An in-place write would have changed the content
    // under both names.
    if (!existing.isNull())
        QCOMPARE(readAll(oldName), existing);
    // One entry belongs to the sandbox itself. The saved file makes two and the link to the old
    // one three, so a forgotten temporary file would raise the count.
    QCOMPARE(entries(sandbox->rootPath()).size(), existing.isNull() ? 2 : 3);
}

void TestCheckedSaveFile::fullDiskKeepsOldFile()
{
    QFETCH(Writer, writer);
    QFETCH(int, count);

    SmallFileSystem disk;
    // mount() returns an empty string on success and otherwise the reason, which becomes the skip
    // message.
    const QString unmounted = disk.mount();
    if (!unmounted.isEmpty())
        QSKIP(qPrintable(unmounted));
    const QString path = targetIn(writer, disk.path());
    const QByteArray old = connectionsJson(1);
    QVERIFY(writeRaw(path, old));
    // The disk is filled only after the old file is in place, since that file needs room too.
    QVERIFY(disk.fill());

    QString error;
    QString warning;
    Qt::TextFormat format = Qt::AutoText;
    QVERIFY(!saveWith(writer, path, count, &error, &warning, &format));
    QVERIFY2(error.contains(reasonFor(ENOSPC)), qPrintable(error));
    QCOMPARE(readAll(path), old);
    // No temporary file is left to take the space.
    QStringList expected { QFileInfo(path).fileName(), QStringLiteral("filler") };
    // entries() returns its names sorted, so the expected list has to be in order before the two
    // are compared.
    expected.sort();
    QCOMPARE(entries(disk.path()), expected);
    if (writer == Writer::SavedConnections) {
        QVERIFY2(warning.contains(path) && warning.contains(error), qPrintable(warning));
        // Plain text keeps characters such as "<" in a path or reason from being taken for markup
        // in the message box.
        QCOMPARE(format, Qt::PlainText);
    }

    // With room again the same save goes through.
    QVERIFY(disk.makeRoom());
    // Always two connections, whatever the row says, because 300 would not fit even on the emptied
    // disk.
    QVERIFY2(saveWith(writer, path, 2, &error), qPrintable(error));
    QVERIFY(readAll(path) != old);
    // The old file holds only "connection 0", so an entry numbered 1 can come only from the new
    // save.
    QVERIFY(readAll(path).contains(writer == Writer::SavedConnections ? "new 1" : "connection 1"));
}

void TestCheckedSaveFile::sizeLimitKeepsOldFile()
{
    QFETCH(Writer, writer);
    QFETCH(int, count);

    const QString path = targetIn(writer, sandbox->configPath());
    // The folder has to exist before the old file can be written into it.
    QVERIFY(QDir().mkpath(sandbox->configPath()));
    const QByteArray old = connectionsJson(1);
    QVERIFY(writeRaw(path, old));

    QString error;
    QString warning;
    Qt::TextFormat format = Qt::AutoText;
    bool saved = true;
    {
        // Below every new content, above nothing that the test must write.
        FileSizeLimit limit(96);
        QVERIFY(limit.isActive());
        saved = saveWith(writer, path, count, &error, &warning, &format);
    }
    // Checked only after the block has ended and lifted the limit. The limit binds the whole
    // process, so it would also cut a test log that goes to a file.
    QVERIFY(!saved);
    QVERIFY2(error.contains(reasonFor(EFBIG)), qPrintable(error));
    QCOMPARE(readAll(path), old);
    QCOMPARE(entries(sandbox->configPath()), QStringList { QFileInfo(path).fileName() });
    if (writer == Writer::SavedConnections) {
        QVERIFY2(warning.contains(path) && warning.contains(error), qPrintable(warning));
        QCOMPARE(format, Qt::PlainText);
    }
}

void TestCheckedSaveFile::readOnlyFileSystem_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::newRow("checked save file") << Writer::CheckedSaveFile;
    QTest::newRow("saved connections") << Writer::SavedConnections;
    QTest::newRow("export") << Writer::Export;
}

void TestCheckedSaveFile::readOnlyFileSystem()
{
    QFETCH(Writer, writer);
    SmallFileSystem disk;
    const QString unmounted = disk.mount();
    if (!unmounted.isEmpty())
        QSKIP(qPrintable(unmounted));
    const QString path = targetIn(writer, disk.path());
    const QByteArray old = connectionsJson(1);
    QVERIFY(writeRaw(path, old));
    // The old file must be written before this step, as nothing can be created afterwards. A
    // failed remount fails the test instead of skipping it, because mounting has already worked.
    const QString readOnly = disk.remountReadOnly();
    QVERIFY2(readOnly.isEmpty(), qPrintable(readOnly));

    QString error;
    QString warning;
    Qt::TextFormat format = Qt::AutoText;
    // One size is enough here: a read-only file system refuses a write however short it is.
    QVERIFY(!saveWith(writer, path, 2, &error, &warning, &format));
    QVERIFY2(error.contains(reasonFor(EROFS)), qPrintable(error));
    QCOMPARE(readAll(path), old);
    if (writer == Writer::SavedConnections) {
        QVERIFY2(warning.contains(path) && warning.contains(error), qPrintable(warning));
        QCOMPARE(format, Qt::PlainText);
    }
}

void TestCheckedSaveFile::permissions_data()
{
    QTest::addColumn<int>("umaskBits");
    QTest::addColumn<int>("existingMode"); // -1: no file yet
    QTest::addColumn<bool>("limited"); // at most 0600
    QTest::addColumn<int>("expectedMode");

    QTest::newRow("new file, umask 022") << 022 << -1 << true << 0600;
    QTest::newRow("new file, umask 000") << 0 << -1 << true << 0600;
    QTest::newRow("world-readable file narrowed") << 022 << 0644 << true << 0600;
    QTest::newRow("group-writable file narrowed") << 0 << 0664 << true << 0600;
    // A limit only takes bits away: 0400 within 0600 stays 0400, while 0664 in the row above loses
    // its group and other bits and becomes 0600.
    QTest::newRow("stricter mode kept") << 022 << 0400 << true << 0400;
    QTest::newRow("private mode kept") << 022 << 0600 << true << 0600;
    // Without a limit a new file gets the usual 0666 less the umask, and 022 leaves 0644.
    QTest::newRow("unlimited new file follows the umask") << 022 << -1 << false << 0644;
    QTest::newRow("unlimited existing file keeps its mode") << 022 << 0640 << false << 0640;
}

void TestCheckedSaveFile::permissions()
{
    QFETCH(int, umaskBits);
    QFETCH(int, existingMode);
    QFETCH(bool, limited);
    QFETCH(int, expectedMode);

    const QString path = sandbox->rootPath() + QStringLiteral("/file");
    if (existingMode >= 0) {
        QVERIFY(writeRaw(path, "old"));
        // The mode is set after writing, since a file of mode 0400 could not be opened for writing
        // by an ordinary user. chmod() also ignores the umask, so the mode is exact.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existingMode)), 0);
    }
    const mode_t oldUmask = ::umask(mode_t(umaskBits));
    CheckedSaveFile file(path);
    if (limited)
        file.setMaximumPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The result is kept and checked only after the umask is restored. A failing check returns at
    // once, and the umask is process-wide, so later tests would inherit it.
    const bool saved = file.save(QByteArray("new"));
    ::umask(oldUmask);
    QVERIFY2(saved, qPrintable(file.errorString()));
    QCOMPARE(readAll(path), QByteArray("new"));
    QCOMPARE(int(modeOf(path)), expectedMode);
}

void TestCheckedSaveFile::directWriteInUnwritableFolder_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("fileWritable");
    QTest::addColumn<bool>("saves");

    // Replacing a file means creating another one beside it, which needs write permission on the
    // folder; being allowed to write the file does not help.
    QTest::newRow("atomic save needs the folder") << QStringLiteral("atomic") << true << false;
    QTest::newRow("fallback writes the file in place")
        << QStringLiteral("fallback") << true << true;
    QTest::newRow("export writes the file in place") << QStringLiteral("export") << true << true;
    QTest::newRow("fallback on a file the user may not write")
        << QStringLiteral("fallback") << false << false;
    QTest::newRow("export of a file the user may not write")
        << QStringLiteral("export") << false << false;
}

void TestCheckedSaveFile::directWriteInUnwritableFolder()
{
    QFETCH(QString, how);
    QFETCH(bool, fileWritable);
    QFETCH(bool, saves);

    // Root may write everywhere; the folder's permission shows only for
    // another user.
    if (::geteuid() != 0)
        QSKIP("running a save as another user needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv (util-linux) is needed to run a save as another user");
    QString output;
    // Any result but 0 means that the user switch or the program start failed, which says nothing
    // about saving, so the test is skipped.
    if (writeAsNobody(QStringLiteral("probe"), QString(), QByteArray(), &output) != 0)
        QSKIP(
            qPrintable(QStringLiteral("the user nobody cannot run this test program: ") + output));

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // A QTemporaryDir is open to its owner only. Without this the other user could not even reach
    // the folder inside it.
    QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString folder = root.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    // Root keeps the folder and others may enter and list it but not create files there. The mode
    // is set explicitly because the one from mkdir depends on the umask.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString path = folder + QStringLiteral("/export.txt");
    // The old content is longer than the new, 300 bytes against 8, so an in-place write that did
    // not truncate would be noticed.
    const QByteArray old(300, 'o');
    QVERIFY(writeRaw(path, old));
    if (fileWritable)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
    // With 0644 only the owner may write, so the ownership set above decides alone whether the
    // other user can change the file.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);

    const int result = writeAsNobody(how, path, "new text", &output);
    // Any other code means that the child did not get as far as a verdict, and its output is shown
    // instead of being counted as a refused save.
    QVERIFY2(result == 0 || result == 3, qPrintable(output));
    QCOMPARE(result == 0, saves);
    if (saves) {
        QCOMPARE(readAll(path), QByteArray("new text"));
        // The user's file is the same file, with its owner and mode.
        QCOMPARE(int(modeOf(path)), 0644);
        QCOMPARE(QFileInfo(path).ownerId(), uint(nobody));
    } else {
        // The child's printed reason must name the denied permission, so a save that failed for
        // some other cause does not pass.
        QVERIFY2(output.contains(reasonFor(EACCES)), qPrintable(output));
        QCOMPARE(readAll(path), old);
    }
    QCOMPARE(entries(folder), QStringList { QStringLiteral("export.txt") });
}

int main(int argc, char *argv[])
{
    // The child is recognised before a QApplication exists, so a run as the other user needs no
    // display and starts no tests.
    if (argc == 5 && std::strcmp(argv[1], childFlag) == 0)
        return writeAsChild(argv[2], argv[3], argv[4]);
    // A full QApplication is needed because the store's warnings are message boxes.
    QApplication app(argc, argv);
    TestCheckedSaveFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_checkedsavefile.moc"
