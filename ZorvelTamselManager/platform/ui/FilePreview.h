#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPdfDocument;
class QPdfView;
class QPlainTextEdit;
class QStackedLayout;
class PreviewImage;

// An embedded preview of one file: text and Markdown as plain text (the first `textLimit` bytes),
// images, PDF pages, and for anything else the file's icon and facts. Setting the URL it already
// shows does nothing, so a view that is synced again keeps its scroll position and page.
class FilePreview : public QWidget {
    Q_OBJECT
public:
    enum class Kind { empty, text, image, pdf, facts };

    static constexpr qint64 textLimit = 1'048'576;

    explicit FilePreview(QWidget* parent = nullptr);
    ~FilePreview() override;

    QUrl url() const { return m_url; }
    // Loads the file now unless it is the one shown; an empty or non-file URL shows nothing.
    void setUrl(const QUrl& url);

    Kind kind() const { return m_kind; }
    // The text shown for a text file, for tests and accessibility.
    QString text() const;
    QPdfDocument* document() const { return m_document; }

signals:
    // A file (or nothing) has been loaded, once per change of URL.
    void loaded();

private:
    void load();
    bool showText(const QString& path);
    bool showImage(const QString& path);
    bool showPdf(const QString& path);
    void showFacts(const QString& path);
    void showPage(QWidget* page, Kind kind);

    QUrl m_url;
    Kind m_kind = Kind::empty;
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
