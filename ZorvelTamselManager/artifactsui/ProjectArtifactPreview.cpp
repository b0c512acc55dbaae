/*
 * Shows one artifact file in a window-modal sheet, with its name, a preview and buttons that
 * reveal it, save a copy, open it or close the sheet. present() creates and opens the sheet, which
 * then lives on its own until it is closed. Saving takes two steps: the button's saveCopy() asks
 * the panel for a destination, and the panel's answer calls the overload that copies. Failures
 * from copying and opening meet in fail(), which shows them in an alert.
 */
#include "ProjectArtifactPreview.h"

#include "ArtifactCopy.h"
#include "FileOpener.h"
#include "FilePreview.h"
#include "Fonts.h"
#include "SavePanel.h"
#include "Sheets.h"
#include "Symbols.h"
#include "WorkbookEngine.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// The file's name on one line, shortened in the middle so its beginning and extension stay.
class FileNameLabel : public QLabel {
public:
    // m_name keeps the full name, because text() may hold a shortened one after a resize;
    // measuring and shortening both start from m_name.
    FileNameLabel(QString name, QWidget* parent) : QLabel(parent), m_name(std::move(name)) {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setText(m_name);
    }

    // Measured from the full name, not from the text shown: a label shortened once would otherwise
    // ask only for its short width and not grow back. A name 200 pixels wide asks for 202.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_name) + 2, QLabel::sizeHint().height()};
    }
    // Small enough that a long name does not widen the dialog; when the label gets less than its
    // hint, resizeEvent() shortens the text.
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("M…M")),
                QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString shown =
            fontMetrics().elidedText(m_name, Qt::ElideMiddle, event->size().width());
        if (shown != text())
            setText(shown);
    }

private:
    QString m_name;
};

const QString noApplication =
    QStringLiteral("系统找不到可打开此类型的应用。可以在这里预览或另存一份。");

} // namespace

ProjectArtifactPreview::ProjectArtifactPreview(const ProjectArtifact& artifact, QWidget* window,
                                               FileOpener& opener, SavePanel& savePanel)
    : QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_artifact(artifact), m_opener(opener), m_savePanel(savePanel),
      m_name(new FileNameLabel(QFileInfo(artifact.url.toLocalFile()).fileName(), this)),
      m_reveal(new QPushButton(QStringLiteral("在文件管理器中显示"), this)),
      m_save(new QPushButton(QStringLiteral("另存为…"), this)),
      m_open(new QPushButton(QStringLiteral("打开"), this)),
      m_close(new QPushButton(QStringLiteral("关闭"), this)), m_preview(new FilePreview(this)) {
    setWindowTitle(QStringLiteral("文件预览"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(idealWidth, idealHeight);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(
        Symbols::icon(QStringLiteral("doc"), palette().color(QPalette::PlaceholderText))
            .pixmap(19, 19));
    m_name->setFont(Fonts::ui(13, QFont::DemiBold));

    // Push buttons in a dialog are autoDefault unless told otherwise, and Return could then press
    // one. The added width turns a hint of 80 into a minimum of 92.
    for (QPushButton* button : {m_reveal, m_save, m_open, m_close}) {
        button->setAutoDefault(false);
        // The style's own margins leave a long label touching the frame.
        button->setMinimumWidth(button->sizeHint().width() + 12);
    }
    // Drawn in the accent colour, as the action this sheet leads to; Return does not press it.
    QPalette prominent = m_open->palette();
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    m_open->setPalette(prominent);
    // The window flags ask for a title but no close button. Escape acts through this button and
    // ends in reject(), as a click does.
    m_close->setShortcut(QKeySequence(Qt::Key_Escape));

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(12);
    header->addWidget(symbol);
    header->addWidget(m_name, 0);
    header->addSpacerItem(new QSpacerItem(14, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    header->addWidget(m_reveal);
    header->addWidget(m_save);
    header->addWidget(m_open);
    header->addWidget(m_close);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(divider);
    layout->addWidget(m_preview, 1);

    m_preview->setAccessibleName(QStringLiteral("文件预览"));
    m_preview->setUrl(artifact.url);

    connect(m_reveal, &QPushButton::clicked, this, &ProjectArtifactPreview::reveal);
    connect(m_save, &QPushButton::clicked, this, qOverload<>(&ProjectArtifactPreview::saveCopy));
    connect(m_open, &QPushButton::clicked, this, &ProjectArtifactPreview::openFile);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

// open() returns at once, and the sheet deletes itself when it closes. The caller does not own the
// returned pointer and must expect it to become invalid then.
ProjectArtifactPreview* ProjectArtifactPreview::present(const ProjectArtifact& artifact,
                                                        QWidget* window, FileOpener& opener,
                                                        SavePanel& savePanel) {
    auto* sheet = new ProjectArtifactPreview(artifact, window, opener, savePanel);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    centreOnWindow(sheet);
    sheet->open();
    return sheet;
}

void ProjectArtifactPreview::reveal() {
    m_opener.reveal(m_artifact.url);
}

void ProjectArtifactPreview::saveCopy() {
    // The panel is the sheet's child: once the sheet is gone it never answers.
    m_savePanel.choose(this, QFileInfo(m_artifact.url.toLocalFile()).fileName(),
                       [this](const QString& destination) { saveCopy(destination); });
}

// A WorkbookEngine::Failure thrown by the copy becomes the alert's message. Success shows nothing,
// and the sheet stays open either way.
void ProjectArtifactPreview::saveCopy(const QString& destination) {
    try {
        ArtifactCopy::save(m_artifact.url.toLocalFile(), destination);
    } catch (const WorkbookEngine::Failure& failure) {
        fail(failure.message());
    }
}

// A false result is the only sign of failure here, so the same message serves for each one. The
// sheet stays open for the preview or the copy that the message suggests.
void ProjectArtifactPreview::openFile() {
    if (!m_opener.open(m_artifact.url))
        fail(noApplication);
}

QMessageBox* ProjectArtifactPreview::alert() const {
    return m_alert;
}

// While an alert is up, a second failure replaces its message instead of stacking another box.
// m_error holds the message for as long as the alert is open.
void ProjectArtifactPreview::fail(const QString& message) {
    m_error = message;
    if (!m_alert) {
        m_alert = new QMessageBox(this);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        m_alert->setWindowModality(Qt::WindowModal);
        m_alert->setIcon(QMessageBox::Warning);
        m_alert->setWindowTitle(QStringLiteral("无法完成文件操作"));
        m_alert->setTextFormat(Qt::PlainText);
        m_alert->setText(QStringLiteral("无法完成文件操作"));
        m_alert->addButton(QStringLiteral("好"), QMessageBox::RejectRole);
        // However the alert goes away, the failure is over.
        connect(m_alert, &QDialog::finished, this, [this] { m_error.clear(); });
        centreOnWindow(m_alert);
    }
    // Has to come before the lookup below, because QMessageBox creates the informative label only
    // when it is given such a text. The plain format set above covers the main text alone, so this
    // label needs its own.
    m_alert->setInformativeText(message);
    // Paths in the message are shown as they are, never as markup.
    if (auto* informative =
            m_alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // Unlike exec(), open() starts no nested event loop, so fail() returns while the alert is
    // still showing.
    m_alert->open();
}
