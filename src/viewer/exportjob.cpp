#include "viewer/exportjob.h"

#include "desktop/checkedsavefile.h"
#include "desktop/plaintextguard.h"
#include "run/pendingwait.h"
#include "text/logview.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextCodec>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>

void ExportJob::exportView(LogView *view, QWidget *parent)
{
    run(tr("Export filtered journal entries"), view, parent, {}, {}, {}, true);
}

void ExportJob::exportSelection(LogView *view, QWidget *parent)
{
    // Taken now: output arriving while the dialog is open may move it. The
    // chunks keep the selected text even if the view should be emptied.
    run(tr("Export selected journal entries"), view, parent, view->snapshot(),
        view->selectionStart(), view->selectionEnd(), false);
}

void ExportJob::run(const QString &caption, LogView *view, QWidget *parent,
                    const LineStore::ChunkList &chunks, LineStore::Position from,
                    LineStore::Position to, bool wholeView)
{
    const QString fileName = QFileDialog::getSaveFileName(parent, caption);
    if (fileName.isEmpty())
        return;
    LineStore::ChunkList parts = chunks;
    if (wholeView) {
        // Taken after the dialog, so it holds what arrived while the dialog
        // was open.
        parts = view->snapshot();
        from = LineStore::Position();
        to = view->lineCount() > 0
            ? LineStore::Position { view->lineCount() - 1, std::numeric_limits<int>::max() }
            : LineStore::Position();
    }

    // Written on a thread of its own: a large journal takes the disk
    // seconds. The job holds all it uses, since a cancelled wait leaves the
    // thread to end by itself.
    struct Job
    {
        QString fileName;
        LineStore::ChunkList parts;
        LineStore::Position from;
        LineStore::Position to;
        std::atomic<bool> stop { false };
        bool saved = false;
        QString error;
    };
    auto job = std::make_shared<Job>();
    job->fileName = fileName;
    job->parts = std::move(parts);
    job->from = from;
    job->to = to;
    // The store's bytes are UTF-8; another locale gets them converted.
    const bool utf8Locale = QTextCodec::codecForLocale()->mibEnum() == 106;
    const PendingWait::Outcome outcome = PendingWait::run(
        tr("Exporting the journal\u2026"), limitMs,
        [job, utf8Locale] {
            // Without a temporary file beside it, the file could only be
            // written in place: a cancel, a full disk or any failure on the
            // way would leave it cut short. It is left alone, and the user
            // told why before anything is written.
            const QString refusal = CheckedSaveFile::folderRefusal(job->fileName);
            if (!refusal.isEmpty()) {
                job->error
                    = tr("its folder %1 does not let a file be made (%2), and an export "
                         "replaces a file only once the whole new file is written beside "
                         "it. Nothing was written; choose a file in another folder.")
                          .arg(QDir::toNativeSeparators(QFileInfo(job->fileName).absolutePath()),
                               refusal);
                return;
            }
            CheckedSaveFile file(job->fileName);
            job->saved = file.open()
                && LineStore::forEachPart(job->parts, job->from, job->to,
                                          [&](const char *data, qsizetype size) {
                                              if (job->stop)
                                                  return false;
                                              if (utf8Locale)
                                                  return file.write(data, size);
                                              const QByteArray local
                                                  = LineStore::decode(data, size).toLocal8Bit();
                                              return file.write(local.constData(), local.size());
                                          })
                && file.commit();
            job->error = file.errorString();
        },
        [job] { job->stop = true; });
    // A cancelled export leaves the file as it was; the user knows why.
    if (outcome == PendingWait::Outcome::Cancelled)
        return;
    if (outcome == PendingWait::Outcome::Finished && job->saved)
        return;
    const QString reason = outcome == PendingWait::Outcome::TimedOut
        ? tr("it did not end within %1 minutes").arg(limitMs / 60000)
        : job->error;
    QMessageBox box(QMessageBox::Warning, tr("Export failed"),
                    tr("The journal could not be written to %1:\n%2")
                        .arg(QDir::toNativeSeparators(fileName), reason),
                    QMessageBox::Ok, parent);
    // A file name is no markup.
    PlainTextGuard::apply(box);
    box.exec();
}

bool writeToExportFile(const QString &fileName, const char *data, QString *errorString)
{
    if (fileName.isEmpty())
        return true;
    CheckedSaveFile file(fileName);
    // A file the user may write in a folder the user may not write is still
    // exported, by writing it in place.
    file.setDirectWriteFallback(true);
    if (file.save(data, qint64(std::strlen(data))))
        return true;
    if (errorString)
        *errorString = file.errorString();
    return false;
}
