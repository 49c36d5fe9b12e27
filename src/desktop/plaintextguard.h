#pragma once

class QLabel;
class QMessageBox;
class QProgressDialog;

// Makes widgets that show text from outside (a host's words, a command's
// output, a file or saved name) show it as written: plain text, never markup,
// and no link that opens anything.
//
// QLabel takes text that looks like HTML for rich text unless told
// otherwise, and QMessageBox makes its informative label rich-capable with
// external links on, whatever the box's own text format says.
class PlainTextGuard
{
public:
    PlainTextGuard() = delete;

    static void apply(QLabel *label);
    // Every label of the box, the informative one included. Call it once
    // the box has its texts: the informative label only exists from then on.
    static void apply(QMessageBox &box);
    static void apply(QProgressDialog *dialog);
};
