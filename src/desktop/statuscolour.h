#pragma once

class QColor;
class QLabel;
class QPalette;

// The colour of a status label (the viewer's notice, the find status): the
// palette's own text colour for what is merely said, and for a warning a
// red that reads on the palette's background, light or dark. A colour
// fixed in the code (black, say) vanishes on a dark colour scheme.
class StatusColour
{
public:
    StatusColour() = delete;

    enum class Kind { Normal, Warning };

    static void apply(QLabel *label, Kind kind);
    // The red for warnings on `palette`'s window background.
    static QColor warningColour(const QPalette &palette);
};
