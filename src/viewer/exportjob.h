#pragma once

#include "text/linestore.h"

#include <QCoreApplication>
#include <QString>

class LogView;
class QWidget;

// Saves what the viewer shows to a file the user names in the save dialog:
// the whole view, as it stands once the dialog has closed, or the selection
// as it was when the user asked. The bytes go to the disk on a thread of
// their own, behind a progress box whose Cancel leaves the file as it was:
// the file is replaced only once the new one is whole beside it. A file in
// a folder that does not let that new file be made is left alone, and that
// is told before anything is written; a file that could not be written is
// told in a box, with the reason.
class ExportJob
{
    Q_DECLARE_TR_FUNCTIONS(ExportJob)

public:
    static void exportView(LogView *view, QWidget *parent);
    static void exportSelection(LogView *view, QWidget *parent);

    // The bound of an export; a slow disk may take minutes for gigabytes.
    static constexpr int limitMs = 30 * 60 * 1000;

private:
    // Writes the text from `from` to `to` of `chunks`, or with `wholeView`
    // the view's text as it is after the dialog.
    static void run(const QString &caption, LogView *view, QWidget *parent,
                    const LineStore::ChunkList &chunks, LineStore::Position from,
                    LineStore::Position to, bool wholeView);
};

// Writes the NUL-terminated `data` to `fileName`, replacing the file as a
// whole only once everything has reached the disk; a full disk or a size
// limit leaves the old file as it was. In a folder the user may not write,
// a file the user may write is overwritten in place instead. An empty
// `fileName` writes nothing and counts as success. On failure returns false
// and, when `errorString` is given, says why.
bool writeToExportFile(const QString &fileName, const char *data, QString *errorString = nullptr);
