/*
 * Checks how the store of SSH connections loads, changes and writes its JSON file, including what
 * it does with files it cannot read in full or must not touch. Each test prepares the sandbox
 * first and then constructs a store, since construction is what reads the file. It then changes
 * the list and either calls save() or lets the destructor write, and afterwards reads the file and
 * its backup directly. A recurring rule is that content a rewrite would lose is copied to the
 * backup first, while a file that survives a rewrite gets no backup. Failures are brought about
 * with blocked paths and file size limits, which also work for root.
 */
#include "connectionsandbox.h"
#include "modalhelper.h"

#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTest>

#include <QCryptographicHash>
#include <QElapsedTimer>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Defaults for everything but the name, so that a test spells out just the fields it depends on.
SSHConnectionSettings *record(const QString &name, const QString &host = QStringLiteral("host"),
                              unsigned int port = 22, const QString &user = QStringLiteral("user"),
                              const QString &keyfile = QString(), bool useKeyfile = false)
{
    return SSHConnectionSettings::create(name, host, port, user, keyfile, useKeyfile);
}

// Gives the names in the store's own order, so a single comparison checks both content and
// positions.
QStringList names(SSHConnectionSerializer &store)
{
    QStringList result;
    for (SSHConnectionSettings *settings : *store.getConnectionsVector())
        result << QString::fromUtf8(settings->getName());
    return result;
}

// Destroys a store whose changes could not be written, answering the
// warning that its destructor shows; returns that warning's text.
QString destroyUnsaved(SSHConnectionSerializer *store)
{
    // Has to exist before the delete, because the destructor shows its warning and waits for the
    // answer. If no warning appears the result is a null string, which is why callers check that
    // it is not empty.
    ModalAnswer answer(ModalAnswer::accept());
    delete store;
    return answer.fired() ? answer.text() : QString();
}

// The directory comes from the build as a string literal and is joined to the rest at compile
// time. Callers check that the result is not empty, so that a missing file is noticed as such.
QByteArray golden(const QString &name)
{
    return ConnectionSandbox::read(QStringLiteral(TAVRIN_TEST_DATA_DIR "/connections/") + name);
}

// Text that does not parse, or has no such object, gives an empty object rather than an error.
// Comparisons of keys or sizes then fail, so a broken file does not pass unnoticed.
QJsonObject connectionsIn(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object().value(QStringLiteral("connections")).toObject();
}

// Loads as Alpha at position 0 and beta at position 1, the reverse of the order written here. Both
// entries carry all five basic fields, so a rewrite neither adds nor drops any of them.
const QByteArray twoConnections = R"({
    "connections": {
        "beta": { "hostname": "b.example", "port": 2222, "username": "bob",
                  "keyfile": "/k/b", "useKeyfile": true },
        "Alpha": { "hostname": "a.example", "port": 22, "username": "ann",
                   "keyfile": "", "useKeyfile": false }
    }
})";

} // namespace

// There is no shared store: each test constructs its own once the file, link or directory it needs
// is in place. The slots ending in _data fill the table for the test named before the suffix.
class TestSSHConnectionSerializer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void missingFileGivesEmptyListAndNoFile();
    void loadsInCharacterCodeOrder();
    void readsFields_data();
    void readsFields();
    void conversionsRoundTrip();
    void malformedFileUntouchedWithoutChange_data() { malformedFiles(); }
    void malformedFileUntouchedWithoutChange();
    void malformedFileKeptAsBackup_data() { malformedFiles(); }
    void malformedFileKeptAsBackup();
    void malformedFileTarget();
    void backupNeverFollowsALink();
    void storeLinkIsFollowed();
    void oddFileLeftAlone_data();
    void oddFileLeftAlone();
    void backupTakenOnlyOnce();
    void validFileHasNoBackup();
    void validFileUntouchedWithoutChange();
    void extraKeysAreNotWrittenBack();
    void lossyFileKeptAsBackup_data();
    void lossyFileKeptAsBackup();
    void faithfulFileHasNoBackup_data();
    void faithfulFileHasNoBackup();
    void backupFailureKeepsFile();
    void fileModes_data();
    void fileModes();
    void indexOfName();
    void writtenFormMatchesGolden();
    void journalFolderRoundTrip();
    void loginChoicesRoundTrip();
    void todaysFilesWrittenBackByteForByte_data();
    void todaysFilesWrittenBackByteForByte();
    void olderFileWrittenBackWithoutFolder();
    void removingEveryEntryWritesEmptyObject();
    void addUpdateRemovePositions();
    void updateWithNewNameReplacesEntry();
    void newestEntryWins_data();
    void newestEntryWins();
    void createsMissingDirectory();
    void replacesFileAtomically();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void unwritableLocation_data();
    void unwritableLocation();
    void destructorWritesChanges();
    void destructorWarnsWhenWriteFails();

private:
    // One table for two tests: the same damaged contents must stay untouched without a change, and
    // be kept as a backup when something is saved.
    static void malformedFiles();

    // Renewed for each test and each data row, so that no file, backup or changed configuration
    // path carries over.
    std::unique_ptr<ConnectionSandbox> sandbox;
};

void TestSSHConnectionSerializer::init()
{
    sandbox = std::make_unique<ConnectionSandbox>();
    QVERIFY(sandbox->isValid());
}

// Stores are gone by now, either with the scope of the test or through an explicit delete. The
// check finds a warning window that nobody answered.
void TestSSHConnectionSerializer::cleanup()
{
    sandbox.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestSSHConnectionSerializer::missingFileGivesEmptyListAndNoFile()
{
    {
        // The inner block makes the destructor run before the checks below: without changes it
        // must create neither the file nor its directory.
        SSHConnectionSerializer store;
        QVERIFY(store.getConnectionsVector()->isEmpty());
        QCOMPARE(store.fileName(), sandbox->filePath());
        QVERIFY(!store.hasUnsavedChanges());
    }
    QVERIFY(!QFileInfo::exists(sandbox->filePath()));
    QVERIFY(!QFileInfo::exists(sandbox->configPath()));
}

void TestSSHConnectionSerializer::loadsInCharacterCodeOrder()
{
    QVERIFY(sandbox->writeFile(R"({"connections": {
        "beta": {}, "alpha": {}, "Zulu": {}, "Alpha": {}, "": {}, "_x": {}, "9": {}
    }})"));
    SSHConnectionSerializer store;
    // By character code an empty name comes first, then 9 (57), A (65), Z (90), the underscore
    // (95) and a (97). An order that ignored case or followed a locale would put Alpha and alpha
    // side by side.
    const QStringList expected { QString(),
                                 QStringLiteral("9"),
                                 QStringLiteral("Alpha"),
                                 QStringLiteral("Zulu"),
                                 QStringLiteral("_x"),
                                 QStringLiteral("alpha"),
                                 QStringLiteral("beta") };
    QCOMPARE(names(store), expected);
    // get() and the vector must count positions alike and give the same record.
    QCOMPARE(store.get(2), store.getConnectionsVector()->at(2));
}

// Each row is the JSON value of a single entry and the fields expected from it. What is missing or
// of the wrong type reads as an empty string, port 0 or false, and the entry itself is still
// listed.
void TestSSHConnectionSerializer::readsFields_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<uint>("port");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("keyfile");
    QTest::addColumn<bool>("useKeyfile");

    QTest::newRow("all keys") << QByteArray(
        R"({"hostname": "h.example", "port": 2222, "username": "j\u00f6rg",
                          "keyfile": "~/.ssh/k", "useKeyfile": true})")
                              << QStringLiteral("h.example") << 2222u << QStringLiteral("j\u00f6rg")
                              << QStringLiteral("~/.ssh/k") << true;
    // An empty object is still an entry; port 0 marks a port that was not given, not a default of
    // 22.
    QTest::newRow("no keys") << QByteArray("{}") << QString() << 0u << QString() << QString()
                             << false;
    // Text is not converted, even when it holds a good number.
    QTest::newRow("port as a string")
        << QByteArray(R"({"hostname": "h", "port": "2222"})") << QStringLiteral("h") << 0u
        << QString() << QString() << false;
    QTest::newRow("port not whole")
        << QByteArray(R"({"port": 22.5})") << QString() << 0u << QString() << QString() << false;
    QTest::newRow("port negative")
        << QByteArray(R"({"port": -1})") << QString() << 0u << QString() << QString() << false;
    // 65558 is 65536 + 22, so cutting it down to 16 bits would turn it into port 22. It has to be
    // refused as 0 instead.
    QTest::newRow("port above the tcp range")
        << QByteArray(R"({"port": 65558})") << QString() << 0u << QString() << QString() << false;
    // The largest value that is accepted, which pins the upper limit from the other side.
    QTest::newRow("highest port") << QByteArray(R"({"port": 65535})") << QString() << 65535u
                                  << QString() << QString() << false;
    QTest::newRow("strings of other types")
        << QByteArray(R"({"hostname": 5, "username": true, "keyfile": ["k"]})") << QString() << 0u
        << QString() << QString() << false;
    // Only a JSON boolean switches the key file on; the text "true" does not.
    QTest::newRow("flag as a string") << QByteArray(R"({"useKeyfile": "true"})") << QString() << 0u
                                      << QString() << QString() << false;
    QTest::newRow("extra keys ignored")
        << QByteArray(R"({"hostname": "h", "password": "hunter2", "port": 23})")
        << QStringLiteral("h") << 23u << QString() << QString() << false;
    // In this row and the next two the entry is no object at all. It keeps its name and gets empty
    // fields.
    QTest::newRow("value is a number")
        << QByteArray("5") << QString() << 0u << QString() << QString() << false;
    QTest::newRow("value is a string")
        << QByteArray(R"("h.example")") << QString() << 0u << QString() << QString() << false;
    QTest::newRow("value is null")
        << QByteArray("null") << QString() << 0u << QString() << QString() << false;
}

void TestSSHConnectionSerializer::readsFields()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, hostname);
    QFETCH(uint, port);
    QFETCH(QString, username);
    QFETCH(QString, keyfile);
    QFETCH(bool, useKeyfile);

    // The value is pasted in as raw JSON, so a row can hold any type and not just an object.
    QVERIFY(sandbox->writeFile("{\"connections\": {\"c\": " + value + "}}"));
    SSHConnectionSerializer store;
    QCOMPARE(store.getConnectionsVector()->size(), 1);
    SSHConnectionSettings *settings = store.get(0);
    QCOMPARE(QString::fromUtf8(settings->getName()), QStringLiteral("c"));
    QCOMPARE(QString::fromUtf8(settings->getHostname()), hostname);
    // getPort() returns a pointer, hence the dereference before the comparison with the expected
    // number.
    QCOMPARE(*settings->getPort(), port);
    QCOMPARE(QString::fromUtf8(settings->getUsername()), username);
    QCOMPARE(QString::fromUtf8(settings->getKeyfile()), keyfile);
    QCOMPARE(settings->useKeyfile(), useKeyfile);
}

// Converts one record to JSON and back without a file. The name is no part of the object, as it
// serves as the key in the file, so it is passed in separately on the way back.
void TestSSHConnectionSerializer::conversionsRoundTrip()
{
    SSHConnectionSettings original(QStringLiteral("B\u00fcro"), QStringLiteral("h"), 2222,
                                   QStringLiteral("j\u00f6rg"), QStringLiteral("/k"), true);
    const QJsonObject object = SSHConnectionSerializer::sshSettingsToJSON(&original);
    const QStringList keys { QStringLiteral("hostname"), QStringLiteral("keyfile"),
                             QStringLiteral("port"), QStringLiteral("useKeyfile"),
                             QStringLiteral("username") };
    // Exactly five keys: this record has no journal folder, agent or jump host, and such unset
    // choices are left out instead of being written empty.
    QCOMPARE(object.keys(), keys);
    // A number and a boolean are required because the reader turns text in these places into 0 and
    // false.
    QVERIFY(object.value(QStringLiteral("port")).isDouble());
    QVERIFY(object.value(QStringLiteral("useKeyfile")).isBool());

    SSHConnectionSettings *copy
        = SSHConnectionSerializer::jsonToSSHSettings(QStringLiteral("B\u00fcro"), object);
    QVERIFY(copy != &original);
    // Compared as bytes, so that the UTF-8 form of the umlaut is checked as well.
    QCOMPARE(QByteArray(copy->getName()), QByteArray(original.getName()));
    QCOMPARE(QByteArray(copy->getHostname()), QByteArray("h"));
    QCOMPARE(*copy->getPort(), 2222u);
    QCOMPARE(QByteArray(copy->getUsername()), QByteArray(original.getUsername()));
    QCOMPARE(QByteArray(copy->getKeyfile()), QByteArray("/k"));
    QVERIFY(copy->useKeyfile());
}

void TestSSHConnectionSerializer::malformedFiles()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not json") << QByteArray("connections = alpha\n");
    // 60 bytes end in the middle of beta's host name, right after b.exam, as if writing had been
    // interrupted.
    QTest::newRow("cut short") << twoConnections.left(60);
    // The length is given explicitly because the first byte is zero, which would otherwise end the
    // string at once.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01", 5);
    // From here on the JSON is valid but has no object called connections at the top level, which
    // counts as malformed just the same.
    QTest::newRow("top-level array") << QByteArray(R"([{"connections": {}}])");
    QTest::newRow("no connections member") << QByteArray(R"({"connection": {"a": {}}})");
    QTest::newRow("connections is an array") << QByteArray(R"({"connections": [{"a": 1}]})");
    QTest::newRow("connections is a string") << QByteArray(R"({"connections": "a"})");
}

void TestSSHConnectionSerializer::malformedFileUntouchedWithoutChange()
{
    QFETCH(QByteArray, content);
    QVERIFY(sandbox->writeFile(content));
    {
        // The destructor runs at the end of the block. An empty list must not be mistaken for a
        // change and written over content the user may still want to repair.
        SSHConnectionSerializer store;
        QVERIFY(store.getConnectionsVector()->isEmpty());
    }
    QCOMPARE(sandbox->readFile(), content);
    QVERIFY(!QFileInfo::exists(sandbox->backupPath()));
}

void TestSSHConnectionSerializer::malformedFileKeptAsBackup()
{
    QFETCH(QByteArray, content);
    QVERIFY(sandbox->writeFile(content));
    // An older backup gives way to the content that is about to be replaced.
    {
        // Planted to show that the backup holds the latest replaced content and that an existing
        // one does not prevent the save.
        QFile old(sandbox->backupPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older backup");
    }
    SSHConnectionSerializer store;
    store.add(record(QStringLiteral("new")));
    QString error;
    QVERIFY2(store.save(&error), qPrintable(error));

    QCOMPARE(ConnectionSandbox::read(sandbox->backupPath()), content);
    const QJsonObject connections = connectionsIn(sandbox->readFile());
    // Nothing could be read from the damaged file, so the new one holds just the added entry.
    QCOMPARE(connections.keys(), QStringList { QStringLiteral("new") });
}

void TestSSHConnectionSerializer::backupNeverFollowsALink()
{
    // A file that a rewrite would lose is copied to tavrin.bak first; a
    // link planted there must not carry the copy into the file it names.
    const QByteArray lossy = "{\"connections\": {\"a\": {\"hostname\": 1}}}";
    QVERIFY(sandbox->writeFile(lossy));
    const QString victim = sandbox->rootPath() + QStringLiteral("/victim");
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the victim's own content");
    }
    // The link stands at the backup's path and points to the other file, so opening that path for
    // writing would overwrite the other file.
    QVERIFY(QFile::link(victim, sandbox->backupPath()));

    SSHConnectionSerializer store;
    store.add(record(QStringLiteral("new")));
    QString error;
    QVERIFY2(store.save(&error), qPrintable(error));

    QCOMPARE(ConnectionSandbox::read(victim), QByteArray("the victim's own content"));
    const QFileInfo backup(sandbox->backupPath());
    // The link itself must have been replaced by a regular file that holds the copy.
    QVERIFY(!backup.isSymLink());
    QVERIFY(backup.isFile());
    QCOMPARE(ConnectionSandbox::read(sandbox->backupPath()), lossy);
    // The entry a is still written although its host name had the wrong type; just the unreadable
    // value is gone, and the backup has it.
    QCOMPARE(connectionsIn(sandbox->readFile()).keys(),
             (QStringList { QStringLiteral("a"), QStringLiteral("new") }));
}

void TestSSHConnectionSerializer::storeLinkIsFollowed()
{
    // Dotfiles kept elsewhere: the store path is a link, and stays one.
    const QString kept = sandbox->rootPath() + QStringLiteral("/dotfiles-tavrin");
    {
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(twoConnections);
    }
    // The directory has to exist before a link can be created inside it.
    QVERIFY(QDir().mkpath(sandbox->configPath()));
    QVERIFY(QFile::link(kept, sandbox->filePath()));
    {
        SSHConnectionSerializer store;
        QCOMPARE(names(store), (QStringList { QStringLiteral("Alpha"), QStringLiteral("beta") }));
        QVERIFY(store.loadProblem().isEmpty());
        // Removes Alpha, so the file behind the link must end up with beta alone.
        store.remove(0);
        QVERIFY(store.save());
    }
    // Replacing the link by a regular file would cut the user's own copy off from later changes,
    // so both the link and the content behind it are checked.
    QCOMPARE(QFileInfo(sandbox->filePath()).symLinkTarget(), kept);
    QCOMPARE(connectionsIn(ConnectionSandbox::read(kept)).keys(),
             QStringList { QStringLiteral("beta") });
}

void TestSSHConnectionSerializer::oddFileLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("device");
    QTest::newRow("100,000 entries, beyond the size limit") << QStringLiteral("large");
}

void TestSSHConnectionSerializer::oddFileLeftAlone()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(sandbox->configPath()));
    // The system calls below take bytes in the file system's encoding, not a QString.
    const QByteArray path = QFile::encodeName(sandbox->filePath());
    // A hash and a size are enough to recognise the large content later, without keeping a second
    // copy of it for the comparison.
    QByteArray largeDigest;
    qint64 largeSize = 0;
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), sandbox->filePath()));
    } else {
        QByteArray content = "{\n    \"connections\": {\n";
        // Each entry takes more than 150 bytes, so 100,000 of them exceed 15 million bytes, well
        // past the limit of 4 MiB (4,194,304 bytes).
        for (int i = 0; i < 100000; ++i) {
            content += "        \"connection " + QByteArray::number(i)
                + "\": { \"hostname\": \"host" + QByteArray::number(i)
                + ".example.org\", \"keyfile\": \"/home/someone/.ssh/id_ed25519\", "
                  "\"port\": 22, \"useKeyfile\": true, \"username\": \"someone\" },\n";
        }
        // Takes away the comma and newline after the last entry. The JSON is then valid, so the
        // file can be refused for its size alone.
        content.chop(2);
        content += "\n    }\n}\n";
        QVERIFY(content.size() > SSHConnectionSerializer::fileSizeLimit);
        QVERIFY(sandbox->writeFile(content));
        largeDigest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
        largeSize = content.size();
    }

    // Should the store open the FIFO and wait for a writer, one comes after
    // a while, so that the test ends and says how long the start took.
    std::atomic<bool> loaded { false };
    std::thread writer;
    if (kind == QLatin1String("fifo")) {
        // The path is copied into the thread, while the flag is shared by reference and is atomic
        // because both threads use it. The loop waits at most 50 times 100 ms, about 5 seconds,
        // and stops early once loading is done.
        writer = std::thread([&loaded, path] {
            for (int i = 0; i < 50 && !loaded; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Without O_NONBLOCK this open would itself wait for a reader and the join below might
            // never return. With it, opening a FIFO that nobody reads fails at once.
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            // Opening and closing is enough: a reader that was waiting gets through and then sees
            // the end of the input.
            if (fd >= 0)
                ::close(fd);
        });
    }
    QElapsedTimer timer;
    timer.start();
    // On the heap because destroyUnsaved() deletes it later, while an answer to the warning is
    // ready.
    auto *store = new SSHConnectionSerializer;
    const qint64 loadMs = timer.elapsed();
    // Set before the join so that the writer leaves its loop instead of using up its 5 seconds.
    loaded = true;
    if (writer.joinable())
        writer.join();
    qInfo("loading took %lld ms", loadMs);

    // A store that waited on the FIFO would be released only after about 5 seconds, so a limit of
    // 1 second tells the two apart clearly.
    QVERIFY2(loadMs < 1000, qPrintable(QString::number(loadMs)));
    QVERIFY(store->getConnectionsVector()->isEmpty());
    // The list is empty for a missing file too, so the reason must be available separately and
    // name the file concerned.
    const QString problem = store->loadProblem();
    QVERIFY2(problem.contains(sandbox->filePath()), qPrintable(problem));
    QVERIFY2(problem.contains(kind == QLatin1String("large") ? QLatin1String("larger than 4 MiB")
                                                             : QLatin1String("not a regular file")),
             qPrintable(problem));

    // A connection saved now is not written over what lies there.
    store->add(record(QStringLiteral("a")));
    QString error;
    // Saving is refused rather than preceded by a backup, as the content was never read and cannot
    // be judged or copied.
    QVERIFY(!store->save(&error));
    QVERIFY2(error.contains(QLatin1String("not written over")), qPrintable(error));
    // The change is still pending, so the destructor tries again and has to warn.
    QVERIFY(!destroyUnsaved(store).isEmpty());

    const QFileInfo after(sandbox->filePath());
    if (kind == QLatin1String("fifo")) {
        // Examined with lstat() because reading a FIFO would block. It must still be one, not a
        // regular file put in its place.
        struct stat info;
        QCOMPARE(::lstat(path.constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    } else if (kind == QLatin1String("device")) {
        QCOMPARE(after.symLinkTarget(), QStringLiteral("/dev/zero"));
    } else {
        QCOMPARE(after.size(), largeSize);
        // The size alone would miss an overwrite of equal length, so the hash is compared too.
        QCOMPARE(QCryptographicHash::hash(sandbox->readFile(), QCryptographicHash::Sha256),
                 largeDigest);
    }
    QVERIFY(!QFileInfo::exists(sandbox->backupPath()));
}

void TestSSHConnectionSerializer::malformedFileTarget()
{
    // A directory where the file should be cannot be read, copied or
    // replaced, and must not be moved out of the way either.
    QVERIFY(QDir().mkpath(sandbox->filePath() + QStringLiteral("/inside")));
    // Loading gives an empty list here as well; the trouble shows when a change is to be written.
    auto *store = new SSHConnectionSerializer;
    QVERIFY(store->getConnectionsVector()->isEmpty());
    store->add(record(QStringLiteral("a")));
    QString error;
    // Both results are kept and checked after the store is destroyed. A failed check returns from
    // the test at once and would otherwise skip the answered delete.
    const bool saved = store->save(&error);
    const bool unsaved = store->hasUnsavedChanges();
    QVERIFY(!destroyUnsaved(store).isEmpty());
    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QVERIFY(unsaved);
    // The inner directory shows that the one at the store's path was neither emptied nor replaced.
    QVERIFY(QFileInfo(sandbox->filePath() + QStringLiteral("/inside")).isDir());
    QVERIFY(!QFileInfo::exists(sandbox->backupPath()));
}

void TestSSHConnectionSerializer::backupTakenOnlyOnce()
{
    const QByteArray content("not saved connections");
    QVERIFY(sandbox->writeFile(content));
    // One store for both saves: after the first one it has to know that the file on disk is now
    // its own.
    SSHConnectionSerializer store;
    store.add(record(QStringLiteral("first")));
    QVERIFY(store.save());
    store.add(record(QStringLiteral("second")));
    QVERIFY(store.save());
    // The second write replaces a file of our own; the backup still holds
    // the user's original.
    QCOMPARE(ConnectionSandbox::read(sandbox->backupPath()), content);
    // Both additions are there, so the second save went through without touching the backup.
    QCOMPARE(connectionsIn(sandbox->readFile()).size(), 2);
}

void TestSSHConnectionSerializer::validFileHasNoBackup()
{
    QVERIFY(sandbox->writeFile(twoConnections));
    SSHConnectionSerializer store;
    // Position 0 is Alpha, which leaves beta.
    store.remove(0);
    QVERIFY(store.save());
    QVERIFY(!QFileInfo::exists(sandbox->backupPath()));
    QCOMPARE(connectionsIn(sandbox->readFile()).keys(), QStringList { QStringLiteral("beta") });
}

void TestSSHConnectionSerializer::validFileUntouchedWithoutChange()
{
    QVERIFY(sandbox->writeFile(twoConnections));
    // Equal bytes could also come from a rewrite, so the modification time is compared as well.
    const QDateTime modified = QFileInfo(sandbox->filePath()).lastModified();
    {
        SSHConnectionSerializer store;
        QCOMPARE(store.getConnectionsVector()->size(), 2);
        // Reading and opening the list changes nothing.
        store.get(0);
        store.get(1);
    }
    QCOMPARE(sandbox->readFile(), twoConnections);
    QCOMPARE(QFileInfo(sandbox->filePath()).lastModified(), modified);
    // Hidden files are included in the listing so that a forgotten temporary file would be noticed
    // even with a leading dot.
    QCOMPARE(QDir(sandbox->configPath()).entryList(QDir::Files | QDir::Hidden),
             QStringList { QStringLiteral("tavrin") });
}

void TestSSHConnectionSerializer::extraKeysAreNotWrittenBack()
{
    QVERIFY(sandbox->writeFile(R"({"version": 3, "connections": {
        "a": {"hostname": "h", "port": 22, "username": "u", "keyfile": "", "useKeyfile": false,
              "password": "hunter2", "comment": "x"}
    }})"));
    SSHConnectionSerializer store;
    // Puts the record back in its own place. Nothing differs, but the store counts it as a change,
    // and without one nothing would be written.
    store.update(0, store.get(0));
    QVERIFY(store.save());
    const QByteArray written = sandbox->readFile();
    const QJsonObject top = QJsonDocument::fromJson(written).object();
    QCOMPARE(top.keys(), QStringList { QStringLiteral("connections") });
    const QJsonObject a = top.value(QStringLiteral("connections")).toObject().value("a").toObject();
    // The five known fields of an entry; password and comment are gone, as is the version at the
    // top level.
    QCOMPARE(a.size(), 5);
    QVERIFY(!written.contains("hunter2"));
    QVERIFY(!written.contains("password"));
    // What was dropped is kept aside, as the user wrote it.
    QVERIFY(ConnectionSandbox::read(sandbox->backupPath()).contains("\"comment\": \"x\""));
}

// Contents that parse but would not survive being read and written back. The names column shows
// that the entries are listed all the same, so the loss would go unnoticed without a backup.
void TestSSHConnectionSerializer::lossyFileKeptAsBackup_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("names"); // what the store lists

    // Wraps entries in the outer object, so that a row shows just the part that matters.
    const auto entries = [](const QByteArray &members) {
        return QByteArray("{\"connections\": {") + members + "}}\n";
    };
    const QStringList a { QStringLiteral("a") };
    QTest::newRow("port as a string") << entries(R"("a": {"hostname": "h", "port": "2222"})") << a;
    QTest::newRow("host name as a number") << entries(R"("a": {"hostname": 42})") << a;
    QTest::newRow("user name as an object") << entries(R"("a": {"username": {"n": 1}})") << a;
    QTest::newRow("port not whole") << entries(R"("a": {"port": 22.5})") << a;
    QTest::newRow("port negative") << entries(R"("a": {"port": -1})") << a;
    // One above the highest port, 65535, and so the first value that reads as 0.
    QTest::newRow("port above the tcp range") << entries(R"("a": {"port": 65536})") << a;
    QTest::newRow("flag as a string") << entries(R"("a": {"useKeyfile": "true"})") << a;
    QTest::newRow("key file null") << entries(R"("a": {"keyfile": null})") << a;
    QTest::newRow("journal folder as a number") << entries(R"("a": {"journalFolder": 5})") << a;
    // The agent flag is written only when it is true, so this explicit false would vanish from the
    // file. The empty jump host below is lossy for the same reason.
    QTest::newRow("agent flag false, never written") << entries(R"("a": {"useAgent": false})") << a;
    QTest::newRow("agent flag as a string") << entries(R"("a": {"useAgent": "yes"})") << a;
    QTest::newRow("jump host empty, never written") << entries(R"("a": {"jumpHost": ""})") << a;
    QTest::newRow("jump host as a number") << entries(R"("a": {"jumpHost": 22})") << a;
    QTest::newRow("entry is a number") << entries(R"("a": 5)") << a;
    QTest::newRow("entry is a string") << entries(R"("a": "h.example")") << a;
    QTest::newRow("entry is an array") << entries(R"("a": ["h", 22])") << a;
    // An object can keep one value per name, so one of the two host names would be lost.
    QTest::newRow("two entries of one name")
        << entries(R"("a": {"hostname": "first"}, "a": {"hostname": "second"})") << a;
    // The escape stands for the letter a, so names have to be compared after decoding; as raw text
    // the two look different.
    QTest::newRow("one name written two ways")
        << entries(R"("a": {"hostname": "first"}, "\u0061": {"hostname": "second"})") << a;
    QTest::newRow("a key twice in an entry") << entries(R"("a": {"port": 22, "port": 23})") << a;
    // The later object is the one that is read, hence b; everything in the first would be lost.
    QTest::newRow("connections twice")
        << QByteArray(R"({"connections": {"a": {}}, "connections": {"b": {}}})")
        << QStringList { QStringLiteral("b") };
    QTest::newRow("unknown key in an entry")
        << entries(R"("a": {"hostname": "h", "comment": "office"})") << a;
    QTest::newRow("unknown top-level key")
        << QByteArray(R"({"version": 2, "connections": {"a": {}}})") << a;
    // The name is cut at the NUL and listed as a, so the rest of it would not be written back.
    QTest::newRow("NUL in a name")
        << entries(R"("a\u0000b": {})") << QStringList { QStringLiteral("a") };
    QTest::newRow("NUL in a host name") << entries(R"("a": {"hostname": "h\u0000x"})") << a;
    // A single bad field is enough: the backup holds the whole file, not just the entry concerned.
    QTest::newRow("one bad entry among good ones")
        << entries(R"("a": {"hostname": "h"}, "b": {"port": "22"}, "c": {})")
        << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
}

void TestSSHConnectionSerializer::lossyFileKeptAsBackup()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, names);
    QVERIFY(sandbox->writeFile(content));
    SSHConnectionSerializer store;
    // The local variable from QFETCH hides the helper of the same name, hence the leading colons.
    QCOMPARE(::names(store), names);
    store.add(record(QStringLiteral("new")));
    QString error;
    QVERIFY2(store.save(&error), qPrintable(error));
    // The backup must be an exact copy of the bytes, including spacing and duplicates that a
    // parsed form would not keep.
    QCOMPARE(ConnectionSandbox::read(sandbox->backupPath()), content);
    QVERIFY(connectionsIn(sandbox->readFile()).contains(QStringLiteral("new")));
}

// The opposite of the lossy table: contents that look unusual but lose nothing. A backup here
// would mean that the check for losses is too strict.
void TestSSHConnectionSerializer::faithfulFileHasNoBackup_data()
{
    QTest::addColumn<QByteArray>("content");

    const auto entries = [](const QByteArray &members) {
        return QByteArray("{\"connections\": {") + members + "}}\n";
    };
    QTest::newRow("every key") << twoConnections;
    // Filling in defaults for absent keys adds to the file but takes nothing away.
    QTest::newRow("missing keys") << entries(R"("a": {}, "b": {"hostname": "h"})");
    QTest::newRow("no connections") << entries("");
    // Port 0 is what an unreadable port turns into, but when it is written out as such it is kept
    // and no loss.
    QTest::newRow("port zero and the highest port")
        << entries(R"("a": {"port": 0}, "b": {"port": 65535})");
    // 22.0 is the same number as 22, so writing it without the fraction is no loss, unlike 22.5 in
    // the lossy table.
    QTest::newRow("port written with a fraction of zero") << entries(R"("a": {"port": 22.0})");
    QTest::newRow("empty name") << entries(R"("": {"hostname": "h"})");
    // A key counts as repeated only within its own object, not when another entry has it too.
    QTest::newRow("same keys in different entries")
        << entries(R"("a": {"hostname": "x", "port": 1}, "b": {"hostname": "y", "port": 2})");
    // Texts equal to key names must not be taken for repeated keys. In the next row quotes, braces
    // and commas inside texts must not be taken for structure either.
    QTest::newRow("values that read like keys")
        << entries(R"("a": {"hostname": "port", "username": "hostname", "keyfile": "a"})");
    QTest::newRow("quotes, braces and commas in texts")
        << entries(R"("a \"{,}\" b": {"hostname": "x\",\"port\": 1", "keyfile": "[{\\\"}] \\"})");
    // An escaped name alone is harmless; it becomes a loss only if it decodes to a name that is
    // there already.
    QTest::newRow("escaped names that differ") << entries(R"("\u0061": {}, "b": {})");
    QTest::newRow("journal folder")
        << entries(R"("a": {"hostname": "h", "journalFolder": "/var/log/journal/remote"})");
    QTest::newRow("agent and jump host")
        << entries(R"("a": {"hostname": "h", "useAgent": true, "jumpHost": "ann@bastion:2200"})");
}

void TestSSHConnectionSerializer::faithfulFileHasNoBackup()
{
    QFETCH(QByteArray, content);
    QVERIFY(sandbox->writeFile(content));
    // Parsed independently of the store, so that it cannot share a reading mistake with the code
    // under test.
    const QJsonObject before = connectionsIn(content);
    SSHConnectionSerializer store;
    store.add(record(QStringLiteral("new")));
    QString error;
    QVERIFY2(store.save(&error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(sandbox->backupPath()));
    // Everything the file held is in the rewritten one.
    const QJsonObject after = connectionsIn(sandbox->readFile());
    QCOMPARE(after.size(), before.size() + 1);
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        const QJsonObject written = after.value(it.key()).toObject();
        const QJsonObject read = it.value().toObject();
        // Goes through the fields of the original only. Defaults that the store adds to entries
        // with missing keys are thereby allowed.
        for (auto field = read.constBegin(); field != read.constEnd(); ++field)
            QCOMPARE(written.value(field.key()), field.value());
    }
}

void TestSSHConnectionSerializer::backupFailureKeepsFile()
{
    // Bigger than the size limit below: the backup cannot be written, so the
    // file must not be replaced either.
    const QByteArray content = "{\"connections\": {\"a\": {\"port\": \"22\"}}, \"pad\": \""
        + QByteArray(400, 'p') + "\"}";
    QVERIFY(sandbox->writeFile(content));
    // Loaded before the limit is set, so that only the save is affected by it.
    auto store = std::make_unique<SSHConnectionSerializer>();
    store->add(record(QStringLiteral("new")));

    // The old limit is kept for restoring. Only the soft limit is lowered below, as an
    // unprivileged process could not raise the hard one again.
    struct rlimit previous;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    // The content holds 400 filler bytes, so its copy cannot fit into 128.
    small.rlim_cur = 128;
    // Going past the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with an error that the store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool saved = store->save(&error);
    // Limit and handler are restored before any check, since a failed check returns at once and
    // would leave them in force for the following tests and for any log file.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved);
    // The message must name the backup, not the store's file, as that is the write that failed.
    QVERIFY2(error.contains(sandbox->backupPath()), qPrintable(error));
    QCOMPARE(sandbox->readFile(), content);
    // Neither a partial backup nor a temporary file may remain next to the untouched original.
    QCOMPARE(QDir(sandbox->configPath()).entryList(QDir::Files | QDir::Hidden),
             QStringList { QStringLiteral("tavrin") });

    // The next save takes the backup first, as the first one should have.
    QVERIFY(store->save());
    QCOMPARE(ConnectionSandbox::read(sandbox->backupPath()), content);
}

// Access for group and others is always taken away while the owner's bits stay: 0644 and 0640
// become 0600, and 0400 remains 0400. The backup gets the same mode as the rewritten file.
void TestSSHConnectionSerializer::fileModes_data()
{
    QTest::addColumn<int>("existingMode"); // -1: no file yet
    QTest::addColumn<bool>("malformed");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("backupMode"); // -1: no backup

    QTest::newRow("new file") << -1 << false << 0600 << -1;
    QTest::newRow("world-readable file") << 0644 << false << 0600 << -1;
    QTest::newRow("group-readable file") << 0640 << false << 0600 << -1;
    QTest::newRow("owner-only file") << 0600 << false << 0600 << -1;
    QTest::newRow("read-only file keeps its mode") << 0400 << false << 0400 << -1;
    QTest::newRow("world-readable malformed file") << 0644 << true << 0600 << 0600;
    QTest::newRow("read-only malformed file") << 0400 << true << 0400 << 0400;
}

void TestSSHConnectionSerializer::fileModes()
{
    QFETCH(int, existingMode);
    QFETCH(bool, malformed);
    QFETCH(int, fileMode);
    QFETCH(int, backupMode);

    // Gives -1 if the file does not exist, which matches the table's mark for no backup.
    const auto modeOf = [](const QString &path) {
        struct stat status;
        return ::stat(QFile::encodeName(path).constData(), &status) == 0
            ? int(status.st_mode & 07777)
            : -1;
    };
    if (existingMode >= 0) {
        QVERIFY(sandbox->writeFile(malformed ? QByteArray("not json") : twoConnections));
        // Set explicitly after writing, so that the starting mode does not depend on the umask of
        // whoever runs the tests.
        QCOMPARE(::chmod(QFile::encodeName(sandbox->filePath()).constData(), mode_t(existingMode)),
                 0);
    }
    // The usual umask, under which files come out world-readable.
    const mode_t oldUmask = ::umask(022);
    // Kept outside the block so that the umask is restored before the result is checked, as a
    // failed check would leave the test early.
    bool saved = false;
    {
        SSHConnectionSerializer store;
        store.add(record(QStringLiteral("new")));
        saved = store.save();
    }
    ::umask(oldUmask);
    QVERIFY(saved);
    // Even 0400 does not prevent the save: the file is replaced by a rename, for which write
    // permission on the directory is what counts.
    QCOMPARE(modeOf(sandbox->filePath()), fileMode);
    QCOMPARE(modeOf(sandbox->backupPath()), backupMode);
}

// Finds positions by name, with and without a second argument. The two additions go to the front,
// the later one first.
void TestSSHConnectionSerializer::indexOfName()
{
    QVERIFY(sandbox->writeFile(twoConnections));
    SSHConnectionSerializer store;
    store.add(record(QStringLiteral("beta")));
    store.add(record(QStringLiteral("B\u00fcro")));
    // B\u00fcro, beta, Alpha, beta
    QCOMPARE(store.indexOf(QStringLiteral("B\u00fcro")), 0);
    QCOMPARE(store.indexOf(QStringLiteral("beta")), 1);
    // The position given as second argument does not count as a match: the beta at 1 is passed
    // over and the one at 3 is found, while Alpha at 2 has no second entry and gives -1.
    QCOMPARE(store.indexOf(QStringLiteral("beta"), 1), 3);
    QCOMPARE(store.indexOf(QStringLiteral("Alpha"), 2), -1);
    // Names are compared exactly.
    QCOMPARE(store.indexOf(QStringLiteral("alpha")), -1);
    // A trailing space makes it a different name, so nothing is trimmed for the comparison.
    QCOMPARE(store.indexOf(QStringLiteral("Alpha ")), -1);
}

// Pins the exact text of the file, so a change in indentation, escaping or key order shows up
// here.
void TestSSHConnectionSerializer::writtenFormMatchesGolden()
{
    SSHConnectionSerializer store;
    store.add(record(QStringLiteral("alpha"), QStringLiteral("alpha.example"), 22,
                     QStringLiteral("ann"), QStringLiteral("/home/ann/.ssh/id_rsa"), false));
    store.add(record(QStringLiteral("B\u00fcro"), QStringLiteral("buero.example"), 2222,
                     QStringLiteral("j\u00f6rg"), QStringLiteral("~/.ssh/id_ed25519"), true));
    // An empty name and the highest port are written like others, without special treatment.
    store.add(record(QString(), QStringLiteral("h"), 65535, QStringLiteral("u"), QString(), false));
    QVERIFY(store.hasUnsavedChanges());
    QString error;
    QVERIFY2(store.save(&error), qPrintable(error));
    // A successful save clears the mark, so the destructor has nothing left to write.
    QVERIFY(!store.hasUnsavedChanges());
    const QByteArray expected = golden(QStringLiteral("three.json"));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(sandbox->readFile(), expected);
}

void TestSSHConnectionSerializer::journalFolderRoundTrip()
{
    // Spaces, quotes, a dollar sign and an accented letter: the folder has to come back from the
    // file exactly, whatever needs escaping in JSON.
    const QString folder = QStringLiteral("/srv/a \"b\" $(c) \u00e9");
    {
        SSHConnectionSerializer store;
        store.add(SSHConnectionSettings::create(QStringLiteral("collector"),
                                                QStringLiteral("logs.example"), 22,
                                                QStringLiteral("ann"), QString(), false, folder));
        store.add(record(QStringLiteral("plain")));
        QString error;
        QVERIFY2(store.save(&error), qPrintable(error));
    }
    // Holds one entry with a folder and one without, which also fixes that the second has no such
    // key.
    const QByteArray expected = golden(QStringLiteral("folder.json"));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(sandbox->readFile(), expected);

    SSHConnectionSerializer again;
    // plain was added last and so stood first in the old store. After loading, the order by name
    // applies again.
    QCOMPARE(names(again), (QStringList { QStringLiteral("collector"), QStringLiteral("plain") }));
    QCOMPARE(again.get(0)->journalFolder(), folder);
    // An absent folder reads as an empty string, not as the neighbour's value.
    QCOMPARE(again.get(1)->journalFolder(), QString());
    // Written back unchanged, with nothing to keep aside.
    again.update(0, again.get(0));
    QVERIFY(again.save());
    QCOMPARE(sandbox->readFile(), expected);
    QVERIFY(!QFileInfo::exists(sandbox->backupPath()));
}

void TestSSHConnectionSerializer::loginChoicesRoundTrip()
{
    {
        SSHConnectionSerializer store;
        // The last three arguments are journal folder, agent and jump host. This entry uses the
        // agent and has no user name, and the next one uses a key file and no agent, so a mix-up
        // between the flags would show.
        store.add(SSHConnectionSettings::create(QStringLiteral("web"), QStringLiteral("web"), 22,
                                                QString(), QString(), false, QString(), true,
                                                QStringLiteral("ann@bastion.example:2200")));
        store.add(SSHConnectionSettings::create(QStringLiteral("inner"), QStringLiteral("10.0.0.5"),
                                                22, QStringLiteral("bob"), QStringLiteral("/k"),
                                                true, QString(), false, QStringLiteral("bastion")));
        store.add(record(QStringLiteral("plain")));
        QString error;
        QVERIFY2(store.save(&error), qPrintable(error));
    }
    const QByteArray expected = golden(QStringLiteral("choices.json"));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(sandbox->readFile(), expected);

    SSHConnectionSerializer again;
    QCOMPARE(
        names(again),
        (QStringList { QStringLiteral("inner"), QStringLiteral("plain"), QStringLiteral("web") }));
    // Position 0 is now inner, since loading sorts by name; web, which was added first, is at 2.
    QVERIFY(!again.get(0)->useAgent());
    QVERIFY(again.get(0)->useKeyfile());
    QCOMPARE(again.get(0)->jumpHost(), QStringLiteral("bastion"));
    QVERIFY(!again.get(1)->useAgent());
    QCOMPARE(again.get(1)->jumpHost(), QString());
    QVERIFY(again.get(2)->useAgent());
    QVERIFY(!again.get(2)->useKeyfile());
    QCOMPARE(again.get(2)->jumpHost(), QStringLiteral("ann@bastion.example:2200"));
    // The missing user name stays empty and is not filled in from the jump host's ann.
    QCOMPARE(QByteArray(again.get(2)->getUsername()), QByteArray());
    again.update(0, again.get(0));
    QVERIFY(again.save());
    QCOMPARE(sandbox->readFile(), expected);
    // An agent flag that is true and a jump host with text are both written again, so unlike false
    // or an empty string they need no backup.
    QVERIFY(!QFileInfo::exists(sandbox->backupPath()));
}

// The reference files that other tests compare against, now used as input: what the store writes
// must also be what it reads without loss.
void TestSSHConnectionSerializer::todaysFilesWrittenBackByteForByte_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("three connections") << QStringLiteral("three.json");
    QTest::newRow("a journal folder") << QStringLiteral("folder.json");
    QTest::newRow("no connections") << QStringLiteral("empty.json");
}

void TestSSHConnectionSerializer::todaysFilesWrittenBackByteForByte()
{
    QFETCH(QString, file);
    const QByteArray before = golden(file);
    QVERIFY(!before.isEmpty());
    QVERIFY(sandbox->writeFile(before));
    {
        SSHConnectionSerializer store;
        // None of these files mentions an agent or a jump host, so the defaults have to be false
        // and empty.
        for (SSHConnectionSettings *settings : *store.getConnectionsVector()) {
            QVERIFY(!settings->useAgent());
            QCOMPARE(settings->jumpHost(), QString());
        }
        // A change that changes nothing, so that the file is written.
        store.add(record(QStringLiteral("passing")));
        // The entry just added is at position 0, so this removes it again and the original order
        // is back.
        store.remove(0);
        QString error;
        QVERIFY2(store.save(&error), qPrintable(error));
    }
    // Byte for byte, so even a changed space or line break in the written form would fail.
    QCOMPARE(sandbox->readFile(), before);
    QVERIFY(!QFileInfo::exists(sandbox->backupPath()));
}

void TestSSHConnectionSerializer::olderFileWrittenBackWithoutFolder()
{
    // A file of a version that knew no journal folders.
    QVERIFY(sandbox->writeFile(twoConnections));
    SSHConnectionSerializer store;
    QCOMPARE(store.getConnectionsVector()->size(), 2);
    for (SSHConnectionSettings *settings : *store.getConnectionsVector())
        QCOMPARE(settings->journalFolder(), QString());
    // Replaces an entry by itself to mark a change, as save() has to write here for the test to
    // mean anything.
    store.update(0, store.get(0));
    QVERIFY(store.save());
    QVERIFY(!QFileInfo::exists(sandbox->backupPath()));
    const QJsonObject written = connectionsIn(sandbox->readFile());
    // Equal objects mean that no key was added either: an empty journal folder is left out of the
    // file.
    QCOMPARE(written, connectionsIn(twoConnections));
}

void TestSSHConnectionSerializer::removingEveryEntryWritesEmptyObject()
{
    QVERIFY(sandbox->writeFile(twoConnections));
    {
        SSHConnectionSerializer store;
        // The higher position first, so that the removal does not shift the other one.
        store.remove(1);
        store.remove(0);
        // There is no save() here: the destructor writes the empty list at the end of the block.
        // An emptied list must count as a change and must not be mistaken for one that was never
        // filled.
        QVERIFY(store.getConnectionsVector()->isEmpty());
    }
    const QByteArray expected = golden(QStringLiteral("empty.json"));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(sandbox->readFile(), expected);
}

// Follows the records by address through each operation: add() puts a record at the front,
// update() replaces in place, and remove() moves the later ones up.
void TestSSHConnectionSerializer::addUpdateRemovePositions()
{
    QVERIFY(sandbox->writeFile(twoConnections));
    SSHConnectionSerializer store;
    // Held on to from before the changes, to see later where they went and whether they can still
    // be read.
    SSHConnectionSettings *alpha = store.get(0);
    SSHConnectionSettings *beta = store.get(1);
    QCOMPARE(names(store), (QStringList { QStringLiteral("Alpha"), QStringLiteral("beta") }));

    SSHConnectionSettings *gamma = record(QStringLiteral("gamma"));
    store.add(gamma);
    QCOMPARE(store.get(0), gamma);
    QCOMPARE(store.get(1), alpha);
    QCOMPARE(store.get(2), beta);

    SSHConnectionSettings *delta = record(QStringLiteral("delta"));
    // Position 1 is Alpha since gamma was put in front, so delta replaces Alpha and beta stays at
    // 2.
    store.update(1, delta);
    QCOMPARE(
        names(store),
        (QStringList { QStringLiteral("gamma"), QStringLiteral("delta"), QStringLiteral("beta") }));

    store.remove(0);
    // After gamma's removal delta has moved from 1 to 0, so positions remembered from before a
    // change are no longer valid.
    QCOMPARE(store.get(0), delta);
    QCOMPARE(store.get(1), beta);
    QCOMPARE(store.getConnectionsVector()->size(), 2);

    // Replaced and removed records stay usable by whoever still holds them.
    QCOMPARE(QByteArray(alpha->getHostname()), QByteArray("a.example"));
    QCOMPARE(QByteArray(gamma->getName()), QByteArray("gamma"));
}

void TestSSHConnectionSerializer::updateWithNewNameReplacesEntry()
{
    QVERIFY(sandbox->writeFile(twoConnections));
    {
        SSHConnectionSerializer store;
        // The file keeps entries by name, so saving under a new name has to drop beta as well;
        // otherwise both would be there after the next start.
        store.update(1, record(QStringLiteral("renamed"), QStringLiteral("r.example")));
        QCOMPARE(names(store),
                 (QStringList { QStringLiteral("Alpha"), QStringLiteral("renamed") }));
    }
    const QJsonObject connections = connectionsIn(sandbox->readFile());
    QCOMPARE(connections.keys(),
             (QStringList { QStringLiteral("Alpha"), QStringLiteral("renamed") }));
    QCOMPARE(connections.value("renamed").toObject().value("hostname").toString(),
             QStringLiteral("r.example"));
}

void TestSSHConnectionSerializer::newestEntryWins_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("saved over a loaded entry") << true;
    QTest::newRow("saved twice in one run") << false;
}

// The list may hold a name twice but the file cannot. The later addition is nearer the front, and
// that is the entry that must be written.
void TestSSHConnectionSerializer::newestEntryWins()
{
    QFETCH(bool, fromFile);
    if (fromFile)
        QVERIFY(sandbox->writeFile(twoConnections));
    {
        SSHConnectionSerializer store;
        // When there is no file, the older entry is added in the same run and must lose in the
        // same way as a loaded one.
        if (!fromFile)
            store.add(record(QStringLiteral("beta"), QStringLiteral("older.example")));
        store.add(record(QStringLiteral("beta"), QStringLiteral("newer.example"), 2200));
        // Both stay listed for the rest of the run.
        QCOMPARE(names(store).count(QStringLiteral("beta")), 2);
    }
    // Host and port are both checked, so that a mixture of the two entries would not pass.
    const QJsonObject beta = connectionsIn(sandbox->readFile()).value("beta").toObject();
    QCOMPARE(beta.value("hostname").toString(), QStringLiteral("newer.example"));
    QCOMPARE(beta.value("port").toInt(), 2200);
}

void TestSSHConnectionSerializer::createsMissingDirectory()
{
    const QString deep = sandbox->rootPath() + QStringLiteral("/not/yet/there");
    // Three directory levels are missing. The path is set before the store is constructed, as the
    // store takes its file name from it.
    sandbox->setConfigPath(deep);
    {
        SSHConnectionSerializer store;
        QCOMPARE(store.fileName(), deep + QStringLiteral("/tavrin"));
        store.add(record(QStringLiteral("a")));
    }
    // Read through the full path, with the destructor at the end of the block having created the
    // directories.
    QCOMPARE(connectionsIn(ConnectionSandbox::read(deep + QStringLiteral("/tavrin"))).keys(),
             QStringList { QStringLiteral("a") });
}

void TestSSHConnectionSerializer::replacesFileAtomically()
{
    QVERIFY(sandbox->writeFile(twoConnections));
    // A second name for the old file: written in place, it would show the
    // new content too; replaced by rename, it keeps the old one whole.
    const QString oldName = sandbox->rootPath() + QStringLiteral("/old-tavrin");
    // A hard link, not a symbolic one: both names lead to the same file until one of them is
    // replaced.
    QCOMPARE(::link(QFile::encodeName(sandbox->filePath()).constData(),
                    QFile::encodeName(oldName).constData()),
             0);
    SSHConnectionSerializer store;
    store.remove(0);
    QVERIFY(store.save());
    // The old name must still show the complete former content, Alpha included.
    QCOMPARE(ConnectionSandbox::read(oldName), twoConnections);
    QCOMPARE(connectionsIn(sandbox->readFile()).keys(), QStringList { QStringLiteral("beta") });
    // No temporary file is left behind.
    QCOMPARE(QDir(sandbox->configPath()).entryList(QDir::Files | QDir::Hidden),
             QStringList { QStringLiteral("tavrin") });
}

void TestSSHConnectionSerializer::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<int>("added");
    // Below Qt's 16 KiB write buffer the bytes would reach the disk only
    // inside commit(), where a failure went unseen.
    QTest::newRow("a few connections") << 1;
    // Many entries make the writes start before the commit, so the failure is met at a different
    // point, but the outcome must be the same.
    QTest::newRow("many connections") << 100;
}

void TestSSHConnectionSerializer::fullDiskKeepsOldFile()
{
    QFETCH(int, added);
    QVERIFY(sandbox->writeFile(twoConnections));
    SSHConnectionSerializer store;
    // The names differ from each other and from the loaded ones, so each addition gives an entry
    // of its own in the file.
    for (int i = 0; i < added; ++i)
        store.add(record(QStringLiteral("connection %1").arg(i), QStringLiteral("host.example")));

    // A file size limit makes writes fail the way a full disk does, for
    // root too.
    struct rlimit previous;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    // Low enough to make both rows fail: the test counts on even three entries taking more than
    // 512 bytes.
    small.rlim_cur = 512;
    // Left at its default the signal would end the test program at the first write past the limit.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool saved = store.save(&error);
    // Restored before the checks and before the second save, which needs the room.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    // A failed save must keep the changes marked, or neither a later save nor the destructor would
    // try again.
    QVERIFY(store.hasUnsavedChanges());
    QCOMPARE(sandbox->readFile(), twoConnections);
    QCOMPARE(QDir(sandbox->configPath()).entryList(QDir::Files | QDir::Hidden),
             QStringList { QStringLiteral("tavrin") });

    // With room again the same store writes everything.
    QVERIFY(store.save());
    // The two loaded entries plus all the additions, so the failed attempt lost nothing from the
    // list.
    QCOMPARE(connectionsIn(sandbox->readFile()).size(), added + 2);
}

// Two obstacles that hold for root as well, where taking away write permission would have no
// effect.
void TestSSHConnectionSerializer::unwritableLocation_data()
{
    QTest::addColumn<bool>("parentIsFile");
    QTest::newRow("configuration path under a regular file") << true;
    QTest::newRow("target is a directory") << false;
}

void TestSSHConnectionSerializer::unwritableLocation()
{
    QFETCH(bool, parentIsFile);
    QString target;
    if (parentIsFile) {
        const QString blocker = sandbox->rootPath() + QStringLiteral("/blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a file, not a directory");
        file.close();
        // A regular file cannot contain a directory, so the configuration directory can never be
        // created here.
        sandbox->setConfigPath(blocker + QStringLiteral("/config"));
        target = blocker + QStringLiteral("/config/tavrin");
    } else {
        QVERIFY(QDir().mkpath(sandbox->filePath()));
        target = sandbox->filePath();
    }

    auto *store = new SSHConnectionSerializer;
    // Fetched while the store exists, since the checks come after its destruction.
    const QString fileName = store->fileName();
    store->add(record(QStringLiteral("a")));
    QString error;
    const bool saved = store->save(&error);
    const bool unsaved = store->hasUnsavedChanges();
    const QString warning = destroyUnsaved(store);
    QCOMPARE(fileName, target);
    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    QVERIFY(unsaved);
    // The destructor tries again and must give the same reason that save() reported, together with
    // the file concerned.
    QVERIFY2(warning.contains(target) && warning.contains(error), qPrintable(warning));
    // Whatever stood in the way must still be there, unchanged in content or kind.
    if (parentIsFile)
        QCOMPARE(ConnectionSandbox::read(sandbox->rootPath() + QStringLiteral("/blocker")),
                 QByteArray("a file, not a directory"));
    else
        QVERIFY(QFileInfo(target).isDir());
}

void TestSSHConnectionSerializer::destructorWritesChanges()
{
    {
        // Not expected to be used: it is there to notice, and to close, a warning that a
        // successful write must not show.
        ModalAnswer answer(ModalAnswer::accept(), 500);
        auto *store = new SSHConnectionSerializer;
        store->add(record(QStringLiteral("a"), QStringLiteral("a.example")));
        // The delete is the only trigger for writing, as save() is not called.
        delete store;
        QVERIFY(!answer.fired());
    }
    QCOMPARE(connectionsIn(sandbox->readFile()).value("a").toObject().value("hostname").toString(),
             QStringLiteral("a.example"));
}

void TestSSHConnectionSerializer::destructorWarnsWhenWriteFails()
{
    const QString blocker = sandbox->rootPath() + QStringLiteral("/blocker");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An empty file is enough to block the path below it.
    file.close();
    sandbox->setConfigPath(blocker + QStringLiteral("/config"));

    auto *store = new SSHConnectionSerializer;
    store->add(record(QStringLiteral("a")));
    // Starts with a value other than the expected one, so the comparison below fails if the format
    // was never read.
    Qt::TextFormat format = Qt::AutoText;
    ModalAnswer answer([&format](QWidget *box) {
        // Text format belongs to message boxes, so another kind of window is just accepted and
        // then fails the class name check.
        if (auto *message = qobject_cast<QMessageBox *>(box))
            format = message->textFormat();
        ModalAnswer::accept()(box);
    });
    // Shows the warning and returns after the action above has accepted it, so the captured format
    // is filled in by then.
    delete store;
    QVERIFY(answer.fired());
    QCOMPARE(answer.className(), QStringLiteral("QMessageBox"));
    // File names and reasons are shown as they are, never as markup.
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(answer.text().contains(blocker + QStringLiteral("/config/tavrin")),
             qPrintable(answer.text()));
    QVERIFY2(answer.text().contains(QStringLiteral("could not be created")),
             qPrintable(answer.text()));
}

// An application with widgets is needed even for these file tests, because the store's destructor
// may open a message box.
QTEST_MAIN(TestSSHConnectionSerializer)
#include "tst_sshconnectionserializer.moc"
