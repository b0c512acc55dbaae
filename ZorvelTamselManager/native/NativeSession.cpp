#include "NativeSession.h"

#include "NativeSessionRules.h"
#include "Sheets.h"
#include "TerminalView.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

NativeSession::NativeSession(QObject* parent)
    : QObject(parent), m_terminal(new TerminalView),
      m_insert(new QPushButton(QStringLiteral("插入草稿"))),
      m_close(new QPushButton(QStringLiteral("结束并返回"))), m_caption(new QLabel),
      m_sound(&QApplication::beep) {
    m_caption->setTextFormat(Qt::PlainText);
    // Return belongs to the CLI: no button of the sheet is a default one.
    m_insert->setAutoDefault(false);
    m_close->setAutoDefault(false);
    // Clicking them leaves the focus with the terminal, so Escape and Tab always reach the CLI.
    m_insert->setFocusPolicy(Qt::NoFocus);
    m_close->setFocusPolicy(Qt::NoFocus);
    connect(m_insert, &QPushButton::clicked, this, &NativeSession::insertDraft);
    connect(m_close, &QPushButton::clicked, this, &NativeSession::close);

    Terminal& terminal = m_terminal->terminal();
    connect(&terminal, &Terminal::finished, this, &NativeSession::processFinished);
    connect(&terminal, &Terminal::failedToStart, this, &NativeSession::failedToStart);
    // The terminal's bell always asks for a sound, but a program ringing in a loop gets one
    // beep per interval.
    connect(&terminal, &Terminal::bell, this, [this] {
        if (m_bells.admit())
            m_sound();
    });
}

NativeSession::~NativeSession() {
    stopPolling();
    // The sheet holds the terminal and the bar once it exists; before, they stand alone.
    if (m_sheet) {
        delete m_sheet.data();
    } else {
        delete m_terminal.data();
        delete m_insert.data();
        delete m_close.data();
        delete m_caption.data();
    }
}

void NativeSession::present(QWidget* parent, const QSize& parentContent,
                            const NativeSessions::Launch& launch, std::function<void()> onClose) {
    if (m_sheet)
        return; // one sheet per session
    m_draft = launch.draft;

    auto* sheet = new QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowMaximizeButtonHint);
    sheet->setWindowTitle(NativeSessionRules::title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    sheet->setMinimumSize(NativeSessionRules::minimumWidth, NativeSessionRules::minimumHeight);
    sheet->resize(NativeSessionRules::sheetSize(parentContent));

    m_caption->setText(NativeSessionRules::caption(launch));
    m_caption->setToolTip(NativeSessionRules::captionTooltip.toHtmlEscaped());
    m_insert->setHidden(m_draft.isEmpty());

    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    bar->setContentsMargins(14, 0, 12, 0);
    bar->addWidget(m_caption);
    bar->addStretch(1);
    bar->addWidget(m_insert);
    bar->addWidget(m_close);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(bar);
    layout->addWidget(m_terminal, 1);

    m_sheet = sheet;
    m_panel = sheet;
    m_onClose = std::move(onClose);
    connect(sheet, &QDialog::finished, this, &NativeSession::sheetEnded);
    centreOnWindow(sheet);
    sheet->open();
    m_terminal->setFocus(Qt::OtherFocusReason);

    m_terminal->terminal().start(launch.cli, NativeSessionRules::arguments(launch),
                                 NativeSessionRules::environment(QDir::homePath(), launch.home),
                                 launch.project.toLocalFile());

    if (!m_draft.isEmpty()) {
        m_checks = 0;
        m_pendingInsertion = new QTimer(this);
        m_pendingInsertion->setInterval(NativeSessionRules::pollIntervalMs);
        connect(m_pendingInsertion, &QTimer::timeout, this, &NativeSession::poll);
        m_pendingInsertion->start();
    }
}

void NativeSession::setBell(std::function<void()> sound, BellLimiter::Clock clock) {
    m_sound = std::move(sound);
    m_bells = BellLimiter(std::move(clock));
}

bool NativeSession::isPolling() const {
    return m_pendingInsertion != nullptr;
}

void NativeSession::poll() {
    if (!m_panel || !m_insert || m_insert->isHidden()) {
        stopPolling();
        return;
    }
    const Terminal::Snapshot snapshot = m_terminal->terminal().snapshot();
    if (snapshot.bracketedPaste && NativeSessionRules::showsPrompt(snapshot.rows)) {
        stopPolling();
        insertDraft();
        return;
    }
    if (++m_checks >= NativeSessionRules::pollChecks)
        stopPolling(); // the draft stays behind the insert button
}

void NativeSession::stopPolling() {
    delete m_pendingInsertion;
    m_pendingInsertion = nullptr;
}

void NativeSession::insertDraft() {
    const QString text = NativeSessionRules::filteredDraft(m_draft);
    if (text.isEmpty())
        return;
    Terminal& terminal = m_terminal->terminal();
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\t'))) {
        // Only a bracketed paste keeps the CLI from taking a line feed as Enter or a tab as a
        // completion; the button stays for another try.
        if (!terminal.snapshot().bracketedPaste) {
            m_caption->setText(NativeSessionRules::pasteModeCaption);
            return;
        }
        terminal.sendPaste(text);
    } else {
        terminal.send(text);
    }
    // Placed in the input, not submitted: no line end follows.
    m_insert->hide();
    m_terminal->setFocus(Qt::OtherFocusReason);
}

void NativeSession::close() {
    if (!m_panel)
        return;
    stopPolling();
    const QPointer<QDialog> sheet = m_panel;
    m_panel = nullptr;
    m_terminal->terminal().terminate();
    sheet->done(QDialog::Rejected); // ends the sheet: sheetEnded runs onClose
}

void NativeSession::sheetEnded() {
    if (m_panel) {
        // Ended from outside (the window manager): the CLI goes with it.
        stopPolling();
        m_panel = nullptr;
        m_terminal->terminal().terminate();
    }
    if (const std::function<void()> onClose = std::exchange(m_onClose, nullptr))
        onClose();
    retireWhenDone();
}

void NativeSession::processFinished(std::optional<int> exitCode) {
    if (!m_panel) {
        retireWhenDone();
        return;
    }
    if (exitCode == 0) {
        close();
        return;
    }
    m_caption->setText(NativeSessionRules::endedCaption);
    m_insert->hide();
}

void NativeSession::failedToStart() {
    if (!m_panel) {
        retireWhenDone();
        return;
    }
    m_caption->setText(NativeSessionRules::failedCaption);
    m_insert->hide();
}

void NativeSession::retireWhenDone() {
    // A closed session goes once its CLI has gone, so the hang-up has its moment.
    if (!m_panel && m_sheet && !m_sheet->isVisible() && !m_terminal->terminal().running())
        deleteLater();
}

void NativeSessionHandle::close() {
    if (m_session)
        m_session->close();
}
