// Any text, coloured or not, well-formed or not, must come out of the
// colour decoding without a single escape character, with its line feeds
// all kept, and with styles that lie within their lines.

#include "fuzzcheck.h"
#include "journal/sgrdecoder.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

void checkResult(const QString &input, const SgrDecoder::Result &result)
{
    FUZZ_CHECK(!result.text.contains(QChar(0x1b)));
    FUZZ_CHECK(result.text.count(QLatin1Char('\n')) == input.count(QLatin1Char('\n')));
    FUZZ_CHECK(result.text.size() <= input.size());

    const QStringList lines = result.text.split(QLatin1Char('\n'));
    for (int i = 0; i < result.runs.size(); ++i) {
        const SgrDecoder::Run &run = result.runs.at(i);
        FUZZ_CHECK(run.line >= 0 && run.line < lines.size());
        FUZZ_CHECK(run.column >= 0 && run.column < lines.at(run.line).size());
        if (i > 0 && result.runs.at(i - 1).line == run.line) {
            const SgrDecoder::Run &before = result.runs.at(i - 1);
            FUZZ_CHECK(before.column < run.column);
            FUZZ_CHECK(before.style != run.style);
        } else {
            FUZZ_CHECK(i == 0 || result.runs.at(i - 1).line < run.line);
            FUZZ_CHECK(run.style != 0);
        }
    }
    for (int i = 0; i < result.lineStyles.size(); ++i) {
        FUZZ_CHECK(result.lineStyles.at(i).style != 0);
        FUZZ_CHECK(result.lineStyles.at(i).line < lines.size());
        FUZZ_CHECK(i == 0 || result.lineStyles.at(i - 1).line < result.lineStyles.at(i).line);
    }
    // Decoded text holds nothing left to decode.
    const SgrDecoder::Result again = SgrDecoder::decode(result.text);
    FUZZ_CHECK(again.text == result.text);
    FUZZ_CHECK(again.runs.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input
        = QString::fromUtf8(reinterpret_cast<const char *>(data), int(qMin<size_t>(size, 1 << 20)));
    const SgrDecoder::Result whole = SgrDecoder::decode(input);
    checkResult(input, whole);

    // Pieces end at line ends; split there, the text decodes the same.
    const int split = int(input.indexOf(QLatin1Char('\n'), input.size() / 2));
    if (split >= 0) {
        const SgrDecoder::Result first = SgrDecoder::decode(QStringView(input).left(split));
        const SgrDecoder::Result second = SgrDecoder::decode(QStringView(input).mid(split + 1));
        FUZZ_CHECK(first.text + QLatin1Char('\n') + second.text == whole.text);
        FUZZ_CHECK(first.runs.size() + second.runs.size() == whole.runs.size());
    }
    return 0;
}
