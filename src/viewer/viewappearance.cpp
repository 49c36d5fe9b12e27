#include "viewer/viewappearance.h"

#include "journal/sgrdecoder.h"
#include "text/logview.h"
#include "text/sgrpalette.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>

ViewAppearance::ViewAppearance(LogView *view, QCheckBox *fixedFont, QObject *parent)
    : QObject(parent)
    , view(view)
    , fixedFont(fixedFont)
{
    view->installEventFilter(this);
    applyFont();
    applyColourFormats();
}

QFont ViewAppearance::viewFont(const QFont &general, bool fixed)
{
    // Columns of time stamps, hosts and identifiers line up only in a
    // fixed-width font.
    QFont font = general;
    if (fixed) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A platform without a theme of its own answers with its general
        // font; fontconfig's "monospace" is the fixed one there. Whether a
        // font is fixed is measured: fontconfig calls some monospaced fonts
        // (Noto Sans Mono) proportional because of a few wide symbols.
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(QStringLiteral("iiii"))
            != metrics.horizontalAdvance(QStringLiteral("MMMM"))) {
            font.setFamily(QStringLiteral("monospace"));
            font.setStyleHint(QFont::TypeWriter);
            font.setFixedPitch(true);
        }
    }
    // Journal text is in scripts that need no shaping nearly always; leaving
    // it out halves the cost of laying lines out, which long lines show most.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

void ViewAppearance::applyFont()
{
    const QWidget *window = view->window();
    view->setFont(viewFont(window->font(), fixedFont->isChecked()));
}

bool ViewAppearance::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::PaletteChange && watched == view)
        applyColourFormats();
    return QObject::eventFilter(watched, event);
}

void ViewAppearance::applyColourFormats()
{
    const QPalette palette = view->palette();
    for (int style = 1; style <= SgrDecoder::StyleMask; ++style)
        view->setAttributeFormat(quint8(style), SgrPalette::format(quint8(style), palette));
}
