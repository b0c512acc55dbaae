/*
 * Makes the Markdown, PNG and PDF files that preview tests open, each at a path the caller picks,
 * and returns false when a file could not be made. Text goes through one helper that writes raw
 * bytes, the PNG is painted in memory and then saved, and the PDF is painted straight onto its
 * writer. Painting text needs a QGuiApplication to exist first.
 */
#pragma once

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

// Small files of each kind the preview shows, made at test time.
namespace PreviewFixtures {

inline const QByteArray& markdownText() {
    static const QByteArray text =
        QByteArrayLiteral("# 季度报告\n\n"
                          "本报告汇总了 **第三季度** 的销售数据。\n\n"
                          "- 华东：¥1,200,000\n"
                          "- 华南：¥980,000\n\n"
                          "| 区域 | 增长 |\n|---|---|\n| 华东 | 12% |\n\n"
                          "```\nprint(\"hello\")\n```\n");
    return text;
}

inline bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as failure, and truncating means a longer file from before leaves no
    // tail behind.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline bool markdown(const QString& path) {
    return write(path, markdownText());
}

// A blue frame, a red disc and a green square, so a screenshot shows the whole picture came
// through, right side up.
inline QImage picture(const QSize& size = {480, 300}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1f, 0x5f, 0xd0), 8));
    // The 8 wide pen is centred on the outline, so an inset of 4 keeps the whole stroke inside the
    // image: at 480 pixels wide the right edge runs from 472 to 480.
    painter.drawRect(image.rect().adjusted(4, 4, -4, -4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd0, 0x30, 0x30));
    painter.drawEllipse(QPoint(size.width() / 3, size.height() / 2), size.height() / 4,
                        size.height() / 4);
    painter.setBrush(QColor(0x30, 0xa0, 0x40));
    // At 480 by 300 the square starts at x 288 with side 150 and the disc ends at x 235, so the
    // shapes never touch.
    painter.drawRect(size.width() * 3 / 5, size.height() / 4, size.height() / 2, size.height() / 2);
    return image;
}

inline bool png(const QString& path, const QSize& size = {480, 300}) {
    return picture(size).save(path, "PNG");
}

// An A4 document whose pages say which page they are.
inline bool pdf(const QString& path, int pages = 2) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(144);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(48);
    painter.setFont(font);
    for (int page = 1; page <= pages; ++page) {
        // Beginning to paint already opens the first page, so three pages take two calls; one more
        // would leave a blank page.
        if (page > 1)
            writer.newPage();
        painter.drawText(QRect(0, 0, writer.width(), 200), Qt::AlignCenter,
                         QStringLiteral("第 %1 页 · Page %1").arg(page));
        painter.fillRect(QRect(100, 300, writer.width() - 200, 40), QColor(0x1f, 0x5f, 0xd0));
    }
    return painter.end();
}

} // namespace PreviewFixtures
