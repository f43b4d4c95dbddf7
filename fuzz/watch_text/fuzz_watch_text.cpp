// The listening server's text path over arbitrary deliveries: bytes -> the
// "Data In:" line -> the listening panel. The panel must show the terminal's
// text as plain text, character for character, whatever markup it holds.

#include "listen/WatchServer.h"
#include "ui/hintlog/HintLog.h"

#include <QApplication>
#include <QTextEdit>

#include <cstdint>
#include <cstdlib>

namespace {

// Both live until the process ends, never destroyed: a QApplication torn down
// by the exit handlers would race the leak check.
QApplication* g_app = nullptr;
QTextEdit* g_panel = nullptr;

// What a QTextDocument keeps of a line: every line or paragraph break ("\r\n"
// counting as one) turns into a block break, which the plain text shows as
// '\n', as it does the two frame markers; a no-break space reads back as a
// space.
QString asShown(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QChar& c : text) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
            || u == 0xFDD0 || u == 0xFDD1)
            c = QLatin1Char('\n');
        else if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_app = new QApplication(*argc, *argv);
    g_panel = new QTextEdit;
    g_panel->setReadOnly(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const QString line = WatchServer::dataLine(bytes);
    if (!line.startsWith(QLatin1String("Data In:")) || line.contains(QChar(0)))
        __builtin_trap();
    g_panel->clear();
    hintlog::append(g_panel, line);
    if (g_panel->toPlainText() != asShown(line))
        std::abort();
    return 0;
}
