/*
 * Joins a pseudo-terminal process to a screen model in both directions. What the program writes is
 * fed to the screen and announced with changed(); what the screen puts out is written back to the
 * process. Key presses pass through the screen, while typed text and pastes go straight to the
 * process. Both sides share one size: start() takes it from the screen and resize() sets it on
 * each.
 */
#include "Terminal.h"

Terminal::Terminal(int rows, int columns, QObject* parent)
    : QObject(parent), m_screen(rows, columns) {
    m_screen.setOutput([this](const char* bytes, std::size_t length) {
        m_process.write(QByteArray(bytes, qsizetype(length)));
    });
    m_screen.setBell([this] { emit bell(); });
    connect(&m_process, &TerminalProcess::output, this, [this](const QByteArray& bytes) {
        m_screen.feed(bytes.constData(), std::size_t(bytes.size()));
        emit changed();
    });
    connect(&m_process, &TerminalProcess::finished, this, &Terminal::finished);
    connect(&m_process, &TerminalProcess::failedToStart, this, &Terminal::failedToStart);
}

void Terminal::start(const QString& executable, const QStringList& arguments,
                     const QStringList& environment, const QString& folder) {
    m_process.start(executable, arguments, environment, folder, m_screen.rows(),
                    m_screen.columns());
}

void Terminal::send(const QString& text) {
    m_process.write(text.toUtf8());
}

void Terminal::sendPaste(const QString& text) {
    // The marks are sent whatever mode the program is in; a caller learns the mode from
    // snapshot().
    m_process.write(QByteArrayLiteral("\x1b[200~") + text.toUtf8() +
                    QByteArrayLiteral("\x1b[201~"));
}

void Terminal::press(const TerminalKeyPress& press) {
    // A press may carry a key, characters, both or neither; the key goes first.
    if (press.key)
        m_screen.key(*press.key, press.modifiers);
    for (const char32_t c : press.characters)
        m_screen.character(c, press.modifiers);
}

Terminal::Snapshot Terminal::snapshot() const {
    return {m_screen.bracketedPaste(), m_screen.visibleRows()};
}

void Terminal::terminate() {
    m_process.terminate();
}

void Terminal::resize(int rows, int columns) {
    // An unchanged size returns early, so neither side is resized and no changed() is emitted.
    if (rows == m_screen.rows() && columns == m_screen.columns())
        return;
    // The screen has its new size before the process is told of it, so output drawn for that size
    // finds it in place.
    m_screen.resize(rows, columns);
    m_process.resize(rows, columns);
    emit changed();
}
