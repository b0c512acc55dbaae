#include "FilePreview.h"

#include "BusySpinner.h"
#include "FileHead.h"
#include "Fonts.h"
#include "OfficePreviews.h"
#include "ShownDate.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QVBoxLayout>

// An image drawn centred, scaled down to fit and never up, so a small icon stays sharp.
class PreviewImage : public QWidget {
public:
    explicit PreviewImage(QWidget* parent) : QWidget(parent) {}

    void setImage(QImage image) {
        m_image = std::move(image);
        update();
    }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_image.isNull())
            return;
        const QRectF area = QRectF(rect()).adjusted(12, 12, -12, -12);
        if (area.isEmpty())
            return;
        QSizeF size = m_image.deviceIndependentSize();
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(area.center());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

namespace {

// Beyond this many pixels on a side an image is decoded scaled down: the preview never shows
// more, and a huge picture would otherwise take hundreds of megabytes.
constexpr int imageSide = 8192;

QString limitNote() {
    return QStringLiteral("\n\n……（文件较大，只显示前 %1）")
        .arg(QLocale(QLocale::Chinese, QLocale::China)
                 .formattedDataSize(FilePreview::textLimit, 0, QLocale::DataSizeTraditionalFormat));
}

// The desktop theme's picture of the type; without a desktop theme (no platform theme plugin),
// Adwaita's own, which the application depends on anyway; else Qt's generic file.
QIcon typeIcon(const QMimeType& type, const QFileInfo& info) {
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        const QIcon themed = QIcon::fromTheme(name);
        if (!themed.isNull())
            return themed;
        QIcon adwaita;
        for (const char* size : {"512x512", "256x256", "48x48"}) {
            const QString file = QStandardPaths::locate(
                QStandardPaths::GenericDataLocation,
                QStringLiteral("icons/Adwaita/%1/mimetypes/%2.png").arg(QLatin1String(size), name));
            if (!file.isEmpty())
                adwaita.addFile(file);
        }
        if (!adwaita.isNull())
            return adwaita;
    }
    return QFileIconProvider().icon(info);
}

} // namespace

FilePreview::FilePreview(QWidget* parent)
    : QWidget(parent), m_pages(new QStackedLayout(this)), m_empty(new QWidget(this)) {
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_empty);
}

FilePreview::~FilePreview() = default;

void FilePreview::setUrl(const QUrl& url, const std::optional<Label>& label) {
    if (url == m_url && label == m_label)
        return;
    m_url = url;
    m_label = label;
    load();
}

bool FilePreview::drawsOffice(const QString& path) {
    const OfficePreviews* office = OfficePreviews::shared();
    return office && office->draws(path);
}

QString FilePreview::text() const {
    return m_kind == Kind::text ? m_text->toPlainText() : QString();
}

QString FilePreview::factsName() const {
    return m_kind == Kind::facts ? m_factsName->text() : QString();
}

QString FilePreview::factsDetails() const {
    return m_kind == Kind::facts ? m_factsDetails->text() : QString();
}

void FilePreview::load() {
    // A conversion for the file shown before is no longer wanted: this ends it.
    delete m_job;
    if (m_document)
        m_document->close();
    if (m_image)
        m_image->setImage({});
    if (m_text)
        m_text->clear();

    if (!m_url.isLocalFile()) {
        showPage(m_empty, Kind::empty);
    } else {
        const QString path = m_url.toLocalFile();
        // Only regular files are read; a folder, pipe or device shows its facts.
        const QFileInfo info(path);
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
        bool shown = false;
        // An office file shows once LibreOffice has drawn it, or failed to.
        if (info.isFile() && convert(path))
            return;
        if (info.isFile()) {
            if (type.inherits(QStringLiteral("application/pdf")))
                shown = showPdf(path);
            else if (type.name().startsWith(QLatin1String("image/")))
                shown = showImage(path);
            else if (type.inherits(QStringLiteral("text/plain")))
                shown = showText(path);
        }
        if (!shown)
            showFacts(path);
    }
    emit loaded();
}

bool FilePreview::convert(const QString& path) {
    OfficePreviews* office = OfficePreviews::shared();
    if (!office || !office->draws(path))
        return false;
    if (!m_busy) {
        // The spinner alone: a text would only say what the spinner says.
        m_busy = new QWidget(this);
        auto* column = new QVBoxLayout(m_busy);
        column->addStretch(1);
        column->addWidget(new BusySpinner(m_busy), 0, Qt::AlignCenter);
        column->addStretch(1);
        m_pages->addWidget(m_busy);
    }
    showPage(m_busy, Kind::converting);
    m_job = office->preview(path, this);
    connect(m_job, &OfficePreviewJob::ready, this, [this, path](const QString& pdf) {
        m_job->deleteLater();
        if (!showPdf(pdf))
            showFacts(path);
        emit loaded();
    });
    connect(m_job, &OfficePreviewJob::failed, this, [this, path] {
        m_job->deleteLater();
        showFacts(path);
        emit loaded();
    });
    return true;
}

bool FilePreview::showText(const QString& path) {
    // One byte over the limit tells that the file goes on.
    std::optional<QByteArray> bytes = readFileHead(path, textLimit + 1);
    if (!bytes)
        return false;
    const bool more = bytes->size() > textLimit;
    if (more)
        bytes->truncate(textLimit);
    const std::optional<QStringConverter::Encoding> marked =
        QStringConverter::encodingForData(*bytes);
    // A NUL in text without a byte-order mark means the name lies about the content.
    if (!marked && bytes->contains('\0'))
        return false;
    QStringDecoder decoder(marked.value_or(QStringConverter::Utf8));
    // A character cut at the limit stays in the decoder instead of showing as garbage.
    QString text = decoder.decode(*bytes);
    if (more)
        text += limitNote();
    if (!m_text) {
        m_text = new QPlainTextEdit(this);
        m_text->setReadOnly(true);
        m_text->setFrameShape(QFrame::NoFrame);
        m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_text->setFont(Fonts::mono(13));
        m_text->document()->setDocumentMargin(12);
        m_pages->addWidget(m_text);
    }
    m_text->setPlainText(text);
    showPage(m_text, Kind::text);
    return true;
}

bool FilePreview::showImage(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > imageSide || size.height() > imageSide))
        reader.setScaledSize(size.scaled(imageSide, imageSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return false;
    if (!m_image) {
        m_image = new PreviewImage(this);
        m_pages->addWidget(m_image);
    }
    m_image->setImage(std::move(image));
    showPage(m_image, Kind::image);
    return true;
}

bool FilePreview::showPdf(const QString& path) {
    if (!m_document) {
        m_document = new QPdfDocument(this);
        m_pdf = new QPdfView(this);
        m_pdf->setDocument(m_document);
        m_pdf->setPageMode(QPdfView::PageMode::MultiPage);
        m_pdf->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        m_pdf->setFrameShape(QFrame::NoFrame);
        m_pages->addWidget(m_pdf);
    }
    if (m_document->load(path) != QPdfDocument::Error::None || m_document->pageCount() == 0) {
        m_document->close();
        return false;
    }
    showPage(m_pdf, Kind::pdf);
    return true;
}

void FilePreview::showFacts(const QString& path) {
    if (!m_facts) {
        m_facts = new QWidget(this);
        m_factsIcon = new QLabel(m_facts);
        m_factsName = new QLabel(m_facts);
        m_factsDetails = new QLabel(m_facts);
        m_factsIcon->setAlignment(Qt::AlignCenter);
        for (QLabel* label : {m_factsName, m_factsDetails}) {
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        m_factsName->setFont(Fonts::ui(13, QFont::DemiBold));
        m_factsDetails->setFont(Fonts::ui(12));
        m_factsDetails->setForegroundRole(QPalette::PlaceholderText);
        auto* layout = new QVBoxLayout(m_facts);
        layout->setSpacing(8);
        layout->addStretch(1);
        layout->addWidget(m_factsIcon);
        layout->addWidget(m_factsName);
        layout->addWidget(m_factsDetails);
        layout->addStretch(1);
        m_pages->addWidget(m_facts);
    }
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    m_factsIcon->setPixmap(typeIcon(type, info).pixmap(128, 128));
    m_factsName->setText(m_label ? m_label->name : info.fileName());

    QStringList details;
    if (info.exists()) {
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        details << QStringLiteral("种类：%1").arg(type.comment());
        if (info.isFile())
            details << QStringLiteral("大小：%1")
                           .arg(chinese.formattedDataSize(info.size(), 1,
                                                          QLocale::DataSizeTraditionalFormat));
    }
    // A stored version's file was written when it was kept: the version's own date says more,
    // and is known even when the stored file is gone.
    if (m_label && m_label->date.isValid())
        details << QStringLiteral("版本时间：%1").arg(ShownDate::text(m_label->date));
    else if (info.exists())
        details << QStringLiteral("修改时间：%1")
                       .arg(info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    m_factsDetails->setText(details.join(u'\n'));
    showPage(m_facts, Kind::facts);
}

void FilePreview::showPage(QWidget* page, Kind kind) {
    m_kind = kind;
    m_pages->setCurrentWidget(page);
}
