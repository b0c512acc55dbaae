#pragma once

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class OfficePreviewJob;
class QLabel;
class QPdfDocument;
class QPdfView;
class QPlainTextEdit;
class QStackedLayout;
class PreviewImage;

// An embedded preview of one file: text and Markdown as plain text (the first `textLimit` bytes),
// images, PDF pages, office files as the PDF that LibreOffice draws of their first pages (through
// the application's OfficePreviews; a busy spinner meanwhile), and for anything else, or when
// drawing fails, the file's icon and facts. Setting the URL it already shows does nothing, so a
// view that is synced again keeps its scroll position and page.
class FilePreview : public QWidget {
    Q_OBJECT
public:
    enum class Kind { empty, text, image, pdf, converting, facts };

    // How the facts card names a file kept under another name: a stored version shows the
    // artifact's own name and the version's date.
    struct Label {
        QString name;
        QDateTime date;
        bool operator==(const Label&) const = default;
    };

    static constexpr qint64 textLimit = 1'048'576;

    explicit FilePreview(QWidget* parent = nullptr);
    ~FilePreview() override;

    QUrl url() const { return m_url; }
    // Loads the file now unless it is the one shown under the same label; an empty or non-file
    // URL shows nothing.
    void setUrl(const QUrl& url, const std::optional<Label>& label = std::nullopt);

    // Whether an office file at `path` would be drawn rather than shown by its facts.
    static bool drawsOffice(const QString& path);

    Kind kind() const { return m_kind; }
    // The text shown for a text file, for tests and accessibility.
    QString text() const;
    QPdfDocument* document() const { return m_document; }
    QPdfView* pdfView() const { return m_pdf; }
    // The name and details on the facts card, for tests and accessibility.
    QString factsName() const;
    QString factsDetails() const;

signals:
    // A file (or nothing) is shown, once per change of URL; for an office file once LibreOffice
    // has drawn it or failed.
    void loaded();

private:
    void load();
    bool convert(const QString& path);
    bool showText(const QString& path);
    bool showImage(const QString& path);
    bool showPdf(const QString& path);
    void showFacts(const QString& path);
    void showPage(QWidget* page, Kind kind);

    QUrl m_url;
    std::optional<Label> m_label;
    Kind m_kind = Kind::empty;
    QPointer<OfficePreviewJob> m_job;
    QWidget* m_busy = nullptr;
    QStackedLayout* m_pages;
    QWidget* m_empty;
    QPlainTextEdit* m_text = nullptr;
    PreviewImage* m_image = nullptr;
    QPdfDocument* m_document = nullptr;
    QPdfView* m_pdf = nullptr;
    QWidget* m_facts = nullptr;
    QLabel* m_factsIcon = nullptr;
    QLabel* m_factsName = nullptr;
    QLabel* m_factsDetails = nullptr;
};
