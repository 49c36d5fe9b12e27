// The boot table's rows from arbitrary `journalctl --list-boots` output.

#include "fuzzcheck.h"
#include "journal/bootlistparser.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// The blank-separated words of `line`, scanned by hand rather than with
// QString::split, so that the check does not repeat the parser.
QStringList words(const QString &line)
{
    QStringList result;
    int start = -1;
    for (int i = 0; i <= line.size(); ++i) {
        const bool blank = i == line.size() || line.at(i) == QLatin1Char(' ');
        if (blank && start >= 0) {
            result << line.mid(start, i - start);
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The runners decode output as UTF-8, invalid sequences included.
    const QString output = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QVector<QStringList> rows = BootListParser::rows(output);

    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (!line.isEmpty())
            lines << line;
    const int n = lines.size();

    FUZZ_CHECK(!rows.isEmpty());
    FUZZ_CHECK(rows.size() <= qMax(1, n));
    // The table ends at the lowest row that a line filled.
    FUZZ_CHECK(rows.size() == 1 || !rows.last().isEmpty());
    for (int row = 0; row < rows.size(); ++row) {
        // Row 0 is the last line.
        const QStringList fields = words(lines.value(n - 1 - row));
        const bool used = row < n && (fields.size() == 9 || fields.size() == 10);
        if (!used) {
            FUZZ_CHECK(rows.at(row).isEmpty());
            continue;
        }
        FUZZ_CHECK(rows.at(row) == fields.mid(0, BootListParser::columnCount));
    }
    // Every used line has its row; none falls off the end of the table.
    for (int i = 0; i < n; ++i) {
        const int count = words(lines.at(i)).size();
        if (count == 9 || count == 10)
            FUZZ_CHECK(n - 1 - i < rows.size());
    }
    return 0;
}
