/*
 * Drives SettingsFile against real files in a temporary folder, checking both what it reports and
 * what it leaves on disk. Most tests put something at the settings path, construct a SettingsFile,
 * which loads at once, change values in memory and call save(). The outcome is then read by other
 * means, through a separate QSettings, the raw bytes or stat(), so that loading and saving cannot
 * cover for each other's mistakes. The last test runs the program itself and watches its standard
 * error.
 */
#include "desktop/regularfile.h"
#include "desktop/settingsfile.h"
#include "programenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

// The settings file read into memory and written back whole: only a regular
// file within the size limit is read, anything else is left as it is, a file
// that is no INI file is kept aside before it is replaced, and the values
// mean what QSettings made of them.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void oddFileLeftAlone_data();
    void oddFileLeftAlone();
    void junkKeptAsBackup_data();
    void junkKeptAsBackup();
    void valuesMeanWhatQSettingsWrote();
    void changesWrittenTogether();
    void otherWritersKept();
    void noChangeNoWrite();
    void programStartsBesideAFifo();

private:
    // The warnings expected in the tests spell out this file name, so the two have to change
    // together.
    QString path() const { return folder->filePath("tavrin.conf"); }
    static QByteArray read(const QString &name);
    void write(const QByteArray &bytes) const;

    // Replaced before each data row, which deletes the previous folder with its contents: no row
    // finds a settings file or backup left by another.
    std::unique_ptr<QTemporaryDir> folder;
};

void TestSettingsFile::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
}

QByteArray TestSettingsFile::read(const QString &name)
{
    // A file that cannot be opened reads as empty, just like an empty one, so tests that need to
    // know whether a file is there ask QFileInfo::exists().
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestSettingsFile::write(const QByteArray &bytes) const
{
    // The file is closed when this returns, so a SettingsFile constructed next sees all the bytes.
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

void TestSettingsFile::oddFileLeftAlone_data()
{
    // The test takes the kind apart by its beginning and end: "link" puts the object behind a
    // symbolic link, "fifo" and "device" choose what is made. Whatever matches neither these nor
    // "folder" becomes the large file.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("FIFO") << "fifo"
                          << "it is not a regular file";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "it is not a regular file";
    QTest::newRow("link to a device node") << "link to device"
                                           << "it is not a regular file";
    QTest::newRow("folder") << "folder"
                            << "it is not a regular file";
    QTest::newRow("100 MB of keys") << "large"
                                    << "it is larger than 256 KiB";
}

void TestSettingsFile::oddFileLeftAlone()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    // What lies at the path, or behind the link there.
    const QString target = kind.startsWith("link") ? folder->filePath("target") : path();
    const QByteArray targetName = QFile::encodeName(target);
    QByteArray largeDigest;
    if (kind.endsWith("fifo")) {
        QCOMPARE(::mkfifo(targetName.constData(), 0600), 0);
    } else if (kind.endsWith("device")) {
        // A node of the test's own for the null device: nothing here ever
        // opens it, and what is checked is that it is still the node.
        if (::geteuid() != 0)
            QSKIP("only root makes a device node");
        QCOMPARE(::mknod(targetName.constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(target));
    } else {
        // The group and numbering give the file a key Junk/key1, which is looked up after loading
        // to show that no part of the file was taken in.
        QByteArray content = "[Junk]\n";
        const QByteArray line = "key%1=a value that fills the file up to a hundred megabytes\n";
        content.reserve(100 * 1000 * 1000 + line.size());
        for (int i = 0; content.size() < 100 * 1000 * 1000; ++i)
            content += QByteArray(line).replace("%1", QByteArray::number(i));
        write(content);
        // The content goes out of scope here; its digest is enough to tell later whether any byte
        // changed.
        largeDigest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    }
    if (kind.startsWith("link"))
        QVERIFY(QFile::link(target, path()));
    // stat() follows a link, so for the link rows this describes the target and not the link.
    struct stat before;
    QCOMPARE(::stat(targetName.constData(), &before), 0);

    // Should the file be opened and block, a writer comes after a while, so
    // that the test ends and says how long the reading took.
    std::atomic<bool> loaded { false };
    std::thread writer;
    if (kind.endsWith("fifo")) {
        // Waits up to 100 x 100 ms, about 10 s, or until loading is done. O_NONBLOCK keeps this
        // open from blocking in turn: with no reader it fails at once, while a reader stuck in
        // open() is released and then meets the end of the file.
        writer = std::thread([&loaded, targetName] {
            for (int i = 0; i < 100 && !loaded; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int fd = ::open(targetName.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
    }
    // Has to be set up before the constructor, which is what warns. It is also a check, since Qt
    // Test fails a test whose expected message never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Settings file .*tavrin\\.conf cannot be read and "
                                            "keeps its defaults: "
                                            + QRegularExpression::escape(reason) + "$"));
    QElapsedTimer clock;
    clock.start();
    SettingsFile settings(path());
    const qint64 readMs = clock.elapsed();
    loaded = true;
    // Joined before the first check that follows: a failing check returns from the function, and
    // destroying a thread that is still joinable ends the whole process.
    if (writer.joinable())
        writer.join();
    // A load that blocked would last until the writer comes at about 10 s, so 5 s separates the
    // two cases clearly.
    QVERIFY2(readMs < 5000, qPrintable(QString::number(readMs)));
    QVERIFY2(settings.loadProblem().contains(path()), qPrintable(settings.loadProblem()));
    QVERIFY2(settings.loadProblem().contains(reason), qPrintable(settings.loadProblem()));
    QVERIFY(!settings.contains("Junk/key1"));
    QCOMPARE(settings.value("Viewer/priority", 3), QVariant(3));

    // A change is not written over what lies there.
    settings.setValue("Viewer/priority", 6);
    // The change counts in memory even though the file is off limits: 6 is returned, no longer the
    // default 3.
    QCOMPARE(settings.value("Viewer/priority", 3), QVariant(6));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Settings file .*tavrin\\.conf cannot be written, so "
                                            "the changes are not kept: .*not written over$"));
    QString error;
    QVERIFY(!settings.save(&error));
    QVERIFY2(error.contains("not written over"), qPrintable(error));
    // A failed save keeps the changes pending instead of dropping them.
    QVERIFY(settings.hasUnsavedChanges());

    struct stat after;
    QCOMPARE(::stat(targetName.constData(), &after), 0);
    // A file renamed over the old one would have another inode, even with the same mode and size.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_size, before.st_size);
    // The target could be untouched while the link had been replaced by a file, so the link is
    // checked by itself.
    if (kind.startsWith("link"))
        QCOMPARE(QFileInfo(path()).symLinkTarget(), target);
    if (kind == "large")
        QCOMPARE(QCryptographicHash::hash(read(path()), QCryptographicHash::Sha256), largeDigest);
    // Nothing is moved aside either: backups are for regular files whose content is not INI, as in
    // junkKeptAsBackup().
    QVERIFY(!QFileInfo::exists(RegularFile::backupName(path())));
}

void TestSettingsFile::junkKeptAsBackup_data()
{
    QTest::addColumn<QByteArray>("junk");

    QByteArray binary;
    // Repeatable junk: 7919 is odd, so every run of 256 bytes holds each byte value once, starting
    // 13, 252, 235. The 4096 bytes hold each value 16 times, NUL and line ends included.
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 7919 + 13) % 256);
    QTest::newRow("binary data") << binary;
    // The length is given because the text would otherwise end at the NUL: 9 bytes for the section
    // line, 10 for the key, then the NUL and the line end make 21.
    QTest::newRow("a NUL in an INI line") << QByteArray("[Viewer]\npriority=6\0\n", 21);
    QTest::newRow("a section line without its end") << QByteArray("[Viewer\npriority=6\n");
}

void TestSettingsFile::junkKeptAsBackup()
{
    QFETCH(QByteArray, junk);
    write(junk);

    // The reason is left open as ".+", since the rows are junk in different ways.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Settings file .*tavrin\\.conf keeps its defaults, "
                                            "since .+; it is kept as .*tavrin\\.conf\\.bak when "
                                            "settings are next saved$"));
    SettingsFile settings(path());
    // Junk is not a load problem in the sense of oddFileLeftAlone(): the file may be replaced,
    // provided its bytes are kept first.
    QVERIFY(settings.loadProblem().isEmpty());
    QCOMPARE(settings.value("Viewer/priority", 3), QVariant(3));
    // Nothing changed: nothing is written, and no backup is made.
    QVERIFY(settings.save());
    QCOMPARE(read(path()), junk);
    QVERIFY(!QFileInfo::exists(RegularFile::backupName(path())));

    settings.setValue("Viewer/priority", 5);
    QVERIFY(settings.save());
    QCOMPARE(read(RegularFile::backupName(path())), junk);
    const QSettings written(path(), QSettings::IniFormat);
    QCOMPARE(written.status(), QSettings::NoError);
    // The full key list shows that nothing from the junk was carried over, not even the priority
    // line that two of the rows contain.
    QCOMPARE(written.allKeys(), QStringList { "Viewer/priority" });
    QCOMPARE(written.value("Viewer/priority").toInt(), 5);

    // Once replaced, the file is an INI file: a later save keeps the backup.
    settings.setValue("Viewer/priority", 4);
    QVERIFY(settings.save());
    // Had the second save made a backup again, this would hold the INI file with priority 5
    // instead of the junk.
    QCOMPARE(read(RegularFile::backupName(path())), junk);
}

void TestSettingsFile::valuesMeanWhatQSettingsWrote()
{
    // Values that strain the INI format: bytes with NULs, whose length 10 must be given,
    // separators and accented letters inside a string, a list, a QRect, and a key with a space and
    // no group.
    const QVariantMap values {
        { "MainWindow/geometry", QByteArray("\x01\xd9\xd0\xcb\x00\x03\x00\x00\xff\n", 10) },
        { "MainWindow/reverse", true },
        { "MainWindow/lastHost", QStringLiteral("web, db; \u00e9t\u00e9 @home") },
        { "Viewer/priority", 6 },
        { "Viewer/words", QStringList { "one", "two" } },
        { "Viewer/place", QRect(1, 2, 3, 4) },
        { "top level", QStringLiteral("=[x]") },
    };
    {
        // The inner scope matters: QSettings writes its file at the latest when destroyed, and the
        // SettingsFile below reads it straight away.
        QSettings settings(path(), QSettings::IniFormat);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            settings.setValue(it.key(), it.value());
    }
    SettingsFile settings(path());
    // Compared with what QSettings reads from the file, not with the map, because the INI format
    // does not keep every type: a number can come back as text.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        QCOMPARE(settings.value(it.key()), QSettings(path(), QSettings::IniFormat).value(it.key()));

    // Written back, every value reads as it did.
    settings.setValue("Viewer/priority", 2);
    QVERIFY(settings.save());
    const QSettings written(path(), QSettings::IniFormat);
    QCOMPARE(written.status(), QSettings::NoError);
    // With the same number of keys and each one looked up below, none can have been lost or added.
    QCOMPARE(written.allKeys().size(), values.size());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.key() != "Viewer/priority")
            QCOMPARE(written.value(it.key()), it.value());
    }
    QCOMPARE(written.value("Viewer/priority").toInt(), 2);
}

void TestSettingsFile::changesWrittenTogether()
{
    write("[Viewer]\npriority=6\nignoreCase=false\n");
    const QByteArray before = read(path());
    SettingsFile settings(path());
    QCOMPARE(settings.value("Viewer/priority").toInt(), 6);
    settings.setValue("Viewer/priority", 4);
    settings.setValue("Viewer/useRegexp", true);
    settings.remove("Viewer/ignoreCase");
    QVERIFY(!settings.contains("Viewer/ignoreCase"));
    QVERIFY(settings.hasUnsavedChanges());
    // Nothing reaches the file until the save.
    QCOMPARE(read(path()), before);

    QVERIFY(settings.save());
    QVERIFY(!settings.hasUnsavedChanges());
    const QSettings written(path(), QSettings::IniFormat);
    // ignoreCase is missing from the list, so the removal reached the file along with the two set
    // values.
    QCOMPARE(written.allKeys(), QStringList({ "Viewer/priority", "Viewer/useRegexp" }));
    QCOMPARE(written.value("Viewer/priority").toInt(), 4);
    QCOMPARE(written.value("Viewer/useRegexp").toBool(), true);
    QVERIFY(!QFileInfo::exists(RegularFile::backupName(path())));
}

void TestSettingsFile::otherWritersKept()
{
    // Another instance of the program saves between this one's start and
    // its save: its values stay, except where both changed the same key.
    write("[Viewer]\npriority=6\n");
    SettingsFile settings(path());
    {
        // Destroyed at the end of the block, so its values are in the file before the save below.
        QSettings other(path(), QSettings::IniFormat);
        other.setValue("Viewer/fixedFont", true);
        other.setValue("Viewer/priority", 1);
    }
    settings.setValue("Viewer/priority", 4);
    QVERIFY(settings.save());
    const QSettings written(path(), QSettings::IniFormat);
    // Both changed priority, 1 there and 4 here, and the later save wins. fixedFont was not in the
    // file when this instance loaded it, so save() must take in the file's present content.
    QCOMPARE(written.value("Viewer/priority").toInt(), 4);
    QCOMPARE(written.value("Viewer/fixedFont").toBool(), true);

    // Where the file went away meanwhile, only this one's changes are
    // written, as QSettings does.
    QVERIFY(QFile::remove(path()));
    // Only colours is pending now. The priority of 4 was settled by the save before and is not
    // written again, which is why the new file has a single key.
    settings.setValue("Viewer/colours", false);
    QVERIFY(settings.save());
    QCOMPARE(QSettings(path(), QSettings::IniFormat).allKeys(), QStringList { "Viewer/colours" });
}

void TestSettingsFile::noChangeNoWrite()
{
    SettingsFile missing(path());
    // With nothing to write, saving succeeds and does not create the file.
    QVERIFY(missing.save());
    QVERIFY(!QFileInfo::exists(path()));

    write("[Viewer]\npriority=6\n");
    SettingsFile settings(path());
    // The value goes from the loaded 6 to 2 and back, so what counts at the save is where it ends,
    // not that it was set.
    settings.setValue("Viewer/priority", 6);
    settings.setValue("Viewer/priority", 2);
    settings.setValue("Viewer/priority", 6);
    QVERIFY(settings.save());
    QCOMPARE(QSettings(path(), QSettings::IniFormat).value("Viewer/priority").toInt(), 6);
}

void TestSettingsFile::programStartsBesideAFifo()
{
    // The real program with a FIFO as its settings file: it tells why it is
    // not read and goes on, rather than waiting for a writer that never
    // comes.
    const QString home = folder->filePath("home");
    QVERIFY(QDir().mkpath(home + "/config"));
    const QByteArray fifo = QFile::encodeName(home + "/config/tavrin.conf");
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QProcessEnvironment environment = programEnvironment(home);
    // Lets the program start where there is no display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(programPath(), QStringList());
    QVERIFY(program.waitForStarted(10000));
    QByteArray errors;
    QElapsedTimer clock;
    clock.start();
    // Ends on the message, after 30 s or when the program exits. The waits are short so that all
    // three are looked at again, and the output is collected because the message may arrive in
    // pieces.
    while (!errors.contains("tavrin.conf cannot be read") && clock.elapsed() < 30000
           && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        errors += program.readAllStandardError();
    }
    // Stopped before the output is judged, so a failing check does not leave the program running.
    program.kill();
    QVERIFY(program.waitForFinished(10000));
    QVERIFY2(errors.contains("tavrin.conf cannot be read and keeps its defaults: it is not a "
                             "regular file"),
             errors.constData());
    struct stat info;
    // lstat() looks at the path itself, so a link put in the FIFO's place would not pass.
    QCOMPARE(::lstat(fifo.constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
