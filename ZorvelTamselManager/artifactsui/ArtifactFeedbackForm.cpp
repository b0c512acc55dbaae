/*
 * Lays out a dialog with the artifact's path, a comment editor and two buttons, and passes the
 * finished comment to a callback. Each edit runs sync, which enables the send button only while
 * the trimmed comment has text; a click runs send, which trims again and calls the callback. The
 * form keeps no copy of the comment: the editor's text is the only state.
 */
#include "ArtifactFeedbackForm.h"

#include "ArtifactsPanelRules.h"
#include "Fonts.h"
#include "PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ArtifactFeedbackForm::ArtifactFeedbackForm(const QString& path,
                                           std::function<void(const QString&)> submit,
                                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_submit(std::move(submit)), m_path(PlainText::label(path, this)),
      m_comment(new QPlainTextEdit(this)), m_cancel(new QPushButton(QStringLiteral("取消"), this)),
      m_send(new QPushButton(QStringLiteral("带回输入框"), this)) {
    setObjectName(QStringLiteral("ArtifactFeedbackForm"));
    setWindowTitle(QStringLiteral("给 Agent 提修改意见"));
    // Blocks input to the parent window while the form is open, but not to the application's
    // unrelated windows.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(formWidth);

    QLabel* title = PlainText::label(QStringLiteral("给 Agent 提修改意见"), this);
    title->setFont(Fonts::ui(17, QFont::DemiBold));

    // At most two lines of the path, in the secondary colour.
    m_path->setWordWrap(true);
    m_path->setFont(Fonts::ui(13));
    // Depends on the font set just above. With a line spacing of 17 the limit is 2 * 17 + 2 = 36
    // pixels; wrapped text beyond that is cut off.
    m_path->setMaximumHeight(2 * m_path->fontMetrics().lineSpacing() + 2);
    QPalette muted = m_path->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    m_path->setPalette(muted);

    m_comment->setFont(Fonts::ui(13));
    m_comment->setMinimumHeight(125);
    m_comment->setAccessibleName(QStringLiteral("修改意见"));
    // Tab moves on to the buttons instead of putting a tab character into the comment.
    m_comment->setTabChangesFocus(true);
    m_comment->setFrameShape(QFrame::Box);
    m_comment->setLineWidth(1);

    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take over Enter. With both switched off, the send button stays the default wherever the
    // focus is.
    m_cancel->setAutoDefault(false);
    m_send->setAutoDefault(false);
    m_send->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(m_path);
    column->addWidget(m_comment, 1);
    column->addLayout(buttons);

    connect(m_comment, &QPlainTextEdit::textChanged, this, &ArtifactFeedbackForm::sync);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, &ArtifactFeedbackForm::send);
    // The empty editor has not signalled a change yet, so this first call is what makes the send
    // button start disabled.
    sync();
}

void ArtifactFeedbackForm::sync() {
    m_send->setEnabled(!ArtifactsPanel::trimmedComment(m_comment->toPlainText()).isEmpty());
}

void ArtifactFeedbackForm::send() {
    const QString comment = ArtifactsPanel::trimmedComment(m_comment->toPlainText());
    // The same test as in sync, repeated so that the callback does not get an empty comment
    // whatever state the button is in.
    if (comment.isEmpty())
        return;
    // Nothing here closes the form; that is left to the callback or its owner. The callback must
    // be set, because calling an empty std::function throws.
    m_submit(comment);
}
