// Command output handed to the line assembler in reads of arbitrary sizes
// must give the same text as the whole output in one read, whether it is
// valid UTF-8 or not.

#include "fuzzcheck.h"
#include "run/lineassembler.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The pieces of one assembly joined back into text: every piece of an add
// stood before a line feed that the assembler took off.
struct Assembly
{
    QString text;
    void add(LineAssembler &assembler, const char *data, qsizetype size, bool *produced)
    {
        QString piece;
        *produced = assembler.add(data, size, &piece);
        if (*produced)
            text += piece + QLatin1Char('\n');
    }
    void finish(LineAssembler &assembler)
    {
        QString piece;
        if (assembler.finish(&piece))
            text += piece;
    }
};

qsizetype bytesAfterLastLineFeed(const QByteArray &bytes)
{
    return bytes.size() - 1 - bytes.lastIndexOf('\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // FuzzedDataProvider takes integers from the end of the input and bytes
    // from its front: the sizes of the reads come from the back, the output
    // from the front.
    FuzzedDataProvider provider(data, size);
    LineAssembler chunked;
    Assembly inReads;
    QByteArray output;
    while (provider.remaining_bytes() > 0) {
        const size_t length = provider.ConsumeIntegralInRange<size_t>(0, 80);
        const std::vector<char> read = provider.ConsumeBytes<char>(length);
        bool produced = false;
        inReads.add(chunked, read.data(), qsizetype(read.size()), &produced);
        const QByteArray bytes(read.data(), int(read.size()));
        FUZZ_CHECK(produced == bytes.contains('\n'));
        output += bytes;
        FUZZ_CHECK(chunked.pendingSize() == bytesAfterLastLineFeed(output));
    }
    inReads.finish(chunked);
    FUZZ_CHECK(chunked.pendingSize() == 0);

    LineAssembler whole;
    Assembly atOnce;
    bool produced = false;
    atOnce.add(whole, output.constData(), output.size(), &produced);
    atOnce.finish(whole);

    FUZZ_CHECK(inReads.text == atOnce.text);
    // No invalid sequence swallows the line feed after it.
    FUZZ_CHECK(atOnce.text.count(QLatin1Char('\n')) == output.count('\n'));

    // With a limit the inputs reach, lines are shortened where the bytes
    // say, whatever the reads; the bytes waiting never exceed the limit.
    const qsizetype limit = 8;
    LineAssembler boundedChunked(limit);
    Assembly boundedInReads;
    for (qsizetype at = 0; at < output.size(); at += 5) {
        bool ignored = false;
        const qsizetype length = qMin<qsizetype>(5, output.size() - at);
        boundedInReads.add(boundedChunked, output.constData() + at, length, &ignored);
        FUZZ_CHECK(boundedChunked.pendingSize() <= limit);
    }
    boundedInReads.finish(boundedChunked);
    LineAssembler boundedWhole(limit);
    Assembly boundedAtOnce;
    boundedAtOnce.add(boundedWhole, output.constData(), output.size(), &produced);
    boundedAtOnce.finish(boundedWhole);
    FUZZ_CHECK(boundedInReads.text == boundedAtOnce.text);
    FUZZ_CHECK(boundedChunked.shortened() == boundedWhole.shortened());
    // Every line of the output is one line still, shortened or not; a
    // shortened last line without a line feed went before the end, as a
    // piece of its own.
    const bool lastShortened = bytesAfterLastLineFeed(output) > limit;
    FUZZ_CHECK(boundedAtOnce.text.count(QLatin1Char('\n'))
               == output.count('\n') + (lastShortened ? 1 : 0));
    FUZZ_CHECK((boundedWhole.shortened().lines > 0) == (output.size() > 0 && [&] {
                   for (const QByteArray &line : output.split('\n')) {
                       if (line.size() > limit)
                           return true;
                   }
                   return false;
               }()));
    return 0;
}
